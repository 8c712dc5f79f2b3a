#pragma once

#include <QColor>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QRectF>
#include <QString>

// One text item as the painter handed it to the engine, in device pixels.
struct RecordedText {
    QString text;
    QPointF pos; // baseline start
    double width = 0;
    int pixelSize = 0;
    QString family;
    QColor pen;
    int page = 0;
};

struct RecordedRect {
    QRectF rect; // device pixels
    QColor brush; // invalid when the rectangle is not filled
    QColor pen; // invalid when no outline
};

// A paint engine that keeps every text item and rectangle instead of drawing.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine();

    bool begin(QPaintDevice* device) override;
    bool end() override;
    void updateState(const QPaintEngineState& state) override;
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override;
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawRects(const QRect* rects, int count) override;
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    Type type() const override;

    // Items of one drawText call merged back into one text (Qt splits a call
    // by script); items of separate calls stay apart.
    QList<RecordedText> texts() const;
    QList<RecordedText> textsOnPage(int page) const;
    // The merged text that equals `text` exactly, or a default one.
    RecordedText find(const QString& text) const;
    bool contains(const QString& text) const;

    QList<RecordedText> items;
    QList<RecordedRect> rects;
    int page = 0;
};

// A page of 230 x 270 mm at 10 px per mm (254 dpi).
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int widthPx = 2300, int heightPx = 2700, int dpi = 254);
    ~RecordingDevice() override;

    QPaintEngine* paintEngine() const override;
    RecordingEngine& recorder() { return *engine; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    RecordingEngine* engine;
    int widthPx;
    int heightPx;
    int dpi;
};

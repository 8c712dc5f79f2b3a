/*
 * A paint device and engine that record text items and rectangles instead of drawing them, so
 * tests can check what a painter produced. The device reports its pixel size, millimetre size and
 * resolution through metric() and returns its one engine to each painter. drawTextItem and
 * drawRects map positions through the painter's current transform into device pixels and append to
 * public lists; pixmaps, paths and polygons are dropped. texts() joins pieces that continue one
 * another on a baseline, and textsOnPage, find and contains all search that merged list.
 */
#include "recordingdevice.h"

#include <QPainterPath>

#include <cmath>

RecordingEngine::RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

bool RecordingEngine::begin(QPaintDevice*)
{
    return true;
}

bool RecordingEngine::end()
{
    return true;
}

void RecordingEngine::updateState(const QPaintEngineState&) {}

void RecordingEngine::drawPixmap(const QRectF&, const QPixmap&, const QRectF&) {}

void RecordingEngine::drawTextItem(const QPointF& p, const QTextItem& textItem)
{
    RecordedText t;
    t.text = textItem.text();
    t.pos = state->transform().map(p);
    // Only the horizontal scale m11 is applied to the width: an item 20 wide under a 10x transform
    // records 200.
    t.width = textItem.width() * state->transform().m11();
    t.pixelSize = textItem.font().pixelSize();
    t.family = textItem.font().family();
    t.pen = state->pen().color();
    // Tags the item with whatever page number the caller has set on the engine at the time of
    // drawing.
    t.page = page;
    items.append(t);
}

void RecordingEngine::drawRects(const QRectF* r, int count)
{
    for (int i = 0; i < count; ++i) {
        RecordedRect rec;
        rec.rect = state->transform().mapRect(r[i]);
        // Without a brush style the colour stays an invalid QColor, which is how a reader tells an
        // unfilled rectangle.
        if (state->brush().style() != Qt::NoBrush)
            rec.brush = state->brush().color();
        if (state->pen().style() != Qt::NoPen)
            rec.pen = state->pen().color();
        rects.append(rec);
    }
}

void RecordingEngine::drawRects(const QRect* r, int count)
{
    for (int i = 0; i < count; ++i) {
        // Integer rectangles go through the floating-point overload one at a time, so both kinds
        // are recorded the same way.
        const QRectF f(r[i]);
        drawRects(&f, 1);
    }
}

void RecordingEngine::drawPath(const QPainterPath&) {}

void RecordingEngine::drawPolygon(const QPointF*, int, PolygonDrawMode) {}

QPaintEngine::Type RecordingEngine::type() const
{
    return QPaintEngine::User;
}

QList<RecordedText> RecordingEngine::texts() const
{
    QList<RecordedText> merged;
    for (const RecordedText& item : items) {
        if (!merged.isEmpty()) {
            RecordedText& last = merged.last();
            // Joins when the page matches, the baselines differ by under 0.05 px and the item
            // starts within 0.5 px of where the last one ended: last at x 150, width 40 ends at
            // 190, so an item at 190.3 joins and one at 191 starts a new entry.
            const bool continues = last.page == item.page && std::abs(last.pos.y() - item.pos.y()) < 0.05
                                   && std::abs(last.pos.x() + last.width - item.pos.x()) < 0.5;
            if (continues) {
                // The merged entry keeps the first piece's position, font size, family and pen;
                // only its text and width grow.
                last.text += item.text;
                last.width += item.width;
                continue;
            }
        }
        merged.append(item);
    }
    return merged;
}

QList<RecordedText> RecordingEngine::textsOnPage(int p) const
{
    QList<RecordedText> result;
    // Filters after merging; pieces of different pages never merge, so the result matches merging
    // per page.
    for (const RecordedText& t : texts())
        if (t.page == p)
            result.append(t);
    return result;
}

RecordedText RecordingEngine::find(const QString& text) const
{
    for (const RecordedText& t : texts())
        if (t.text == text)
            return t;
    return RecordedText();
}

bool RecordingEngine::contains(const QString& text) const
{
    // Relies on the default RecordedText having empty text, so contains of an empty string is
    // always false.
    return !find(text).text.isEmpty();
}

// The device owns its engine and deletes it in the destructor, so a reference from recorder() must
// not outlive the device.
RecordingDevice::RecordingDevice(int w, int h, int d) : engine(new RecordingEngine), widthPx(w), heightPx(h), dpi(d) {}

RecordingDevice::~RecordingDevice()
{
    delete engine;
}

QPaintEngine* RecordingDevice::paintEngine() const
{
    return engine;
}

int RecordingDevice::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return widthPx;
    case PdmHeight:
        return heightPx;
    case PdmWidthMM:
        // Millimetres follow from pixels and dpi: 2300 px * 25.4 / 254 = 230 mm.
        return int(std::lround(widthPx * 25.4 / dpi));
    case PdmHeightMM:
        return int(std::lround(heightPx * 25.4 / dpi));
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return dpi;
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    // Any metric not listed above reports 0.
    return 0;
}

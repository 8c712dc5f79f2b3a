/*
 * Tests the layout preview widget by rendering it into a recording paint device and checking the
 * rectangles and texts it recorded against geometry worked out from the widget size. The expected
 * picture is a 230 x 270 mm page scaled to fit the widget less 16 px and centred in it, drawn as a
 * grey background, a white page and a frame. paint(), textAt() and sameRect() compare
 * floating-point positions with small tolerances. Other cases check that degenerate sizes draw
 * only the grey background, that a layout change plus an offset change cause one repaint, and that
 * disabled blocks leave an empty page.
 */
#include "common/testenv.h"
#include "print/invoicerenderer.h"
#include "print/printtext.h"
#include "recordingdevice.h"
#include "ui/layoutpreviewwidget.h"

#include <QImage>
#include <QtTest>

namespace {

// Expected background brush and frame pen; QColor equality compares exact components, so the
// widget must paint these values.
const QColor kGrey(0xec, 0xec, 0xec);
const QColor kFrame(0x99, 0x99, 0x99);

// What one render recorded, in drawing order.
struct Painted {
    QList<RecordedText> texts;
    QList<RecordedRect> rects;
};

// Renders into a 1000 x 1000 recording device at 96 dpi. The tests read the rectangles by index: 0
// is the background, 1 the page, 2 the frame.
Painted paint(LayoutPreviewWidget& widget)
{
    RecordingDevice device(1000, 1000, 96);
    // DrawChildren without DrawWindowBackground keeps Qt's palette fill out of the recording, so
    // any grey rectangle recorded comes from the widget's own painting.
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawChildren); // no palette background
    return {device.recorder().texts(), device.recorder().rects};
}

// Returns the first text drawn within 0.02 px of pos on both axes, or an empty string, so a
// misplaced text fails the compare with an empty actual value.
QString textAt(const QList<RecordedText>& texts, const QPointF& pos)
{
    for (const RecordedText& t : texts)
        if (std::abs(t.pos.x() - pos.x()) < 0.02 && std::abs(t.pos.y() - pos.y()) < 0.02)
            return t.text;
    return QString();
}

// Equal within 0.01 px on position and size.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 && std::abs(a.width() - b.width()) < 0.01
           && std::abs(a.height() - b.height()) < 0.01;
}

// Counts Paint events reaching the widget; returning false lets the widget still handle each one.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestLayoutPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestEnv::isolate();
        PrintText::registerFontSubstitutes();
    }

    void defaults()
    {
        LayoutPreviewWidget widget;
        // The widget asks for 240 px of height by default and leaves background filling to its own
        // paint code.
        QCOMPARE(widget.minimumHeight(), 240);
        QVERIFY(!widget.autoFillBackground());
        widget.resize(256, 256);
        // An empty 230 x 270 mm page: background, page and frame, no text.
        const Painted p = paint(widget);
        QVERIFY(p.texts.isEmpty());
        QCOMPARE(p.rects.size(), 3);
    }

    void scaledSamplePage_data()
    {
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<double>("offsetX");
        QTest::addColumn<double>("offsetY");
        QTest::newRow("256 square") << QSize(256, 256) << 0.0 << 0.0;
        QTest::newRow("256 square, offsets 2 -1") << QSize(256, 256) << 2.0 << -1.0;
        QTest::newRow("wide, height decides") << QSize(900, 400) << 0.0 << 0.0;
        QTest::newRow("tall, width decides") << QSize(300, 900) << -3.0 << 4.0;
    }

    void scaledSamplePage()
    {
        QFETCH(QSize, widgetSize);
        QFETCH(double, offsetX);
        QFETCH(double, offsetY);
        LayoutPreviewWidget widget;
        widget.resize(widgetSize);
        widget.setPrintLayout(PrintLayout::defaultLayout());
        widget.setOffsets(offsetX, offsetY);

        const double w = widgetSize.width();
        const double h = widgetSize.height();
        // Scale in px per mm, fitted inside an 8 px margin on every side. For 256 x 256, 240 / 230
        // = 1.043 and 240 / 270 = 0.889, so height decides; for 900 x 400 it is 384 / 270 = 1.422;
        // for 300 x 900, width decides with 284 / 230 = 1.235.
        const double s = std::min((w - 16) / 230, (h - 16) / 270);
        const QRectF page((w - 230 * s) / 2, (h - 270 * s) / 2, 230 * s, 270 * s);
        const Painted p = paint(widget);

        QVERIFY(p.rects.size() >= 3);
        QVERIFY(sameRect(p.rects[0].rect, QRectF(0, 0, w, h)));
        QCOMPARE(p.rects[0].brush, kGrey);
        QVERIFY(sameRect(p.rects[1].rect, page));
        QCOMPARE(p.rects[1].brush, QColor(Qt::white));
        // The page and the frame stay put; only the content is shifted by the offsets.
        QVERIFY(sameRect(p.rects[2].rect, page)); // the frame does not move with the offsets
        QCOMPARE(p.rects[2].pen, kFrame);

        // Where a block at (xMm, yMm) in the layout is expected on screen: 10 mm to the left and
        // 10 mm lower, plus the offsets, scaled by s and measured from the page's top-left corner.
        const auto at = [&](double xMm, double yMm) {
            return page.topLeft() + QPointF((xMm - 10 + offsetX) * s, (yMm + 10 + offsetY) * s);
        };
        QCOMPARE(textAt(p.texts, at(15, 15)), QStringLiteral("测试企业有限公司"));
        QCOMPARE(textAt(p.texts, at(120, 50)), QStringLiteral("INV-20261126-0001"));
        QCOMPARE(textAt(p.texts, at(170, 111)), QStringLiteral("45.00"));
        QCOMPARE(textAt(p.texts, at(150, 236)), QStringLiteral("294.25"));
        // Every text the default layout draws with its sample data, so an extra or lost block
        // changes this count.
        QCOMPARE(p.texts.size(), 38);
    }

    void the256SquareGeometry()
    {
        // 240 / 270 px per mm: a page of about 204.4 x 240 px, 8 px above and below.
        LayoutPreviewWidget widget;
        widget.resize(256, 256);
        widget.setPrintLayout(PrintLayout::defaultLayout());
        const Painted p = paint(widget);
        QVERIFY(p.rects.size() >= 2);
        QCOMPARE(qRound(p.rects[1].rect.top()), 8);
        QCOMPARE(qRound(p.rects[1].rect.height()), 240);
        QVERIFY(std::abs(p.rects[1].rect.left() - 25.78) < 0.01);
        QVERIFY(std::abs(p.rects[1].rect.width() - 204.44) < 0.01);

        // grab() paints real pixels. The points at (2, 2) and at y 4 and 252 lie outside the page,
        // which spans y 8 to 248. The point at (30, 240) lies inside it, where x runs from 25.78
        // to 230.22.
        const QImage image = widget.grab().toImage();
        QCOMPARE(image.pixelColor(2, 2), kGrey);
        QCOMPARE(image.pixelColor(128, 4), kGrey);
        QCOMPARE(image.pixelColor(128, 252), kGrey);
        QCOMPARE(image.pixelColor(30, 240), QColor(Qt::white));
    }

    void degenerateShowsOnlyGrey_data()
    {
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<double>("paperWidth");
        QTest::addColumn<double>("paperHeight");
        // A 16 px side leaves no room after the 16 px of margins, so the scale is (16 - 16) / 230
        // = 0 and no page is drawn.
        QTest::newRow("16 px wide") << QSize(16, 300) << 230.0 << 270.0;
        QTest::newRow("16 px high") << QSize(300, 16) << 230.0 << 270.0;
        QTest::newRow("zero paper width") << QSize(300, 300) << 0.0 << 270.0;
        QTest::newRow("negative paper height") << QSize(300, 300) << 230.0 << -5.0;
    }

    void degenerateShowsOnlyGrey()
    {
        QFETCH(QSize, widgetSize);
        QFETCH(double, paperWidth);
        QFETCH(double, paperHeight);
        LayoutPreviewWidget widget;
        // Without this, the 240 px minimum height would stop the resize to 16 px high and the size
        // check below would fail.
        widget.setMinimumHeight(0);
        widget.resize(widgetSize);
        PrintLayout layout = PrintLayout::defaultLayout();
        layout.paperWidth = paperWidth;
        layout.paperHeight = paperHeight;
        widget.setPrintLayout(layout);
        QCOMPARE(widget.size(), widgetSize);
        const Painted p = paint(widget);
        QVERIFY(p.texts.isEmpty());
        QCOMPARE(p.rects.size(), 1);
        QCOMPARE(p.rects[0].brush, kGrey);
    }

    void changesRepaintOnce()
    {
        LayoutPreviewWidget widget;
        widget.resize(300, 300);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Lets the first show's paint go through before counting starts, so only paints caused by
        // the two changes below are counted.
        QCoreApplication::processEvents();

        PaintCounter counter;
        widget.installEventFilter(&counter);
        widget.setPrintLayout(PrintLayout::defaultLayout());
        widget.setOffsets(1, 1);
        // Waits for the first paint; the 50 ms wait below then shows no second paint follows, so
        // the two changes were merged into one update.
        QTRY_COMPARE(counter.paints, 1);
        QTest::qWait(50);
        QCOMPARE(counter.paints, 1);
    }

    void disabledBlocksShowAnEmptyPage()
    {
        LayoutPreviewWidget widget;
        widget.resize(400, 400);
        PrintLayout layout = PrintLayout::defaultLayout();
        // Every block is turned off, so the page is drawn but holds no text.
        for (LayoutBlock& b : layout.blocks)
            b.enabled = false;
        widget.setPrintLayout(layout);
        const Painted p = paint(widget);
        QCOMPARE(p.rects.size(), 3);
        QVERIFY(p.texts.isEmpty());
    }
};

QTEST_MAIN(TestLayoutPreview)
#include "tst_layoutpreview.moc"

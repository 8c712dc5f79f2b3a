/*
 * Checks the print text helpers. It covers point-to-pixel font conversion, the registered font
 * substitutes, shrinking and eliding text to fit a width, drawing fitted text through a page
 * transform, and the printable check on an invoice. Text is measured and drawn on a
 * RecordingDevice, so sizes come from that device's metrics and each drawn string can be read back
 * with its position, pixel size, pen and width. Substitutes are registered once in initTestCase,
 * before any test that resolves or shapes the font.
 */
#include "print/printtext.h"
#include "recordingdevice.h"
#include "common/testenv.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include <limits>

namespace {

// Han-only texts advance exactly one pixel size per glyph with the installed
// CJK fonts, so widths below are known without measuring.
const QString kFourHan = QStringLiteral("测试测试");

// Builds the starting font for fitText at a given pixel size; fitText must keep this family and
// change only the size.
QFont pixelFont(int px)
{
    QFont f(QStringLiteral("SimSun"));
    f.setPixelSize(px);
    return f;
}

// Measures with the device's own metrics, the same ones fitText used, so a width bound checked
// here compares like with like.
double advance(const FittedText& fitted, QPaintDevice* device)
{
    return QFontMetricsF(fitted.font, device).horizontalAdvance(fitted.text);
}

} // namespace

class TestPrintText : public QObject {
    Q_OBJECT

private slots:
    // Registering the substitutes must come first: substitutesCoverChineseAndThai and every
    // measurement of the Han samples depend on the font they resolve to.
    void initTestCase()
    {
        TestEnv::isolate();
        PrintText::registerFontSubstitutes();
    }

    // The expected sizes match pt × 25.4 / 72 mm times pixels per mm, rounded: 10 pt is about 3.53
    // mm, which is 41.7 px at 11.811 px/mm, so 42.
    void fontFromPt_data()
    {
        QTest::addColumn<double>("pt");
        QTest::addColumn<double>("pixelsPerMm");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("10pt at 300 dpi") << 10.0 << 11.811 << 42;
        QTest::newRow("6pt at 300 dpi") << 6.0 << 11.811 << 25;
        QTest::newRow("10pt at 10 px/mm") << 10.0 << 10.0 << 35;
        // This size is exactly 2.5 mm, so 2.5 px at 1 px/mm, and the half goes up to 3.
        QTest::newRow("half rounds away from zero") << 72.0 / 25.4 * 2.5 << 1.0 << 3;
        // 3.53 mm at 0.04 px/mm is 0.14 px. Like zero, negative and NaN sizes, it is raised to the
        // 1 px minimum.
        QTest::newRow("tiny scale") << 10.0 << 0.04 << 1;
        QTest::newRow("zero size") << 0.0 << 10.0 << 1;
        QTest::newRow("negative size") << -12.0 << 10.0 << 1;
        QTest::newRow("nan size") << std::numeric_limits<double>::quiet_NaN() << 10.0 << 1;
        // Sizes from a stored layout can be anything: saturate, never overflow.
        QTest::newRow("huge size") << 1e300 << 10.0 << 32767;
        QTest::newRow("infinite scale") << 10.0 << std::numeric_limits<double>::infinity() << 32767;
    }

    // Whatever the size, the result is always a plain upright font of normal weight in the fixed
    // family.
    void fontFromPt()
    {
        QFETCH(double, pt);
        QFETCH(double, pixelsPerMm);
        QFETCH(int, pixelSize);
        const QFont font = PrintText::fontFromPt(pt, pixelsPerMm);
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.family(), QStringLiteral("SimSun"));
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.italic());
    }

    // Glyph index 0 is a font's missing-glyph box, so a non-zero index for every glyph means some
    // font in the substitute chain really covers each character.
    void substitutesCoverChineseAndThai()
    {
        const QFont font(QStringLiteral("SimSun"));
        // The Song face with SimSun's widths, whose glyphs copy back out of a
        // PDF (fonts-arphic-uming, installed by tools/setup.sh).
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("AR PL UMing CN"));

        // Every glyph of the sample's Thai and Chinese names comes from a font
        // that has it, 䶮 too, which the Song face lacks.
        for (const QString& text : {QStringLiteral("บริษัท ทดสอบ จำกัด"), QStringLiteral("测试企业有限公司"),
                                    QStringLiteral("䶮记月饼")}) {
            // Laying out one unbounded line makes the text engine pick a font per script, and
            // glyphRuns exposes which raw font each run came from.
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            // The failure message names the text and the font that produced the blank glyph.
            for (const QGlyphRun& run : runs)
                for (quint32 glyph : run.glyphIndexes())
                    QVERIFY2(glyph != 0, qPrintable(text + " in " + run.rawFont().familyName()));
        }
    }

    // Four Han glyphs are 4 × the pixel size wide: 160 px at 40 px. The new size is startPx ×
    // maxWidth / natural width, so 80 px of room gives 40 × 80 / 160 = 20.
    void fitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("startPx");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<int>("floorPx");
        QTest::addColumn<int>("expectedPx");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("fits unchanged") << kFourHan << 40 << 160.0 << 10 << 40 << kFourHan;
        QTest::newRow("twice too wide halves") << kFourHan << 40 << 80.0 << 10 << 20 << kFourHan;
        // 40 × 100 / 160 = 25, which equals the floor, so the size stops at 25 px and the text
        // still fits at 100 px.
        QTest::newRow("shrinks to the floor only") << kFourHan << 40 << 100.0 << 25 << 25 << kFourHan;
        // The floor applies even when the text already fits: 10 px is raised to 17 although 1000
        // px of room is free.
        QTest::newRow("below the floor is raised") << kFourHan << 10 << 1000.0 << 17 << 17 << kFourHan;
        // The proportional step would reach 0 px here; the floor of 1 stops it.
        // At 1 px "测试…" would fill the 3 px exactly, and the toolkit's
        // elision keeps only what stays below the room left for the ellipsis.
        QTest::newRow("floor below 1 counts as 1")
            << kFourHan << 8 << 3.0 << 0 << 1 << QStringLiteral("测") + QChar(0x2026);
        QTest::newRow("empty text") << QString() << 40 << 100.0 << 10 << 40 << QString();
        // Without room no text is returned, but the font keeps its starting size.
        QTest::newRow("zero width") << kFourHan << 40 << 0.0 << 10 << 40 << QString();
        QTest::newRow("negative width") << kFourHan << 40 << -5.0 << 10 << 40 << QString();
    }

    void fitText()
    {
        QFETCH(QString, text);
        QFETCH(int, startPx);
        QFETCH(double, maxWidth);
        QFETCH(int, floorPx);
        QFETCH(int, expectedPx);
        QFETCH(QString, expectedText);
        RecordingDevice device;
        // The expected text and size are checked together. When shrinking stops at the floor, the
        // text carries an ellipsis instead.
        const FittedText fitted = PrintText::fitText(text, pixelFont(startPx), &device, maxWidth, floorPx);
        QCOMPARE(fitted.text, expectedText);
        QCOMPARE(fitted.font.pixelSize(), expectedPx);
        QCOMPARE(fitted.font.family(), QStringLiteral("SimSun"));
    }

    // 40 × 70.5 / 160 ≈ 17.6 px is below the 25 px floor. At 25 px the four glyphs need 100 px, so
    // the size stays 25 and the text is elided.
    void fitTextCutsAtTheFloor()
    {
        RecordingDevice device;
        const FittedText fitted = PrintText::fitText(kFourHan, pixelFont(40), &device, 70.5, 25);
        QCOMPARE(fitted.font.pixelSize(), 25);
        QVERIFY2(fitted.text.endsWith(QChar(0x2026)), qPrintable(fitted.text));
        // At most four characters, the ellipsis included, so at least one Han glyph was dropped.
        QVERIFY(fitted.text.size() < kFourHan.size() + 1);
        QVERIFY(advance(fitted, &device) <= 70.0);
    }

    // Halving the room should roughly halve a 60 px font. Latin advances do not scale exactly with
    // size, so a small range is accepted.
    void fitTextShrinksLatinInProportion()
    {
        // Latin widths depend on the font: check the rule, not numbers.
        RecordingDevice device;
        const QString text = QStringLiteral("TEST ENTERPRISE CO., LTD.");
        const double natural = QFontMetricsF(pixelFont(60), &device).horizontalAdvance(text);
        const FittedText fitted = PrintText::fitText(text, pixelFont(60), &device, natural / 2, 5);
        QCOMPARE(fitted.text, text);
        QVERIFY(advance(fitted, &device) <= natural / 2);
        // The upper bound of 30 px is the exact proportional size. Smaller sizes are allowed
        // because the fitted text must still fit the halved width.
        QVERIFY2(fitted.font.pixelSize() >= 26 && fitted.font.pixelSize() <= 30,
                 qPrintable(QString::number(fitted.font.pixelSize())));
    }

    // At 20 px the four glyphs are exactly 80 px wide, so 80 keeps the whole text. Zero or
    // negative room gives an empty string rather than a lone ellipsis.
    void elideToWidth()
    {
        RecordingDevice device;
        const QFont font = pixelFont(20);
        QCOMPARE(PrintText::elideToWidth(kFourHan, font, &device, 0), QString());
        QCOMPARE(PrintText::elideToWidth(kFourHan, font, &device, -1), QString());
        QCOMPARE(PrintText::elideToWidth(kFourHan, font, &device, 80), kFourHan);
        const QString cut = PrintText::elideToWidth(kFourHan, font, &device, 50.9);
        QVERIFY2(cut.endsWith(QChar(0x2026)), qPrintable(cut));
        // The bound is checked at 50, not 50.9, so the test does not rely on the fractional part
        // of the room.
        QVERIFY(QFontMetricsF(font, &device).horizontalAdvance(cut) <= 50);
    }

    void drawFittedText_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("pt");
        QTest::addColumn<double>("offsetX");
        QTest::addColumn<double>("offsetY");
        QTest::addColumn<QPointF>("baseline");
        QTest::addColumn<int>("pixelSize");
        // Every row fits baseline X = (x + offsetX − 10) × 10 and Y = (y + offsetY + 10) × 10. For
        // example, x = 15, offsetX = 2 gives (15 + 2 − 10) × 10 = 70.
        QTest::newRow("no offsets") << 15.0 << 10.0 << 10.0 << 0.0 << 0.0 << QPointF(50, 200) << 35;
        QTest::newRow("offsets +2 -1") << 15.0 << 10.0 << 10.0 << 2.0 << -1.0 << QPointF(70, 190) << 35;
        // 4 pt would be 14 px at 10 px/mm, but the 6 pt minimum gives 2.12 mm × 10 ≈ 21 px.
        QTest::newRow("4pt raised to 6pt") << 100.0 << 50.0 << 4.0 << 0.0 << 0.0 << QPointF(900, 600) << 21;
        QTest::newRow("12pt") << 0.0 << 0.0 << 12.0 << -5.0 << 5.0 << QPointF(-150, 150) << 42;
    }

    void drawFittedText()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, pt);
        QFETCH(double, offsetX);
        QFETCH(double, offsetY);
        QFETCH(QPointF, baseline);
        QFETCH(int, pixelSize);
        RecordingDevice device;
        {
            // The painter is scoped so it ends, and everything it sent has reached the recorder,
            // before the texts are read below.
            QPainter painter(&device);
            painter.setPen(Qt::red);
            ::drawFittedText(painter, x, y, kFourHan, pt, 100, PageTransform{10, 10, offsetX, offsetY});
        }
        // The recorder's texts keep only text items, in drawing order, so exactly one means one
        // draw call produced one string.
        const QList<RecordedText> texts = device.recorder().texts();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0].text, kFourHan);
        QCOMPARE(texts[0].pos, baseline);
        QCOMPARE(texts[0].pixelSize, pixelSize);
        QCOMPARE(texts[0].pen, QColor(Qt::red)); // the caller's pen, untouched
    }

    void drawFittedTextScalesEachAxis()
    {
        // Width measured with scaleX, size and floor with scaleY.
        RecordingDevice device;
        {
            QPainter painter(&device);
            ::drawFittedText(painter, 20, 20, kFourHan, 10, 10, PageTransform{5, 10, 0, 0});
        }
        const QList<RecordedText> texts = device.recorder().texts();
        QCOMPARE(texts.size(), 1);
        // Each axis uses its own scale: X = (20 − 10) × 5 = 50 and Y = (20 + 10) × 10 = 300.
        QCOMPARE(texts[0].pos, QPointF(50, 300));
        // 10 mm x 5 px = 50 px for four glyphs: 12 px, but the 6 pt floor at 10 px/mm is 21.
        QCOMPARE(texts[0].pixelSize, 21);
        QVERIFY(texts[0].text.endsWith(QChar(0x2026)));
        // The recorded width is the elided string's advance at 21 px, and it must stay within the
        // 50 px column.
        QVERIFY(texts[0].width <= 50);
    }

    // Each case returns before drawing anything at all, so the recorder's items, not just its
    // texts, stay empty.
    void drawFittedTextDrawsNothingWithoutTextOrRoom()
    {
        RecordingDevice device;
        {
            QPainter painter(&device);
            const PageTransform t{10, 10, 0, 0};
            ::drawFittedText(painter, 10, 10, QString(), 10, 100, t);
            ::drawFittedText(painter, 10, 10, kFourHan, 10, 0, t); // a 1 mm column after the 1 mm deduction
            ::drawFittedText(painter, 10, 10, kFourHan, 10, -3, t);
        }
        QVERIFY(device.recorder().items.isEmpty());
    }

    // A default invoice has no lines and gets the refusal message. One line, even a default one,
    // is enough for the empty result that allows printing.
    void checkPrintable()
    {
        Invoice invoice;
        QCOMPARE(PrintText::checkPrintable(invoice), QStringLiteral("没有商品明细，无法打印"));
        invoice.items.append(InvoiceItem());
        QCOMPARE(PrintText::checkPrintable(invoice), QString());
    }
};

// QTEST_MAIN creates the application object that font and painting code needs, unlike an app-less
// test main.
QTEST_MAIN(TestPrintText)
#include "tst_printtext.moc"

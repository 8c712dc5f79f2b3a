/*
 * Turns point sizes into pixel fonts, fits one line into a width by shrinking and then eliding it,
 * and draws it in millimetre coordinates. drawFittedText chains these: fontFromPt gives both the
 * wanted font and a 6 pt floor, fitText shrinks toward that floor, and the result is drawn at a
 * position scaled by the PageTransform. checkPrintable is a separate gate that refuses an invoice
 * with no item lines.
 */
#include "print/printtext.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// The smallest size, in points, that drawFittedText lets fitText shrink to.
const double kFloorPt = 6;
// Pixel sizes beyond this make the font engine's fixed-point metrics
// overflow; no page needs them.
const int kMaxPixelSize = 32767;

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(PrintText)
};

} // namespace

namespace PrintText {

QFont fontFromPt(double pt, double pixelsPerMm)
{
    QFont font(QStringLiteral("SimSun"));
    // Points to mm, then to pixels: 10 pt on a page of 11.811 px per mm gives 3.528 mm, which is
    // 41.67 px and rounds to 42.
    const double pixels = std::round(pt * 25.4 / 72 * pixelsPerMm);
    int size = 1;
    if (pixels >= kMaxPixelSize)
        size = kMaxPixelSize;
    else if (pixels >= 1) // false for NaN too
        size = int(pixels);
    font.setPixelSize(size);
    return font;
}

FittedText fitText(const QString& text, const QFont& font, QPaintDevice* device, double maxWidth, int minPixelSize)
{
    FittedText result {text, font};
    if (text.isEmpty())
        return result;
    // A zero, negative or NaN width leaves room for nothing, so the caller draws nothing.
    if (!(maxWidth > 0)) {
        result.text.clear();
        return result;
    }

    const int floorSize = qMax(1, minPixelSize);
    int size = qMax(font.pixelSize(), floorSize);
    result.font.setPixelSize(size);
    double advance = QFontMetricsF(result.font, device).horizontalAdvance(text);

    // Jump straight to the proportional size; at least one pixel per step.
    while (advance > maxWidth && size > floorSize) {
        // Example: at size 40 with an advance of 500 px and a limit of 400 px, the next size is
        // floor(40 × 400 / 500) = 32.
        int next = int(std::floor(size * maxWidth / advance));
        if (next >= size)
            next = size - 1;
        if (next < floorSize)
            next = floorSize;
        size = next;
        result.font.setPixelSize(size);
        advance = QFontMetricsF(result.font, device).horizontalAdvance(text);
    }

    // Only at the floor size can the text still be too wide; it is then elided to the whole-pixel
    // width.
    if (advance > maxWidth)
        result.text = QFontMetricsF(result.font, device).elidedText(text, Qt::ElideRight, std::floor(maxWidth));
    return result;
}

QString elideToWidth(const QString& text, const QFont& font, QPaintDevice* device, double width)
{
    if (!(width > 0))
        return QString();
    const QFontMetricsF metrics(font, device);
    if (!(metrics.horizontalAdvance(text) > width))
        return text;
    return metrics.elidedText(text, Qt::ElideRight, std::floor(width));
}

QString checkPrintable(const Invoice& invoice)
{
    if (invoice.items.isEmpty())
        return Tr::tr("没有商品明细，无法打印");
    return QString();
}

} // namespace PrintText

void drawFittedText(QPainter& painter, double xMm, double yMm, const QString& text, double sizePt, double widthMm,
                    const PageTransform& transform)
{
    if (text.isEmpty())
        return;
    const QFont font = PrintText::fontFromPt(sizePt, transform.scaleY);
    // The floor scales with the page just as the font does.
    const int floorSize = PrintText::fontFromPt(kFloorPt, transform.scaleY).pixelSize();
    const FittedText fitted = PrintText::fitText(text, font, painter.device(), widthMm * transform.scaleX, floorSize);
    if (fitted.text.isEmpty())
        return;
    painter.setFont(fitted.font);
    // Each coordinate is shifted in mm first, then scaled once into device pixels.
    painter.drawText(QPointF((xMm - 10 + transform.offsetXmm) * transform.scaleX,
                             (yMm + 10 + transform.offsetYmm) * transform.scaleY),
                     fitted.text);
}

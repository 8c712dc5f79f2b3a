#pragma once

#include "data/records.h"

#include <QFont>
#include <QString>

class QPaintDevice;
class QPainter;

// Millimetres to device pixels for one page, plus the printer's calibration
// shift in mm.
struct PageTransform {
    double scaleX = 1;
    double scaleY = 1;
    double offsetXmm = 0;
    double offsetYmm = 0;
};

struct FittedText {
    QString text;
    QFont font;
};

// The invoice font and the shrink-then-cut fitting of one line of text.
// Everything on the page side is measured in the target device's pixels.
namespace PrintText {

// "SimSun" at the pixel size of `pt` on a page of `pixelsPerMm`; at least 1 px.
QFont fontFromPt(double pt, double pixelsPerMm);

// Shrinks the font (not below `minPixelSize`) until `text` fits `maxWidth`
// pixels, then cuts it with an ellipsis if it still does not fit.
FittedText fitText(const QString& text, const QFont& font, QPaintDevice* device, double maxWidth, int minPixelSize);

QString elideToWidth(const QString& text, const QFont& font, QPaintDevice* device, double width);

// Empty when the invoice has something to print, else the reason.
QString checkPrintable(const Invoice& invoice);

// On systems without the Windows fonts, maps "SimSun", "Microsoft YaHei" and
// "Leelawadee UI" onto the installed CJK and Thai fonts. Safe to call more
// than once; needs the application object.
void registerFontSubstitutes();

} // namespace PrintText

// Draws one line fitted to `widthMm`, its baseline 10 mm left of and 10 mm
// below (xMm, yMm), then shifted by the transform's offsets.
void drawFittedText(QPainter& painter, double xMm, double yMm, const QString& text, double sizePt, double widthMm,
                    const PageTransform& transform);

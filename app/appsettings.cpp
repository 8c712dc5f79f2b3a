#include "app/appsettings.h"

#include <QSettings>

namespace {

const char kOffsetX[] = "printer/offset_x_mm";
const char kOffsetY[] = "printer/offset_y_mm";
const char kLanguage[] = "ui/language";
constexpr double kMaxOffset = 5.0;

} // namespace

double clampValue(double value, double low, double high)
{
    const double capped = high < value ? high : value;
    return low < capped ? capped : low;
}

AppSettings::AppSettings(const QString& path)
    : iniPath(path)
{
}

bool AppSettings::load()
{
    QSettings s(iniPath, QSettings::IniFormat);
    printerOffsetXmm = clampValue(s.value(kOffsetX, 0.0).toDouble(), -kMaxOffset, kMaxOffset);
    printerOffsetYmm = clampValue(s.value(kOffsetY, 0.0).toDouble(), -kMaxOffset, kMaxOffset);
    uiLanguage = s.value(kLanguage, QString()).toString();
    return true;
}

bool AppSettings::save() const
{
    QSettings s(iniPath, QSettings::IniFormat);
    s.setValue(kOffsetX, printerOffsetXmm);
    s.setValue(kOffsetY, printerOffsetYmm);
    s.setValue(kLanguage, uiLanguage);
    s.sync();
    return s.status() == QSettings::NoError;
}

void AppSettings::setPrinterOffsets(double xMm, double yMm)
{
    printerOffsetXmm = clampValue(xMm, -kMaxOffset, kMaxOffset);
    printerOffsetYmm = clampValue(yMm, -kMaxOffset, kMaxOffset);
}

#include "app/appsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const char kOffsetX[] = "printer/offset_x_mm";
const char kOffsetY[] = "printer/offset_y_mm";
const char kLanguage[] = "ui/language";
constexpr double kMaxOffset = 5.0;

// Qt keeps the values of a settings file in memory for the whole run, shared
// by every settings object on that file, and keeps there even values that it
// failed to write. So the settings objects here work on a copy of the file's
// text under a name of their own, which Qt reads from disk, and a save puts
// the text back in one step.
class ScratchFile {
public:
    explicit ScratchFile(const QByteArray& text)
    {
        if (!dir.isValid())
            return;
        QFile file(dir.filePath(QStringLiteral("config.ini")));
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush())
            path = file.fileName();
    }

    QString path; // empty when it could not be written

private:
    QTemporaryDir dir;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    const ScratchFile copy(contents(iniPath));
    // Without a copy the file is read through Qt's memory of it.
    QSettings s(copy.path.isEmpty() ? iniPath : copy.path, QSettings::IniFormat);
    printerOffsetXmm = clampValue(s.value(kOffsetX, 0.0).toDouble(), -kMaxOffset, kMaxOffset);
    printerOffsetYmm = clampValue(s.value(kOffsetY, 0.0).toDouble(), -kMaxOffset, kMaxOffset);
    uiLanguage = s.value(kLanguage, QString()).toString();
    return true;
}

bool AppSettings::save() const
{
    QByteArray text;
    {
        const ScratchFile copy(contents(iniPath));
        if (copy.path.isEmpty())
            return false;
        QSettings s(copy.path, QSettings::IniFormat);
        s.setValue(kOffsetX, printerOffsetXmm);
        s.setValue(kOffsetY, printerOffsetYmm);
        s.setValue(kLanguage, uiLanguage);
        s.sync();
        if (s.status() != QSettings::NoError)
            return false;
        text = contents(copy.path);
    }
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    // Like Qt's own writer, this refuses to replace a file that may not be
    // written. Its commit() misses a last buffered write that failed: flush
    // first.
    QSaveFile target(iniPath);
    return target.open(QIODevice::WriteOnly) && target.write(text) == text.size() && target.flush() && target.commit();
}

void AppSettings::setPrinterOffsets(double xMm, double yMm)
{
    printerOffsetXmm = clampValue(xMm, -kMaxOffset, kMaxOffset);
    printerOffsetYmm = clampValue(yMm, -kMaxOffset, kMaxOffset);
}

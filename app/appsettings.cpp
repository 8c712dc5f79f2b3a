#include "app/appsettings.h"

#include "data/diskfile.h"
#include "data/tempfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtDebug>

#include <cmath>

namespace {

const char kOffsetX[] = "printer/offset_x_mm";
const char kOffsetY[] = "printer/offset_y_mm";
const char kLanguage[] = "ui/language";
constexpr double kMaxOffset = 5.0;

// Qt keeps the values of a settings file in memory for the whole run, shared
// by every settings object on that file, and keeps there even values that it
// failed to write; and on a nearly full disk its writer leaves an empty file
// and reports no error. So Qt only ever works on a copy of the file's text,
// in a folder of its own beside the file and under a name it has not seen,
// and what it wrote is read back under yet another name before that copy is
// renamed over the file. A killed run leaves only that folder, which the
// next load or save removes.
QString scratchTemplate(const QString& iniPath)
{
    const QFileInfo info(iniPath);
    return DiskFile::tempTemplate(info.absolutePath(), QLatin1Char('.') + info.fileName(), QStringLiteral("-XXXXXX"));
}

void warn(const QString& path, const QString& what, const QString& why)
{
    qWarning().noquote() << what + path + QStringLiteral(": ") + why;
}

// The file's text, empty when there is no file. False, with the reason, when
// a file is there that cannot be read.
bool readText(const QString& path, QByteArray* text, QString* why)
{
    text->clear();
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    *text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// Writes `text` to a new file and reads it back.
bool writeText(const QString& path, const QByteArray& text, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text) != text.size() || !file.flush()) {
        *why = file.errorString();
        return false;
    }
    file.close();
    QByteArray back;
    if (!readText(path, &back, why))
        return false;
    if (back != text) {
        *why = QStringLiteral("the copy reads back different");
        return false;
    }
    return true;
}

QVariantMap allValues(const QSettings& s)
{
    QVariantMap values;
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

// A copy of the file's text that Qt reads from disk. Empty when no copy can
// be made (no room, a folder that may not be written).
class Copy {
public:
    Copy(const QString& iniPath, const QByteArray& text)
        : dir(scratchTemplate(iniPath))
    {
        QString why;
        if (dir.isValid() && writeText(dir.filePath(QStringLiteral("config.ini")), text, &why))
            path = dir.filePath(QStringLiteral("config.ini"));
    }

    QTemporaryDir dir;
    QString path;
};

bool sameOffset(const QVariant& stored, double value)
{
    const double read = stored.toDouble();
    return read == value || (std::isnan(read) && std::isnan(value));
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
    printerOffsetXmm = 0;
    printerOffsetYmm = 0;
    uiLanguage.clear();
    QString why;
    const QString path = DiskFile::finalTarget(iniPath, &why);
    if (path.isEmpty()) {
        warn(iniPath, QStringLiteral("无法读取配置文件，使用默认设置: "), why);
        return true;
    }
    DiskFile::removeTemps(scratchTemplate(path));
    QByteArray text;
    if (!readText(path, &text, &why)) {
        // A later save must not replace it either: it would drop every key.
        warn(path, QStringLiteral("无法读取配置文件，使用默认设置，不会覆盖它: "), why);
        return true;
    }
    QVariantMap values;
    if (!text.isEmpty()) {
        const Copy copy(path, text);
        {
            // Without a copy the file is read through Qt's memory of it.
            const QSettings s(copy.path.isEmpty() ? path : copy.path, QSettings::IniFormat);
            values = allValues(s);
        }
        // Another running copy of the program may have cleaned up the folder
        // before Qt read it: then the file itself is read.
        if (!copy.path.isEmpty() && !QFileInfo::exists(copy.path)) {
            const QSettings s(path, QSettings::IniFormat);
            values = allValues(s);
        }
    }
    printerOffsetXmm = clampValue(values.value(kOffsetX, 0.0).toDouble(), -kMaxOffset, kMaxOffset);
    printerOffsetYmm = clampValue(values.value(kOffsetY, 0.0).toDouble(), -kMaxOffset, kMaxOffset);
    uiLanguage = values.value(kLanguage, QString()).toString();
    return true;
}

bool AppSettings::save() const
{
    QString why;
    const QString path = DiskFile::finalTarget(iniPath, &why);
    if (path.isEmpty()) {
        warn(iniPath, QStringLiteral("配置文件写入失败: "), why);
        return false;
    }
    const QFileInfo target(path);
    DiskFile::removeTemps(scratchTemplate(path));
    QByteArray before;
    if (!readText(path, &before, &why)) {
        warn(path, QStringLiteral("无法读取配置文件，不会覆盖它: "), why);
        return false;
    }
    // Like Qt's own writer this refuses to replace a file that may not be
    // written, though a rename in a folder that may be written could.
    if (target.exists() && !target.isWritable())
        return false;
    QDir().mkpath(target.absolutePath());

    const Copy copy(path, before);
    if (copy.path.isEmpty())
        return false;
    QVariantMap expected;
    {
        QSettings s(copy.path, QSettings::IniFormat);
        expected = allValues(s);
        s.setValue(kOffsetX, printerOffsetXmm);
        s.setValue(kOffsetY, printerOffsetYmm);
        s.setValue(kLanguage, uiLanguage);
        s.sync();
        if (s.status() != QSettings::NoError)
            return false;
    }

    // What Qt wrote, read from disk: every key the file held and the three
    // just set, with their values.
    const QString written = copy.dir.filePath(QStringLiteral("written.ini"));
    if (!QFile::rename(copy.path, written))
        return false;
    {
        const QSettings back(written, QSettings::IniFormat);
        if (back.status() != QSettings::NoError)
            return false;
        QVariantMap read = allValues(back);
        if (!read.contains(kOffsetX) || !read.contains(kOffsetY) || !read.contains(kLanguage))
            return false;
        if (!sameOffset(read.take(kOffsetX), printerOffsetXmm) || !sameOffset(read.take(kOffsetY), printerOffsetYmm)
            || read.take(kLanguage).toString() != uiLanguage)
            return false;
        expected.remove(kOffsetX);
        expected.remove(kOffsetY);
        expected.remove(kLanguage);
        if (read != expected)
            return false;
    }

    // A file that is replaced keeps its permissions; a new one has the
    // umask's, like the copy.
    if (target.exists())
        QFile::setPermissions(written, target.permissions());
    if (!DiskFile::syncPath(written, &why) || !DiskFile::replace(written, path, &why)) {
        warn(path, QStringLiteral("配置文件写入失败: "), why);
        return false;
    }
    DiskFile::syncFolder(target.absolutePath());
    return true;
}

void AppSettings::setPrinterOffsets(double xMm, double yMm)
{
    printerOffsetXmm = clampValue(xMm, -kMaxOffset, kMaxOffset);
    printerOffsetYmm = clampValue(yMm, -kMaxOffset, kMaxOffset);
}

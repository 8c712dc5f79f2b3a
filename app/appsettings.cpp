#include "app/appsettings.h"

#include "app/settingscopy.h"
#include "app/settingslock.h"
#include "data/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>
#include <QtDebug>

#include <cmath>

namespace {

const char kOffsetX[] = "printer/offset_x_mm";
const char kOffsetY[] = "printer/offset_y_mm";
const char kLanguage[] = "ui/language";
constexpr double kMaxOffset = 5.0;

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

QVariantMap allValues(const QSettings& s)
{
    QVariantMap values;
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

QVariantMap allValues(const QString& path)
{
    const QSettings s(path, QSettings::IniFormat);
    return allValues(s);
}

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
    SettingsLock lock;
    const bool locked = lock.lock(path, &why);
    if (locked)
        SettingsScratch::removeLeftovers(path);
    else if (QFileInfo::exists(path))
        warn(path, QStringLiteral("配置文件未加锁，直接读取: "), why);
    QByteArray text;
    if (!readText(path, &text, &why)) {
        // A later save must not replace it either: it would drop every key.
        warn(path, QStringLiteral("无法读取配置文件，使用默认设置，不会覆盖它: "), why);
        return true;
    }
    // Without the lock, or without room for a copy, the file is read through
    // Qt's memory of it: a scratch folder made without the lock is another
    // copy's to clean up.
    QVariantMap values;
    if (!text.isEmpty() && locked) {
        const SettingsCopy copy(path, text);
        values = allValues(copy.path().isEmpty() ? path : copy.path());
    } else if (!text.isEmpty()) {
        values = allValues(path);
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
    QDir().mkpath(target.absolutePath());
    // From reading the file to replacing it nobody else works on it, so the
    // keys kept are those of the text read here.
    SettingsLock lock;
    if (!lock.lock(path, &why)) {
        warn(path, QStringLiteral("配置文件写入失败: "), why);
        return false;
    }
    SettingsScratch::removeLeftovers(path);
    QByteArray before;
    if (!readText(path, &before, &why)) {
        warn(path, QStringLiteral("无法读取配置文件，不会覆盖它: "), why);
        return false;
    }
    // Like Qt's own writer this refuses to replace a file that may not be
    // written, though a rename in a folder that may be written could.
    if (target.exists() && !target.isWritable())
        return false;

    const SettingsCopy copy(path, before);
    if (copy.path().isEmpty())
        return false;
    QVariantMap expected;
    {
        QSettings s(copy.path(), QSettings::IniFormat);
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
    const QString written = copy.writtenPath();
    if (!QFile::rename(copy.path(), written))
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

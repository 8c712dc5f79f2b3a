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

#include <cerrno>
#include <cmath>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

const char kOffsetX[] = "printer/offset_x_mm";
const char kOffsetY[] = "printer/offset_y_mm";
const char kLanguage[] = "ui/language";
constexpr double kMaxOffset = 5.0;

// One line for each failure, naming the file that failed and why.
void warn(const QString& what, const QString& fileAndReason)
{
    qWarning().noquote() << what + fileAndReason;
}

void warn(const QString& path, const QString& what, const QString& why)
{
    warn(what, path + QStringLiteral(": ") + why);
}

// The file's text, empty when there is no file. False, with the reason, when
// a file is there that cannot be read.
bool readText(const QString& path, QByteArray* text, QString* why)
{
    text->clear();
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    // Never blocking on a FIFO or device put under the name.
    QFile file;
    if (!DiskFile::openRegular(&file, path, why))
        return false;
    *text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// As QFileInfo::isWritable(), with the system's reason when not.
bool mayWrite(const QString& path, QString* why)
{
#ifdef Q_OS_WIN
    if (QFileInfo(path).isWritable())
        return true;
    *why = DiskFile::errnoText(EACCES);
    return false;
#else
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return true;
    *why = DiskFile::errnoText(errno);
    return false;
#endif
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

// Whether what Qt wrote, read from disk, holds every key the file held and
// the three just set, with their values.
bool readsBack(const QString& written, QVariantMap expected, const AppSettings& set)
{
    const QSettings back(written, QSettings::IniFormat);
    if (back.status() != QSettings::NoError)
        return false;
    QVariantMap read = allValues(back);
    if (!read.contains(kOffsetX) || !read.contains(kOffsetY) || !read.contains(kLanguage))
        return false;
    if (!sameOffset(read.take(kOffsetX), set.printerOffsetXmm) || !sameOffset(read.take(kOffsetY), set.printerOffsetYmm)
        || read.take(kLanguage).toString() != set.uiLanguage)
        return false;
    expected.remove(kOffsetX);
    expected.remove(kOffsetY);
    expected.remove(kLanguage);
    return read == expected;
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
        warn(QStringLiteral("配置文件未加锁，直接读取: "), why);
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
    const QString failed = QStringLiteral("配置文件写入失败: ");
    QString why;
    const QString path = DiskFile::finalTarget(iniPath, &why);
    if (path.isEmpty()) {
        warn(iniPath, failed, why);
        return false;
    }
    const QFileInfo target(path);
    QDir().mkpath(target.absolutePath());
    // From reading the file to replacing it nobody else works on it, so the
    // keys kept are those of the text read here.
    SettingsLock lock;
    if (!lock.lock(path, &why)) {
        warn(failed, why);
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
    if (target.exists() && !mayWrite(path, &why)) {
        warn(path, failed, why);
        return false;
    }

    const SettingsCopy copy(path, before);
    if (copy.path().isEmpty()) {
        warn(path, failed, QStringLiteral("no scratch copy: ") + copy.whyNot());
        return false;
    }
    QVariantMap expected;
    {
        QSettings s(copy.path(), QSettings::IniFormat);
        expected = allValues(s);
        s.setValue(kOffsetX, printerOffsetXmm);
        s.setValue(kOffsetY, printerOffsetYmm);
        s.setValue(kLanguage, uiLanguage);
        s.sync();
        if (s.status() != QSettings::NoError) {
            warn(path, failed, QStringLiteral("the scratch copy was not written: ") + copy.path());
            return false;
        }
    }

    const QString written = copy.writtenPath();
    QFile moved(copy.path());
    if (!moved.rename(written)) {
        warn(path, failed, QStringLiteral("the scratch copy was not renamed: ") + copy.path() + QStringLiteral(": ")
                 + moved.errorString());
        return false;
    }
    if (!readsBack(written, expected, *this)) {
        warn(path, failed, QStringLiteral("the scratch copy does not read back as written: ") + written);
        return false;
    }

    // A file that is replaced keeps its permissions; a new one has the
    // umask's, like the copy.
    if (target.exists())
        QFile::setPermissions(written, target.permissions());
    if (!DiskFile::syncPath(written, &why) || !DiskFile::replace(written, path, &why)) {
        warn(path, failed, why);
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

#include "app/settingscopy.h"

#include "data/tempfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCopyName = QStringLiteral("config.ini");
const QString kWrittenName = QStringLiteral("written.ini");

// What a killed run leaves in a scratch folder: the copy, the copy read back,
// and what Qt's writer leaves when killed mid-write (measured: its lock file,
// and its temporary file, ".XXXXXX" in letters, just before its rename).
const QStringList kScratchContents = {
    QStringLiteral("config\\.ini"),
    QStringLiteral("written\\.ini"),
    QStringLiteral("config\\.ini\\.lock"),
    QStringLiteral("config\\.ini\\.[A-Za-z]{6}"),
};

QString scratchTemplate(const QString& target)
{
    const QFileInfo info(target);
    return DiskFile::tempTemplate(info.absolutePath(), QLatin1Char('.') + info.fileName(), QStringLiteral("-XXXXXX"));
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
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    if (file.readAll() != text || file.error() != QFileDevice::NoError) {
        *why = file.error() != QFileDevice::NoError ? file.errorString()
                                                    : QStringLiteral("what was written does not read back");
        return false;
    }
    return true;
}

} // namespace

SettingsCopy::SettingsCopy(const QString& target, const QByteArray& text)
{
    QString reason;
    // For the owner alone: the copy is the user's settings.
    folder = DiskFile::makeTempFolder(scratchTemplate(target), &reason);
    if (folder.isEmpty()) {
        failure = QFileInfo(target).absolutePath() + QStringLiteral(": ") + reason;
        return;
    }
    const QString path = QDir(folder).filePath(kCopyName);
    if (writeText(path, text, &reason))
        copyPath = path;
    else
        failure = path + QStringLiteral(": ") + reason;
}

SettingsCopy::~SettingsCopy()
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

QString SettingsCopy::writtenPath() const
{
    return QDir(folder).filePath(kWrittenName);
}

namespace SettingsScratch {

void removeLeftovers(const QString& target)
{
    DiskFile::removeTemps(scratchTemplate(target), {}, kScratchContents);
}

} // namespace SettingsScratch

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
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text) != text.size() || !file.flush())
        return false;
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == text && file.error() == QFileDevice::NoError;
}

} // namespace

SettingsCopy::SettingsCopy(const QString& target, const QByteArray& text)
    // For the owner alone: the copy is the user's settings.
    : folder(DiskFile::makeTempFolder(scratchTemplate(target)))
{
    if (!folder.isEmpty() && writeText(QDir(folder).filePath(kCopyName), text))
        copyPath = QDir(folder).filePath(kCopyName);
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

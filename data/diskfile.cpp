#include "data/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QString kPlaceholder = QStringLiteral("XXXXXX");
const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

// As deep as Linux follows links before it gives up.
const int kMaxLinks = 40;

int nameLength(const QString& name)
{
#ifdef Q_OS_WIN
    return int(name.size());
#else
    return int(QFile::encodeName(name).size());
#endif
}

QString randomLetters()
{
    QString letters;
    for (int i = 0; i < kPlaceholder.size(); ++i)
        letters += kLetters.at(int(QRandomGenerator::global()->bounded(quint32(kLetters.size()))));
    return letters;
}

} // namespace

namespace DiskFile {

QString tempTemplate(const QString& folder, const QString& stem, const QString& tail, int reserve)
{
    QString shortened = stem;
    while (!shortened.isEmpty() && nameLength(shortened + tail) + reserve > kMaxNameLength) {
        shortened.chop(1);
        // Never half a character made of two UTF-16 units.
        if (!shortened.isEmpty() && shortened.back().isHighSurrogate())
            shortened.chop(1);
    }
    return QDir(folder).filePath(shortened + tail);
}

bool createTemp(QFile* file, const QString& templatePath, QString* why)
{
    const QFileInfo info(templatePath);
    const QString name = info.fileName();
    const qsizetype at = name.lastIndexOf(kPlaceholder);
    if (at < 0) {
        *why = qt_error_string(EINVAL);
        return false;
    }
    const QDir folder = info.absoluteDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = name;
        candidate.replace(at, kPlaceholder.size(), randomLetters());
        file->setFileName(folder.filePath(candidate));
        // NewOnly creates the file as any program creates a new file, with
        // the umask applied, and never opens one that is there already.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(file->fileName())) {
            *why = file->errorString();
            return false;
        }
    }
    *why = qt_error_string(EEXIST);
    return false;
}

void removeTemps(const QString& templatePath, const QStringList& companions)
{
    const QFileInfo info(templatePath);
    const QString name = info.fileName();
    const qsizetype at = name.lastIndexOf(kPlaceholder);
    if (at < 0)
        return;
    QStringList endings;
    for (const QString& companion : companions)
        endings << QRegularExpression::escape(companion);
    const QRegularExpression ours(QStringLiteral("^%1[A-Za-z]{6}%2(%3)?$")
                                      .arg(QRegularExpression::escape(name.left(at)),
                                           QRegularExpression::escape(name.mid(at + kPlaceholder.size())),
                                           endings.join(QLatin1Char('|'))));
    const QDir folder = info.absoluteDir();
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!ours.match(entry.fileName()).hasMatch())
            continue;
        // A link is removed itself, never what it points to.
        if (entry.isDir() && !entry.isSymbolicLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString finalTarget(const QString& path, QString* why)
{
    QString current = QFileInfo(path).absoluteFilePath();
    QSet<QString> seen;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymbolicLink())
            return current;
        if (seen.contains(current))
            break;
        seen.insert(current);
        current = info.symLinkTarget();
    }
    *why = qt_error_string(ELOOP);
    return QString();
}

bool sync(QFileDevice& file, QString* why)
{
    if (!file.flush()) {
        *why = file.errorString();
        return false;
    }
#ifdef Q_OS_WIN
    const int failed = _commit(file.handle());
#else
    const int failed = ::fsync(file.handle());
#endif
    if (failed != 0) {
        *why = qt_error_string(errno);
        return false;
    }
    return true;
}

bool syncPath(const QString& path, QString* why)
{
    QFile file(path);
#ifdef Q_OS_WIN
    // Windows flushes only handles that may write.
    const QIODevice::OpenMode mode = QIODevice::ReadWrite;
#else
    const QIODevice::OpenMode mode = QIODevice::ReadOnly;
#endif
    if (!file.open(mode)) {
        *why = file.errorString();
        return false;
    }
    return sync(file, why);
}

void syncFolder(const QString& folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#endif
}

bool replace(const QString& from, const QString& to, QString* why)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error) {
        *why = QString::fromLocal8Bit(error.message().c_str());
        return false;
    }
    return true;
}

} // namespace DiskFile

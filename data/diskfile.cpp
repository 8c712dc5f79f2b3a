#include "data/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// As deep as Linux follows links before it gives up.
const int kMaxLinks = 40;

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsPath(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

// The folder with every link in it resolved; as it is when it is not there.
QString realFolder(const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? folder : real;
}

// Opens `path` as `mode` says (appending creates it), refusing what is no
// regular file. The open itself never blocks, as it would on a FIFO.
bool openWithoutBlocking(QFile* file, const QString& path, QIODevice::OpenMode mode, QString* why)
{
#ifdef Q_OS_WIN
    file->setFileName(path);
    if (!file->open(mode)) {
        *why = file->errorString();
        return false;
    }
    return true;
#else
    const int flags = mode & QIODevice::WriteOnly ? O_WRONLY | O_CREAT | O_APPEND : O_RDONLY;
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = DiskFile::errnoText(errno);
        return false;
    }
    if (const int error = DiskFile::notRegularError(fd)) {
        *why = DiskFile::errnoText(error);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->setFileName(path);
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        return false;
    }
    return true;
#endif
}

} // namespace

namespace DiskFile {

QString errnoText(int code)
{
    // Not qt_error_string(), which takes a Windows error code there.
    return QString::fromLocal8Bit(std::generic_category().message(code).c_str());
}

QString notRegularText(const QString& path)
{
    return errnoText(QFileInfo(path).isDir() ? EISDIR : ENOTSUP);
}

#ifndef Q_OS_WIN
int notRegularError(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return errno;
    return S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
}
#endif

QString finalTarget(const QString& path, QString* why)
{
    const QFileInfo start(path);
    if (start.exists())
        return start.canonicalFilePath();
    // Nothing at the end yet: every hop is joined to the real folder its
    // link sits in, so that ".." after a linked folder goes where the
    // system goes, not where the text of the path points.
    QString current = start.absoluteFilePath();
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const QFileInfo info(current);
        const QString folder = realFolder(info.absolutePath());
        if (!info.isSymLink())
            return QDir(folder).filePath(info.fileName());
        std::error_code error;
        const std::filesystem::path text = std::filesystem::read_symlink(fsPath(current), error);
        if (error) {
            *why = QString::fromLocal8Bit(error.message().c_str());
            return QString();
        }
        const QString target = fromFsPath(text);
        current = QDir::isAbsolutePath(target) ? target : folder + QLatin1Char('/') + target;
    }
    *why = errnoText(ELOOP);
    return QString();
}

bool openRegular(QFile* file, const QString& path, QString* why)
{
#ifdef Q_OS_WIN
    // No FIFO there can sit under a file's name.
    if (!QFileInfo(path).isFile()) {
        *why = QFileInfo::exists(path) ? notRegularText(path) : errnoText(ENOENT);
        return false;
    }
#endif
    return openWithoutBlocking(file, path, QIODevice::ReadOnly, why);
}

bool openToAppend(QFile* file, const QString& path, QString* why)
{
#ifdef Q_OS_WIN
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        *why = notRegularText(path);
        return false;
    }
#endif
    return openWithoutBlocking(file, path, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, why);
}

bool copyMode(const QString& from, const QString& to, QString* why)
{
#ifdef Q_OS_WIN
    if (!QFile::setPermissions(to, QFileInfo(from).permissions())) {
        *why = errnoText(EACCES);
        return false;
    }
    return true;
#else
    struct stat st = {};
    if (::stat(QFile::encodeName(from).constData(), &st) != 0
        || ::chmod(QFile::encodeName(to).constData(), st.st_mode & 07777) != 0) {
        *why = errnoText(errno);
        return false;
    }
    return true;
#endif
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
        *why = errnoText(errno);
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

#include "print/pdffile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(PdfFile)
};

// Enough to end a PDF as Qt writes it: "startxref", the offset, "%%EOF".
const qint64 kTailBytes = 1024;

// The writer lost the error of the writes that did not arrive. Writing on
// where it stopped brings the system's reason back (a full disk, a file
// size limit); the file is thrown away afterwards anyway. Empty when the
// writes go through now.
QString lostWriteReason(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return file.errorString();
    const QByteArray block(64 * 1024, '\0');
    if (file.write(block) != block.size() || !file.flush())
        return file.errorString();
    return QString();
}

// What the system still holds in its caches goes to the disk now: a network
// drive may only report a failed write here.
bool syncToDisk(const QString& path, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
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

} // namespace

PdfFile::PdfFile(const QString& path)
{
    const QFileInfo info(path);
    target = info.isSymbolicLink() ? info.symLinkTarget() : info.absoluteFilePath();
}

bool PdfFile::open(QString* why)
{
    const QFileInfo info(target);
    temp.setFileTemplate(info.absoluteDir().filePath(QStringLiteral(".%1-XXXXXX.tmp").arg(info.fileName())));
    if (!temp.open()) {
        *why = temp.errorString();
        return false;
    }
    temp.close();
    // A temporary file is private to its owner; the PDF gets the permissions
    // of the file it replaces, or the usual ones.
    temp.setPermissions(info.isFile() ? info.permissions()
                                      : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther);
    return true;
}

QString PdfFile::fileName() const
{
    return temp.fileName();
}

bool PdfFile::commit(QString* why)
{
    const QString path = temp.fileName();
    if (!syncToDisk(path, why)) {
        temp.remove();
        return false;
    }
    if (!isWhole(path)) {
        *why = lostWriteReason(path);
        if (why->isEmpty())
            *why = Tr::tr("文件不完整");
        temp.remove();
        return false;
    }
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(path.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error) {
        *why = QString::fromLocal8Bit(error.message().c_str());
        temp.remove();
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

QString PdfFile::discard()
{
    const QString path = temp.fileName();
    const QString why = QFileInfo(path).size() > 0 && !isWhole(path) ? lostWriteReason(path) : QString();
    temp.remove();
    return why;
}

bool PdfFile::isWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const qint64 tailStart = qMax<qint64>(0, size - kTailBytes);
    if (!file.seek(tailStart))
        return false;
    // Qt ends the file with this line; a file cut even one byte short
    // lost a write.
    const QByteArray tail = file.read(size - tailStart);
    if (!tail.endsWith("%%EOF\n"))
        return false;
    const QByteArray end = tail.trimmed();
    const qsizetype keyword = end.lastIndexOf("startxref");
    if (keyword < 0)
        return false;
    const qsizetype number = keyword + qsizetype(qstrlen("startxref"));
    bool ok = false;
    const qint64 xref = end.mid(number, end.size() - qsizetype(qstrlen("%%EOF")) - number).trimmed().toLongLong(&ok);
    if (!ok || xref < 0 || xref > size - 4 || !file.seek(xref))
        return false;
    return file.read(4) == "xref";
}

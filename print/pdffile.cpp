#include "print/pdffile.h"

#include "data/diskfile.h"
#include "data/tempfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(PdfFile)
};

// Enough to end a PDF as Qt writes it: "startxref", the offset, "%%EOF".
const qint64 kTailBytes = 1024;

// What is written on after a write that lost its error, to learn the reason.
const qint64 kProbeBytes = 64 * 1024;

// The writer lost the error of the writes that did not arrive. Writing on
// where it stopped brings the system's reason back (a full disk, a file
// size limit); the file is thrown away afterwards anyway. Empty when the
// writes go through now.
QString lostWriteReason(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    const QByteArray block(kProbeBytes, '\0');
    // A write that goes through in part (some room came back meanwhile)
    // reports no error: the next one fails with the reason.
    for (qint64 written = 0; written < kProbeBytes;) {
        const qint64 n = file.write(block);
        if (n <= 0)
            return file.errorString();
        written += n;
    }
    return QString();
}

// The system's reason why the file at `path` may not be written, or empty:
// a read-only mount is not a missing permission.
QString notWritableReason(const QString& path)
{
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return DiskFile::errnoText(errno);
    return QString();
#else
    return QFileInfo(path).isWritable() ? QString() : DiskFile::errnoText(EACCES);
#endif
}

} // namespace

PdfFile::PdfFile(const QString& path)
{
    // The printer would have written through every link to the file at the
    // end; the links stay.
    target = DiskFile::finalTarget(path, &targetError);
}

PdfFile::~PdfFile()
{
    if (!committed && !temp.fileName().isEmpty())
        temp.file.remove();
}

bool PdfFile::open(QString* why)
{
    if (target.isEmpty()) {
        *why = targetError;
        return false;
    }
    const QFileInfo info(target);
    // The printer could not open a file that may not be written; a rename
    // could replace it all the same, so it is refused here, with the reason.
    const QString refused = info.exists() ? notWritableReason(target) : QString();
    if (!refused.isEmpty()) {
        *why = refused;
        return false;
    }
    // ".<name>-" with the marker of our temporary files and ".tmp", the name
    // shortened where it leaves no room for them.
    const QString templatePath =
        DiskFile::tempTemplate(info.absolutePath(), QLatin1Char('.') + info.fileName(), QStringLiteral("-XXXXXX.tmp"));
    // What killed prints to this name left. Only marked names go, and not
    // those a running print holds: a user's look-alike files, and another
    // copy's file being printed into now, stay.
    DiskFile::removeTemps(templatePath);
    if (!temp.create(templatePath, why))
        return false;
    // The printer opens the file by its name.
    temp.file.close();
    // The file it replaces keeps its mode; a new one has the mode that the
    // umask gave it, as any new file of the user.
    if (info.isFile() && !temp.file.setPermissions(info.permissions())) {
        *why = temp.file.errorString();
        temp.file.remove();
        return false;
    }
    return true;
}

QString PdfFile::fileName() const
{
    return temp.fileName();
}

bool PdfFile::commit(QString* why)
{
    const QString path = temp.fileName();
    const auto failed = [this] {
        temp.file.remove();
        return false;
    };
    if (!DiskFile::syncPath(path, why))
        return failed();
    if (!isWhole(path)) {
        *why = lostWriteReason(path);
        if (why->isEmpty())
            *why = Tr::tr("文件不完整");
        return failed();
    }
    if (!DiskFile::replace(path, target, why))
        return failed();
    committed = true;
    // Its name is gone: nothing is left to be taken for a leftover.
    temp.release();
    DiskFile::syncFolder(QFileInfo(target).absolutePath());
    return true;
}

QString PdfFile::discard()
{
    const QString path = temp.fileName();
    if (path.isEmpty())
        return QString();
    // An empty file too: with not one free byte the writer wrote nothing.
    const QString why = isWhole(path) ? QString() : lostWriteReason(path);
    temp.file.remove();
    return why;
}

QString PdfFile::failureText(const QString& path, const QString& why)
{
    const QString text = Tr::tr("无法写入 PDF: %1").arg(path);
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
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

#include "data/tempfile.h"

#include "data/diskfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

const QString kPlaceholder = QStringLiteral("XXXXXX");
// What no person types into a file name: only names carrying it are ever
// taken for leftovers.
const QString kMarker = QStringLiteral("~brelvo~");
const int kRandomLength = 12;
const QString kRandomChars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

int nameLength(const QString& name)
{
#ifdef Q_OS_WIN
    return int(name.size());
#else
    return int(QFile::encodeName(name).size());
#endif
}

QString randomPart()
{
    QString part = kMarker;
    for (int i = 0; i < kRandomLength; ++i)
        part += kRandomChars.at(int(QRandomGenerator::global()->bounded(quint32(kRandomChars.size()))));
    return part;
}

// The tail with its placeholder as long as a real name makes it.
QString expandedLength(const QString& tail)
{
    QString expanded = tail;
    expanded.replace(kPlaceholder, QString(kMarker.size() + kRandomLength, QLatin1Char('x')));
    return expanded;
}

// Takes the lock that marks a file in use, to be sure nobody uses it. An
// entry that cannot be opened without blocking, or is no regular file, is
// not ours.
bool markStale(const QString& path, FileLock* lock)
{
    QFile file;
    QString why;
    if (!DiskFile::openRegular(&file, path, &why))
        return false;
    bool busy = false;
    return lock->tryLockOpenFile(file, path, FileLock::Exclusive, &busy, &why);
}

bool onlyHolds(const QString& folder, const QList<QRegularExpression>& contents)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            return false;
        bool known = false;
        for (const QRegularExpression& pattern : contents)
            known = known || pattern.match(entry.fileName()).hasMatch();
        if (!known)
            return false;
    }
    return true;
}

} // namespace

namespace DiskFile {

QString tempTemplate(const QString& folder, const QString& stem, const QString& tail, int reserve)
{
    const QString longTail = expandedLength(tail);
    QString shortened = stem;
    while (!shortened.isEmpty() && nameLength(shortened + longTail) + reserve > kMaxNameLength) {
        shortened.chop(1);
        // Never half a character made of two UTF-16 units.
        if (!shortened.isEmpty() && shortened.back().isHighSurrogate())
            shortened.chop(1);
    }
    return QDir(folder).filePath(shortened + tail);
}

bool TempFile::create(const QString& templatePath, QString* why)
{
    const QFileInfo info(templatePath);
    const QString name = info.fileName();
    const qsizetype at = name.lastIndexOf(kPlaceholder);
    if (at < 0) {
        *why = errnoText(EINVAL);
        return false;
    }
    const QDir folder = info.absoluteDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = name;
        candidate.replace(at, kPlaceholder.size(), randomPart());
        file.setFileName(folder.filePath(candidate));
        // NewOnly creates the file as any program creates a new file, with
        // the umask applied, and never opens one that is there already.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(file.fileName()))
                continue;
            *why = file.errorString();
            return false;
        }
        // Between its creation and the lock another running copy may have
        // taken it for a leftover: then it is gone, and another name is tried.
        bool busy = false;
        QString reason;
        if (mark.tryLockOpenFile(file, file.fileName(), FileLock::Exclusive, &busy, &reason))
            return true;
        file.close();
        if (!busy && QFileInfo::exists(file.fileName())) {
            // Not a race: the lock itself cannot be had here.
            QFile::remove(file.fileName());
            *why = reason;
            return false;
        }
    }
    *why = errnoText(EEXIST);
    return false;
}

QString makeTempFolder(const QString& templatePath, QString* why)
{
    const QFileInfo info(templatePath);
    const QString name = info.fileName();
    const qsizetype at = name.lastIndexOf(kPlaceholder);
    if (at < 0) {
        *why = errnoText(EINVAL);
        return QString();
    }
    const QDir folder = info.absoluteDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = name;
        candidate.replace(at, kPlaceholder.size(), randomPart());
        const QString path = folder.filePath(candidate);
        // mkdir never takes a name that is there already.
#ifdef Q_OS_WIN
        if (QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return path;
        const QString reason = qt_error_string(); // the system's last error
#else
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        const QString reason = errnoText(errno);
#endif
        if (!QFileInfo::exists(path)) {
            *why = reason;
            return QString();
        }
    }
    *why = errnoText(EEXIST);
    return QString();
}

void removeTemps(const QString& templatePath, const QStringList& companions, const QStringList& folderContents)
{
    const QFileInfo info(templatePath);
    const QString name = info.fileName();
    const qsizetype at = name.lastIndexOf(kPlaceholder);
    if (at < 0)
        return;
    QStringList endings;
    for (const QString& companion : companions)
        endings << QRegularExpression::escape(companion);
    const QString base =
        QStringLiteral("^(%1%2[A-Za-z0-9]{%3}%4)")
            .arg(QRegularExpression::escape(name.left(at)), QRegularExpression::escape(kMarker),
                 QString::number(kRandomLength), QRegularExpression::escape(name.mid(at + kPlaceholder.size())));
    const QRegularExpression ours(base + QStringLiteral("$"));
    const QRegularExpression companion(base + QStringLiteral("(%1)$").arg(endings.join(QLatin1Char('|'))));
    QList<QRegularExpression> contents;
    for (const QString& pattern : folderContents)
        contents << QRegularExpression(QRegularExpression::anchoredPattern(pattern));

    const QDir folder = info.absoluteDir();
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !ours.match(entry.fileName()).hasMatch())
            continue;
        if (entry.isDir()) {
            if (!contents.isEmpty() && onlyHolds(entry.filePath(), contents))
                QDir(entry.filePath()).removeRecursively();
            continue;
        }
        FileLock lock;
        if (markStale(entry.filePath(), &lock))
            QFile::remove(entry.filePath());
    }
    // Companions whose file is gone, now or before: nobody can be using them.
    if (endings.isEmpty())
        return;
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = companion.match(entry.fileName());
        if (!match.hasMatch() || entry.isSymLink() || !entry.isFile())
            continue;
        if (!QFileInfo::exists(folder.filePath(match.captured(1))))
            QFile::remove(entry.filePath());
    }
}

} // namespace DiskFile

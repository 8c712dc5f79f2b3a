/*
 * Derives where the downloaded installer goes, hashes it and starts it. The file name comes only
 * from a manifest whose latest passed isPlainVersion, and it is placed in the system's temporary
 * directory. The hash is compared with the manifest's digest, and the installer is launched as a
 * detached process.
 */
#include "update/installer.h"

#include "update/versioncheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace Update {

QString installerFileName(const UpdateManifest& manifest)
{
    if (!isPlainVersion(manifest.latest))
        return {};
    // For latest "1.2.3" this gives "Brelvo-Setup-1.2.3".
    const QString base = QStringLiteral("Brelvo-Setup-%1").arg(manifest.latest);
#ifdef Q_OS_WIN
    return base + QStringLiteral(".exe");
#else
    // The suffix comes from the manifest too: keep it to a plain word so that
    // it cannot carry a separator or anything a shell would read.
    static const QRegularExpression word(QStringLiteral("\\A[A-Za-z0-9]+\\z"));
    // A URL ending in "/setup.dmg?x=1" yields "dmg", because QUrl::fileName drops the query and
    // suffix is the text after the last dot.
    const QString suffix = QFileInfo(QUrl(manifest.url).fileName()).suffix();
    return word.match(suffix).hasMatch() ? base + QLatin1Char('.') + suffix : base;
#endif
}

QString installerPath(const UpdateManifest& manifest)
{
    const QString name = installerFileName(manifest);
    return name.isEmpty() ? QString() : QDir(QDir::tempPath()).filePath(name);
}

QString sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

int downloadPercent(qlonglong received, qlonglong total)
{
    // 512 of 2048 bytes gives 25; integer division truncates, so 2047 of 2048 gives 99.
    return total > 0 ? int(received * 100 / total) : -1;
}

bool startInstaller(const QString& path)
{
    return QProcess::startDetached(path, {});
}

} // namespace Update

#include "update/updatechecker.h"

#include "update/installer.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace {

// QFile::rename refuses an existing target; this replaces it in one step.
bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    return !error;
}

} // namespace

void UpdateChecker::download(const UpdateManifest& manifest, const QString& path)
{
    if (downloadReply)
        return;
    pendingManifest = manifest;
    savePath = path;
    QNetworkRequest request(QUrl(manifest.url, QUrl::TolerantMode));
    // Never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    downloadReply = network->get(request);
    connect(downloadReply, &QNetworkReply::downloadProgress, this, &UpdateChecker::downloadProgress);
    connect(downloadReply, &QNetworkReply::finished, this, &UpdateChecker::onDownloadFinished);
}

void UpdateChecker::cancelDownload()
{
    if (downloadReply)
        downloadReply->abort();
}

void UpdateChecker::onDownloadFinished()
{
    QNetworkReply* reply = downloadReply;
    downloadReply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        failDownload(reply->errorString());
        return;
    }
    const QString error = storeInstaller(reply->readAll());
    if (!error.isEmpty()) {
        failDownload(error);
        return;
    }
    emit downloaded(savePath);
}

QString UpdateChecker::storeInstaller(const QByteArray& body)
{
    const QString writeError = tr("无法写入文件: %1").arg(savePath);
    if (savePath.isEmpty())
        return writeError;
    // Written beside the target and moved over it only once verified, so the
    // target never holds a partial or unchecked file. Removed on every failure.
    QTemporaryFile part(QFileInfo(savePath).absoluteFilePath() + QStringLiteral(".XXXXXX.part"));
    if (!part.open())
        return writeError;
    const bool written = part.write(body) == body.size() && part.flush();
    part.close();
    if (!written || part.error() != QFileDevice::NoError)
        return writeError;

    // What is verified is the file as read back, the one that will be started.
    const QString digest = Update::sha256OfFile(part.fileName());
    if (digest.isEmpty() || digest.compare(pendingManifest.sha256, Qt::CaseInsensitive) != 0)
        return tr("安装包校验失败，已删除");

#ifndef Q_OS_WIN
    if (!part.setPermissions(part.permissions() | QFileDevice::ExeOwner))
        return writeError;
#endif
    if (!replaceFile(part.fileName(), savePath))
        return writeError;
    part.setAutoRemove(false);
    return {};
}

void UpdateChecker::failDownload(const QString& error)
{
    // Whatever sits at the target now is not the installer this download vouches for.
    if (QFileInfo(savePath).isFile())
        QFile::remove(savePath);
    emit downloadFailed(error);
}

#include "update/updatechecker.h"

#include "update/builtins.h"
#include "update/versioncheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// A version reply is a few kilobytes: anything larger is not one, and is not
// read into memory to find that out.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

} // namespace

UpdateChecker::UpdateChecker(const QUrl& serverUrl, const QString& currentVersion,
                             const QByteArray& publicKeyModulus, const QByteArray& publicKeyExponent,
                             QObject* parent)
    : QObject(parent)
    , serverUrl(serverUrl)
    , currentVersion(currentVersion)
    , publicKeyModulus(publicKeyModulus)
    , publicKeyExponent(publicKeyExponent)
    , network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<UpdateManifest>();
}

UpdateChecker::UpdateChecker(const QUrl& serverUrl, const QString& currentVersion, QObject* parent)
    : UpdateChecker(serverUrl, currentVersion, Update::builtInKeyModulus(), Update::builtInKeyExponent(), parent)
{
}

void UpdateChecker::check()
{
    QNetworkRequest request(serverUrl.resolved(QUrl(QStringLiteral("/api/version"))));
    // A server that accepts and then says nothing must not hold the check.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network->get(request);
    // The announced length refuses a large reply at once; the bytes held so
    // far catch one that announces none.
    const auto refuseWhenLarge = [this, reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > kMaxReplyBytes || reply->bytesAvailable() > kMaxReplyBytes)
            refuseCheck(reply);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, refuseWhenLarge);
    connect(reply, &QNetworkReply::readyRead, this, refuseWhenLarge);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onCheckFinished(reply); });
}

void UpdateChecker::refuseCheck(QNetworkReply* reply)
{
    // abort() finishes the reply at once: that must not report the check again.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    emit checkFailed(QStringLiteral("server"));
}

void UpdateChecker::onCheckFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || reply->error() != QNetworkReply::NoError) {
        emit checkFailed(reply->errorString());
        return;
    }
    const VersionCheckResult result =
        Update::parseVersionResponse(status, reply->readAll(), currentVersion, publicKeyModulus, publicKeyExponent);
    if (!result.error.isEmpty())
        emit checkFailed(result.error);
    else if (result.available)
        emit updateAvailable(result.manifest, result.mandatory);
    else
        emit upToDate();
}

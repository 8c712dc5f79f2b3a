#include "update/updatechecker.h"

#include "update/builtins.h"
#include "update/versioncheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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

void UpdateChecker::setCheckDeadline(int ms)
{
    checkDeadlineMs = ms;
}

void UpdateChecker::check()
{
    QNetworkRequest request(serverUrl.resolved(QUrl(QStringLiteral("/api/version"))));
    // A server that accepts and then says nothing must not hold the check.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network->get(request);
    // The transfer timeout restarts with every byte, so one byte a second
    // would hold the check for hours and every later manual check with it.
    // The timer is the reply's: it goes when the reply is deleted.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    const int seconds = (checkDeadlineMs + 999) / 1000;
    connect(deadline, &QTimer::timeout, this, [this, reply, deadline, seconds] {
        abandonCheck(reply, deadline, tr("更新服务器在 %1 秒内未完成答复").arg(seconds));
    });
    deadline->start(checkDeadlineMs);
    // The announced length refuses a large reply at once; the bytes held so
    // far catch one that announces none.
    const auto refuseWhenLarge = [this, reply, deadline] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > kMaxReplyBytes || reply->bytesAvailable() > kMaxReplyBytes)
            abandonCheck(reply, deadline, QStringLiteral("server"));
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, refuseWhenLarge);
    connect(reply, &QNetworkReply::readyRead, this, refuseWhenLarge);
    connect(reply, &QNetworkReply::finished, this, [this, reply, deadline] {
        // Stopped before the outcome: its handler may show a modal box, and
        // the reply, deleted later, outlives that box.
        deadline->stop();
        onCheckFinished(reply);
    });
}

void UpdateChecker::abandonCheck(QNetworkReply* reply, QTimer* deadline, const QString& error)
{
    // abort() finishes the reply at once: that must not report the check again.
    disconnect(reply, nullptr, this, nullptr);
    deadline->stop();
    reply->abort();
    reply->deleteLater();
    emit checkFailed(error);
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

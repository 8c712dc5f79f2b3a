#pragma once

#include "update/updatemanifest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Asks the update server for its signed manifest and downloads the installer
// it names. Every outcome arrives as a signal on the thread of the checker.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // The key is base64 text, decoded only when a reply is checked.
    UpdateChecker(const QUrl& serverUrl, const QString& currentVersion, const QByteArray& publicKeyModulus,
                  const QByteArray& publicKeyExponent, QObject* parent = nullptr);
    // With the publisher's built-in key.
    UpdateChecker(const QUrl& serverUrl, const QString& currentVersion, QObject* parent = nullptr);

    // GET "/api/version" on the server's host and port. Ends in exactly one
    // of updateAvailable, upToDate or checkFailed; checks may overlap. A reply
    // body over 1 MiB fails as "server" without being read to its end. A check
    // not done by its deadline (see setCheckDeadline) is aborted and fails
    // with a text naming the seconds, even while bytes still trickle in.
    void check();
    // Time from the request that a check may take as a whole, in ms (30000
    // unless set); checks started later use it, running ones keep theirs.
    void setCheckDeadline(int ms);

    // Fetches the manifest's installer into a file beside savePath and puts
    // it at savePath only once its digest matches; on any failure no file is
    // left at either name. Ends in downloaded or downloadFailed. Ignored while
    // a download is running.
    void download(const UpdateManifest& manifest, const QString& savePath);
    // Aborts the running download (it then fails); nothing without one.
    void cancelDownload();

signals:
    void checkFailed(const QString& error);
    void updateAvailable(const UpdateManifest& manifest, bool mandatory);
    void upToDate();
    void downloadProgress(qlonglong received, qlonglong total);
    void downloaded(const QString& path);
    void downloadFailed(const QString& error);

private:
    void onCheckFinished(QNetworkReply* reply);
    // Aborts the reply and fails its check with error; neither the reply nor
    // its deadline reports anything afterwards.
    void abandonCheck(QNetworkReply* reply, QTimer* deadline, const QString& error);
    void onDownloadFinished();
    // Writes and checks the body; the error text for the user, empty on success.
    QString storeInstaller(const QByteArray& body);
    void failDownload(const QString& error);

    QUrl serverUrl;
    QString currentVersion;
    QByteArray publicKeyModulus;
    QByteArray publicKeyExponent;
    QNetworkAccessManager* network = nullptr;
    QNetworkReply* downloadReply = nullptr;
    UpdateManifest pendingManifest;
    QString savePath;
    int checkDeadlineMs = 30000;
};

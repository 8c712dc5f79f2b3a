#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// An HTTP server on 127.0.0.1 (a free port) inside the test process, for the
// update client: a fixed reply per path, redirects and stalls. Every answer
// carries "Connection: close" and ends the connection; unknown paths get 404.
//
//   LocalHttpServer server;
//   server.route("/api/version", LocalHttpServer::ok(body));
//   checker(server.url()) ...
//   QCOMPARE(server.requests().at(0).path, "/api/version");
class LocalHttpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray reason; // empty: the usual phrase for the status
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool sendLength = true; // false: no Content-Length, the body ends with the connection
        int stallAfter = -1;    // body bytes sent before falling silent; -1 sends all
        // The body in pieces of this many bytes, one every chunkIntervalMs (Qt
        // reports download progress at most every 100 ms); 0 sends it at once.
        int chunkSize = 0;
        int chunkIntervalMs = 150;
        bool silent = false;    // read the request and answer nothing at all
    };
    static Response ok(const QByteArray& body, const QByteArray& contentType = "application/json");
    static Response redirect(const QUrl& location, int status = 302);
    static Response silence();

    struct Request {
        QByteArray method;
        QByteArray path; // as sent, query included
        QByteArray head; // the request line and headers
    };

    explicit LocalHttpServer(QObject* parent = nullptr);

    // Serves https from now on, with a self-signed certificate for 127.0.0.1
    // made once per process; the test trusts it (see trustForThisProcess).
    QSslCertificate enableTls();
    // Adds the certificate to the default TLS configuration of the process.
    static void trustForThisProcess(const QSslCertificate& certificate);

    void route(const QByteArray& path, const Response& response);
    // "http://127.0.0.1:<port>" (or https) followed by path.
    QUrl url(const QString& path = {}) const;
    const QList<Request>& requests() const { return received; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Response& response);

    QHash<QByteArray, Response> routes;
    QList<Request> received;
    QHash<QTcpSocket*, QByteArray> buffers;
    QSslCertificate certificate;
    QSslKey key;
};
Q_DECLARE_METATYPE(LocalHttpServer::Response)

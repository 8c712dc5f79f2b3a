/*
 * Serves canned HTTP or HTTPS responses on a loopback port. Routes map a path without its query to
 * a Response. Each connection reads until the blank line ending the head, records the Request, and
 * is answered once with its route or a 404. A response can omit Content-Length, stop partway, stay
 * silent, or send the body in timed chunks. enableTls must come before connections and url, since
 * both check whether a certificate is set.
 */
#include "common/localhttpserver.h"

#include "common/testcrypto.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtDebug>

#include <memory>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // A Response can set its own reason instead of this placeholder.
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::Response LocalHttpServer::ok(const QByteArray& body, const QByteArray& contentType)
{
    Response r;
    r.headers.append({"Content-Type", contentType});
    r.body = body;
    return r;
}

LocalHttpServer::Response LocalHttpServer::redirect(const QUrl& location, int status)
{
    Response r;
    r.status = status;
    r.headers.append({"Location", location.toEncoded()});
    return r;
}

LocalHttpServer::Response LocalHttpServer::silence()
{
    Response r;
    r.silent = true;
    return r;
}

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QTcpServer(parent)
{
    // Port 0 lets the system pick a free port, which url reads back. Failure aborts the test
    // process.
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("local test server: %s", qPrintable(errorString()));
}

QSslCertificate LocalHttpServer::enableTls()
{
    // One certificate per process: OpenSSL finds a trusted certificate by its
    // subject, so a second one for the same address would be shadowed.
    static const TestCrypto::KeyPair pair;
    // Static locals are made once, so every server in the process shares one key pair.
    static const QByteArray certificatePem = pair.selfSignedCertificatePem();
    certificate = QSslCertificate(certificatePem, QSsl::Pem);
    key = QSslKey(pair.privateKeyPem(), QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        qFatal("local test server: no certificate");
    return certificate;
}

void LocalHttpServer::trustForThisProcess(const QSslCertificate& certificate)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(certificate);
    // Affects sockets created after this call, so trust the certificate before clients connect.
    QSslConfiguration::setDefaultConfiguration(config);
}

void LocalHttpServer::route(const QByteArray& path, const Response& response)
{
    routes.insert(path, response);
}

QUrl LocalHttpServer::url(const QString& path) const
{
    const QString scheme = certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme, QString::number(serverPort()), path));
}

void LocalHttpServer::incomingConnection(qintptr socketDescriptor)
{
    // Sockets are children of the server: a stalled one lives until the test ends.
    QTcpSocket* socket = nullptr;
    if (certificate.isNull()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(socketDescriptor);
    } else {
        auto* tls = new QSslSocket(this);
        tls->setSocketDescriptor(socketDescriptor);
        tls->setLocalCertificate(certificate);
        tls->setPrivateKey(key);
        tls->startServerEncryption();
        socket = tls;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Drops the buffer entry so the hash keeps no key for a deleted socket.
    connect(socket, &QObject::destroyed, this, [this, socket] { buffers.remove(socket); });
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket)
{
    // After the answer, further bytes such as a request body are discarded: one request per
    // connection.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    // The head may arrive over several reads. The body is never parsed.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    request.head = buffer.left(end);
    // "GET /a?x=1 HTTP/1.1" gives method GET and path "/a?x=1". trimmed strips the '\r', and
    // value() yields empty parts when some are missing.
    const QList<QByteArray> line = request.head.split('\n').value(0).trimmed().split(' ');
    request.method = line.value(0);
    request.path = line.value(1);
    received.append(request);
    buffers.remove(socket);
    socket->setProperty("answered", true);

    const qsizetype query = request.path.indexOf('?');
    // The lookup ignores the query, but received keeps the full path.
    const QByteArray path = query < 0 ? request.path : request.path.left(query);
    Response notFound;
    notFound.status = 404;
    notFound.body = "not found";
    respond(socket, routes.value(path, notFound));
}

void LocalHttpServer::respond(QTcpSocket* socket, const Response& response)
{
    // Nothing is sent and the connection stays open, so the client waits for its own timeout.
    if (response.silent)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto& header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    if (response.sendLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out);
    // With stallAfter 10 and a 100-byte body, 10 bytes go out and the connection stays open. A
    // negative value sends everything and then closes.
    const QByteArray body = response.stallAfter >= 0 ? response.body.left(response.stallAfter) : response.body;
    const bool close = response.stallAfter < 0;
    if (response.chunkSize <= 0) {
        socket->write(body);
        if (close)
            socket->disconnectFromHost();
        return;
    }
    // The timer is the socket's child and ends with it.
    auto* timer = new QTimer(socket);
    // Shared so that every tick of the lambda sees the same progress.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, close, sent, size = response.chunkSize] {
        socket->write(body.mid(*sent, size));
        *sent += size;
        // With a 10-byte body and chunks of 4, the ticks send 4, 4 and 2 bytes; sent reaches 12,
        // and the timer stops.
        if (*sent < body.size())
            return;
        timer->stop();
        if (close)
            socket->disconnectFromHost();
    });
    // The first chunk leaves one interval after the head, not at once.
    timer->start(response.chunkIntervalMs);
}

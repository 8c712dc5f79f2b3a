/*
 * Turns the update server's version reply into a VersionCheckResult. The body must be a JSON
 * object whose manifest holds a base64 payload and signature. The signature is checked over the
 * decoded payload bytes, and only then is the payload parsed for the manifest fields. The
 * manifest's versions are compared with the running one, part by dotted numeric part, to decide
 * whether an update is offered and whether it is mandatory.
 */
#include "update/versioncheck.h"

#include "update/builtins.h"
#include "update/signature.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

VersionCheckResult failure(const char* code)
{
    VersionCheckResult result;
    result.error = QString::fromLatin1(code);
    return result;
}

int versionPart(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    // "10" gives 10, and "x" or an empty part gives 0.
    const int n = parts.at(i).toInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace

namespace Update {

VersionCheckResult parseVersionResponse(int httpStatus, const QByteArray& body, const QString& currentVersion,
                                        const QByteArray& modulusBase64, const QByteArray& exponentBase64)
{
    if (httpStatus >= 400)
        return failure("server");
    const QJsonDocument reply = QJsonDocument::fromJson(body);
    if (!reply.isObject())
        return failure("server");

    const QJsonObject signedManifest = reply.object().value(QLatin1String("manifest")).toObject();
    // toLatin1 turns characters outside Latin-1 into '?', which decoding then skips. A missing key
    // gives an empty payload, which is reported as no_signature.
    const QByteArray payload = decodeBase64(signedManifest.value(QLatin1String("payload")).toString().toLatin1());
    const QByteArray sig = decodeBase64(signedManifest.value(QLatin1String("sig")).toString().toLatin1());
    if (payload.isEmpty() || sig.isEmpty())
        return failure("no_signature");
    // The signature covers the payload's exact bytes, so it is checked before those bytes are
    // parsed as JSON.
    if (!verifyRsaSha256Signature(payload, sig, modulusBase64, exponentBase64))
        return failure("bad_signature");

    // A payload that is not a JSON object gives an empty object, whose empty required fields then
    // fail as server below.
    const QJsonObject fields = QJsonDocument::fromJson(payload).object();
    UpdateManifest manifest;
    manifest.latest = fields.value(QLatin1String("latest")).toString();
    manifest.minVersion = fields.value(QLatin1String("min_version")).toString();
    manifest.url = fields.value(QLatin1String("url")).toString();
    manifest.sha256 = fields.value(QLatin1String("sha256")).toString();
    manifest.notes = fields.value(QLatin1String("notes")).toString();
    if (manifest.latest.isEmpty() || manifest.url.isEmpty() || manifest.sha256.isEmpty())
        return failure("server");
    // latest names the installer file: nothing but a version may reach the path.
    if (!isPlainVersion(manifest.latest))
        return failure("server");

    VersionCheckResult result;
    result.available = isNewerVersion(manifest.latest, currentVersion);
    // Running 1.2 with latest 2.0 and min_version 1.3 is available and mandatory; with min_version
    // 1.2 it is only available.
    result.mandatory = result.available && !manifest.minVersion.isEmpty()
        && isNewerVersion(manifest.minVersion, currentVersion);
    result.manifest = manifest;
    return result;
}

VersionCheckResult parseVersionResponseWithBuiltInKey(int httpStatus, const QByteArray& body,
                                                      const QString& currentVersion)
{
    return parseVersionResponse(httpStatus, body, currentVersion, builtInKeyModulus(), builtInKeyExponent());
}

bool isNewerVersion(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList pb = b.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Parts are compared up to the longer list, so "1.2" and "1.2.0" are equal and neither is
    // newer.
    const int count = int(std::max(pa.size(), pb.size()));
    for (int i = 0; i < count; ++i) {
        const int x = versionPart(pa, i);
        const int y = versionPart(pb, i);
        if (x != y)
            return x > y;
    }
    // Equal versions are not newer.
    return false;
}

bool isPlainVersion(const QString& version)
{
    // \A and \z anchor the whole string, so a trailing newline, a leading dot or "1..2" fails.
    static const QRegularExpression plain(QStringLiteral("\\A[0-9]+(\\.[0-9]+)*\\z"));
    return plain.match(version).hasMatch();
}

} // namespace Update

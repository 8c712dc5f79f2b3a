#pragma once

#include "update/updatemanifest.h"

#include <QByteArray>
#include <QString>

// Reading the update server's version reply.
namespace Update {

// Checks the signature over the decoded payload, then reads the manifest and
// compares its versions with currentVersion. On an error the result carries
// only the error code.
VersionCheckResult parseVersionResponse(int httpStatus, const QByteArray& body, const QString& currentVersion,
                                        const QByteArray& modulusBase64, const QByteArray& exponentBase64);

// The same, with the publisher's built-in key.
VersionCheckResult parseVersionResponseWithBuiltInKey(int httpStatus, const QByteArray& body,
                                                      const QString& currentVersion);

// Whether a is newer than b, comparing dot-separated numbers one by one; a
// missing, empty or unreadable part counts as 0.
bool isNewerVersion(const QString& a, const QString& b);

// Digits and dots only ("1", "1.0.10"): the form a version must have before
// it becomes part of a file name.
bool isPlainVersion(const QString& version);

} // namespace Update

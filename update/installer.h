#pragma once

#include "update/updatemanifest.h"

#include <QString>

// The downloaded installer: where it goes, what it must hash to, how far its
// download is and how it is started.
namespace Update {

// "Brelvo-Setup-<latest>.exe" on Windows; elsewhere "Brelvo-Setup-<latest>"
// followed by the suffix of the file name in the manifest's URL (letters and
// digits only; none when it has another form). Empty when latest is not a
// plain version.
QString installerFileName(const UpdateManifest& manifest);

// installerFileName in the system's temporary directory; empty when the name is.
QString installerPath(const UpdateManifest& manifest);

// Lower-case hex SHA-256 of the file's content; empty when the file cannot
// be opened or read.
QString sha256OfFile(const QString& path);

// Percent of the download done, for a bar from 0 to 100; -1 while the server
// has given no length (total 0 or less).
int downloadPercent(qlonglong received, qlonglong total);

// Starts the verified installer as a process of its own, without arguments,
// in the working directory of this one. False when it could not be started.
bool startInstaller(const QString& path);

} // namespace Update

#pragma once

#include "update/updatemanifest.h"

#include <QString>

// The downloaded installer: where it goes and what it must hash to.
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

} // namespace Update

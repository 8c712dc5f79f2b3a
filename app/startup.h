#pragma once

#include <QString>

// The steps of start-up that main strings together.
namespace Startup {

extern const char kConnectionName[];

// Name, version and window icon of the process.
void setIdentity();

// Opens "inv.db" of the data directory under the connection "inv" and
// brings its schema up to date.
bool openDatabase(QString* error);

// The start-up failure box; returns the process exit code.
int fail(const QString& error);

} // namespace Startup

#pragma once

#include <QString>
#include <QtGlobal>

// The steps of start-up that main strings together.
namespace Startup {

extern const char kConnectionName[];
// "app.log" is rotated past 1 MiB, keeping three files.
constexpr qint64 kLogMaxBytes = 1048576;
constexpr int kLogKeepFiles = 3;

// Name, version and window icon of the process.
void setIdentity();

// Opens "inv.db" of the data directory under the connection "inv" and
// brings its schema up to date.
bool openDatabase(QString* error);

// The start-up failure box; returns the process exit code.
int fail(const QString& error);

} // namespace Startup

#pragma once

#include <QString>

// The per-user data directory and the files kept in it. Each call creates
// the directory it names, so callers can write at once.
QString appDataDir();
QString configFilePath();
QString logsDir();

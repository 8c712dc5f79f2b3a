/*
 * Derives the per-user file locations from Qt's writable application-data location.
 */
#include "app/paths.h"

#include <QDir>
#include <QStandardPaths>

QString appDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString configFilePath()
{
    // Only the data directory is created; config.ini itself is not.
    return appDataDir() + QStringLiteral("/config.ini");
}

QString logsDir()
{
    const QString dir = appDataDir() + QStringLiteral("/logs");
    QDir().mkpath(dir);
    return dir;
}

/*
 * Keeps every temporary folder made for the test alive in a static list until the process ends,
 * and points the XDG directories of the process into one of them.
 */
#include "common/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<QTemporaryDir>>& dirs()
{
    // Destroyed at process exit, when each QTemporaryDir removes its folder.
    static std::vector<std::unique_ptr<QTemporaryDir>> d;
    return d;
}

} // namespace

namespace TestEnv {

QString newTempDir()
{
    dirs().push_back(std::make_unique<QTemporaryDir>());
    return dirs().back()->path();
}

void isolate()
{
    const QString root = newTempDir();
    QDir(root).mkpath(QStringLiteral("data"));
    QDir(root).mkpath(QStringLiteral("runtime"));
    // Owner-only access (0700) for the runtime folder; the XDG base directory rules require that
    // mode, and Qt warns about any other.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    // QStandardPaths adds the application name to the data and config paths, so the name is fixed
    // here.
    QCoreApplication::setApplicationName(QStringLiteral("Brelvo"));
}

} // namespace TestEnv

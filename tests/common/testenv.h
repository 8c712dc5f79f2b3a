#pragma once

#include <QString>

// Gives the test process its own empty data directory (XDG_DATA_HOME and
// XDG_RUNTIME_DIR in a temporary folder removed at exit). Call first thing
// in initTestCase, before anything asks QStandardPaths.
namespace TestEnv {

void isolate();

// A fresh temporary folder that lives until the process ends.
QString newTempDir();

} // namespace TestEnv

#pragma once

#include "data/filelock.h"

#include <QString>

// One load or save of a settings file at a time, across every running copy
// of the program: nobody else reads, writes or cleans up beside the file
// while the holder is at work. A copy waits its turn behind the others, for
// a few seconds at most. The lock goes with the object, or with a killed
// process.
class SettingsLock {
public:
    // `target` is the settings file as finalTarget() found it: its lock lies
    // beside the real file, wherever links to it are. False when the wait
    // is over or no lock can be had there at all, with the file that failed
    // and the reason ("<file>: <reason>").
    bool lock(const QString& target, QString* why);

private:
    FileLock next;
    FileLock work;
};

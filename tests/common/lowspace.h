#pragma once

#include <QString>

#include <functional>

// Writes that run out of room, for the failures of a full disk. Where the
// process may mount (root with CAP_SYS_ADMIN), folder() lies on a small
// tmpfs in a mount namespace of the process's own, and withRoom() really
// fills it: the system says "No space left on device". Elsewhere a file size
// limit cuts writes short instead, and the system says "File too large".
namespace LowSpace {

// False where neither works (not a Unix system): skip then.
bool available();

// True when folder() lies on the small tmpfs.
bool realDisk();

// A fresh empty folder for the files that are to run out of room.
QString folder();

// Runs `step` with only about `bytes` left: the free space of the small
// disk, or else the largest file the process may write.
void withRoom(qint64 bytes, const std::function<void()>& step);

} // namespace LowSpace

#pragma once

#include <QString>

// Mounts that only this process sees: they live in a mount namespace of its
// own, so a test that dies leaves nothing mounted behind. Only where the
// process may mount (root with CAP_SYS_ADMIN on Linux).
namespace PrivateMount {

// Binds `path`, a file or a folder, onto itself: nothing can be renamed over
// it or remove it then, and read-only its writes fail for root as well.
// False where the process may not mount: skip then.
bool bind(const QString& path, bool readOnly);

// Undoes bind().
void unbind(const QString& path);

} // namespace PrivateMount

#include "update/builtins.h"

namespace Update {

QUrl builtInServerUrl()
{
    return QUrl(QStringLiteral(BRELVO_UPDATE_BASE_URL));
}

// The public half of the publisher's signing key; the private half is kept
// by the publisher and never enters the source tree.
QByteArray builtInKeyModulus()
{
    return QByteArrayLiteral(
        "ihLhP0pnVcnP5Rgot8w9eHseWpllL4iGlmoE7Khcy4FLIq2UqgGPY25h6i6JTjlYK9K3Kpaa8oKTcQr32GM6kN"
        "4en6QBwJUJjboHn4JZB/rH7pK0DPt7wuJmuHjwly5fwghmbr15BcPGSScfa4qEEHkSr/uoa3VYc0FE4qc1Xeq+"
        "h4WTtzCbG9Zm3TgLDst0Ro30TJ5Zs1p2th0w3XSJFPhJEyT1Dr+qb49/s1EG9okR7tclFnSJ8OvmTl9hI9GZk1"
        "tcfIOe+ujCs0Lu/oRR11brHzlkhBPN3J1p8HouhHcUdvNUzJZtPzhynaR4c6N4f9aYH7TApkq2NoMjqW4VHw==");
}

QByteArray builtInKeyExponent()
{
    return QByteArrayLiteral("AQAB");
}

} // namespace Update

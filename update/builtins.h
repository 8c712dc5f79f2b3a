#pragma once

#include <QByteArray>
#include <QUrl>

// What the program is built with for updates.
namespace Update {

// The update server's base URL, chosen when the program is configured.
QUrl builtInServerUrl();

// The publisher's public key (2048-bit RSA) as base64: the modulus, 256
// bytes big-endian, and the public exponent.
QByteArray builtInKeyModulus();
QByteArray builtInKeyExponent();

} // namespace Update

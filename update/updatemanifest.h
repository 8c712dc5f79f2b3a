#pragma once

#include <QMetaType>
#include <QString>

// A manifest the publisher signed: what the update server offers.
struct UpdateManifest {
    QString latest;     // newest version, dotted numbers
    QString minVersion; // oldest version still allowed; empty = no minimum
    QString url;        // the installer
    QString sha256;     // the installer's digest as hex, either case
    QString notes;      // release notes for the prompt
};

Q_DECLARE_METATYPE(UpdateManifest)

// One parsed version reply. error is empty when the reply was accepted,
// otherwise "server", "no_signature" or "bad_signature".
struct VersionCheckResult {
    bool available = false;
    bool mandatory = false;
    UpdateManifest manifest;
    QString error;
};

#pragma once

#include <QByteArray>
#include <QString>

// Qt keeps the values of a settings file in memory for the whole run, shared
// by every settings object on that file, and keeps there even values that it
// failed to write; and on a nearly full disk its writer leaves an empty file
// and reports no error. So Qt only ever works on a copy of the file's text,
// in a scratch folder of its own beside the file and under a name it has not
// seen, and what it wrote is read back under yet another name before it
// replaces the file.
//
// Scratch folders are made, used and removed only under the settings lock
// (settingslock.h): no running copy ever meets another's folder in use.
class SettingsCopy {
public:
    // A copy of `text` beside `target`; path() is empty when none can be made
    // (no room, a folder that may not be written), and whyNot() tells where
    // and why ("<file>: <reason>").
    SettingsCopy(const QString& target, const QByteArray& text);
    ~SettingsCopy();
    SettingsCopy(const SettingsCopy&) = delete;
    SettingsCopy& operator=(const SettingsCopy&) = delete;

    QString path() const { return copyPath; }
    QString whyNot() const { return failure; }
    // The name in the scratch folder where what Qt wrote is read back.
    QString writtenPath() const;

private:
    QString folder;
    QString copyPath;
    QString failure;
};

namespace SettingsScratch {

// Removes the scratch folders that killed loads and saves left beside
// `target`, and only those: a name carrying the marker of this program's
// temporaries, holding nothing but the files put there. Call it only under
// the settings lock.
void removeLeftovers(const QString& target);

} // namespace SettingsScratch

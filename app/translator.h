#pragma once

#include <QString>

// Installs the interface language of this run, replacing the one installed
// before: the built-in English or Thai catalogue, nothing for Chinese (the
// source texts), plus the toolkit's own catalogue for the language where the
// platform has one, so that standard dialogs and buttons speak it too. Thai
// has none: its standard-button captions come with the Thai catalogue. The
// language's locale becomes the default, so that calendars name months and
// days in it.
void installAppTranslator(const QString& code);

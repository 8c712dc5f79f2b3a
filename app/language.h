#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The three interface languages: "zh_CN" (the source texts), "en" and "th".
// One rule maps any stored setting or locale name onto them.

QString normalizeLanguageCode(const QString& code);
// Each language in its own name; never translated.
QString languageDisplayName(const QString& code);
QString systemLanguageCode();
// In the order the language box offers them.
QStringList supportedLanguageCodes();
// The language that start-up picks for a stored "ui/language" value: the
// system's when the value is empty (blanks are not empty), else the value's.
QString chosenLanguageCode(const QString& storedLanguage);
// The same choice for the settings file as it is now.
QString currentLanguageCode();
// The locale of a language for calendars and number fields: zh_CN, en_US or
// th_TH, Western digits and the Gregorian calendar in each, numbers without
// grouping.
QLocale languageLocale(const QString& code);

#pragma once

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
// The language of this run: the stored choice, or the system's when none.
QString currentLanguageCode();

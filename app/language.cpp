/*
 * Maps any stored setting or locale name onto the three supported codes by prefix. Display names,
 * the start-up choice and the QLocale are all derived from that one mapping.
 */
#include "app/language.h"
#include "app/appsettings.h"
#include "app/paths.h"

QString normalizeLanguageCode(const QString& code)
{
    // The match is on the trimmed, lowercased prefix. "ZH_tw" gives "zh_CN" and "th_TH" gives
    // "th". Anything else, including an empty string, gives "en".
    const QString c = code.trimmed().toLower();
    if (c.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh_CN");
    if (c.startsWith(QLatin1String("th")))
        return QStringLiteral("th");
    return QStringLiteral("en");
}

QString languageDisplayName(const QString& code)
{
    const QString c = normalizeLanguageCode(code);
    if (c == QLatin1String("zh_CN"))
        return QStringLiteral("中文");
    if (c == QLatin1String("th"))
        return QStringLiteral("ไทย");
    return QStringLiteral("English");
}

QString systemLanguageCode()
{
    return normalizeLanguageCode(QLocale::system().name());
}

QStringList supportedLanguageCodes()
{
    return {QStringLiteral("zh_CN"), QStringLiteral("en"), QStringLiteral("th")};
}

QString chosenLanguageCode(const QString& storedLanguage)
{
    // A value of blanks only is not empty, so it normalizes to "en" rather than following the
    // system.
    return storedLanguage.isEmpty() ? systemLanguageCode() : normalizeLanguageCode(storedLanguage);
}

QString currentLanguageCode()
{
    // The file is read fresh on each call. An unreadable file loads as defaults, with the language
    // empty, so the system language is chosen.
    AppSettings settings(configFilePath());
    settings.load();
    return chosenLanguageCode(settings.uiLanguage);
}

QLocale languageLocale(const QString& code)
{
    const QString c = normalizeLanguageCode(code);
    // en_US is the locale for every code other than zh_CN and th.
    QLocale locale(QLocale::English, QLocale::UnitedStates);
    if (c == QLatin1String("zh_CN"))
        locale = QLocale(QLocale::Chinese, QLocale::China);
    else if (c == QLatin1String("th"))
        locale = QLocale(QLocale::Thai, QLocale::Thailand);
    // Amounts are shown without grouping everywhere else too.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

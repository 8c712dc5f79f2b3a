#include "app/translator.h"
#include "app/language.h"
#include "i18n/catalogue.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Looks a program text up by itself: one translation whatever the context.
// Only the toolkit's standard buttons are looked up by their context, in a
// table of their own.
class MapTranslator : public QTranslator {
public:
    MapTranslator(const QHash<QString, QString>& catalogue, const QHash<QString, QString>& standardButtons)
        : catalogue(catalogue)
        , standardButtons(standardButtons)
    {
    }
    ~MapTranslator() override = default;

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        if (!sourceText)
            return QString();
        const QString key = QString::fromUtf8(sourceText);
        if (context && qstrcmp(context, kStandardButtonContext) == 0)
            return standardButtons.value(key);
        return catalogue.value(key);
    }

private:
    QHash<QString, QString> catalogue;
    QHash<QString, QString> standardButtons;
};

QTranslator* installedTranslator = nullptr;
QTranslator* installedQtTranslator = nullptr;

void removeTranslator(QTranslator*& translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
}

QString qtCatalogueName(const QString& code)
{
    if (code == QLatin1String("zh_CN"))
        return QStringLiteral("qtbase_zh_CN");
    if (code == QLatin1String("th"))
        return QStringLiteral("qtbase_th");
    return QString();
}

} // namespace

void installAppTranslator(const QString& code)
{
    removeTranslator(installedTranslator);
    removeTranslator(installedQtTranslator);
    const QString language = normalizeLanguageCode(code);
    // Calendars and number fields follow the program's language, not the
    // system's; stored and printed values never go through this locale.
    QLocale::setDefault(languageLocale(language));

    // Installed first, so the program's own catalogue is asked before it.
    const QString qtName = qtCatalogueName(language);
    if (!qtName.isEmpty()) {
        auto* qt = new QTranslator;
        if (qt->load(qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            installedQtTranslator = qt;
            QCoreApplication::installTranslator(qt);
        } else {
            delete qt;
        }
    }

    if (language == QLatin1String("zh_CN"))
        return;
    // English keeps the toolkit's own English captions.
    installedTranslator = language == QLatin1String("th")
        ? new MapTranslator(thaiCatalogue(), thaiStandardButtons())
        : new MapTranslator(englishCatalogue(), QHash<QString, QString>());
    QCoreApplication::installTranslator(installedTranslator);
}

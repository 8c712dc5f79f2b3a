#include "app/translator.h"
#include "app/language.h"
#include "i18n/catalogue.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Looks a source text up by itself: one translation whatever the context.
class MapTranslator : public QTranslator {
public:
    explicit MapTranslator(const QHash<QString, QString>& catalogue)
        : catalogue(catalogue)
    {
    }
    ~MapTranslator() override = default;

    QString translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        if (!sourceText)
            return QString();
        return catalogue.value(QString::fromUtf8(sourceText));
    }

private:
    QHash<QString, QString> catalogue;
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
    installedTranslator =
        new MapTranslator(language == QLatin1String("th") ? thaiCatalogue() : englishCatalogue());
    QCoreApplication::installTranslator(installedTranslator);
}

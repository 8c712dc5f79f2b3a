/*
 * Runs start-up in a fixed order: identity, then logging, then settings and translator, then the
 * database, then the window. A database failure shows a box and exits with code 1 before any
 * window exists.
 */
#include "app/appsettings.h"
#include "app/filelogger.h"
#include "app/language.h"
#include "app/paths.h"
#include "app/startup.h"
#include "app/translator.h"
#include "print/printtext.h"
#include "ui/mainwindow.h"
#include "ui/updateprompt.h"
#include "update/builtins.h"
#include "update/updatechecker.h"

#include <QApplication>
#include <QSqlDatabase>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setIdentity();
    // The application name is already set here, and the data and log directories are derived from
    // it.
    installFileLogger(logsDir(), Startup::kLogMaxBytes, Startup::kLogKeepFiles);
    PrintText::registerFontSubstitutes();

    AppSettings settings(configFilePath());
    settings.load();
    // The translator is installed before the window or the failure box is built, so both use the
    // chosen language.
    installAppTranslator(chosenLanguageCode(settings.uiLanguage));

    QString error;
    if (!Startup::openDatabase(&error))
        return Startup::fail(error);

    MainWindow window(QSqlDatabase::database(QString::fromLatin1(Startup::kConnectionName)));
    window.showMaximized();

    // Only asked, not awaited: the answer arrives once the event loop runs.
    startStartupUpdateCheck(&window, new UpdateChecker(Update::builtInServerUrl(),
                                                       QCoreApplication::applicationVersion(), &app));

    return app.exec();
}

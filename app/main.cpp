#include "app/appsettings.h"
#include "app/paths.h"
#include "app/startup.h"
#include "print/printtext.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setIdentity();
    PrintText::registerFontSubstitutes();

    AppSettings settings(configFilePath());
    settings.load();

    QString error;
    if (!Startup::openDatabase(&error))
        return Startup::fail(error);

    return 0;
}

#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// Tests that need a small screen run on two offscreen screens: "laptop", a
// 1366 x 768 laptop less a 40 px taskbar (the first, so windows open on it),
// and "desktop", a large screen beside it.
namespace TwoScreens {

inline QScreen* named(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// main() of such a test. The offscreen platform takes its screens from a
// file named on the platform option; it must exist before the application.
template <typename TestClass>
int run(int argc, char* argv[])
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 728, "logicalDpi": 96, "dpr": 1},
        {"name": "desktop", "x": 1366, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace TwoScreens

/*
 * Checks three startup steps: setIdentity sets the application's name, version and window icon;
 * openDatabase opens the "inv" connection on inv.db in the data directory with a schema that has
 * an invoices table; and fail shows one critical box and returns 1. initTestCase isolates the data
 * directory before any test runs. The two database tests share one path: the first leaves inv.db
 * on disk, and the second deletes it and puts a folder there.
 */
#include "app/paths.h"
#include "app/startup.h"

#include "common/modaldriver.h"
#include "common/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void identity();
    void opensDatabaseInDataDir();
    void failureShowsCriticalBox();
};

void TestStartup::identity()
{
    Startup::setIdentity();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Brelvo"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.10"));
    QVERIFY(!QApplication::windowIcon().isNull());
}

void TestStartup::opensDatabaseInDataDir()
{
    QString error;
    QVERIFY2(Startup::openDatabase(&error), qPrintable(error));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("inv"));
    QCOMPARE(db.databaseName(), appDataDir() + QStringLiteral("/inv.db"));
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM invoices")));
    // The query and the db handle are released before removeDatabase, because Qt warns and keeps
    // the connection while anything still uses it.
    q.finish();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("inv"));
    // The file stays on disk after the connection is removed.
    QVERIFY(QFileInfo::exists(appDataDir() + QStringLiteral("/inv.db")));
}

void TestStartup::failureShowsCriticalBox()
{
    // A folder where the database file should be cannot be opened.
    const QString path = appDataDir() + QStringLiteral("/inv.db");
    // Deletes the file left by opensDatabaseInDataDir so that mkpath can create a folder at the
    // same path.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));

    QString error;
    QVERIFY(!Startup::openDatabase(&error));
    QVERIFY2(error.startsWith(QStringLiteral("无法打开数据库: ")), qPrintable(error));

    ModalDriver driver;
    // The driver is set to answer the box with Ok, so the modal call inside fail returns.
    driver.answer(QMessageBox::Ok);
    QCOMPARE(Startup::fail(error), 1);
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("启动失败"));
    QCOMPARE(driver.boxes().at(0).text, error);
    QVERIFY(driver.unexpected().isEmpty());
    // Deleting the folder lets a later run create the file again.
    QDir(path).removeRecursively();
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

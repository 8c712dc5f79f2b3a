/*
 * Each test function gets a fresh connection: init closes any leftover one of that name before
 * creating another.
 */
#include "common/databasetest.h"

#include "common/testdb.h"
#include "common/testenv.h"
#include "data/database.h"

#include <QtTest>

DatabaseTest::DatabaseTest(const QString& name)
    : connection(name)
{
}

void DatabaseTest::initTestCase()
{
    TestEnv::isolate();
}

void DatabaseTest::init()
{
    Database::close(connection);
    db = TestDb::create(connection, &dbPath);
    QVERIFY(db.isOpen());
}

void DatabaseTest::cleanup()
{
    // The handle is dropped first so that close finds the connection unused.
    db = QSqlDatabase();
    Database::close(connection);
}

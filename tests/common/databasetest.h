#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// Base of the test classes that need a fresh database file for every test
// function: initTestCase isolates the data directory, init creates "inv.db"
// with the full schema in a new folder under `connection`, cleanup closes it.
// A test class that needs more in these steps declares its own and calls
// the base first.
class DatabaseTest : public QObject {
    Q_OBJECT
public:
    explicit DatabaseTest(const QString& connection = QStringLiteral("t"));

protected slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    const QString connection;
    QSqlDatabase db;
    QString dbPath;
};

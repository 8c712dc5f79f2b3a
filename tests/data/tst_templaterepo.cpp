/*
 * Tests TemplateRepo's print-template storage: saving with trimmed, unique names and compact JSON,
 * soft deletion that renames and flags a row, keeping a single default, listing, lookups, and
 * loading or refusing stored layouts. Private helpers write rows straight into print_templates
 * with chosen ids and flags, and read the table back as "id|name|is_default|deleted" strings. This
 * lets a slot build an exact fixture and compare the whole table after a repo call. An unchanged
 * rows() snapshot after a refused call shows that the refusal wrote nothing. The Operation alias
 * lets one data-driven slot run each repo call against a dropped table, with and without an error
 * pointer.
 */
#include "common/databasetest.h"
#include "data/templaterepo.h"

#include "data/database.h"

#include "common/testenv.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

using Operation = std::function<bool(QSqlDatabase, QString*)>;
// Registers the std::function alias with Qt's meta-type system so it can serve as a QTest data
// column.
Q_DECLARE_METATYPE(Operation)

namespace {

// Serializes a layout the way the repo is expected to store it, so stored text can be compared
// string for string.
QString compactJson(const PrintLayout& layout)
{
    return QString::fromUtf8(QJsonDocument(layout.toJson()).toJson(QJsonDocument::Compact));
}

// What a layout looks like after a trip through storage.
PrintLayout throughJson(const PrintLayout& layout)
{
    PrintLayout read;
    // If a layout cannot read its own JSON back, every comparison built on this helper would be
    // meaningless, so the run stops.
    if (!PrintLayout::fromJson(layout.toJson(), read))
        qFatal("layout does not read back");
    return read;
}

} // namespace

class TestTemplateRepo : public DatabaseTest {
    Q_OBJECT
private slots:
    void saveStoresTrimmedNameAndCompactJson();
    void saveNames_data();
    void saveNames();
    void saveUpdatesOwnRow();
    void removeRenamesAndPromotes_data();
    void removeRenamesAndPromotes();
    void removeTwiceOrUnknown();
    void setDefaultLeavesOneDefault();
    void setDefaultRefusalKeepsPreviousDefault();
    void listAndFindSkipDeleted();
    void loadLayoutOfDeletedTemplate();
    void loadLayoutRefusals_data();
    void loadLayoutRefusals();
    void ensureDefaultOnEmptyTable();
    void ensureDefaultPromotesOldestLive();
    void ensureDefaultWithOnlyDeletedTemplates();
    void failedStatementsReportDriverText_data();
    void failedStatementsReportDriverText();

private:
    void exec(const QString& sql);
    void insertRow(qint64 id, const QString& name, bool isDefault, bool deleted,
                   const QString& json = compactJson(PrintLayout::defaultLayout()));
    QStringList rows(); // "id|name|is_default|deleted" by id
};

void TestTemplateRepo::exec(const QString& sql)
{
    QSqlQuery q(db);
    // On failure, the message carries both the driver text and the statement that failed.
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + QStringLiteral(": ") + sql));
}

void TestTemplateRepo::insertRow(qint64 id, const QString& name, bool isDefault, bool deleted, const QString& json)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO print_templates (id, name, layout_json, is_default, deleted, created_at, "
                             "updated_at) VALUES (?, ?, ?, ?, ?, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')"));
    q.addBindValue(id);
    q.addBindValue(name);
    q.addBindValue(json);
    // The flags are bound as 0 or 1 integers; listAndFindSkipDeleted later stores 7 to show that
    // any non-zero value counts as set.
    q.addBindValue(isDefault ? 1 : 0);
    q.addBindValue(deleted ? 1 : 0);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

QStringList TestTemplateRepo::rows()
{
    QStringList result;
    QSqlQuery q(db);
    // On a failed query the driver text becomes the only entry, so any comparison against expected
    // rows fails with the message visible.
    if (!q.exec(QStringLiteral("SELECT id, name, is_default, deleted FROM print_templates ORDER BY id")))
        return {q.lastError().text()};
    while (q.next()) {
        result << QStringLiteral("%1|%2|%3|%4")
                      .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    }
    return result;
}

void TestTemplateRepo::saveStoresTrimmedNameAndCompactJson()
{
    PrintLayout layout = PrintLayout::defaultLayout();
    layout.paperWidth = 210;
    layout.block(BlockKind::Seller)->element(QStringLiteral("nameZh"))->fontPt = 14;

    QString error;
    // Id 0 asks for a new template, and the leading blanks and trailing space and tab must be
    // trimmed from the stored name.
    const qint64 id = TemplateRepo::save(db, 0, QStringLiteral("  税票 A \t"), layout, &error);
    QVERIFY2(id > 0, qPrintable(error));

    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT name, layout_json, is_default, deleted, created_at, updated_at "
                                  "FROM print_templates")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("税票 A"));
    QCOMPARE(q.value(1).toString(), compactJson(layout));
    // The stored JSON is compact: no spaces at all, not just no indentation.
    QVERIFY(!q.value(1).toString().contains(' '));
    // A new template is neither the default nor deleted.
    QCOMPARE(q.value(2).toInt(), 0);
    QCOMPARE(q.value(3).toInt(), 0);
    // Both timestamps must be UTC in whole seconds with a trailing Z, with no fraction and no
    // offset.
    const QRegularExpression utc(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    QVERIFY2(utc.match(q.value(4).toString()).hasMatch(), qPrintable(q.value(4).toString()));
    QVERIFY2(utc.match(q.value(5).toString()).hasMatch(), qPrintable(q.value(5).toString()));
    QVERIFY(!q.next());

    const std::optional<PrintLayout> loaded = TemplateRepo::loadLayout(db, id, &error);
    QVERIFY2(loaded, qPrintable(error));
    // The read-back layout is compared with the round-tripped layout, so anything the JSON form
    // does not carry stays out of the comparison.
    QVERIFY(*loaded == throughJson(layout));

    const std::optional<TemplateInfo> info = TemplateRepo::findById(db, id, &error);
    QVERIFY(info);
    QCOMPARE(info->id, id);
    QCOMPARE(info->name, QStringLiteral("税票 A"));
    QVERIFY(!info->isDefault);
}

void TestTemplateRepo::saveNames_data()
{
    // An id of 0 creates a template and any other id renames that row; an empty error column means
    // the save must succeed.
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // empty: saved

    // Fixture: 1 "A" (live), 2 "B (已删除 2)" (deleted), 3 "C" (live).
    QTest::newRow("taken by a live row") << qint64(0) << "A"
                                         << "模板名已存在: A";
    QTest::newRow("taken, with blanks") << qint64(0) << "  A "
                                        << "模板名已存在: A";
    // A deleted row's suffixed name still counts as taken.
    QTest::newRow("taken by a deleted row") << qint64(0) << "B (已删除 2)"
                                            << "模板名已存在: B (已删除 2)";
    // Renaming row 3 to "A" clashes with live row 1.
    QTest::newRow("rename onto another row") << qint64(3) << "A"
                                             << "模板名已存在: A";
    // Plain "B" is free because the deleted row was renamed with its suffix.
    QTest::newRow("name of a deleted template is free") << qint64(0) << "B" << QString();
    // Names are compared case-sensitively.
    QTest::newRow("exact comparison") << qint64(0) << "a" << QString();
    // Row 1 may keep its own name: " A" trims to "A", and the clash check skips the row being
    // saved.
    QTest::newRow("own name") << qint64(1) << " A" << QString();
    QTest::newRow("empty") << qint64(0) << ""
                           << "模板名不能为空";
    // The empty check runs on the trimmed name, for existing ids too.
    QTest::newRow("blanks only") << qint64(1) << " \t "
                                 << "模板名不能为空";
    QTest::newRow("unknown id") << qint64(99) << "D"
                                << "模板不存在";
    // A deleted row can still be saved by its id.
    QTest::newRow("deleted row is updated") << qint64(2) << "B2" << QString();
}

void TestTemplateRepo::saveNames()
{
    QFETCH(qint64, id);
    QFETCH(QString, name);
    QFETCH(QString, error);

    insertRow(1, QStringLiteral("A"), true, false);
    insertRow(2, QStringLiteral("B (已删除 2)"), false, true);
    insertRow(3, QStringLiteral("C"), false, false);
    // This snapshot shows that a refused save changes no row.
    const QStringList before = rows();

    QString text = QStringLiteral("untouched");
    const qint64 result = TemplateRepo::save(db, id, name, PrintLayout::defaultLayout(), &text);
    if (error.isEmpty()) {
        QVERIFY2(result > 0, qPrintable(text));
        QCOMPARE(text, QStringLiteral("untouched"));
        if (id != 0)
            QCOMPARE(result, id);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM print_templates WHERE id = %1").arg(result)) && q.next());
        QCOMPARE(q.value(0).toString(), name.trimmed());
    } else {
        // A refusal returns 0, the same value that asks for a new row on input.
        QCOMPARE(result, qint64(0));
        QCOMPARE(text, error);
        QCOMPARE(rows(), before);
    }
}

void TestTemplateRepo::saveUpdatesOwnRow()
{
    QString error;
    const qint64 id = TemplateRepo::save(db, 0, QStringLiteral("A"), PrintLayout::defaultLayout(), &error);
    QVERIFY(id > 0);
    // updated_at is backdated and the default flag forced on, to show which columns a later save
    // rewrites.
    exec(QStringLiteral("UPDATE print_templates SET updated_at = '2000-01-01T00:00:00Z', is_default = 1"));

    PrintLayout changed = PrintLayout::defaultLayout();
    changed.block(BlockKind::Items)->maxRows = 12;
    QCOMPARE(TemplateRepo::save(db, id, QStringLiteral(" A2 "), changed, &error), id);

    QSqlQuery q(db);
    QVERIFY(
        q.exec(QStringLiteral("SELECT name, is_default, updated_at, created_at <> updated_at FROM print_templates")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("A2"));
    // The save must still change updated_at and store the new layout.
    QCOMPARE(q.value(1).toInt(), 1); // saving does not touch the default flag
    QVERIFY(q.value(2).toString() != QStringLiteral("2000-01-01T00:00:00Z"));
    QCOMPARE(TemplateRepo::loadLayout(db, id)->block(BlockKind::Items)->maxRows, 12);
}

void TestTemplateRepo::removeRenamesAndPromotes_data()
{
    // A value of 0 means no row starts as the default.
    QTest::addColumn<qint64>("initialDefault"); // 0: none
    QTest::addColumn<qint64>("removed");
    QTest::addColumn<QStringList>("after");

    // Fixture: 2 "A", 3 "B", 7 "C".
    QTest::newRow("the default: smallest live id takes over")
        << qint64(3) << qint64(3) << QStringList({"2|A|1|0", "3|B (已删除 3)|0|1", "7|C|0|0"});
    // Removing a row that is not the default leaves the default where it was.
    QTest::newRow("another: default stays")
        << qint64(3) << qint64(7) << QStringList({"2|A|0|0", "3|B|1|0", "7|C (已删除 7)|0|1"});
    QTest::newRow("the smallest: default stays")
        << qint64(3) << qint64(2) << QStringList({"2|A (已删除 2)|0|1", "3|B|1|0", "7|C|0|0"});
    // Even with no default before, remove promotes the smallest remaining live id, here 3.
    QTest::newRow("no default before: one is made")
        << qint64(0) << qint64(2) << QStringList({"2|A (已删除 2)|0|1", "3|B|1|0", "7|C|0|0"});
}

// remove is a soft delete: the row stays, deleted becomes 1, is_default is cleared, and the name
// gets a suffix carrying its id.
void TestTemplateRepo::removeRenamesAndPromotes()
{
    QFETCH(qint64, initialDefault);
    QFETCH(qint64, removed);
    QFETCH(QStringList, after);

    insertRow(2, QStringLiteral("A"), initialDefault == 2, false);
    insertRow(3, QStringLiteral("B"), initialDefault == 3, false);
    insertRow(7, QStringLiteral("C"), initialDefault == 7, false);

    QString error = QStringLiteral("untouched");
    QVERIFY2(TemplateRepo::remove(db, removed, &error), qPrintable(error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(rows(), after);
}

void TestTemplateRepo::removeTwiceOrUnknown()
{
    QString error;
    const qint64 id = TemplateRepo::save(db, 0, QStringLiteral("A"), PrintLayout::defaultLayout(), &error);
    QVERIFY(TemplateRepo::setDefault(db, id, &error));
    QVERIFY2(TemplateRepo::remove(db, id, &error), qPrintable(error));
    // The only template gone: no default, nothing listed, and its name is free again.
    QCOMPARE(rows(), QStringList({QStringLiteral("%1|A (已删除 %1)|0|1").arg(id)}));
    QVERIFY(TemplateRepo::list(db, &error).isEmpty());
    const qint64 again = TemplateRepo::save(db, 0, QStringLiteral("A"), PrintLayout::defaultLayout(), &error);
    // The new id is larger, so the deleted row keeps its id and that id is not reused.
    QVERIFY2(again > id, qPrintable(error));

    // Every row is stamped with 'x', so any write by the refused removes below would show.
    exec(QStringLiteral("UPDATE print_templates SET updated_at = 'x'"));
    const QStringList before = rows();
    // Removing an already-deleted id is refused exactly like an unknown id.
    for (qint64 bad : {id, qint64(999)}) {
        error.clear();
        QVERIFY(!TemplateRepo::remove(db, bad, &error));
        QCOMPARE(error, QStringLiteral("模板不存在"));
    }
    QCOMPARE(rows(), before);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM print_templates WHERE updated_at <> 'x'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

// setDefault clears the flag on every other row, live or deleted, not only on one previous
// default.
void TestTemplateRepo::setDefaultLeavesOneDefault()
{
    insertRow(1, QStringLiteral("A"), true, false);
    insertRow(2, QStringLiteral("B"), true, false); // a broken database: two defaults
    insertRow(3, QStringLiteral("C (已删除 3)"), true, true); // and a deleted one flagged
    insertRow(4, QStringLiteral("D"), false, false);

    QString error;
    QVERIFY2(TemplateRepo::setDefault(db, 4, &error), qPrintable(error));
    QCOMPARE(rows(), QStringList({"1|A|0|0", "2|B|0|0", "3|C (已删除 3)|0|1", "4|D|1|0"}));
    QVERIFY(TemplateRepo::setDefault(db, 1, &error));
    QCOMPARE(rows(), QStringList({"1|A|1|0", "2|B|0|0", "3|C (已删除 3)|0|1", "4|D|0|0"}));
    // Opening a transaction here fails if setDefault left its own transaction open.
    QVERIFY(db.transaction()); // none left open
    QVERIFY(db.rollback());
}

void TestTemplateRepo::setDefaultRefusalKeepsPreviousDefault()
{
    insertRow(1, QStringLiteral("A"), false, false);
    insertRow(2, QStringLiteral("B"), true, false);
    insertRow(3, QStringLiteral("C (已删除 3)"), false, true);
    const QStringList before = rows();

    // A deleted id and an unknown id get the same refusal, and row 2 stays the default.
    for (qint64 bad : {qint64(3), qint64(42)}) {
        QString error;
        QVERIFY(!TemplateRepo::setDefault(db, bad, &error));
        QCOMPARE(error, QStringLiteral("模板不存在"));
        QCOMPARE(rows(), before);
    }
    // The rollback left no transaction open.
    QVERIFY(db.transaction());
    QVERIFY(db.rollback());
}

void TestTemplateRepo::listAndFindSkipDeleted()
{
    insertRow(1, QStringLiteral("b"), false, false);
    insertRow(2, QStringLiteral("默认模板"), true, false);
    insertRow(3, QStringLiteral("A (已删除 3)"), false, true);
    insertRow(4, QStringLiteral("C"), false, false);
    exec(QStringLiteral("UPDATE print_templates SET is_default = 7 WHERE id = 4")); // any non-zero is true

    QString error = QStringLiteral("untouched");
    const QList<TemplateInfo> all = TemplateRepo::list(db, &error);
    QCOMPARE(error, QStringLiteral("untouched"));
    QStringList seen;
    for (const TemplateInfo& t : all)
        seen << QStringLiteral("%1|%2|%3").arg(t.id).arg(t.name).arg(t.isDefault);
    // By character code: upper case before lower case before Han.
    QCOMPARE(seen, QStringList({"4|C|1", "1|b|0", "2|默认模板|1"}));

    // findById sees only live rows, so deleted row 3 behaves like unknown id 99.
    QVERIFY(TemplateRepo::findById(db, 1, &error));
    QVERIFY(!TemplateRepo::findById(db, 3, &error));
    QVERIFY(!TemplateRepo::findById(db, 99, &error));
    QCOMPARE(error, QStringLiteral("untouched")); // a missing row writes no error
}

void TestTemplateRepo::loadLayoutOfDeletedTemplate()
{
    // loadLayout differs from findById: it still returns the layout of a deleted template.
    PrintLayout layout = PrintLayout::defaultLayout();
    layout.paperHeight = 140;
    QString error;
    const qint64 id = TemplateRepo::save(db, 0, QStringLiteral("half page"), layout, &error);
    QVERIFY(TemplateRepo::remove(db, id, &error));
    QVERIFY(!TemplateRepo::findById(db, id, &error));

    const std::optional<PrintLayout> loaded = TemplateRepo::loadLayout(db, id, &error);
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(loaded->paperHeight, 140.0);
}

void TestTemplateRepo::loadLayoutRefusals_data()
{
    // A null json means no row is inserted, so only the unknown-id case has no row.
    QTest::addColumn<QString>("json"); // stored as row 1; null: no row
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("error"); // a trailing "*" matches any non-empty rest

    QTest::newRow("unknown id") << QString() << qint64(5) << "模板不存在";
    QTest::newRow("array") << "[1,2]" << qint64(1) << "模板数据损坏: 应为 JSON 对象";
    QTest::newRow("empty array") << "[]" << qint64(1) << "模板数据损坏: 应为 JSON 对象";
    // Parser messages vary, so only the prefix and a non-empty rest are checked.
    QTest::newRow("not JSON") << "not json" << qint64(1) << "模板数据损坏: *";
    QTest::newRow("empty text") << "" << qint64(1) << "模板数据损坏: *";
    QTest::newRow("cut short") << R"({"v":1,"paper":)" << qint64(1) << "模板数据损坏: *";
    // A well-formed object with an unsupported version gets its own message.
    QTest::newRow("version") << R"({"v":2})" << qint64(1) << "模板数据损坏: 模板版本不受支持";
    // A blocks object is present but empty, and the message names the missing block.
    QTest::newRow("missing block") << R"({"v":1,"blocks":{}})" << qint64(1) << "模板数据损坏: 模板缺少块: seller";
}

void TestTemplateRepo::loadLayoutRefusals()
{
    QFETCH(QString, json);
    QFETCH(qint64, id);
    QFETCH(QString, error);

    if (!json.isNull())
        insertRow(1, QStringLiteral("A"), true, false, json);

    QString text;
    QVERIFY(!TemplateRepo::loadLayout(db, id, &text));
    if (error.endsWith('*')) {
        const QString prefix = error.chopped(1);
        QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size(), qPrintable(text));
        // Rejects a message built from a parse result that reported no error, so the text comes
        // from a real parse failure.
        QVERIFY2(!text.contains(QStringLiteral("no error")), qPrintable(text));
    } else {
        QCOMPARE(text, error);
    }
}

// On an empty table, ensureDefault creates a template with the default layout and sets its default
// flag.
void TestTemplateRepo::ensureDefaultOnEmptyTable()
{
    QString error = QStringLiteral("untouched");
    const std::optional<TemplateInfo> created = TemplateRepo::ensureDefault(db, &error);
    QVERIFY2(created, qPrintable(error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(created->id > 0);
    QCOMPARE(created->name, QStringLiteral("默认模板"));
    QVERIFY(created->isDefault);
    QCOMPARE(rows(), QStringList({QStringLiteral("%1|默认模板|1|0").arg(created->id)}));
    const std::optional<PrintLayout> layout = TemplateRepo::loadLayout(db, created->id, &error);
    QVERIFY(layout);
    QVERIFY(*layout == throughJson(PrintLayout::defaultLayout()));

    // Called again: the same template, nothing written.
    exec(QStringLiteral("UPDATE print_templates SET updated_at = 'x'"));
    const std::optional<TemplateInfo> again = TemplateRepo::ensureDefault(db, &error);
    QVERIFY(again);
    QCOMPARE(again->id, created->id);
    QCOMPARE(again->name, created->name);
    QVERIFY(again->isDefault);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), MIN(updated_at) FROM print_templates")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("x"));
}

void TestTemplateRepo::ensureDefaultPromotesOldestLive()
{
    // A deleted row flagged as default does not count. Promotion picks the smallest live id, 4
    // ("Z"), not the first name, and clears the deleted row's flag.
    insertRow(1, QStringLiteral("old (已删除 1)"), true, true); // a deleted default does not count
    insertRow(4, QStringLiteral("Z"), false, false);
    insertRow(6, QStringLiteral("A"), false, false);

    QString error;
    const std::optional<TemplateInfo> info = TemplateRepo::ensureDefault(db, &error);
    QVERIFY2(info, qPrintable(error));
    QCOMPARE(info->id, qint64(4));
    QCOMPARE(info->name, QStringLiteral("Z"));
    QVERIFY(info->isDefault);
    QCOMPARE(rows(), QStringList({"1|old (已删除 1)|0|1", "4|Z|1|0", "6|A|0|0"}));
}

// With only deleted rows a new template is created, and it can take the plain default name because
// the deleted row carries the suffix.
void TestTemplateRepo::ensureDefaultWithOnlyDeletedTemplates()
{
    insertRow(1, QStringLiteral("默认模板 (已删除 1)"), false, true);

    QString error;
    const std::optional<TemplateInfo> info = TemplateRepo::ensureDefault(db, &error);
    QVERIFY2(info, qPrintable(error));
    QVERIFY(info->id > 1);
    QCOMPARE(info->name, QStringLiteral("默认模板"));
    QCOMPARE(rows(), QStringList({"1|默认模板 (已删除 1)|0|1", QStringLiteral("%1|默认模板|1|0").arg(info->id)}));
}

void TestTemplateRepo::failedStatementsReportDriverText_data()
{
    // Each row wraps one repo call in a lambda that returns true on success, so every call is
    // checked for failure the same way.
    QTest::addColumn<Operation>("operation");

    QTest::newRow("findById") << Operation(
        [](QSqlDatabase db, QString* e) { return TemplateRepo::findById(db, 1, e).has_value(); });
    QTest::newRow("save new") << Operation([](QSqlDatabase db, QString* e) {
        return TemplateRepo::save(db, 0, QStringLiteral("A"), PrintLayout::defaultLayout(), e) != 0;
    });
    QTest::newRow("remove") << Operation([](QSqlDatabase db, QString* e) { return TemplateRepo::remove(db, 1, e); });
    QTest::newRow("setDefault") << Operation(
        [](QSqlDatabase db, QString* e) { return TemplateRepo::setDefault(db, 1, e); });
    QTest::newRow("loadLayout") << Operation(
        [](QSqlDatabase db, QString* e) { return TemplateRepo::loadLayout(db, 1, e).has_value(); });
    QTest::newRow("ensureDefault") << Operation(
        [](QSqlDatabase db, QString* e) { return TemplateRepo::ensureDefault(db, e).has_value(); });
    QTest::newRow("list") << Operation(
        [](QSqlDatabase db, QString* e) { return !TemplateRepo::list(db, e).isEmpty(); });
}

void TestTemplateRepo::failedStatementsReportDriverText()
{
    QFETCH(Operation, operation);

    exec(QStringLiteral("DROP TABLE invoices"));
    exec(QStringLiteral("DROP TABLE print_templates"));
    QString error;
    QVERIFY(!operation(db, &error));
    // contains rather than startsWith, because the driver text may come after a prefix.
    QVERIFY2(error.contains(QStringLiteral("no such table: print_templates")), qPrintable(error));
    // Without an error pointer nothing breaks either.
    QVERIFY(!operation(db, nullptr));
}

QTEST_GUILESS_MAIN(TestTemplateRepo)
#include "tst_templaterepo.moc"

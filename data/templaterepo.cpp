/*
 * Stores named print layouts as compact JSON in print_templates and keeps a live template marked
 * as the default. Rows are never deleted: remove() flags and renames them, and each reader decides
 * whether flagged rows count (findById, list and ensureDefault skip them, loadLayout does not).
 * readRow turns the current query row of "id, name, is_default" into a TemplateInfo and is shared
 * by the lookups. ensureDefault builds on firstRow, setDefault and save to repair a database
 * without a default or seed an empty one. Every function reports failure through `error` together
 * with an empty, zero or false result.
 */
#include "data/templaterepo.h"

#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSqlError>
#include <QVariant>

namespace {

// Gives this file tr() under the "TemplateRepo" context, so its messages are looked up with that
// context.
struct Tr {
    Q_DECLARE_TR_FUNCTIONS(TemplateRepo)
};

// Runs `sql` without bound values and reads only its first row. A failed query and an empty result
// both give nullopt; the caller tells them apart by whether `error` received a message.
std::optional<TemplateInfo> firstRow(QSqlDatabase db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, sql, {}, error))
        return std::nullopt;
    return TemplateRepo::readRow(q);
}

} // namespace

namespace TemplateRepo {

// Each call advances `query` once, so calling it in a loop, as list() does, walks every row. The
// query must select its columns in the order id, name, is_default, and any non-zero is_default
// reads as true.
std::optional<TemplateInfo> readRow(QSqlQuery& query)
{
    if (!query.next())
        return std::nullopt;
    TemplateInfo info;
    info.id = query.value(0).toLongLong();
    info.name = query.value(1).toString();
    info.isDefault = query.value(2).toInt() != 0;
    return info;
}

std::optional<TemplateInfo> findById(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q,
                       QStringLiteral("SELECT id, name, is_default FROM print_templates WHERE id = ? AND deleted = 0"),
                       {qint64(id)}, error))
        return std::nullopt;
    return readRow(q);
}

// Returns the saved id, or 0 after setting `error`. The name is stored trimmed, so "  A " and "A"
// count as the same name.
qint64 save(QSqlDatabase db, qint64 id, const QString& name, const PrintLayout& layout, QString* error)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        Error::set(error, Tr::tr("模板名不能为空"));
        return 0;
    }

    {
        // Deleted rows count too: the column is UNIQUE over all rows.
        QSqlQuery q(db);
        // Leaving out the template's own id lets a template be saved again under its current name,
        // while any other row, live or deleted, blocks that name.
        if (!SqlUtil::exec(q, QStringLiteral("SELECT id FROM print_templates WHERE name = ? AND id <> ?"),
                           {trimmed, qint64(id)}, error))
            return 0;
        if (q.next()) {
            Error::set(error, Tr::tr("模板名已存在: %1").arg(trimmed));
            return 0;
        }
    }

    // The layout is stored as compact JSON text, which loadLayout parses back through
    // PrintLayout::fromJson.
    const QString json = QString::fromUtf8(QJsonDocument(layout.toJson()).toJson(QJsonDocument::Compact));

    QSqlQuery q(db);
    // This update has no deleted filter, so it also rewrites a deleted template's row; only an id
    // with no row at all is reported as missing.
    if (id != 0) {
        if (!SqlUtil::exec(
                q, QStringLiteral("UPDATE print_templates SET name = ?, layout_json = ?, updated_at = ? WHERE id = ?"),
                {trimmed, json, SqlUtil::nowUtc(), qint64(id)}, error))
            return 0;
        if (q.numRowsAffected() <= 0) {
            Error::set(error, Tr::tr("模板不存在"));
            return 0;
        }
        return id;
    }

    // A new row never starts as the default; only setDefault (directly or through ensureDefault)
    // makes it one.
    const QString createdAt = SqlUtil::nowUtc();
    const QString updatedAt = SqlUtil::nowUtc();
    if (!SqlUtil::exec(
            q,
            QStringLiteral("INSERT INTO print_templates (name, layout_json, is_default, created_at, updated_at) "
                           "VALUES (?, ?, 0, ?, ?)"),
            {trimmed, json, createdAt, updatedAt}, error))
        return 0;
    // The new row's id comes from the driver's lastInsertId.
    return q.lastInsertId().toLongLong();
}

// Works in two statements: first flag, rename and un-default the row, then promote a new default
// if none is left.
bool remove(QSqlDatabase db, qint64 id, QString* error)
{
    {
        QSqlQuery q(db);
        // A space and this translated suffix holding the id go after the name. That frees the old
        // name under the UNIQUE column, and two deleted rows that had the same name still differ
        // by their ids.
        const QString suffix = Tr::tr("(已删除 %1)").arg(id);
        if (!SqlUtil::exec(
                q,
                QStringLiteral("UPDATE print_templates SET deleted = 1, is_default = 0, name = name || ' ' || ?, "
                               "updated_at = ? WHERE id = ? AND deleted = 0"),
                {suffix, SqlUtil::nowUtc(), qint64(id)}, error))
            return false;
        // The deleted = 0 filter makes a second remove of the same id fail as missing.
        if (q.numRowsAffected() <= 0) {
            Error::set(error, Tr::tr("模板不存在"));
            return false;
        }
    }

    // When no live template is the default any more, the oldest live one becomes it.
    QSqlQuery q(db);
    // Example: live ids 3 and 5, and 3 was the default and is removed, so 5 becomes the default.
    // With no live row left, the subquery gives NULL, nothing matches, and the call still
    // succeeds.
    return SqlUtil::exec(
        q,
        QStringLiteral("UPDATE print_templates SET is_default = 1 WHERE id = (SELECT MIN(id) FROM "
                       "print_templates WHERE deleted = 0) AND NOT EXISTS (SELECT 1 FROM print_templates "
                       "                WHERE is_default = 1 AND deleted = 0)"),
        {}, error);
}

// Both updates run in one transaction, so a missing or deleted `id` rolls back and the previous
// default stays in place.
bool setDefault(QSqlDatabase db, qint64 id, QString* error)
{
    if (!db.transaction()) {
        Error::set(error, db.lastError().text());
        return false;
    }
    {
        QSqlQuery q(db);
        // Clears the flag on every row, deleted ones included, before the one row is set.
        if (!SqlUtil::exec(q, QStringLiteral("UPDATE print_templates SET is_default = 0"), {}, error)) {
            // finish() ends the statement before the rollback, because an active query can keep
            // the transaction from closing.
            q.finish();
            db.rollback();
            return false;
        }
    }
    {
        QSqlQuery q(db);
        // A local message separates a failed statement (text set) from one that matched no live
        // row (text empty); the latter is reported as missing.
        QString text;
        const bool ran =
            SqlUtil::exec(q, QStringLiteral("UPDATE print_templates SET is_default = 1 WHERE id = ? AND deleted = 0"),
                          {qint64(id)}, &text);
        if (!ran || q.numRowsAffected() <= 0) {
            q.finish();
            db.rollback();
            Error::set(error, text.isEmpty() ? Tr::tr("模板不存在") : text);
            return false;
        }
    }
    // The driver's text is read before rollback() can replace lastError.
    if (!db.commit()) {
        const QString text = db.lastError().text();
        db.rollback();
        Error::set(error, text);
        return false;
    }
    return true;
}

// The stored JSON is checked in three stages, syntax, then top-level shape, then PrintLayout's own
// rules, and each failure is reported under the same corrupt-data prefix.
std::optional<PrintLayout> loadLayout(QSqlDatabase db, qint64 id, QString* error)
{
    QString text;
    {
        // Deleted templates are read too: their invoices still print with them.
        QSqlQuery q(db);
        if (!SqlUtil::exec(q, QStringLiteral("SELECT layout_json FROM print_templates WHERE id = ?"), {qint64(id)},
                           error))
            return std::nullopt;
        if (!q.next()) {
            Error::set(error, Tr::tr("模板不存在"));
            return std::nullopt;
        }
        text = q.value(0).toString();
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        Error::set(error, Tr::tr("模板数据损坏: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        // The parser has nothing to say about valid JSON of the wrong shape.
        Error::set(error, Tr::tr("模板数据损坏: %1").arg(Tr::tr("应为 JSON 对象")));
        return std::nullopt;
    }

    PrintLayout layout;
    QString layoutError;
    if (!PrintLayout::fromJson(doc.object(), layout, &layoutError)) {
        Error::set(error, Tr::tr("模板数据损坏: %1").arg(layoutError));
        return std::nullopt;
    }
    return layout;
}

// Tries three things in order: the live default; else the live template with the lowest id, made
// default; else a new template holding PrintLayout::defaultLayout(), saved and made default. It
// returns nullopt only after setting `error`.
std::optional<TemplateInfo> ensureDefault(QSqlDatabase db, QString* error)
{
    QString text;
    std::optional<TemplateInfo> found = firstRow(
        db,
        QStringLiteral("SELECT id, name, is_default FROM print_templates WHERE is_default = 1 AND deleted = 0 LIMIT 1"),
        &text);
    // `text` starts empty, so a message here means the query failed, not merely that no row
    // matched.
    if (!text.isEmpty()) {
        Error::set(error, text);
        return std::nullopt;
    }
    if (found)
        return found;

    found = firstRow(
        db, QStringLiteral("SELECT id, name, is_default FROM print_templates WHERE deleted = 0 ORDER BY id LIMIT 1"),
        &text);
    if (!text.isEmpty()) {
        Error::set(error, text);
        return std::nullopt;
    }
    if (found) {
        if (!setDefault(db, found->id, error))
            return std::nullopt;
        // setDefault changed only the database; the copy read before that call still says "not
        // default".
        found->isDefault = true;
        return found;
    }

    const QString name = Tr::tr("默认模板");
    const qint64 id = save(db, 0, name, PrintLayout::defaultLayout(), error);
    if (id <= 0)
        return std::nullopt;
    if (!setDefault(db, id, error))
        return std::nullopt;
    TemplateInfo info;
    info.id = id;
    info.name = name;
    info.isDefault = true;
    return info;
}

// A failure also returns an empty list, so only `error` tells it apart from an empty table. Rows
// come back sorted by name.
QList<TemplateInfo> list(QSqlDatabase db, QString* error)
{
    QList<TemplateInfo> result;
    QSqlQuery q(db);
    if (!SqlUtil::exec(
            q, QStringLiteral("SELECT id, name, is_default FROM print_templates WHERE deleted = 0 ORDER BY name"), {},
            error))
        return result;
    while (std::optional<TemplateInfo> row = readRow(q))
        result.append(*row);
    return result;
}

} // namespace TemplateRepo

#pragma once

#include "data/records.h"
#include "print/layout/printlayout.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>

// Named print layouts in print_templates. Templates are never removed: a
// deleted one keeps its id and layout so that old invoices still print.
// Failures leave the driver's text in `error`; an empty result without one
// means no such template (loadLayout names a missing row: "模板不存在").
namespace TemplateRepo {

// Advances `query` by one row of "id, name, is_default"; empty when there is none.
std::optional<TemplateInfo> readRow(QSqlQuery& query);

// Deleted templates excluded.
std::optional<TemplateInfo> findById(QSqlDatabase db, qint64 id, QString* error = nullptr);

// id 0 inserts a new (never default) template. Returns the template's id, 0 on failure.
qint64 save(QSqlDatabase db, qint64 id, const QString& name, const PrintLayout& layout, QString* error = nullptr);

// Soft delete: marks the row deleted, suffixes its name and promotes a new default.
bool remove(QSqlDatabase db, qint64 id, QString* error = nullptr);

// Makes `id` the only default, in one transaction.
bool setDefault(QSqlDatabase db, qint64 id, QString* error = nullptr);

// Deleted templates included.
std::optional<PrintLayout> loadLayout(QSqlDatabase db, qint64 id, QString* error = nullptr);

// The default template; repairs a database without one and seeds an empty one.
std::optional<TemplateInfo> ensureDefault(QSqlDatabase db, QString* error = nullptr);

// Templates that are not deleted, by name.
QList<TemplateInfo> list(QSqlDatabase db, QString* error = nullptr);

} // namespace TemplateRepo

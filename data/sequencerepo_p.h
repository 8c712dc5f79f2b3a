#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Per-day invoice counters. Never empty without an error text.
namespace SequenceRepo {

// Counts the day up and returns its new value. Must run inside the caller's
// open transaction, so that a rollback gives the number back.
std::optional<qint64> next(QSqlDatabase db, const QDate& day, QString* error = nullptr);

} // namespace SequenceRepo

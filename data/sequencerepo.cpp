/*
 * Hands out per-day counters in one upsert: the first call for a day key inserts 1, each later
 * call adds 1, and RETURNING gives the new value. A failed statement or a missing row yields no
 * value, with the error set.
 */
#include "data/sequencerepo_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "data/sqlutil_p.h"

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(SequenceRepo)
};

} // namespace

namespace SequenceRepo {

std::optional<qint64> next(QSqlDatabase db, const QDate& day, QString* error)
{
    QSqlQuery q(db);
    // The day key is yyyyMMdd text, the same form the invoice number shows.
    if (!SqlUtil::exec(q,
                       QStringLiteral("INSERT INTO document_sequences (seq_date, last_value) VALUES (?, 1) "
                                      "ON CONFLICT(seq_date) DO UPDATE SET last_value = last_value + 1 "
                                      "RETURNING last_value"),
                       {day.toString(QStringLiteral("yyyyMMdd"))}, error, Tr::tr("取号失败: %1")))
        return std::nullopt;
    if (!q.next()) {
        Error::set(error, Tr::tr("取号失败: 无返回结果"));
        return std::nullopt;
    }
    const qint64 value = q.value(0).toLongLong();
    // An unfinished RETURNING statement would make the caller's COMMIT fail.
    q.finish();
    return value;
}

} // namespace SequenceRepo

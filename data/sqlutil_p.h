#pragma once

#include "data/error.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Binding and reading rules shared by every repository.
namespace SqlUtil {

// The text columns are NOT NULL; Qt binds a null QString as NULL.
inline QVariant text(const QString& s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// Reference ids of 0 or less are stored as NULL.
inline QVariant refId(qint64 id)
{
    return id > 0 ? QVariant(qint64(id)) : QVariant(QMetaType::fromType<qlonglong>());
}

inline QString dateText(const QDate& d)
{
    return text(d.toString(Qt::ISODate)).toString();
}

inline QDate parseDate(const QVariant& v)
{
    return QDate::fromString(v.toString(), Qt::ISODate);
}

inline QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Stored UTC timestamps, shown in local time; null when the text is not one.
inline QDateTime parseTimestamp(const QVariant& v)
{
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

// Prepares, binds the values positionally and executes. On failure lastError()
// holds the driver's text of the step that failed (a failed prepare would
// otherwise show up as "Parameter count mismatch"), and `error` gets that text,
// or `failText` with the text in place of its %1 when one is given.
inline bool exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {}, QString* error = nullptr,
                 const QString& failText = QString())
{
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        Error::set(error, failText.isEmpty() ? q.lastError().text() : failText.arg(q.lastError().text()));
    return ok;
}

} // namespace SqlUtil

#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Unit names offered when entering item lines. An empty list without an error
// means no unit is known yet.
namespace UnitRepo {

// Trims the name; blank names and known names succeed without a write.
bool add(QSqlDatabase db, const QString& name, QString* error = nullptr);
QStringList list(QSqlDatabase db, QString* error = nullptr);

} // namespace UnitRepo

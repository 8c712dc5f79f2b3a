#include "data/customerrepo.h"

namespace CustomerRepo {

Customer fromQuery(const QSqlQuery&) { return {}; }
bool insert(QSqlDatabase, Customer&, QString*) { return false; }
bool update(QSqlDatabase, const Customer&, QString*) { return false; }
bool remove(QSqlDatabase, qint64, QString*) { return false; }
std::optional<Customer> findById(QSqlDatabase, qint64, QString*) { return std::nullopt; }
QList<Customer> list(QSqlDatabase, const QString&, QString*) { return {}; }

} // namespace CustomerRepo

#include "data/unitrepo.h"

namespace UnitRepo {

bool add(QSqlDatabase, const QString&, QString*) { return false; }
QStringList list(QSqlDatabase, QString*) { return {}; }

} // namespace UnitRepo

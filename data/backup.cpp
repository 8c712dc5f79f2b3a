#include "data/backup.h"

namespace Backup {

bool backupDatabase(QSqlDatabase, const QString&, QString*) { return false; }
bool restoreDatabase(const QString&, const QString&, QString*, QString*) { return false; }

} // namespace Backup

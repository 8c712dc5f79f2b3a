#include "data/sequencerepo.h"

namespace SequenceRepo {

std::optional<qint64> next(QSqlDatabase, const QDate&, QString*) { return std::nullopt; }

} // namespace SequenceRepo

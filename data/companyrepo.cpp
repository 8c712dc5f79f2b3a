#include "data/companyrepo.h"

namespace CompanyRepo {

std::optional<Company> load(QSqlDatabase, QString*) { return std::nullopt; }
bool save(QSqlDatabase, const Company&, QString*) { return false; }

} // namespace CompanyRepo

/*
 * Writes update failures as Qt warnings, joining the prefix and the error before streaming.
 */
#include "update/updatelog.h"

#include <QtDebug>

namespace Update {

void logCheckFailure(const QString& error)
{
    qWarning().noquote() << QStringLiteral("版本检查失败: ") + error;
}

void logDownloadFailure(const QString& error)
{
    qWarning().noquote() << QStringLiteral("更新下载失败: ") + error;
}

} // namespace Update

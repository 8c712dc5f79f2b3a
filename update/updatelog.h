#pragma once

#include <QString>

// The update client's lines in the log: a fixed prefix, then the error as it
// was reported, unquoted.
namespace Update {

// "版本检查失败: <error>"
void logCheckFailure(const QString& error);
// "更新下载失败: <error>"
void logDownloadFailure(const QString& error);

} // namespace Update

#pragma once

#include <QString>

class QWidget;
struct StatementData;

// The statement PDF, written on a thread of its own behind a modal progress
// dialog over `parent` that shows the buyers and pages done and offers
// "取消": the window keeps painting through a statement of minutes.
namespace StatementExport {

enum class Outcome { Written, Failed, Cancelled };

// Failed: `error` holds the text of Statement::writePdf. Cancelled: nothing
// was written, and a file already at `path` is as it was.
Outcome write(QWidget* parent, const StatementData& data, const QString& path, QString* error);

} // namespace StatementExport

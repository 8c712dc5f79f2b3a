#include "ui/statementexport_p.h"

#include "statement/statement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <climits>
#include <memory>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(StatementExport)
};

// Stays up once cancelled: the writer stops only after its current page (or
// the layout of a long buyer), and until then the window must stay blocked.
class ExportProgressDialog : public QProgressDialog {
public:
    explicit ExportProgressDialog(QWidget* parent)
        : QProgressDialog(parent)
    {
        // Qt's own answer to "取消" or Escape hides the dialog at once.
        disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
        setObjectName(QStringLiteral("exportProgress"));
        setAutoClose(false);
        setAutoReset(false);
        setMinimumDuration(0);
    }

protected:
    // Escape or closing the window asks to cancel; the dialog goes once the
    // writer has stopped.
    void reject() override { emit canceled(); }
};

// The bar counts item lines, one more per buyer so that a buyer without
// lines counts too; a buyer's lines are done page by page.
class Units {
public:
    explicit Units(const StatementData& data)
    {
        for (const StatementGroup& group : data.groups) {
            before << total;
            total += group.rows.size() + 1;
        }
    }

    int maximum() const { return int(qMin<qint64>(total, INT_MAX)); }

    int done(const StatementProgress& p) const
    {
        if (p.group < 0 || p.group >= before.size())
            return 0;
        const qint64 groupUnits = (p.group + 1 < before.size() ? before.at(p.group + 1) : total) - before.at(p.group);
        const qint64 inGroup = p.groupPages > 0 ? groupUnits * p.groupPagesDone / p.groupPages : 0;
        return int(qMin<qint64>(before.at(p.group) + inGroup, maximum()));
    }

private:
    QList<qint64> before;
    qint64 total = 0;
};

QString progressText(const StatementProgress& p, qsizetype groups)
{
    return Tr::tr("正在写入对账单：客户 %1/%2，已完成 %3 页")
        .arg(QString::number(p.group + 1), QString::number(groups), QString::number(p.pagesDone));
}

} // namespace

namespace StatementExport {

Outcome write(QWidget* parent, const StatementData& data, const QString& path, QString* error)
{
    const Units units(data);
    ExportProgressDialog dialog(parent);
    dialog.setWindowTitle(Tr::tr("导出对账单"));
    dialog.setCancelButtonText(Tr::tr("取消"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setRange(0, units.maximum());
    dialog.setLabelText(progressText(StatementProgress(), data.groups.size()));

    // What the writer has reached, and whether it is to stop: shared
    // between its thread and this one.
    std::atomic<bool> stop {false};
    QMutex mutex;
    StatementProgress latest;
    bool written = false;
    QString writeError;
    const std::unique_ptr<QThread> writer(QThread::create([&] {
        written = Statement::writePdf(data, path, &writeError, [&](const StatementProgress& p) {
            const QMutexLocker lock(&mutex);
            latest = p;
            return !stop.load();
        });
    }));

    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        stop = true;
        dialog.setLabelText(Tr::tr("正在取消…"));
        if (auto* button = dialog.findChild<QPushButton*>())
            button->setEnabled(false);
    });
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (stop)
            return;
        StatementProgress p;
        {
            const QMutexLocker lock(&mutex);
            p = latest;
        }
        dialog.setLabelText(progressText(p, data.groups.size()));
        dialog.setValue(units.done(p));
    });
    QEventLoop loop;
    QObject::connect(writer.get(), &QThread::finished, &loop, &QEventLoop::quit);

    dialog.setValue(0);
    dialog.show();
    writer->start();
    poll.start();
    if (writer->isRunning() || writer->isFinished())
        loop.exec();
    else // no thread to be had: written here, as a blocking export
        written = Statement::writePdf(data, path, &writeError);
    // A program that quits meanwhile ends the loop early.
    if (!writer->isFinished())
        stop = true;
    writer->wait();
    poll.stop();
    dialog.hide(); // not close(): that would count as a cancel

    if (stop && !written)
        return Outcome::Cancelled;
    if (!written) {
        *error = writeError;
        return Outcome::Failed;
    }
    return Outcome::Written;
}

} // namespace StatementExport

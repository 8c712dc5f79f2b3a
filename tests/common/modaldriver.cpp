/*
 * A 5 ms timer polls for the active modal widget and hands it to the next queued step. The step
 * runs from a zero-delay single shot rather than from the poll itself. The driver remembers the
 * widget last handled and the one left idle, so each widget takes at most one step, and one left
 * open past the watchdog time is logged in m_unexpected and closed. Every widget a step is spent
 * on is logged in m_seen before its step runs.
 */
#include "common/modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QProgressDialog>

ModalDriver::ModalDriver(int watchdogMs, QObject* parent)
    : QObject(parent)
    , m_watchdogMs(watchdogMs)
{
    // Polling starts in the constructor, so steps queued before the action under test are ready as
    // soon as its exec() starts.
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

ModalDriver::~ModalDriver() = default;

ModalDriver& ModalDriver::then(Step step)
{
    m_steps.append(std::move(step));
    return *this;
}

ModalDriver& ModalDriver::answer(QMessageBox::StandardButton button)
{
    // A widget that is not a message box still uses up the step: a dialog is rejected. A box
    // without the requested button is rejected too.
    return then([button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    });
}

ModalDriver& ModalDriver::inputText(const QString& text)
{
    return then([text](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        if (!input) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        input->setTextValue(text);
        input->accept();
    });
}

ModalDriver& ModalDriver::accept()
{
    return then([](QWidget* w) {
        // Widgets that are not dialogs are left alone, yet the step still counts as spent.
        if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
    });
}

ModalDriver& ModalDriver::reject()
{
    return then([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
}

ModalDriver& ModalDriver::waitOutProgress()
{
    m_waitOutProgress = true;
    return *this;
}

bool ModalDriver::waitDone(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // done() turns true as soon as poll() queues the last step, which can be before that step has
    // run.
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void ModalDriver::poll()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    // While this flag is set, progress dialogs take no step and the watchdog never times them.
    if (m_waitOutProgress && qobject_cast<QProgressDialog*>(w))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A widget already handled that stays open, or one no step is left for,
    // is closed by the watchdog.
    if (w == m_lastHandled || m_steps.isEmpty()) {
        // The first poll that sees a widget idle only starts its clock; the watchdog fires on a
        // later poll, watchdogMs after that.
        if (w != m_idleModal) {
            m_idleModal = w;
            m_idleSinceMs = now;
            return;
        }
        if (now - m_idleSinceMs < m_watchdogMs)
            return;
        auto* box = qobject_cast<QMessageBox*>(w);
        // Logged as class, quoted title, then the box text, e.g. QMessageBox "Error" Disk full.
        m_unexpected.append(QStringLiteral("%1 \"%2\" %3")
                                .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle(),
                                     box ? box->text() : QString()));
        m_lastHandled = w;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
        return;
    }

    Box seen;
    seen.className = QString::fromLatin1(w->metaObject()->className());
    seen.title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w))
        seen.text = box->text();
    m_seen.append(seen);

    // Marking the widget as handled keeps later polls from spending another step on it while the
    // queued step waits. Resetting the idle clock times the watchdog from this moment.
    m_lastHandled = w;
    m_idleModal = w;
    m_idleSinceMs = now;
    // Run the step from its own timer: Qt does not fire a timer again while its
    // handler runs, so a step that opens a nested box (a click that warns) would
    // otherwise leave that box to the watchdog.
    Step step = m_steps.takeFirst();
    // The guard skips the step when the widget is deleted before the single shot fires.
    QPointer<QWidget> target(w);
    QTimer::singleShot(0, this, [step = std::move(step), target] {
        if (target)
            step(target);
    });
}

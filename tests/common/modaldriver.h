#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers modal dialogs and message boxes the way a user would, while the
// code under test sits in exec(). Steps run in order, one per modal widget
// that becomes active (a new box on top, or the dialog below it once the box
// has closed). A modal left open with no step to take it is recorded in
// `unexpected` and rejected after the watchdog time, so no test can hang.
// A step may itself open further modals (a click that raises a warning): the
// next steps answer them.
//
//   ModalDriver driver;
//   driver.answer(QMessageBox::Yes);              // the question
//   driver.then([](QWidget* w) { ... });          // any dialog
//   window.someAction();                          // opens them
//   QVERIFY(driver.done());
//   QCOMPARE(driver.boxes().at(0).text, ...);
//
// Assert after exec() has returned: a failing QVERIFY inside a step only
// leaves the step.
class ModalDriver : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(QWidget*)>;

    struct Box {
        QString className; // of the modal widget
        QString title;
        QString text;      // QMessageBox::text(), or empty for other dialogs
    };

    explicit ModalDriver(int watchdogMs = 5000, QObject* parent = nullptr);
    ~ModalDriver() override;

    // Any dialog: the step gets the active modal widget.
    ModalDriver& then(Step step);
    // A message box: press the button of that role (OK, Yes, No, ...).
    ModalDriver& answer(QMessageBox::StandardButton button);
    // A QInputDialog: set the text or pick the item, then accept.
    ModalDriver& inputText(const QString& text);
    // Accept / reject whatever dialog is active.
    ModalDriver& accept();
    ModalDriver& reject();
    // From now on progress dialogs come and go by themselves: no step is
    // spent on them and the watchdog leaves them open.
    ModalDriver& waitOutProgress();

    bool done() const { return m_steps.isEmpty(); }
    int pending() const { return m_steps.size(); }
    const QList<Box>& boxes() const { return m_seen; }
    const QStringList& unexpected() const { return m_unexpected; }

    // Processes events until every step has run (or timeoutMs passes).
    bool waitDone(int timeoutMs = 5000);

private:
    void poll();

    QList<Step> m_steps;
    QList<Box> m_seen;
    QStringList m_unexpected;
    QPointer<QWidget> m_lastHandled;
    QPointer<QWidget> m_idleModal;
    qint64 m_idleSinceMs = 0;
    int m_watchdogMs;
    bool m_waitOutProgress = false;
    QTimer m_timer;
};

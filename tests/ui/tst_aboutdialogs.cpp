/*
 * Opens the About and user agreement dialogs of MainWindow through their menu actions. A
 * ModalDriver step records each open dialog's title, size, labels, buttons and agreement text,
 * then rejects it. useAgreement switches which compiled-in resource provides :/eula.txt, so one
 * test covers the program's text, raw markup and a missing file. A last test presses Escape or
 * Enter in each dialog and checks that the local HTTP server gets no update request.
 */
#include "ui/mainwindow.h"
#include "update/updatechecker.h"

#include "common/localhttpserver.h"
#include "common/modaldriver.h"
#include "common/testenv.h"
#include "invoicefixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QtTest>

// Which ":/eula.txt" the process has: the program's, the test's marked-up
// one, or none. Both are compiled in; the one not wanted is unregistered.
// Outside the anonymous namespace: the resource functions are global.
static void useAgreement(const QString& which)
{
    // Both resources are unregistered first, so afterwards at most one provides :/eula.txt, and
    // "none" leaves the path absent.
    Q_CLEANUP_RESOURCE(brelvo_resources);
    Q_CLEANUP_RESOURCE(markup_agreement);
    if (which == QLatin1String("program"))
        Q_INIT_RESOURCE(brelvo_resources);
    else if (which == QLatin1String("markup"))
        Q_INIT_RESOURCE(markup_agreement);
}

namespace {

// What a dialog showed, read while it is open.
struct Seen {
    QString title;
    QSize size;
    QMap<QString, QString> labels; // object name -> text
    QStringList buttons;
    QString agreement;
    QStringList plainLabels; // object names of labels that show plain text
};

ModalDriver::Step read(Seen* seen)
{
    // The step reads everything while the dialog is still open, then rejects it so the driver can
    // report done().
    return [seen](QWidget* w) {
        seen->title = w->windowTitle();
        seen->size = w->size();
        for (QLabel* label : w->findChildren<QLabel*>()) {
            seen->labels.insert(label->objectName(), label->text());
            // Only labels set explicitly to plain text are listed; a label on automatic format is
            // left out even when its text has no markup.
            if (label->textFormat() == Qt::PlainText)
                seen->plainLabels << label->objectName();
        }
        for (QPushButton* b : w->findChildren<QPushButton*>())
            seen->buttons << b->text();
        if (auto* browser = w->findChild<QTextBrowser*>("agreementBrowser"))
            seen->agreement = browser->toPlainText();
        qobject_cast<QDialog*>(w)->reject();
    };
}

} // namespace

class TestAboutDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aboutShowsNameVersionAndContact();
    void agreementShowsResourceAsPlainText_data();
    void agreementShowsResourceAsPlainText();
    void keysClose_data();
    void keysClose();
};

void TestAboutDialogs::initTestCase()
{
    TestEnv::isolate();
    // versionLabel must show this version, 1.0.10.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.10"));
}

void TestAboutDialogs::aboutShowsNameVersionAndContact()
{
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();
    Seen seen;
    ModalDriver driver;
    // The step is queued before the action fires, so it is ready when the dialog appears.
    driver.then(read(&seen));
    window.findChild<QAction*>("aboutAction")->trigger();

    QVERIFY(driver.done());
    // The first box the driver met must be a plain QDialog, not a message box.
    QCOMPARE(driver.boxes().at(0).className, QStringLiteral("QDialog"));
    QCOMPARE(seen.title, QStringLiteral("关于我们"));
    QCOMPARE(seen.size, QSize(560, 400));
    QCOMPARE(seen.labels.value("introLabel"), QStringLiteral("项目名: Vellonex\n\n功能: 发票录入、打印与管理"));
    QCOMPARE(seen.labels.value("versionLabel"), QStringLiteral("版本: 1.0.10"));
    QVERIFY2(seen.labels.value("contactLabel").startsWith(QStringLiteral("联系电话: +")),
             qPrintable(seen.labels.value("contactLabel")));
    QVERIFY(seen.plainLabels.contains(QStringLiteral("introLabel")));
    QVERIFY(seen.plainLabels.contains(QStringLiteral("contactLabel")));
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("更新"), QStringLiteral("关闭")}));
}

void TestAboutDialogs::agreementShowsResourceAsPlainText_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("shown"); // empty: the program's own text, checked below
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("the program's agreement") << "program" << QString() << QStringList();
    // Tags, entities and the HTML comment must appear verbatim in toPlainText, which shows the
    // file was not rendered as rich text.
    QTest::newRow("markup stays as written")
        << "markup"
        << QStringLiteral("<h1>用户协议</h1>\n<b>粗体</b> &amp; <a href=\"http://example.com/\">链接</a>\n"
                          "<!-- 注释 --><br>第三行\n")
        << QStringList();
    // With no resource, a fallback sentence is shown and exactly this warning, naming the path, is
    // logged.
    QTest::newRow("missing resource") << "none" << QStringLiteral("用户协议内容缺失")
                                      << QStringList{QStringLiteral("用户协议资源缺失: :/eula.txt")};
}

void TestAboutDialogs::agreementShowsResourceAsPlainText()
{
    QFETCH(QString, resource);
    QFETCH(QString, shown);
    QFETCH(QStringList, logged);
    useAgreement(resource);
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();

    // Each listed warning is suppressed and must be emitted, or the test fails.
    for (const QString& line : logged)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
    Seen seen;
    ModalDriver driver;
    driver.then(read(&seen));
    window.findChild<QAction*>("agreementAction")->trigger();
    // The program's resource is registered again right after the action, so later rows and tests
    // find it.
    useAgreement(QStringLiteral("program"));

    QVERIFY(driver.done());
    QCOMPARE(seen.title, QStringLiteral("用户协议"));
    QCOMPARE(seen.size, QSize(820, 640));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("关闭")});
    // An empty expected text selects the program's own agreement, compared below with the resource
    // file itself.
    if (!shown.isEmpty()) {
        QCOMPARE(seen.agreement, shown);
        return;
    }
    // The program's own text: valid UTF-8, shown whole.
    QFile file(QStringLiteral(":/eula.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The decoder keeps error state, so hasError reports any invalid UTF-8 in the file after one
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(file.readAll());
    QVERIFY(!utf8.hasError());
    QVERIFY(text.contains(QStringLiteral("用户协议")));
    QCOMPARE(seen.agreement, text);
}

void TestAboutDialogs::keysClose_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    QTest::newRow("About, Escape") << "aboutAction" << int(Qt::Key_Escape);
    QTest::newRow("About, Enter") << "aboutAction" << int(Qt::Key_Return);
    QTest::newRow("agreement, Escape") << "agreementAction" << int(Qt::Key_Escape);
    QTest::newRow("agreement, Enter") << "agreementAction" << int(Qt::Key_Return);
}

void TestAboutDialogs::keysClose()
{
    QFETCH(QString, action);
    QFETCH(int, key);
    LocalHttpServer server;
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();
    // A check started by mistake would reach this server.
    window.useManualChecker(new UpdateChecker(server.url(), QStringLiteral("1.0.10"), "AQAB", "AQAB"));

    ModalDriver driver(1000);
    driver.then([key](QWidget* w) {
        // The key goes to the focused widget, or to the dialog when nothing has focus; done() then
        // shows that the key alone closed it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(target, Qt::Key(key));
    });
    window.findChild<QAction*>(action)->trigger();

    QVERIFY(driver.done());
    // Any dialog the driver did not expect, such as one opened by a triggered update check, is
    // listed in the failure message.
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join(QLatin1Char('\n'))));
    // The short wait gives a request started by the key time to reach the server before it is
    // checked.
    QTest::qWait(100);
    QVERIFY(server.requests().isEmpty());
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // A fixed 96 DPI keeps the compared dialog sizes, 560×400 and 820×640, the same on any screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAboutDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aboutdialogs.moc"

/*
 * Checks that switching the application translator to English or Thai leaves no Chinese on the
 * main window, on the new-invoice dialog, on Qt's standard buttons and on the program's message
 * boxes; in Thai, captions in Latin only also count as untranslated. visibleTexts gathers what a
 * window shows, tagging each text with where it came from, and untranslated filters those by
 * Unicode script into failure lines. cleanup restores zh_CN after each test, so later tests start
 * in Chinese.
 */
#include "app/translator.h"
#include "ui/dialogparts_p.h"
#include "ui/mainwindow.h"
#include "ui/newinvoicedialog.h"

#include "common/modaldriver.h"
#include "common/testenv.h"
#include "invoicefixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

namespace {

// where is the object name plus the kind of text, so a failure line names the widget it came from.
struct Shown {
    QString where;
    QString text;
};

// Every text a user can see on the window: captions, placeholders, tool
// tips, header sections and menu entries. The language names are left out:
// they are the same in every language.
QList<Shown> visibleTexts(QWidget* window)
{
    // The title is added directly, so it is listed even when empty; everything else goes through
    // add, which drops empty texts such as menu separators.
    QList<Shown> texts{{QStringLiteral("window title"), window->windowTitle()}};
    auto add = [&texts](const QObject* o, const QString& what, const QString& text) {
        if (!text.isEmpty())
            texts.append({o->objectName() + QLatin1Char(' ') + what, text});
    };
    const auto widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        // Widgets hidden within the window, or belonging to another top-level window such as a
        // child dialog, are skipped; that window is checked on its own.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        add(w, QStringLiteral("tool tip"), w->toolTip());
        if (auto* label = qobject_cast<const QLabel*>(w))
            add(w, QStringLiteral("label"), label->text());
        if (auto* button = qobject_cast<const QAbstractButton*>(w))
            add(w, QStringLiteral("button"), button->text());
        if (auto* edit = qobject_cast<const QLineEdit*>(w))
            add(w, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto* group = qobject_cast<const QGroupBox*>(w))
            add(w, QStringLiteral("group"), group->title());
        // Header captions are read for every column; table cells are not gathered, so invoice data
        // such as a Chinese customer name is not checked.
        if (auto* table = qobject_cast<const QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c)
                add(w, QStringLiteral("header"), table->horizontalHeaderItem(c)->text());
        }
        auto* combo = qobject_cast<const QComboBox*>(w);
        if (combo && combo->objectName() != QLatin1String("languageBox")) {
            for (int i = 0; i < combo->count(); ++i)
                add(w, QStringLiteral("entry"), combo->itemText(i));
        }
    }
    // Menus are read whether or not they are open, since their entries are what the user sees when
    // they do open.
    const auto menus = window->findChildren<QMenu*>();
    for (const QMenu* menu : menus) {
        const auto actions = menu->actions();
        for (const QAction* a : actions)
            add(menu, QStringLiteral("menu entry"), a->text());
    }
    return texts;
}

bool hasScript(const QString& text, QChar::Script script)
{
    // Stops at the first matching character; an empty text has none and gives false.
    for (QChar c : text)
        if (c.script() == script)
            return true;
    return false;
}

// What is left untranslated, one line per text.
QStringList untranslated(const QList<Shown>& texts, const QString& language)
{
    QStringList left;
    for (const Shown& s : texts) {
        // Han anywhere is always reported. In Thai, a text with Latin letters but no Thai at all
        // is reported too: "PDF" alone fails, while a Thai caption containing "PDF" passes. The
        // window title is exempt from that second rule.
        if (hasScript(s.text, QChar::Script_Han))
            left << s.where + QStringLiteral(": ") + s.text;
        else if (language == QLatin1String("th") && s.where != QLatin1String("window title")
                 && hasScript(s.text, QChar::Script_Latin) && !hasScript(s.text, QChar::Script_Thai))
            left << s.where + QStringLiteral(": ") + s.text;
    }
    return left;
}

} // namespace

class TestTranslatedWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { installAppTranslator(QStringLiteral("zh_CN")); }
    void mainWindowAndNewInvoice_data();
    void mainWindowAndNewInvoice();
    void standardButtons_data();
    void standardButtons();
    void programBoxesHaveTheirButtonsInThai();
};

void TestTranslatedWindows::initTestCase()
{
    TestEnv::isolate();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.10"));
}

void TestTranslatedWindows::mainWindowAndNewInvoice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("newInvoice");
    QTest::newRow("English") << "en" << "New Invoice";
    QTest::newRow("Thai") << "th" << "สร้างใบแจ้งหนี้";
}

void TestTranslatedWindows::mainWindowAndNewInvoice()
{
    QFETCH(QString, language);
    QFETCH(QString, newInvoice);
    installAppTranslator(language);
    // The fixture's invoice gives the main window data to show; its Chinese customer name sits in
    // table cells, which visibleTexts does not read.
    InvoiceFixture d;
    d.addInvoice(QDate::currentDate(), QStringLiteral("曼谷贝尔沃"), 10000);
    MainWindow w(d.db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.findChild<QAbstractButton*>(QStringLiteral("newInvoiceButton"))->text(), newInvoice);
    const QList<Shown> windowTexts = visibleTexts(&w);
    QVERIFY(windowTexts.size() > 25);
    QStringList left = untranslated(windowTexts, language);

    // The dialog is parented to the main window but is a window of its own, so it is collected
    // separately.
    NewInvoiceDialog dialog(d.db, &w);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), newInvoice);
    const QList<Shown> dialogTexts = visibleTexts(&dialog);
    QVERIFY(dialogTexts.size() > 20);
    left += untranslated(dialogTexts, language);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}

namespace {

const QDialogButtonBox::StandardButtons kAllStandardButtons(0x0ffffc00);

// The caption of every standard button, in the order of their flags.
QStringList standardButtonTexts()
{
    // A box with the flags of kAllStandardButtons; the loop doubles b from FirstButton to
    // LastButton and reads the caption of the button made for each flag, so the list order follows
    // the flag order.
    QDialogButtonBox box(kAllStandardButtons);
    QStringList texts;
    for (int b = QDialogButtonBox::FirstButton; b <= QDialogButtonBox::LastButton; b <<= 1)
        texts << box.button(QDialogButtonBox::StandardButton(b))->text();
    return texts;
}

// "ใช่(&Y)" less its mnemonic.
QString withoutMnemonic(QString text)
{
    // Removes a bracketed mnemonic such as "(&Y)" or a lone ampersand: "ใช่(&Y)" becomes "ใช่" and
    // "&Yes" becomes "Yes".
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    return text.remove(mnemonic);
}

} // namespace

void TestTranslatedWindows::standardButtons_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("okCancelYesNo");
    QTest::newRow("Chinese") << "zh_CN" << QStringList {"确定", "取消", "是(&Y)", "否(&N)"};
    QTest::newRow("English") << "en" << QStringList {"OK", "Cancel", "&Yes", "&No"};
    QTest::newRow("Thai") << "th" << QStringList {"ตกลง", "ยกเลิก", "ใช่(&Y)", "ไม่ใช่(&N)"};
}

void TestTranslatedWindows::standardButtons()
{
    QFETCH(QString, language);
    QFETCH(QStringList, okCancelYesNo);
    // English captions are read first as the reference for mnemonic letters, then the language
    // under test is installed.
    installAppTranslator(QStringLiteral("en"));
    const QStringList english = standardButtonTexts();
    installAppTranslator(language);

    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QStringList shown;
    for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
        shown << box.button(b)->text();
    QCOMPARE(shown, okCancelYesNo);

    // Every standard button speaks the language and answers to the same
    // mnemonic letter as in English.
    const QStringList texts = standardButtonTexts();
    QCOMPARE(texts.size(), english.size());
    for (int i = 0; i < texts.size(); ++i) {
        // "是(&Y)", "&Yes" and "ใช่(&Y)" all give Alt+Y; a caption without an ampersand gives an
        // empty sequence, so it must have none in either language.
        QCOMPARE(QKeySequence::mnemonic(texts.at(i)), QKeySequence::mnemonic(english.at(i)));
        if (language == QLatin1String("th")) {
            // The bracketed mnemonic is removed first, because its letter is Latin and would fail
            // the check.
            const QString bare = withoutMnemonic(texts.at(i));
            QVERIFY2(hasScript(bare, QChar::Script_Thai) && !hasScript(bare, QChar::Script_Latin),
                     qPrintable(texts.at(i)));
        }
    }
}

void TestTranslatedWindows::programBoxesHaveTheirButtonsInThai()
{
    installAppTranslator(QStringLiteral("th"));
    QStringList shown;
    // Records every button caption of a message box, then clicks No when there is more than one
    // button and Ok otherwise; any other widget is ignored.
    const auto readButtons = [&shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        for (QAbstractButton* b : box->buttons())
            shown << b->text();
        box->button(box->buttons().size() > 1 ? QMessageBox::No : QMessageBox::Ok)->click();
    };
    QWidget window;
    window.show();
    ModalDriver driver;
    // Two handlers for two boxes: tell's single-button box is closed with Ok, then askYesNo's box
    // with No, so it must return false.
    driver.then(readButtons).then(readButtons);
    DialogParts::tell(&window, QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"));
    QVERIFY(!DialogParts::askYesNo(&window, QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x")));
    QVERIFY(driver.done());
    // Sorted, because the comparison should not depend on the order the boxes list their buttons.
    shown.sort();
    QCOMPARE(shown, QStringList({"ตกลง", "ใช่(&Y)", "ไม่ใช่(&N)"}));
}

QTEST_MAIN(TestTranslatedWindows)
#include "tst_translatedwindows.moc"

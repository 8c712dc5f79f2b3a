/*
 * Drives the print-template designer dialog through Qt Test against a test database, checking its
 * list of templates, the new, copy, rename, delete, set-as-default and save buttons, the
 * calibration offsets and the test-page print. Each test seeds templates or settings, opens the
 * dialog, scripts any message boxes, input prompts and print dialogs it raises through a
 * ModalDriver, and then compares the list rows, the form values, the stored rows and the config
 * file. Printed output is checked by writing PDFs and measuring how far a word moved between two
 * files. init and cleanup reset the config path and the translator so each test starts from
 * Chinese text and no stored offsets. The last test follows a whole session from the main window
 * through the designer to a reprinted invoice.
 */
#include "app/appsettings.h"
#include "app/paths.h"
#include "app/translator.h"
#include "common/databasetest.h"
#include "common/modaldriver.h"
#include "common/pdfwords.h"
#include "common/testenv.h"
#include "common/twoscreens.h"
#include "data/companyrepo.h"
#include "data/invoicerepo.h"
#include "print/printtext.h"
#include "templatedesigner.h"
#include "ui/dialogtest.h"
#include "ui/mainwindow.h"
#include "ui/printdialogstep.h"
#include "ui/templatedialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Designer;
using namespace DialogTest;

namespace {

// PDF user units per millimetre: 72 points per inch over 25.4 mm per inch, about 2.8346, so a
// shift of 5.67 pt reads back as 2.0 mm.
constexpr double kPtPerMm = 72.0 / 25.4;
// The unsaved-changes question's title and text, which several tests expect word for word whenever
// switching, closing or Escape meets a pending edit.
const QString kUnsavedTitle = QStringLiteral("未保存的修改");
const QString kUnsavedText = QStringLiteral("当前模板有未保存的修改，放弃吗？");

// Counts page objects by a plain byte search of the whole file; the trailing newline in the
// pattern keeps a "/Type /Pages" tree node from matching. An unreadable file counts as 0 pages.
int pdfPages(const QString& pdf)
{
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count("/Type /Page\n"));
}

// The shift of `word` from one PDF to the other, in mm.
QPointF shiftMm(const QString& before, const QString& after, const QString& word)
{
    const QPointF a = PdfWords::position(before, word);
    const QPointF b = PdfWords::position(after, word);
    // A negative x means the word was not found in that file; NaN then makes near() fail, since
    // every comparison with NaN is false.
    if (a.x() < 0 || b.x() < 0)
        return QPointF(qQNaN(), qQNaN());
    // Subtracting in points before dividing converts only the difference, so an after position
    // 5.67 pt right of before gives x = 2.0 mm.
    return (b - a) / kPtPerMm;
}

// Each axis must agree within 0.1 mm on its own; (2.05, -0.97) is near (2, -1), while (2.2, -1) is
// not.
bool near(const QPointF& a, const QPointF& b)
{
    return qAbs(a.x() - b.x()) < 0.1 && qAbs(a.y() - b.y()) < 0.1;
}

// A fresh temporary directory per call keeps PDFs from different print runs from overwriting each
// other.
QString pdfPath(const char* name)
{
    return TestEnv::newTempDir() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".pdf");
}

// Removes the old file first so only the keys given here exist; an invalid QVariant leaves its
// offset key out, so the dialog reads that offset as absent, while the language is always written.
void writeSettings(const QVariant& x, const QVariant& y, const QString& language)
{
    QFile::remove(configFilePath());
    QSettings s(configFilePath(), QSettings::IniFormat);
    if (x.isValid())
        s.setValue(QStringLiteral("printer/offset_x_mm"), x);
    if (y.isValid())
        s.setValue(QStringLiteral("printer/offset_y_mm"), y);
    s.setValue(QStringLiteral("ui/language"), language);
}

// Joins every recorded box as "title: text" one per line, used as the failure message when a test
// expected no boxes.
QString boxList(const ModalDriver& driver)
{
    QStringList out;
    for (const ModalDriver::Box& b : driver.boxes())
        out << b.title + QStringLiteral(": ") + b.text;
    return out.join(QLatin1Char('\n'));
}

// Finds the button by object name rather than by its visible text, so it works in any installed
// language; it is null when no such child exists.
QPushButton* buttonNamed(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

// Fails with every entry the driver reported in unexpected(), one per line, so the failure names
// what went wrong.
#define VERIFY_NOTHING_UNEXPECTED(driver)                                                                              \
    QVERIFY2((driver).unexpected().isEmpty(), qPrintable((driver).unexpected().join(QLatin1Char('\n'))))

// Test class; DatabaseTest supplies db and the per-test database setup that each slot here
// extends.
class TestTemplateDialog : public DatabaseTest {
    Q_OBJECT

public:
    TestTemplateDialog()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listAfterEnsureDefault();
    void newAndCopyNames_data();
    void newAndCopyNames();
    void rename_data();
    void rename();
    void renamePromptShowsItsTitle_data();
    void renamePromptShowsItsTitle();
    void deleteLeavesBuiltInLayout();
    void setAsDefaultRelabels();
    void saveValidatesAndReadsBack();
    void switchingAsksFirst();
    void closingAsksFirst_data();
    void closingAsksFirst();
    void failedLoadKeepsPreviousTemplate();
    void calibrationStoredAndReadBack_data();
    void calibrationStoredAndReadBack();
    void calibrationWriteFailure();
    void testPageUsesCurrentOffsets();
    void enterNeverStores();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void clerkChangesTheDefaultTemplate();

private:
    // A shown designer on `db`; boxes it raises while opening go to `driver`.
    std::unique_ptr<TemplateDialog> open();
};

// Font substitutes are registered once for the whole run so every printed PDF in these tests uses
// the same fonts.
void TestTemplateDialog::initTestCase()
{
    DatabaseTest::initTestCase();
    PrintText::registerFontSubstitutes();
}

void TestTemplateDialog::init()
{
    DatabaseTest::init();
    // The config path is removed both as a directory and as a file because calibrationWriteFailure
    // creates a directory at that path to make the write fail.
    QDir(configFilePath()).removeRecursively();
    QFile::remove(configFilePath());
}

void TestTemplateDialog::cleanup()
{
    // Tests such as renamePromptShowsItsTitle install other languages; restoring zh_CN keeps the
    // Chinese labels that the other tests click and compare.
    installAppTranslator(QStringLiteral("zh_CN"));
    QDir(configFilePath()).removeRecursively();
    DatabaseTest::cleanup();
}

std::unique_ptr<TemplateDialog> TestTemplateDialog::open()
{
    // The dialog is built on the test database and must be exposed before the test clicks into it,
    // since input sent to an unexposed window is not delivered reliably.
    auto dialog = std::make_unique<TemplateDialog>(db);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        QTest::qFail("designer not shown", __FILE__, __LINE__);
    return dialog;
}

void TestTemplateDialog::listAfterEnsureDefault()
{
    // An empty database gets its default template on opening.
    {
        auto d = open();
        QCOMPARE(d->windowTitle(), QStringLiteral("打印模板"));
        QCOMPARE(rows(list(d.get())), QStringList {QStringLiteral("★ 默认模板")});
        QCOMPARE(list(d.get())->currentRow(), 0);
        // The stored default must equal the built-in layout after a round trip through storage, so
        // nothing is lost or changed on the way in.
        QCOMPARE(stored(db, idOf(db, QStringLiteral("默认模板"))), roundTrip(PrintLayout::defaultLayout()));
    }

    PrintLayout narrow = PrintLayout::defaultLayout();
    narrow.paperWidth = 200;
    const qint64 zeta = addTemplate(db, QStringLiteral("Zeta"));
    const qint64 alpha = addTemplate(db, QStringLiteral("Alpha"), narrow);
    // Making Alpha the default moves the star to it; the expected rows show the default first with
    // "★ " and the others by their plain names.
    QVERIFY(TemplateRepo::setDefault(db, alpha));
    auto d = open();
    QCOMPARE(rows(list(d.get())),
             (QStringList {QStringLiteral("★ Alpha"), QStringLiteral("Zeta"), QStringLiteral("默认模板")}));
    // The default one is loaded; rows keep the id and the plain name.
    QCOMPARE(currentRowText(d.get()), QStringLiteral("★ Alpha"));
    QCOMPARE(spin(d.get(), "paperWidthSpin")->value(), 200.0);
    QCOMPARE(list(d.get())->item(0)->data(Qt::UserRole).toLongLong(), alpha);
    QCOMPARE(list(d.get())->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Alpha"));
    QCOMPARE(list(d.get())->item(1)->data(Qt::UserRole).toLongLong(), zeta);
    // With a template loaded, every button that works on the current template is enabled;
    // deleteLeavesBuiltInLayout checks the opposite case.
    for (const char* name : {"copyButton", "renameButton", "deleteButton", "defaultButton", "saveButton"})
        QVERIFY2(buttonNamed(d.get(), name)->isEnabled(), name);
}

void TestTemplateDialog::newAndCopyNames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    // New names take the base name if it is free, otherwise the first free number counting from 2;
    // copies append " 副本", then a number if that is taken too.
    QTest::newRow("new") << QStringList() << "新建"
                         << "默认模板"
                         << "新模板";
    QTest::newRow("new, first free number") << QStringList {"新模板", "新模板 2"} << "新建"
                                            << "默认模板"
                                            << "新模板 3";
    QTest::newRow("new, base name free") << QStringList {"新模板 2"} << "新建"
                                         << "默认模板"
                                         << "新模板";
    QTest::newRow("copy") << QStringList {"A"} << "复制"
                          << "A"
                          << "A 副本";
    QTest::newRow("copy, copy name taken") << QStringList {"A", "A 副本"} << "复制"
                                           << "A"
                                           << "A 副本 2";
}

void TestTemplateDialog::newAndCopyNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, button);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    // ensureDefault creates the default template, so the final count is the existing ones plus the
    // default plus the one created here.
    QVERIFY(TemplateRepo::ensureDefault(db));
    for (const QString& name : existing)
        addTemplate(db, name);
    const qint64 sourceId = idOf(db, source);
    auto d = open();
    if (source != QStringLiteral("默认模板"))
        clickRow(d.get(), source);
    QCOMPARE(list(d.get())->currentItem()->data(Qt::UserRole + 1).toString(), source);

    // An unsaved edit goes into the new template, not into its source.
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("22"));
    ModalDriver driver(1000);
    QVERIFY(click(d.get(), button));
    QTest::qWait(20);
    VERIFY_NOTHING_UNEXPECTED(driver);
    QVERIFY2(driver.boxes().isEmpty(), qPrintable(boxList(driver)));

    const qint64 created = idOf(db, expected);
    QVERIFY2(created > 0, qPrintable(rows(list(d.get())).join(QLatin1Char(','))));
    // Worked count: the row "new, first free number" has 2 existing names, so 2 + 2 = 4 templates
    // afterwards.
    QCOMPARE(TemplateRepo::list(db).size(), existing.size() + 2);
    QCOMPARE(stored(db, created).blocks.at(0).x, 22.0);
    QCOMPARE(stored(db, sourceId).blocks.at(0).x, 15.0);
    QCOMPARE(currentRowText(d.get()), expected);
    // Stored, so closing asks nothing.
    d->close();
    QVERIFY(!d->isVisible());
    VERIFY_NOTHING_UNEXPECTED(driver);
}

void TestTemplateDialog::rename_data()
{
    // A null QString answer makes the prompt handler reject the dialog instead of typing; an empty
    // failure means no error box is expected.
    QTest::addColumn<QString>("answer"); // null: the prompt is cancelled
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("trimmed, edits stored with it") << "  Renamed  "
                                                   << "Renamed"
                                                   << "";
    QTest::newRow("unchanged name") << "A"
                                    << "A"
                                    << "";
    QTest::newRow("blanks only") << "   "
                                 << "A"
                                 << "";
    QTest::newRow("cancelled") << QString() << "A"
                               << "";
    QTest::newRow("name of another template") << "B"
                                              << "A"
                                              << "模板名已存在: B";
}

void TestTemplateDialog::rename()
{
    QFETCH(QString, answer);
    QFETCH(QString, name);
    QFETCH(QString, failure);
    // As the only template, A becomes the default, which is why its row reads "★ A".
    const qint64 a = addTemplate(db, QStringLiteral("A"));
    addTemplate(db, QStringLiteral("B"));
    auto d = open();
    QCOMPARE(currentRowText(d.get()), QStringLiteral("★ A"));
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("22"));
    // A snapshot of the table before the rename lets the cases that leave the name alone prove
    // that nothing at all was written.
    const QString before = tableSnapshot(db);

    QString prefilled;
    QString label;
    ModalDriver driver(1000);
    // The handler ignores any widget that is not a QInputDialog, records the prefilled text and
    // the label, then cancels or types the answer.
    driver.then([&](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        if (!input)
            return;
        prefilled = input->textValue();
        label = input->labelText();
        if (answer.isNull()) {
            input->reject();
            return;
        }
        input->setTextValue(answer);
        input->accept();
    });
    // A clash with another name shows an error box after the prompt, so one extra Ok answer is
    // queued for it.
    if (!failure.isEmpty())
        driver.answer(QMessageBox::Ok);
    QVERIFY(click(d.get(), QStringLiteral("重命名")));
    QVERIFY(driver.waitDone(2000));
    VERIFY_NOTHING_UNEXPECTED(driver);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("重命名模板"));
    QCOMPARE(label, QStringLiteral("模板名:"));
    QCOMPARE(prefilled, QStringLiteral("A"));

    // Only a real change of name counts as a rename; blanks only, the same name, a cancelled
    // prompt and a clash all leave "A".
    const bool renamed = name != QLatin1String("A");
    if (!failure.isEmpty()) {
        QCOMPARE(driver.boxes().size(), 2);
        QCOMPARE(driver.boxes().at(1).title, QStringLiteral("重命名失败"));
        QCOMPARE(driver.boxes().at(1).text, failure);
    } else {
        QCOMPARE(driver.boxes().size(), 1);
    }
    QCOMPARE(TemplateRepo::findById(db, a)->name, name);
    if (renamed) {
        // A real rename also stores the pending X = 22 edit along with the new name.
        QCOMPARE(stored(db, a).blocks.at(0).x, 22.0);
        QCOMPARE(currentRowText(d.get()), QStringLiteral("★ ") + name);
    } else {
        QCOMPARE(tableSnapshot(db), before);
        QCOMPARE(currentRowText(d.get()), QStringLiteral("★ A"));
    }

    // The edit is stored with a rename, and still pending otherwise.
    ModalDriver closing(1000);
    // Without a rename the X edit is still pending, so closing raises the unsaved question once
    // and Yes discards it; after a rename the close asks nothing.
    if (!renamed)
        closing.answer(QMessageBox::Yes);
    d->close();
    QVERIFY(!d->isVisible());
    QVERIFY(closing.done());
    VERIFY_NOTHING_UNEXPECTED(closing);
    QCOMPARE(closing.boxes().size(), renamed ? 0 : 1);
}

void TestTemplateDialog::renamePromptShowsItsTitle_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("zh_CN") << "zh_CN"
                           << "重命名模板";
    QTest::newRow("en") << "en"
                        << "Rename Template";
    QTest::newRow("th") << "th"
                        << "เปลี่ยนชื่อเทมเพลต";
}

void TestTemplateDialog::renamePromptShowsItsTitle()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    // The translator is installed before the dialog opens so the prompt is built in the language
    // under test.
    installAppTranslator(language);
    addTemplate(db, QStringLiteral("A"));
    auto d = open();
    QString shown;
    int width = 0;
    int titleWidth = 0;
    ModalDriver driver(1000);
    // The handler measures the prompt's title in a bold version of its own font and closes the
    // prompt without answering.
    driver.then([&](QWidget* w) {
        shown = w->windowTitle();
        width = w->width();
        QFont bold = w->font();
        bold.setBold(true);
        titleWidth = QFontMetrics(bold).horizontalAdvance(shown);
        w->close();
    });
    buttonNamed(d.get(), "renameButton")->click();
    QVERIFY(driver.waitDone(2000));
    VERIFY_NOTHING_UNEXPECTED(driver);
    QCOMPARE(shown, title);
    // The title in a bold title-bar font beside the window icon and the
    // title bar's three buttons.
    QVERIFY2(width >= titleWidth + 100,
             qPrintable(QStringLiteral("%1 px for a title of %2 px").arg(width).arg(titleWidth)));
}

void TestTemplateDialog::deleteLeavesBuiltInLayout()
{
    QVERIFY(TemplateRepo::ensureDefault(db));
    PrintLayout narrow = PrintLayout::defaultLayout();
    narrow.paperWidth = 200;
    const qint64 a = addTemplate(db, QStringLiteral("A"), narrow);
    auto d = open();
    clickRow(d.get(), QStringLiteral("A"));
    QCOMPARE(spin(d.get(), "paperWidthSpin")->value(), 200.0);
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("22"));

    // The exact text of the delete question, compared word for word with the box shown.
    const QString question = QStringLiteral("确定删除模板「A」？删除只是打标记；历史发票重新打印时需要重新选择模板。");
    {
        // A stray Enter answers nothing.
        bool stayedOpen = false;
        ModalDriver driver(1000);
        // An Enter key on the question must leave the box open, recorded in stayedOpen, before No
        // closes it with the template kept.
        driver.then(enterThen(QMessageBox::No, &stayedOpen));
        QVERIFY(click(d.get(), QStringLiteral("删除")));
        QVERIFY(driver.done());
        QVERIFY(stayedOpen);
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("删除模板"));
        QCOMPARE(driver.boxes().at(0).text, question);
        QVERIFY(TemplateRepo::findById(db, a));
        QCOMPARE(currentRowText(d.get()), QStringLiteral("A"));
    }
    {
        // Yes drops the unsaved edit without a further question.
        ModalDriver driver(1000);
        driver.answer(QMessageBox::Yes);
        QVERIFY(click(d.get(), QStringLiteral("删除")));
        QVERIFY(driver.done());
        QTest::qWait(20);
        VERIFY_NOTHING_UNEXPECTED(driver);
        QCOMPARE(driver.boxes().size(), 1);
    }
    // After the delete no row is current, and the editor still shows the built-in layout: paper
    // width 230, 6 top-level blocks in the tree and X = 15.
    QVERIFY(!TemplateRepo::findById(db, a));
    QCOMPARE(rows(list(d.get())), QStringList {QStringLiteral("★ 默认模板")});
    QVERIFY(!list(d.get())->currentItem());
    QCOMPARE(spin(d.get(), "paperWidthSpin")->value(), 230.0);
    QCOMPARE(tree(d.get())->topLevelItemCount(), 6);
    QCOMPARE(value(field(d.get(), QStringLiteral("X (mm)"))), 15.0);

    // With no template there is nothing to copy, rename, delete, mark or save.
    const QString before = tableSnapshot(db);
    {
        ModalDriver driver(500);
        // Each disabled button is also clicked, to show that a click on it raises no box and
        // writes nothing.
        for (const QString& text : {QStringLiteral("复制"), QStringLiteral("重命名"), QStringLiteral("删除"),
                                    QStringLiteral("设为默认"), QStringLiteral("保存模板")}) {
            QVERIFY2(!button(d.get(), text)->isEnabled(), qPrintable(text));
            QVERIFY(click(d.get(), text));
        }
        QTest::qWait(20);
        QVERIFY2(driver.boxes().isEmpty(), qPrintable(boxList(driver)));
        VERIFY_NOTHING_UNEXPECTED(driver);
    }
    QCOMPARE(tableSnapshot(db), before);

    // "新建" stores the built-in layout on display.
    ModalDriver driver(1000);
    QVERIFY(click(d.get(), QStringLiteral("新建")));
    QTest::qWait(20);
    VERIFY_NOTHING_UNEXPECTED(driver);
    QCOMPARE(stored(db, idOf(db, QStringLiteral("新模板"))), roundTrip(PrintLayout::defaultLayout()));
    QCOMPARE(currentRowText(d.get()), QStringLiteral("新模板"));
    QVERIFY(button(d.get(), QStringLiteral("保存模板"))->isEnabled());
}

void TestTemplateDialog::setAsDefaultRelabels()
{
    QVERIFY(TemplateRepo::ensureDefault(db));
    addTemplate(db, QStringLiteral("A"));
    const qint64 b = addTemplate(db, QStringLiteral("B"));
    auto d = open();
    clickRow(d.get(), QStringLiteral("B"));
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("22"));
    // All layouts concatenated into one string, to prove that setting the default writes no
    // layout.
    const QString layoutBefore =
        TestDb::scalar(db, QStringLiteral("SELECT group_concat(layout_json) FROM print_templates")).toString();

    ModalDriver driver(1000);
    QVERIFY(click(d.get(), QStringLiteral("设为默认")));
    QTest::qWait(20);
    QVERIFY2(driver.boxes().isEmpty(), qPrintable(boxList(driver)));
    QCOMPARE(rows(list(d.get())),
             (QStringList {QStringLiteral("A"), QStringLiteral("★ B"), QStringLiteral("默认模板")}));
    QCOMPARE(currentRowText(d.get()), QStringLiteral("★ B"));
    // ensureDefault returns the current default template, which must now be B.
    QCOMPARE(TemplateRepo::ensureDefault(db)->id, b);
    // The layout is not stored by it, and the edit is still pending.
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT group_concat(layout_json) FROM print_templates")).toString(),
             layoutBefore);
    QCOMPARE(value(field(d.get(), QStringLiteral("X (mm)"))), 22.0);
    // The X = 22 edit is still pending, so closing must ask the unsaved question; Yes discards it.
    driver.answer(QMessageBox::Yes);
    d->close();
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, kUnsavedTitle);
}

void TestTemplateDialog::saveValidatesAndReadsBack()
{
    const qint64 a = addTemplate(db, QStringLiteral("A"));
    auto d = open();
    const QString before = tableSnapshot(db);

    // Item rows reaching into the totals block: 15 rows of 7 mm from 105 mm.
    clickItem(d.get(), 3);
    setRow(d.get(), QStringLiteral("行距 (mm)"), QStringLiteral("7"));
    {
        ModalDriver driver(1000);
        driver.answer(QMessageBox::Ok);
        QVERIFY(click(d.get(), QStringLiteral("保存模板")));
        QVERIFY(driver.done());
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().at(0).className, QStringLiteral("QMessageBox"));
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("无法保存"));
        QCOMPARE(driver.boxes().at(0).text, QStringLiteral("商品区底部（210.0mm）会压到金额区顶部（208.0mm）"));
    }
    QCOMPARE(tableSnapshot(db), before);

    // With 6.5 mm rows the items end at 105 + 97.5 = 202.5 mm, above 208 mm, so this save passes.
    setRow(d.get(), QStringLiteral("行距 (mm)"), QStringLiteral("6.5"));
    clickItem(d.get(), 0, QStringLiteral("nameThai"));
    // Moving nameThai in block 0 to row 9 changes where it sorts once the layout is read back
    // after the save.
    setRow(d.get(), QStringLiteral("所在行"), QStringLiteral("9"));
    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(d.get(), QStringLiteral("保存模板")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("已保存"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("模板已保存。修改会影响历史发票的重新打印。"));

    const PrintLayout saved = stored(db, a);
    QCOMPARE(saved.blocks.at(3).rowHeight, 6.5);
    QCOMPARE(saved.blocks.at(0).element(QStringLiteral("nameThai"))->row, 9);
    // Read back: the raised element now comes last, as stored.
    QTreeWidgetItem* seller = treeItem(d.get(), 0);
    // After the save the tree is rebuilt from the stored layout, so the moved element is the
    // seller block's last child and the seller block stays current.
    QCOMPARE(seller->child(seller->childCount() - 1)->text(0), QStringLiteral("泰文名"));
    QCOMPARE(tree(d.get())->currentItem(), seller);
    QCOMPARE(currentRowText(d.get()), QStringLiteral("★ A"));
    d->close();
    QVERIFY(!d->isVisible());
}

void TestTemplateDialog::switchingAsksFirst()
{
    PrintLayout a = PrintLayout::defaultLayout();
    a.paperWidth = 200;
    PrintLayout b = PrintLayout::defaultLayout();
    b.paperWidth = 210;
    const qint64 aId = addTemplate(db, QStringLiteral("A"), a);
    addTemplate(db, QStringLiteral("B"), b);
    auto d = open();
    QDoubleSpinBox* width = spin(d.get(), "paperWidthSpin");
    // Typing into the focused paper width makes the editor hold an unsaved change before another
    // row is clicked.
    width->setFocus();
    type(width, QStringLiteral("205"));

    {
        ModalDriver driver(1000);
        // No keeps A loaded: the row stays current and is the only one selected, the typed 205
        // stays, and the stored width stays 200.
        driver.answer(QMessageBox::No);
        clickRow(d.get(), QStringLiteral("B"));
        QVERIFY(driver.done());
        QTest::qWait(20);
        VERIFY_NOTHING_UNEXPECTED(driver);
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().at(0).title, kUnsavedTitle);
        QCOMPARE(driver.boxes().at(0).text, kUnsavedText);
    }
    // No: the previous row stays current and selected, the edit stays.
    QCOMPARE(currentRowText(d.get()), QStringLiteral("★ A"));
    QCOMPARE(list(d.get())->selectedItems().size(), 1);
    QCOMPARE(list(d.get())->selectedItems().at(0)->text(), QStringLiteral("★ A"));
    QCOMPARE(width->value(), 205.0);
    QCOMPARE(stored(db, aId).paperWidth, 200.0);

    {
        ModalDriver driver(1000);
        // Yes drops the edit and loads B's 210 mm; A is still stored at 200, so the discarded edit
        // was never written.
        driver.answer(QMessageBox::Yes);
        clickRow(d.get(), QStringLiteral("B"));
        QVERIFY(driver.done());
    }
    QCOMPARE(currentRowText(d.get()), QStringLiteral("B"));
    QCOMPARE(width->value(), 210.0);
    QCOMPARE(stored(db, aId).paperWidth, 200.0);
    // B was just loaded and not edited, so closing must raise no box.
    ModalDriver driver(500);
    d->close();
    QVERIFY(!d->isVisible());
    QVERIFY(driver.boxes().isEmpty());
}

void TestTemplateDialog::closingAsksFirst_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("discard");
    // Three ways to close times three cases gives nine rows; unedited rows expect no question at
    // all.
    for (const char* way : {"关闭", "Escape", "window close button"}) {
        QTest::addRow("%s, nothing edited", way) << way << false << false;
        QTest::addRow("%s, No", way) << way << true << false;
        QTest::addRow("%s, Yes", way) << way << true << true;
    }
}

void TestTemplateDialog::closingAsksFirst()
{
    QFETCH(QString, way);
    QFETCH(bool, edited);
    QFETCH(bool, discard);
    addTemplate(db, QStringLiteral("A"));
    auto d = open();
    // Toggling item 1 unchecks it and makes the dialog dirty, which the closing question depends
    // on.
    if (edited)
        toggleItem(d.get(), 1);
    const QString before = tableSnapshot(db);

    bool stayedOpen = false;
    ModalDriver driver(1000);
    if (edited)
        driver.then(enterThen(discard ? QMessageBox::Yes : QMessageBox::No, &stayedOpen));
    if (way == QLatin1String("Escape"))
        QTest::keyClick(tree(d.get()), Qt::Key_Escape);
    else if (way == QLatin1String("关闭"))
        QVERIFY(click(d.get(), way));
    else
        d->close();
    QVERIFY(driver.done());
    QTest::qWait(20);
    VERIFY_NOTHING_UNEXPECTED(driver);
    QCOMPARE(driver.boxes().size(), edited ? 1 : 0);
    if (edited) {
        QVERIFY(stayedOpen);
        QCOMPARE(driver.boxes().at(0).title, kUnsavedTitle);
        QCOMPARE(driver.boxes().at(0).text, kUnsavedText);
    }
    // Kept open, item 1 still unchecked shows the edit survived the No; closed, the result is
    // Rejected. Either way nothing is stored.
    const bool closed = !edited || discard;
    QCOMPARE(!d->isVisible(), closed);
    if (closed)
        QCOMPARE(d->result(), int(QDialog::Rejected));
    else
        QCOMPARE(treeItem(d.get(), 1)->checkState(0), Qt::Unchecked);
    QCOMPARE(tableSnapshot(db), before);
}

void TestTemplateDialog::failedLoadKeepsPreviousTemplate()
{
    PrintLayout narrow = PrintLayout::defaultLayout();
    narrow.paperWidth = 200;
    const qint64 a = addTemplate(db, QStringLiteral("A"), narrow);
    const qint64 b = addTemplate(db, QStringLiteral("B"));
    // B's layout is made into unparsable JSON, and the repository's own error text is captured to
    // compare with the box.
    QVERIFY(
        TestDb::exec(db, QStringLiteral("UPDATE print_templates SET layout_json = '{broken' WHERE id = %1").arg(b)));
    QString loadError;
    QVERIFY(!TemplateRepo::loadLayout(db, b, &loadError));

    auto d = open();
    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    clickRow(d.get(), QStringLiteral("B"));
    QVERIFY(driver.done());
    QTest::qWait(20);
    VERIFY_NOTHING_UNEXPECTED(driver);
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("无法载入模板"));
    QCOMPARE(driver.boxes().at(0).text, loadError);

    // A stays in the editor, and the list says so: a save goes to A.
    QCOMPARE(currentRowText(d.get()), QStringLiteral("★ A"));
    QCOMPARE(list(d.get())->selectedItems().at(0)->text(), QStringLiteral("★ A"));
    QCOMPARE(spin(d.get(), "paperWidthSpin")->value(), 200.0);
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("22"));
    // The save after a failed load goes to A, and B's broken JSON is left exactly as it was.
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(d.get(), QStringLiteral("保存模板")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().last().title, QStringLiteral("已保存"));
    QCOMPARE(stored(db, a).blocks.at(0).x, 22.0);
    QCOMPARE(
        TestDb::scalar(db, QStringLiteral("SELECT layout_json FROM print_templates WHERE id = %1").arg(b)).toString(),
        QStringLiteral("{broken"));
}

void TestTemplateDialog::calibrationStoredAndReadBack_data()
{
    // QVariant columns let a row leave an offset out of the file entirely (invalid) rather than
    // store 0.
    QTest::addColumn<QVariant>("storedX");
    QTest::addColumn<QVariant>("storedY");
    QTest::addColumn<double>("shownX");
    QTest::addColumn<double>("shownY");
    QTest::addColumn<QString>("typedX"); // empty: left as shown
    QTest::addColumn<QString>("typedY");
    QTest::addColumn<double>("savedX");
    QTest::addColumn<double>("savedY");
    QTest::newRow("no file") << QVariant() << QVariant() << 0.0 << 0.0 << "1.5"
                             << "-2" << 1.5 << -2.0;
    QTest::newRow("stored values") << QVariant(2.5) << QVariant(-0.5) << 2.5 << -0.5 << ""
                                   << "0.3" << 2.5 << 0.3;
    // Stored offsets beyond the range are shown clamped: 7.5 shows 5.0 and -12 shows -5.0, and the
    // clamped values are what is saved.
    QTest::newRow("stored beyond the bounds") << QVariant(7.5) << QVariant(-12) << 5.0 << -5.0 << ""
                                              << "" << 5.0 << -5.0;
    QTest::newRow("the bounds typed") << QVariant() << QVariant() << 0.0 << 0.0 << "-5"
                                      << "5" << -5.0 << 5.0;
    // The spin boxes show one decimal: 1.26 rounds to 1.3 and -0.06 to -0.1, and the rounded
    // values are what is saved.
    QTest::newRow("two decimals shown with one") << QVariant(1.26) << QVariant(-0.06) << 1.3 << -0.1 << ""
                                                 << "" << 1.3 << -0.1;
}

void TestTemplateDialog::calibrationStoredAndReadBack()
{
    QFETCH(QVariant, storedX);
    QFETCH(QVariant, storedY);
    QFETCH(double, shownX);
    QFETCH(double, shownY);
    QFETCH(QString, typedX);
    QFETCH(QString, typedY);
    QFETCH(double, savedX);
    QFETCH(double, savedY);
    writeSettings(storedX, storedY, QStringLiteral("th"));
    auto d = open();
    QDoubleSpinBox* x = spin(d.get(), "offsetXSpin");
    QDoubleSpinBox* y = spin(d.get(), "offsetYSpin");
    QCOMPARE(x->value(), shownX);
    QCOMPARE(y->value(), shownY);
    if (!typedX.isEmpty())
        type(x, typedX);
    if (!typedY.isEmpty())
        type(y, typedY);

    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(d.get(), QStringLiteral("保存校准")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("已保存"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("校准值已保存"));

    // Reading the file back through AppSettings also checks that the stored language "th" survives
    // saving the calibration.
    AppSettings settings(configFilePath());
    settings.load();
    QCOMPARE(settings.printerOffsetXmm, savedX);
    QCOMPARE(settings.printerOffsetYmm, savedY);
    QCOMPARE(settings.uiLanguage, QStringLiteral("th"));
    // The calibration is no template edit: closing asks nothing.
    d->close();
    QVERIFY(!d->isVisible());
    VERIFY_NOTHING_UNEXPECTED(driver);
}

void TestTemplateDialog::calibrationWriteFailure()
{
    // A directory at the config file's path makes the write fail.
    QVERIFY(QDir().mkpath(configFilePath()));
    auto d = open();
    type(spin(d.get(), "offsetXSpin"), QStringLiteral("1"));
    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(d.get(), QStringLiteral("保存校准")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("保存失败"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("配置文件写入失败"));
    // Still usable: the offset stays for the next try.
    QCOMPARE(spin(d.get(), "offsetXSpin")->value(), 1.0);
    QVERIFY(d->isVisible());
}

void TestTemplateDialog::testPageUsesCurrentOffsets()
{
    // Both offsets start at 0 so the first PDF is the unshifted reference.
    writeSettings(0.0, 0.0, QStringLiteral("en"));
    auto d = open();
    const QString plain = pdfPath("plain");
    const QString shifted = pdfPath("shifted");
    {
        // Each test-page click raises the printer dialog, which printToFile sends to the given
        // PDF.
        ModalDriver driver;
        driver.then(printToFile(plain));
        QVERIFY(click(d.get(), QStringLiteral("打印测试页")));
        QVERIFY(driver.done());
        VERIFY_NOTHING_UNEXPECTED(driver);
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("选择打印机"));
    }
    // Unsaved offsets and an unsaved paper height go onto the page.
    type(spin(d.get(), "offsetXSpin"), QStringLiteral("2"));
    type(spin(d.get(), "offsetYSpin"), QStringLiteral("-1"));
    type(spin(d.get(), "paperHeightSpin"), QStringLiteral("280"));
    {
        ModalDriver driver;
        driver.then(printToFile(shifted));
        QVERIFY(click(d.get(), QStringLiteral("打印测试页")));
        QVERIFY(driver.done());
        QTest::qWait(20);
        VERIFY_NOTHING_UNEXPECTED(driver);
        QCOMPARE(driver.boxes().size(), 1);
    }
    QCOMPARE(pdfPages(plain), 1);
    QCOMPARE(pdfPages(shifted), 1);
    // Worked check: the unsaved offsets 2 and -1 should move the company name by (2, -1) mm. The
    // stored offsets still read 0, so printing a test page does not save them.
    const QPointF moved = shiftMm(plain, shifted, QStringLiteral("测试企业有限公司"));
    QVERIFY2(near(moved, QPointF(2, -1)), qPrintable(QStringLiteral("%1 %2").arg(moved.x()).arg(moved.y())));
    AppSettings settings(configFilePath());
    settings.load();
    QCOMPARE(settings.printerOffsetXmm, 0.0);
    QCOMPARE(settings.printerOffsetYmm, 0.0);

    // A print dialog that is cancelled prints nothing.
    const QString cancelled = pdfPath("cancelled");
    ModalDriver driver;
    // A file name is set before the print dialog is rejected, so a PDF at that path would show the
    // cancel was ignored.
    driver.then([&](QWidget* w) {
        if (auto* file = w->findChild<QLineEdit*>(QStringLiteral("filename")))
            file->setText(cancelled);
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    QVERIFY(click(d.get(), QStringLiteral("打印测试页")));
    QVERIFY(driver.done());
    QTest::qWait(20);
    VERIFY_NOTHING_UNEXPECTED(driver);
    QVERIFY(!QFile::exists(cancelled));
}

// Enter in a field, the list or the tree presses no button of the dialog.
void TestTemplateDialog::enterNeverStores()
{
    auto d = open();
    const QString before = tableSnapshot(db);
    ModalDriver driver(500);

    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("22"));
    // Both Return and the keypad Enter are sent, since they are distinct keys that a dialog may
    // treat as its default button.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        if (QAbstractSpinBox* x = field(d.get(), QStringLiteral("X (mm)")))
            QTest::keyClick(x, key);
    }
    QDoubleSpinBox* width = spin(d.get(), "paperWidthSpin");
    width->setFocus();
    QTest::keyClick(width, Qt::Key_Return);
    for (QWidget* w : {static_cast<QWidget*>(list(d.get())), static_cast<QWidget*>(tree(d.get()))}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
    }
    QTest::qWait(50);
    QVERIFY2(driver.boxes().isEmpty(), qPrintable(boxList(driver)));
    VERIFY_NOTHING_UNEXPECTED(driver);
    // The only template is the default created on opening, and the table is byte for byte
    // unchanged.
    QCOMPARE(TemplateRepo::list(db).size(), 1);
    QCOMPARE(tableSnapshot(db), before);
    QVERIFY(d->isVisible());
    // The edit is still there, unsaved.
    QCOMPARE(value(field(d.get(), QStringLiteral("X (mm)"))), 22.0);
    // Escape on the list must still close the dialog through the unsaved question, answered Yes
    // here.
    driver.answer(QMessageBox::Yes);
    QTest::keyClick(list(d.get()), Qt::Key_Escape);
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, kUnsavedTitle);
    QVERIFY(!d->isVisible());
}

void TestTemplateDialog::fitsTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("laptop with a taskbar") << "laptop";
    QTest::newRow("desktop") << "desktop";
}

void TestTemplateDialog::fitsTheScreen()
{
    QFETCH(QString, screen);
    // TwoScreens supplies the named screens; the main window is placed at the target's top-left
    // corner so the dialog opens on that screen.
    QScreen* target = TwoScreens::named(screen);
    QVERIFY(target);
    MainWindow w(db);
    w.setScreen(target);
    w.move(target->availableGeometry().topLeft());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSize shown;
    QRect frame;
    bool buttonsOnScreen = false;
    ModalDriver driver;
    // Runs on the designer once it opens: it records its size and frame, checks each named button
    // is visible and inside the available area, then grows the form.
    driver.then([&](QWidget* dialog) {
        shown = dialog->size();
        frame = dialog->frameGeometry();
        buttonsOnScreen = true;
        for (const char* name : {"saveButton", "closeButton", "defaultButton", "testPageButton"}) {
            QPushButton* b = buttonNamed(dialog, name);
            const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
            buttonsOnScreen = buttonsOnScreen && b->isVisible() && target->availableGeometry().contains(onScreen);
        }
        // The items block has the longest form.
        clickItem(dialog, 3);
        QCoreApplication::processEvents();
        frame = frame.united(dialog->frameGeometry());
        static_cast<QDialog*>(dialog)->reject();
    });
    w.findChild<QAction*>(QStringLiteral("templatesAction"))->trigger();
    QVERIFY(driver.done());
    VERIFY_NOTHING_UNEXPECTED(driver);
    QVERIFY2(
        target->availableGeometry().contains(frame),
        qPrintable(
            QStringLiteral("%1x%2 at %3,%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())));
    QVERIFY(buttonsOnScreen);
    // Only the desktop screen has room for the full size, so only there is an exact 1240 x 840
    // expected.
    if (screen == QLatin1String("desktop"))
        QCOMPARE(shown, QSize(1240, 840));
}

// A new user's way through the designer, from the main window to the next
// printed invoice.
void TestTemplateDialog::clerkChangesTheDefaultTemplate()
{
    Company company;
    company.nameZh = QStringLiteral("公司");
    QVERIFY(CompanyRepo::save(db, company));
    const qint64 builtIn = TemplateRepo::ensureDefault(db)->id;
    // Every invoice has the same buyer and one item, so only the template and the offsets differ
    // between the two prints.
    const auto addInvoice = [this](qint64 templateId) {
        Invoice inv;
        inv.buyerCode = QStringLiteral("C001");
        inv.buyerName = QStringLiteral("Acme");
        inv.buyerAddress = QStringLiteral("Main Road");
        inv.buyerPhone = QStringLiteral("Hotline");
        inv.issueDate = QDate::currentDate();
        inv.dueDate = inv.issueDate.addDays(30);
        inv.templateId = templateId;
        InvoiceItem item;
        item.name = QStringLiteral("Widget");
        item.quantity = 1;
        item.unitPriceCents = 1000;
        inv.items.append(item);
        return InvoiceRepo::create(db, inv);
    };
    // The reference PDF is printed with the built-in template and no offsets, before any change is
    // made.
    const SaveInvoiceResult before = addInvoice(builtIn);
    QVERIFY(before.ok);
    MainWindow w(db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString beforePdf = pdfPath("before");
    {
        ModalDriver driver;
        driver.then(printToFile(beforePdf));
        w.printInvoiceById(before.id);
        QVERIFY(driver.done());
    }

    const QString testPage = pdfPath("testpage");
    bool dirtyAfterEdit = false;
    ModalDriver driver;
    // Each then step runs on the next window the driver sees, and each answer replies to the next
    // message box, in the order they appear.
    driver
        .then([](QWidget* d) {
            // Copy the default, shift the name element in block 1 by 5 mm, hide its phone element,
            // then save; the "已保存" box is answered Ok.
            click(d, QStringLiteral("复制"));
            clickItem(d, 1, QStringLiteral("name"));
            setRow(d, QStringLiteral("横向偏移 (mm)"), QStringLiteral("5"));
            toggleItem(d, 1, QStringLiteral("phone"));
            click(d, QStringLiteral("保存模板"));
        })
        .answer(QMessageBox::Ok)
        .then([](QWidget* d) {
            // Make the copy the default and save calibration offsets of 1 and 0.5 mm; that box is
            // answered Ok too.
            click(d, QStringLiteral("设为默认"));
            type(spin(d, "offsetXSpin"), QStringLiteral("1"));
            type(spin(d, "offsetYSpin"), QStringLiteral("0.5"));
            click(d, QStringLiteral("保存校准"));
        })
        .answer(QMessageBox::Ok)
        .then([](QWidget* d) { click(d, QStringLiteral("打印测试页")); })
        .then(printToFile(testPage))
        .then([&dirtyAfterEdit](QWidget* d) {
            // A 231 mm width is typed and then discarded: No on the unsaved question keeps the
            // dialog open, and Escape followed by Yes closes it.
            type(spin(d, "paperWidthSpin"), QStringLiteral("231"));
            dirtyAfterEdit = true;
            click(d, QStringLiteral("关闭"));
        })
        .answer(QMessageBox::No)
        .then([](QWidget* d) { QTest::keyClick(tree(d), Qt::Key_Escape); })
        .answer(QMessageBox::Yes);
    w.findChild<QAction*>(QStringLiteral("templatesAction"))->trigger();
    QVERIFY(driver.done());
    VERIFY_NOTHING_UNEXPECTED(driver);
    QVERIFY(dirtyAfterEdit);
    const QStringList titles = [&] {
        QStringList t;
        for (const ModalDriver::Box& b : driver.boxes())
            t << b.title;
        return t;
    }();
    // The designer's title is recorded each time a step meets it again, between the boxes it
    // raises; index 3 is therefore the calibration save.
    QCOMPARE(titles,
             (QStringList {"打印模板", "已保存", "打印模板", "已保存", "打印模板", "选择打印机", "打印模板",
                           kUnsavedTitle, "打印模板", kUnsavedTitle}));
    QCOMPARE(driver.boxes().at(3).text, QStringLiteral("校准值已保存"));
    QCOMPARE(pdfPages(testPage), 1);

    const qint64 copy = idOf(db, QStringLiteral("默认模板 副本"));
    QVERIFY(copy > 0);
    QCOMPARE(TemplateRepo::ensureDefault(db)->id, copy);
    // The copy keeps 230 mm because the 231 edit was discarded, and the built-in template is
    // untouched because every edit went to the copy.
    QCOMPARE(stored(db, copy).paperWidth, 230.0);
    QCOMPARE(stored(db, builtIn), roundTrip(PrintLayout::defaultLayout()));

    // The next invoice takes the new default template and the new offsets.
    const SaveInvoiceResult after = addInvoice(TemplateRepo::ensureDefault(db)->id);
    QVERIFY(after.ok);
    const QString afterPdf = pdfPath("after");
    {
        ModalDriver print;
        print.then(printToFile(afterPdf));
        w.printInvoiceById(after.id);
        QVERIFY(print.done());
        VERIFY_NOTHING_UNEXPECTED(print);
    }
    // Worked numbers: the name gets the 5 mm element shift plus the 1 mm calibration in x, giving
    // (6, 0.5).
    const QPointF name = shiftMm(beforePdf, afterPdf, QStringLiteral("Acme"));
    QVERIFY2(near(name, QPointF(6, 0.5)), qPrintable(QStringLiteral("%1 %2").arg(name.x()).arg(name.y())));
    // Text the template left alone moves by the offsets only. (Digits do not
    // always come back out of the PDF, hence words without them.)
    const QPointF address = shiftMm(beforePdf, afterPdf, QStringLiteral("Road"));
    // The address gets only the calibration offsets, (1, 0.5), and the hidden phone appears before
    // the change but not after.
    QVERIFY2(near(address, QPointF(1, 0.5)), qPrintable(QStringLiteral("%1 %2").arg(address.x()).arg(address.y())));
    QVERIFY(PdfWords::position(beforePdf, QStringLiteral("Hotline")).x() >= 0);
    QCOMPARE(PdfWords::position(afterPdf, QStringLiteral("Hotline")), QPointF(-1, -1));
}

int main(int argc, char* argv[])
{
    // TwoScreens::run runs the test class, which fitsTheScreen relies on for its named screens.
    return TwoScreens::run<TestTemplateDialog>(argc, argv);
}

#include "tst_templatedialog.moc"

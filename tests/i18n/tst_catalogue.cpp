/*
 * Checks the translation catalogues against the program's own texts and against a set of writing
 * rules. collectSourceTexts runs Qt's lupdate over the source folders into a temporary .ts file
 * and parses every context and source text out of it. everySourceTextHasARow then requires each of
 * those texts to be a key in both the English and the Thai catalogue. ruleBreach applies per-row
 * rules to every catalogue entry, and tellingRows installs a language and checks a few known
 * translations end to end, while cleanup puts the zh_CN translator back after each test.
 */
#include "app/translator.h"
#include "i18n/catalogue.h"

#include "common/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Every folder that holds program code; a folder that does not exist yet is
// skipped, one that appears later is checked from then on.
const char* const kSourceFolders[] = {"app", "data", "print", "statement", "update", "ui", "i18n"};

// One text lupdate found, with the name of the context it was filed under in the .ts output.
struct SourceText {
    QString context;
    QString text;
};

// Runs lupdate over the program's folders and reads back what it found.
QList<SourceText> collectSourceTexts(QString* error)
{
    // The macro supplies the source root, which is also passed as the include path; locations and
    // obsolete entries are left out because only the texts are read back.
    const QString root = QStringLiteral(BRELVO_SOURCE_DIR);
    QStringList args{QStringLiteral("-I"), root, QStringLiteral("-locations"), QStringLiteral("none"),
                     QStringLiteral("-no-obsolete")};
    for (const char* folder : kSourceFolders) {
        const QString dir = root + QLatin1Char('/') + QLatin1String(folder);
        // Folders missing from the tree are left out rather than passed, so lupdate is not given a
        // path it cannot read.
        if (QFileInfo(dir).isDir())
            args << dir;
    }
    const QString ts = TestEnv::newTempDir() + QStringLiteral("/all.ts");
    args << QStringLiteral("-ts") << ts;

    QProcess lupdate;
    // Merged channels put lupdate's warnings and its normal output in one stream, which both the
    // failure message and the warning scan below read.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate"), args);
    // Gives lupdate two minutes; a timeout, a crash or a non-zero exit all end the check with
    // lupdate's output as the error and no texts.
    if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
        *error = QStringLiteral("lupdate failed: ") + lupdate.errorString() + QLatin1Char('\n')
            + QString::fromLocal8Bit(lupdate.readAll());
        return {};
    }
    // A text lupdate cannot place is a text this check would never see.
    const QString output = QString::fromLocal8Bit(lupdate.readAll());
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // These warnings do not stop the run: the texts are still returned, but the non-empty
        // error makes the caller fail.
        if (line.contains(QLatin1String("cannot be called without context")))
            *error += line + QLatin1Char('\n');
    }

    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly)) {
        *error += QStringLiteral("no .ts file written");
        return {};
    }
    QList<SourceText> texts;
    QXmlStreamReader xml(&file);
    QString context;
    // Each source element is paired with the most recent name element seen, which in a .ts file is
    // the name of the enclosing context.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            texts.append({context, xml.readElementText()});
    }
    // A malformed or truncated file still returns the texts read so far, with the parser's message
    // added to the error.
    if (xml.hasError())
        *error += xml.errorString();
    return texts;
}

QStringList placeholders(const QString& text)
{
    QStringList found;
    // Captures each %n marker in the order it appears, with multi-digit numbers kept whole: "%2 of
    // %10" gives ["%2", "%10"]. Because the result is a list, order matters when ruleBreach
    // compares it.
    static const QRegularExpression number(QStringLiteral("%(\\d+)"));
    for (auto it = number.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

bool endsWithColon(const QString& text)
{
    // Accepts the ASCII colon and the full-width colon U+FF1A, so a source ending in either counts
    // as a label.
    return text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A));
}

bool hasHan(const QString& text)
{
    // True as soon as one character belongs to the Han script, which flags source text left
    // untranslated in a row.
    for (QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// What is wrong with one row, or empty.
QString ruleBreach(const QString& source, const QString& translation)
{
    // Rules are tried in this order and only the first broken one is reported, so a row may break
    // more than it shows. A source "%1 and %2" with translation "%2, %1" fails "placeholders
    // differ" because the lists differ in order, and a source "%1 %1" fails the first check
    // because its set shrinks to one.
    const QStringList wanted = placeholders(source);
    if (QSet<QString>(wanted.begin(), wanted.end()).size() != wanted.size())
        return QStringLiteral("a placeholder twice in the source");
    if (placeholders(translation) != wanted)
        return QStringLiteral("placeholders differ");
    // Counting newlines both ways keeps multi-line messages, such as the restart request with its
    // blank line, the same shape.
    if (translation.count(QLatin1Char('\n')) != source.count(QLatin1Char('\n')))
        return QStringLiteral("line breaks differ");
    // Whichever colon the source ends with, the translation must end with the ASCII one.
    if (endsWithColon(source) && !translation.endsWith(QLatin1Char(':')))
        return QStringLiteral("the colon at the end is lost");
    if (translation.trimmed().isEmpty())
        return QStringLiteral("empty translation");
    // Checked last, so a row whose placeholders, breaks and colon all match can still fail here
    // for Han characters.
    if (hasHan(translation))
        return QStringLiteral("Chinese left in the translation");
    return QString();
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void cleanup() { installAppTranslator(QStringLiteral("zh_CN")); }
    void everySourceTextHasARow();
    void bothCataloguesHaveTheSameKeys();
    void everyRowKeepsTheRules();
    void tellingRows_data();
    void tellingRows();
};

void TestCatalogue::everySourceTextHasARow()
{
    QString error;
    const QList<SourceText> texts = collectSourceTexts(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Fewer than 101 texts suggests lupdate read almost nothing, and an empty list would otherwise
    // pass the loop below without checking anything.
    QVERIFY2(texts.size() > 100, "lupdate found too few texts to be reading the program");
    QStringList missing;
    for (const SourceText& t : texts) {
        // Catalogues are looked up by text alone; the context only labels the failure message.
        if (!englishCatalogue().contains(t.text) || !thaiCatalogue().contains(t.text))
            missing << t.context + QStringLiteral(": ") + t.text;
    }
    // Dropping repeats keeps each context and text pair to one line of the report.
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no catalogue row for:\n") + missing.join(QLatin1Char('\n'))));
}

void TestCatalogue::bothCataloguesHaveTheSameKeys()
{
    const QList<QString> english = englishCatalogue().keys();
    const QList<QString> thai = thaiCatalogue().keys();
    // Compared as sets, so key order does not matter and any key present in only one catalogue
    // fails.
    QCOMPARE(QSet<QString>(english.begin(), english.end()), QSet<QString>(thai.begin(), thai.end()));
    // The language names are shown as they are, in every language.
    for (const char* name : {"中文", "English", "ไทย"})
        QVERIFY(!englishCatalogue().contains(QString::fromUtf8(name)));
}

void TestCatalogue::everyRowKeepsTheRules()
{
    QStringList breaches;
    // The language tag is found by comparing addresses with the English accessor, so it relies on
    // that accessor returning the same object on every call.
    for (const auto* catalogue : {&englishCatalogue(), &thaiCatalogue()}) {
        const char* language = catalogue == &englishCatalogue() ? "en" : "th";
        for (auto it = catalogue->cbegin(); it != catalogue->cend(); ++it) {
            const QString why = ruleBreach(it.key(), it.value());
            if (!why.isEmpty())
                breaches << QStringLiteral("%1 %2: \"%3\" -> \"%4\"").arg(QLatin1String(language), why, it.key(), it.value());
        }
    }
    QVERIFY2(breaches.isEmpty(), qPrintable(breaches.join(QLatin1Char('\n'))));
}

void TestCatalogue::tellingRows_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("shown");
    // A null QString in the argument column means the looked-up text is compared without an arg()
    // call; the zh_CN row expects the source text back unchanged.
    QTest::newRow("en delete failed") << "en" << QByteArray("删除失败") << QString() << "Delete Failed";
    QTest::newRow("en customer code") << "en" << QByteArray("客户号") << QString() << "Customer code";
    QTest::newRow("en offset") << "en" << QByteArray("偏移 X (mm):") << QString() << "Offset X (mm):";
    QTest::newRow("th offset") << "th" << QByteArray("偏移 X (mm):") << QString() << "ออฟเซต X (mm):";
    QTest::newRow("zh totals label") << "zh_CN" << QByteArray("Total Amount:") << QString() << "Total Amount:";
    QTest::newRow("en totals label") << "en" << QByteArray("Total Amount:") << QString() << "Total Amount:";
    QTest::newRow("th totals label") << "th" << QByteArray("Total Amount:") << QString() << "ยอดรวม:";
    QTest::newRow("en copy name") << "en" << QByteArray("%1 副本") << "模板 A" << "模板 A copy";
    QTest::newRow("th copy name") << "th" << QByteArray("%1 副本") << "模板 A" << "สำเนา 模板 A";
    QTest::newRow("en restart request") << "en" << QByteArray("%1\n\n请重启软件。") << "disk"
                                        << "disk\n\nRestart the application, please.";
    QTest::newRow("th restart request") << "th" << QByteArray("%1\n\n请重启软件。") << "disk"
                                        << "disk\n\nกรุณาเริ่มโปรแกรมใหม่";
    QTest::newRow("en restart failure") << "en" << QByteArray("无法重启程序") << QString()
                                        << "Cannot restart the program";
}

void TestCatalogue::tellingRows()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, source);
    QFETCH(QString, argument);
    QFETCH(QString, shown);
    installAppTranslator(language);
    QString text = QCoreApplication::translate("MainWindow", source.constData());
    // isNull rather than isEmpty: only a null argument skips arg(), so an empty but non-null
    // string would still be substituted.
    if (!argument.isNull())
        text = text.arg(argument);
    QCOMPARE(text, shown);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"

/*
 * Tests how language codes are reduced to one of the three supported codes (zh_CN, en, th), what
 * each shows as its name, how the startup choice weighs a stored code against the system locale,
 * and what QCoreApplication::translate returns once installAppTranslator has run. The program's
 * source strings are Chinese, so zh_CN serves as the baseline under which the source text comes
 * back unchanged. cleanup() reinstalls it after every test so that no language carries over to the
 * next one. systemLanguageCode() is checked in a child started from this same binary, so that each
 * row can give it a locale environment of its own.
 */
#include "app/appsettings.h"
#include "app/language.h"
#include "app/paths.h"
#include "app/translator.h"

#include "common/childprocess.h"
#include "common/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <cstdio>

namespace {

// Takes context and text as plain char pointers so data rows can pass QByteArray contents; the
// result depends only on the translators installed at the time of the call.
QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    // Reinstalls zh_CN after each test, the language under which the Chinese source text is
    // returned as is, so every test starts from the same translator.
    void cleanup() { installAppTranslator(QStringLiteral("zh_CN")); }
    void normalize_data();
    void normalize();
    void displayName_data();
    void displayName();
    void supportedInComboOrder();
    void systemLanguageFollowsLocale_data();
    void systemLanguageFollowsLocale();
    void startupChoice_data();
    void startupChoice();
    void storedBlanksMeanEnglish();
    void translatorIsReplacedAndRemoved();
    void toolkitCatalogueFollowsLanguage();
    void standardButtonsKeepToTheirContext_data();
    void standardButtonsKeepToTheirContext();
    void lookupIgnoresContextOnly_data();
    void lookupIgnoresContextOnly();
};

void TestLanguage::normalize_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("normalized");
    // Surrounding whitespace is trimmed and case ignored; any code led by zh becomes zh_CN, and
    // th-TH, TH and Thai become th. "x-zh" gives en, so zh must lead and not merely appear. Every
    // other input, including empty and blanks-only, falls back to en.
    QTest::newRow("empty") << QString() << "en";
    QTest::newRow("ZH_tw with blanks") << " ZH_tw " << "zh_CN";
    QTest::newRow("zh") << "zh" << "zh_CN";
    QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
    QTest::newRow("th-TH") << "th-TH" << "th";
    QTest::newRow("Thai") << "Thai" << "th";
    QTest::newRow("tab and TH") << "\tTH\n" << "th";
    QTest::newRow("en_US") << "en_US" << "en";
    QTest::newRow("de_DE") << "de_DE" << "en";
    QTest::newRow("blanks only") << "   " << "en";
    QTest::newRow("zh inside") << "x-zh" << "en";
}

void TestLanguage::normalize()
{
    QFETCH(QString, code);
    QFETCH(QString, normalized);
    QCOMPARE(normalizeLanguageCode(code), normalized);
}

void TestLanguage::displayName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // Names are written in each language's own script; an unsupported code such as fr shows
    // English, the same as an empty code.
    QTest::newRow("TH") << "TH" << "ไทย";
    QTest::newRow("zh_TW") << "zh_TW" << "中文";
    QTest::newRow("empty") << QString() << "English";
    QTest::newRow("en") << "en" << "English";
    QTest::newRow("fr") << "fr" << "English";
}

void TestLanguage::displayName()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(languageDisplayName(code), name);
}

void TestLanguage::supportedInComboOrder()
{
    // Both the members and their order are compared, so a reordering fails here as well.
    QCOMPARE(supportedLanguageCodes(), (QStringList{"zh_CN", "en", "th"}));
}

void TestLanguage::systemLanguageFollowsLocale_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("code");
    // Every locale variable is emptied first so the parent's environment cannot decide the result;
    // each row then sets only what it tests, and the last row shows LC_ALL winning over LANG.
    const QStringList clear = {"LC_ALL=", "LC_MESSAGES=", "LC_NUMERIC=", "LANG=", "LANGUAGE="};
    QTest::newRow("zh_TW") << clear + QStringList{"LC_ALL=zh_TW.UTF-8"} << "zh_CN";
    QTest::newRow("th_TH") << clear + QStringList{"LC_ALL=th_TH.UTF-8"} << "th";
    QTest::newRow("fr_FR") << clear + QStringList{"LC_ALL=fr_FR.UTF-8"} << "en";
    QTest::newRow("LANG alone") << clear + QStringList{"LANG=th_TH.UTF-8"} << "th";
    QTest::newRow("LC_ALL over LANG") << clear + QStringList{"LANG=th_TH.UTF-8", "LC_ALL=zh_CN.UTF-8"} << "zh_CN";
}

void TestLanguage::systemLanguageFollowsLocale()
{
    QFETCH(QStringList, env);
    QFETCH(QString, code);
    // The child is this binary under the name system-language: main prints systemLanguageCode()
    // and exits 0 before any test runs; trimming drops the newline that printf adds.
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("system-language"), env);
    QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
    QCOMPARE(QString::fromUtf8(r.out).trimmed(), code);
}

void TestLanguage::startupChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("code");
    // The system code is computed in this process. A blanks-only stored value is a real choice
    // that normalizes to en, so chosenLanguageCode must test for empty before it trims.
    QTest::newRow("empty follows the system") << QString() << systemLanguageCode();
    QTest::newRow("blanks are not empty") << "   " << "en";
    QTest::newRow("stored Thai") << " TH " << "th";
    QTest::newRow("stored zh_TW") << "zh_TW" << "zh_CN";
    QTest::newRow("stored en") << "en" << "en";
}

void TestLanguage::startupChoice()
{
    QFETCH(QString, stored);
    QFETCH(QString, code);
    QCOMPARE(chosenLanguageCode(stored), code);
}

void TestLanguage::storedBlanksMeanEnglish()
{
    // Works on the real config path: a blanks-only language must survive the save and reload
    // untrimmed and make currentLanguageCode give en. Once the file is removed, the same call must
    // give the system code, so the result follows the file as it stands at each call.
    AppSettings settings(configFilePath());
    settings.uiLanguage = QStringLiteral("   ");
    QVERIFY(settings.save());
    AppSettings reread(configFilePath());
    reread.load();
    QCOMPARE(reread.uiLanguage, QStringLiteral("   "));
    QCOMPARE(currentLanguageCode(), QStringLiteral("en"));
    QVERIFY(QFile::remove(configFilePath()));
    QCOMPARE(currentLanguageCode(), systemLanguageCode());
}

void TestLanguage::translatorIsReplacedAndRemoved()
{
    // With zh_CN installed this label has no translation and comes back as given. Codes passed to
    // installAppTranslator are normalized, so " EN_gb" loads en and th_TH loads th. Returning to
    // zh_CN restores the source text, which shows that each install replaces the previous
    // translator and does not stack on it.
    const char* text = "偏移 X (mm):";
    QCOMPARE(translated("TemplateDialog", text), QString::fromUtf8(text));
    installAppTranslator(QStringLiteral("th"));
    QCOMPARE(translated("TemplateDialog", text), QStringLiteral("ออฟเซต X (mm):"));
    installAppTranslator(QStringLiteral(" EN_gb"));
    QCOMPARE(translated("TemplateDialog", text), QStringLiteral("Offset X (mm):"));
    installAppTranslator(QStringLiteral("th_TH"));
    QCOMPARE(translated("TemplateDialog", text), QStringLiteral("ออฟเซต X (mm):"));
    installAppTranslator(QStringLiteral("zh_CN"));
    QCOMPARE(translated("TemplateDialog", text), QString::fromUtf8(text));
    // An English source string with no entry in any catalogue passes through unchanged.
    QCOMPARE(translated("MainWindow", "Total Amount:"), QStringLiteral("Total Amount:"));
}

void TestLanguage::toolkitCatalogueFollowsLanguage()
{
    // Standard buttons take their captions from here.
    installAppTranslator(QStringLiteral("zh_CN"));
    // The toolkit's catalogue switches together with the program's: Cancel under QPlatformTheme
    // gets the caption of each language, and plain Cancel under en.
    QCOMPARE(translated("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    installAppTranslator(QStringLiteral("th"));
    QCOMPARE(translated("QPlatformTheme", "Cancel"), QStringLiteral("ยกเลิก"));
    installAppTranslator(QStringLiteral("en"));
    QCOMPARE(translated("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

void TestLanguage::standardButtonsKeepToTheirContext_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    // Toolkit captions and program texts stay apart. Cancel asked under MainWindow is not
    // translated, and the program's Chinese texts asked under QPlatformTheme are not translated
    // either, even though the program catalogue holds a Thai translation that MainWindow gets.
    // Under en the toolkit's &Yes stays English.
    QTest::newRow("th button") << "th" << QByteArray("QPlatformTheme") << QByteArray("&Yes") << "ใช่(&Y)";
    QTest::newRow("th button caption asked by the program")
        << "th" << QByteArray("MainWindow") << QByteArray("Cancel") << "Cancel";
    QTest::newRow("th program text asked by the toolkit")
        << "th" << QByteArray("QPlatformTheme") << QByteArray("取消") << "取消";
    QTest::newRow("th English program text asked by the toolkit")
        << "th" << QByteArray("QPlatformTheme") << QByteArray("Total Amount:") << "Total Amount:";
    QTest::newRow("th program text") << "th" << QByteArray("MainWindow") << QByteArray("取消") << "ยกเลิก";
    QTest::newRow("en button") << "en" << QByteArray("QPlatformTheme") << QByteArray("&Yes") << "&Yes";
    QTest::newRow("en program text asked by the toolkit")
        << "en" << QByteArray("QPlatformTheme") << QByteArray("取消") << "取消";
}

void TestLanguage::standardButtonsKeepToTheirContext()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    installAppTranslator(language);
    QCOMPARE(translated(context.constData(), text.constData()), shown);
}

void TestLanguage::lookupIgnoresContextOnly_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    // Under en, a program key gives the same translation under MainWindow, another class or an
    // unknown context. The text must still match exactly: a trailing blank, or a full-width colon
    // where a half-width one is stored (or the reverse), misses. A miss comes back unchanged, and
    // empty text stays empty.
    QTest::newRow("own context") << QByteArray("MainWindow") << QByteArray("删除失败") << "Delete Failed";
    QTest::newRow("other context") << QByteArray("Statement") << QByteArray("删除失败") << "Delete Failed";
    QTest::newRow("unknown context") << QByteArray("Nowhere") << QByteArray("删除失败") << "Delete Failed";
    QTest::newRow("trailing blank") << QByteArray("MainWindow") << QByteArray("删除失败 ") << "删除失败 ";
    QTest::newRow("full-width instead of half-width colon") << QByteArray("MainWindow") << QByteArray("语言：")
                                                            << "语言：";
    QTest::newRow("half-width instead of full-width colon")
        << QByteArray("MainWindow") << QByteArray("发票 %1 使用的模板已删除，请重新选择打印模板:")
        << "发票 %1 使用的模板已删除，请重新选择打印模板:";
    QTest::newRow("empty") << QByteArray("MainWindow") << QByteArray("") << "";
    QTest::newRow("no key") << QByteArray("MainWindow") << QByteArray("未知文本 %1") << "未知文本 %1";
}

void TestLanguage::lookupIgnoresContextOnly()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    installAppTranslator(QStringLiteral("en"));
    QCOMPARE(translated(context.constData(), text.constData()), shown);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // As the system-language child, prints the code and returns before QTest::qExec, so only the
    // parent runs the tests.
    if (ChildProcess::childName(argc, argv) == QLatin1String("system-language")) {
        std::printf("%s\n", qPrintable(systemLanguageCode()));
        return 0;
    }
    TestLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_language.moc"

#include "app/translator.h"
#include "ui/newinvoicedialog.h"

#include "common/childprocess.h"
#include "common/testenv.h"
#include "dialogtest.h"
#include "invoicefixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QToolButton>
#include <QtTest>

#include <cstdio>

namespace {

// What the new invoice dialog shows in its date and number fields after a
// user picked 16 December 2025, typed a VAT rate of 1.5 and stepped it up
// once: the calendar's month and year, the date field, the rate as read and
// the spin box's text.
QStringList fieldReadings(const QString& language)
{
    installAppTranslator(language);
    InvoiceFixture d;
    NewInvoiceDialog dialog(d.db);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {QStringLiteral("not shown")};
    auto* issue = dialog.findChild<QDateEdit*>(QStringLiteral("issueDateEdit"));
    issue->setDate(QDate(2025, 12, 16));
    QCalendarWidget* calendar = issue->calendarWidget();
    auto* spin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("taxRateSpin"));
    DialogTest::type(spin, QStringLiteral("1.5"));
    QTest::keyClick(spin, Qt::Key_Tab);
    const QString typed = QString::number(spin->value());
    QTest::keyClick(spin, Qt::Key_Up);
    return {calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))->text(),
            calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"))->text(), issue->text(), typed,
            spin->text()};
}

const char kChildPrefix[] = "fields-";

} // namespace

class TestWidgetLocale : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void cleanup() { installAppTranslator(QStringLiteral("zh_CN")); }
    void fieldsFollowTheLanguage_data();
    void fieldsFollowTheLanguage();
};

void TestWidgetLocale::fieldsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("systemLocale"); // empty: this process's own
    QTest::addColumn<QString>("month");
    const QString chinese = QStringLiteral("十二月");
    const QString english = QStringLiteral("December");
    const QString thai = QStringLiteral("ธันวาคม");
    QTest::newRow("zh_CN") << "zh_CN" << QString() << chinese;
    QTest::newRow("en") << "en" << QString() << english;
    QTest::newRow("th") << "th" << QString() << thai;
    // A system with a decimal comma and names of its own.
    QTest::newRow("zh_CN on a German system") << "zh_CN"
                                              << "de_DE.UTF-8" << chinese;
    QTest::newRow("en on a German system") << "en"
                                           << "de_DE.UTF-8" << english;
    QTest::newRow("th on a German system") << "th"
                                           << "de_DE.UTF-8" << thai;
    QTest::newRow("th on a Chinese system") << "th"
                                            << "zh_CN.UTF-8" << thai;
    QTest::newRow("zh_CN on a Thai system") << "zh_CN"
                                            << "th_TH.UTF-8" << chinese;
}

void TestWidgetLocale::fieldsFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, systemLocale);
    QFETCH(QString, month);
    QStringList readings;
    if (systemLocale.isEmpty()) {
        readings = fieldReadings(language);
    } else {
        const ChildProcess::Result r = ChildProcess::run(
            QLatin1String(kChildPrefix) + language,
            {"LC_ALL=" + systemLocale, "LC_NUMERIC=", "LC_TIME=", "LANG=" + systemLocale, "LANGUAGE="});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        readings = QString::fromUtf8(r.out).trimmed().split(QLatin1Char('\n'));
    }
    // The Gregorian year in Western digits, the date as "dd/MM/yyyy" and the
    // decimal point, whatever the language and the system.
    QCOMPARE(readings, QStringList({month, "2025", "16/12/2025", "1.5", "2.50%"}));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString child = ChildProcess::childName(argc, argv);
    if (child.startsWith(QLatin1String(kChildPrefix))) {
        TestEnv::isolate();
        const QStringList readings = fieldReadings(child.mid(int(qstrlen(kChildPrefix))));
        std::printf("%s\n", readings.join(QLatin1Char('\n')).toUtf8().constData());
        return 0;
    }
    TestWidgetLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widgetlocale.moc"

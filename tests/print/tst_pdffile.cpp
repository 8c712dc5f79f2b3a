#include "common/testfiles.h"
#include "common/testenv.h"
#include "print/pdffile.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QtTest>

namespace {

// A PDF as Qt's PDF printer writes one, several pages of text long.
QByteArray qtPdf()
{
    static QByteArray bytes;
    if (bytes.isEmpty()) {
        const QString path = TestEnv::newTempDir() + QStringLiteral("/sample.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QPainter painter(&printer);
        for (int page = 0; page < 20; ++page) {
            if (page > 0)
                printer.newPage();
            for (int line = 0; line < 50; ++line)
                painter.drawText(100, 200 + line * 200,
                                 QStringLiteral("page %1, line %2 of the sample").arg(page).arg(line));
        }
        painter.end();
        bytes = TestFiles::bytes(path);
    }
    return bytes;
}

} // namespace

class TestPdfFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestEnv::isolate();
        QVERIFY(qtPdf().size() > 20000);
    }

    // What a short write leaves: the file stops early, or a block that did
    // not arrive is missing from its middle.
    void isWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");
        const QByteArray pdf = qtPdf();
        const qsizetype end = pdf.size();
        QTest::newRow("as written") << pdf << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("first half") << pdf.left(end / 2) << false;
        QTest::newRow("last 4 KiB missing") << pdf.left(end - 4096) << false;
        QTest::newRow("only %%EOF missing") << pdf.left(end - 6) << false;
        QTest::newRow("only the last line break missing") << pdf.left(end - 1) << false;
        QTest::newRow("4 KiB missing in the middle") << pdf.left(end / 2) + pdf.mid(end / 2 + 4096) << false;
        QTest::newRow("no PDF") << QByteArray("startxref\n0\n%%EOF\n") << false;
    }

    void isWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        const QString path = TestEnv::newTempDir() + QStringLiteral("/file.pdf");
        QVERIFY(TestFiles::write(path, bytes));
        QCOMPARE(PdfFile::isWhole(path), whole);
    }

    void commit_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("link");
        QTest::newRow("whole") << true << false;
        QTest::newRow("cut short") << false << false;
        QTest::newRow("whole, through a link") << true << true;
        QTest::newRow("cut short, through a link") << false << true;
    }

    // Only a whole PDF replaces the earlier file; a link at the target is
    // written through, as the printer would have done.
    void commit()
    {
        QFETCH(bool, whole);
        QFETCH(bool, link);
        const QString dir = TestEnv::newTempDir();
        const QString real = dir + QStringLiteral("/real.pdf");
        const QString target = link ? dir + QStringLiteral("/link.pdf") : real;
        const QByteArray earlier("%PDF-1.4 last month's file");
        QVERIFY(TestFiles::write(real, earlier));
        if (link)
            QVERIFY(QFile::link(real, target));
        const QStringList before = TestFiles::entries(dir);

        PdfFile pdf(target);
        QString why;
        QVERIFY2(pdf.open(&why), qPrintable(why));
        QCOMPARE(QFileInfo(pdf.fileName()).absolutePath(), dir);
        const QByteArray printed = whole ? qtPdf() : qtPdf().left(qtPdf().size() - 4096);
        QVERIFY(TestFiles::write(pdf.fileName(), printed));
        QCOMPARE(pdf.commit(&why), whole);

        QCOMPARE(TestFiles::entries(dir), before); // nothing left beside
        QCOMPARE(TestFiles::bytes(real), whole ? printed : earlier);
        QCOMPARE(QFileInfo(target).isSymbolicLink(), link);
        // Room enough on this disk: the file was simply incomplete.
        QCOMPARE(why, whole ? QString() : QStringLiteral("文件不完整"));
    }
};

QTEST_MAIN(TestPdfFile)
#include "tst_pdffile.moc"

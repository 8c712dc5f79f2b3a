#include "common/childprocess.h"
#include "common/lowspace.h"
#include "common/privatemount.h"
#include "common/testfiles.h"
#include "common/testenv.h"
#include "print/pdffile.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Prints `pages` pages of text into `path` as Qt's PDF printer writes them;
// `pageDone` is called after each page. False when the painter did not end
// cleanly.
bool printPdf(const QString& path, int pages, const std::function<void(int)>& pageDone = {},
              const QString& label = QStringLiteral("the sample"))
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer.newPage();
        for (int line = 0; line < 50; ++line)
            painter.drawText(100, 200 + line * 200,
                             QStringLiteral("page %1, line %2 of %3").arg(page).arg(line).arg(label));
        if (pageDone)
            pageDone(page);
    }
    return painter.end();
}

// A PDF as Qt's PDF printer writes one, several pages of text long.
QByteArray qtPdf()
{
    static QByteArray bytes;
    if (bytes.isEmpty()) {
        const QString path = TestEnv::newTempDir() + QStringLiteral("/sample.pdf");
        printPdf(path, 20);
        bytes = TestFiles::bytes(path);
    }
    return bytes;
}

// The whole road of a caller: open, print into the file, commit.
bool writeThrough(const QString& target, const QByteArray& bytes, QString* why)
{
    PdfFile pdf(target);
    return pdf.open(why) && TestFiles::write(pdf.fileName(), bytes) && pdf.commit(why);
}

#ifdef Q_OS_UNIX
int modeOf(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
#endif

// A name of `bytes` bytes in UTF-8 that ends in ".pdf".
QString nameOfBytes(int bytes)
{
    return QString(bytes - 4, QLatin1Char('n')) + QStringLiteral(".pdf");
}

// Run as a child: prints a long PDF to $PDF_TARGET and is killed half-way.
int killedHalfWay()
{
    PdfFile pdf(qEnvironmentVariable("PDF_TARGET"));
    QString why;
    if (!pdf.open(&why))
        return 2;
    printPdf(pdf.fileName(), 360, [](int page) {
#ifdef Q_OS_UNIX
        if (page == 180)
            ::kill(::getpid(), SIGKILL);
#else
        Q_UNUSED(page);
#endif
    });
    return 3;
}

// The temporary name a write gives `name`, with `random` (12 letters and
// digits) in the place of the random part.
QString tempName(const QString& name, const QString& random)
{
    return QLatin1Char('.') + name + QStringLiteral("-~brelvo~") + random + QStringLiteral(".tmp");
}

QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// One write as the print engine and the statement do it: pages showing
// `label` printed straight into the file beside `target`, then committed.
// Empty when it went through, else the reason; `printed` gets the digest of
// the file that was committed.
QString printThrough(const QString& target, const QString& label, QByteArray* printed)
{
    // Two of these started together: now one, now the other opens first.
    QThread::msleep(QRandomGenerator::global()->bounded(8));
    PdfFile pdf(target);
    QString why;
    if (!pdf.open(&why))
        return QStringLiteral("open: ") + why;
    if (!printPdf(pdf.fileName(), 40, {}, label))
        return QStringLiteral("the painter failed");
    *printed = sha(TestFiles::bytes(pdf.fileName()));
    if (!pdf.commit(&why))
        return QStringLiteral("commit: ") + why;
    return QString();
}

// Run as a child: for every line on its input, one write of a long PDF to
// $PDF_TARGET; answers "ok <digest>" or "failed <reason>".
int writesOnRequest()
{
    const QString target = qEnvironmentVariable("PDF_TARGET");
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return 2;
    while (!in.readLine().isEmpty()) {
        QByteArray printed;
        const QString why = printThrough(target, QStringLiteral("the child"), &printed);
        out.write(why.isEmpty() ? "ok " + printed + '\n' : "failed " + why.toUtf8() + '\n');
        out.flush();
    }
    return 0;
}

// Run as a child, as an ordinary user where it runs as root: a PDF of that
// user that the user may not write is neither written nor replaced.
const char* readOnlyTarget()
{
#ifdef Q_OS_UNIX
    if (!ChildProcess::becomeOrdinaryUser())
        return "skip";
    const QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/file.pdf");
    const QByteArray earlier("%PDF-1.4 last month's file");
    if (!dir.isValid() || !TestFiles::write(target, earlier) || chmod(QFile::encodeName(target).constData(), 0444) != 0)
        return "no read-only file";
    QString why;
    PdfFile pdf(target);
    if (pdf.open(&why))
        return "opened";
    if (why != qt_error_string(EACCES))
        return "another reason";
    if (TestFiles::bytes(target) != earlier)
        return "file changed";
    return TestFiles::entries(dir.path()) == QStringList {"file.pdf"} ? "ok" : "left something behind";
#else
    return "skip";
#endif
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
        QTest::addColumn<int>("links"); // 0: the file itself; 1: link.pdf; 2: chain.pdf -> l2.pdf
        QTest::newRow("whole") << true << 0;
        QTest::newRow("cut short") << false << 0;
        QTest::newRow("whole, through a link") << true << 1;
        QTest::newRow("cut short, through a link") << false << 1;
        QTest::newRow("whole, through a chain of links") << true << 2;
        QTest::newRow("cut short, through a chain of links") << false << 2;
    }

    // Only a whole PDF replaces the earlier file; links at the target are
    // written through to the file at their end, as the printer would have
    // done, and stay links.
    void commit()
    {
        QFETCH(bool, whole);
        QFETCH(int, links);
        const QString dir = TestEnv::newTempDir();
        QVERIFY(QDir(dir).mkdir(QStringLiteral("real")));
        const QString real = dir + QStringLiteral("/real/final.pdf");
        const QByteArray earlier("%PDF-1.4 last month's file");
        QVERIFY(TestFiles::write(real, earlier));
        QString target = real;
        if (links >= 1) {
            target = dir + QStringLiteral("/link.pdf");
            QVERIFY(QFile::link(QStringLiteral("real/final.pdf"), target));
        }
        if (links == 2) {
            QVERIFY(QFile::rename(target, dir + QStringLiteral("/l2.pdf")));
            target = dir + QStringLiteral("/chain.pdf");
            QVERIFY(QFile::link(QStringLiteral("l2.pdf"), target));
        }
        const QStringList before = TestFiles::entries(dir);
        const QStringList beforeReal = TestFiles::entries(dir + QStringLiteral("/real"));

        PdfFile pdf(target);
        QString why;
        QVERIFY2(pdf.open(&why), qPrintable(why));
        QCOMPARE(QFileInfo(pdf.fileName()).absolutePath(), QFileInfo(real).absolutePath());
        const QByteArray printed = whole ? qtPdf() : qtPdf().left(qtPdf().size() - 4096);
        QVERIFY(TestFiles::write(pdf.fileName(), printed));
        QCOMPARE(pdf.commit(&why), whole);

        QCOMPARE(TestFiles::entries(dir), before); // nothing left beside
        QCOMPARE(TestFiles::entries(dir + QStringLiteral("/real")), beforeReal);
        QCOMPARE(TestFiles::bytes(real), whole ? printed : earlier);
        QVERIFY(!QFileInfo(real).isSymbolicLink());
        QCOMPARE(QFileInfo(target).isSymbolicLink(), links >= 1);
        if (links == 2) {
            QCOMPARE(QFile::symLinkTarget(target), dir + QStringLiteral("/l2.pdf"));
            QVERIFY(QFileInfo(dir + QStringLiteral("/l2.pdf")).isSymbolicLink());
        }
        // Room enough on this disk: the file was simply incomplete.
        QCOMPARE(why, whole ? QString() : QStringLiteral("文件不完整"));
    }

    // The temporary name must fit the file-name limit too: beside a name of
    // 244 bytes or more it used to be too long, and nothing was written.
    void namesUpToTheLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("earlier");
        QTest::newRow("244 bytes") << nameOfBytes(244) << false;
        QTest::newRow("250 bytes, over an earlier file") << nameOfBytes(250) << true;
        QTest::newRow("255 bytes") << nameOfBytes(255) << false;
        QTest::newRow("255 bytes, over an earlier file") << nameOfBytes(255) << true;
        QTest::newRow("81 Han characters") << QString(81, QChar(0x5BF9)) + QStringLiteral(".pdf") << false;
    }

    void namesUpToTheLimit()
    {
        QFETCH(QString, name);
        QFETCH(bool, earlier);
        QVERIFY(QFile::encodeName(name).size() <= 255);
        const QString dir = TestEnv::newTempDir();
        const QString target = dir + QLatin1Char('/') + name;
        if (earlier)
            QVERIFY(TestFiles::write(target, "%PDF-1.4 last month's file"));
        QString why;
        QVERIFY2(writeThrough(target, qtPdf(), &why), qPrintable(why));
        QCOMPARE(TestFiles::bytes(target), qtPdf());
        QCOMPARE(TestFiles::entries(dir), QStringList {name});
    }

    // With not one free byte the PDF writer leaves an empty file: whether the
    // caller ends by committing or, its printer having failed, by discarding,
    // the system's reason comes back.
    void noFreeByte_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("commit") << false;
        QTest::newRow("discard") << true;
    }

    void noFreeByte()
    {
        QFETCH(bool, discard);
        if (!LowSpace::available())
            QSKIP("cannot run out of room here");
        const QString dir = LowSpace::folder();
        const QString target = dir + QStringLiteral("/file.pdf");
        const QByteArray earlier("%PDF-1.4 last month's file");
        QVERIFY(TestFiles::write(target, earlier));
        QString why;
        bool opened = false;
        bool committed = false;
        LowSpace::withRoom(0, [&] {
            PdfFile pdf(target);
            opened = pdf.open(&why);
            if (!opened)
                return;
            printPdf(pdf.fileName(), 5);
            if (discard)
                why = pdf.discard();
            else
                committed = pdf.commit(&why);
        });
        QVERIFY2(opened, qPrintable(why));
        QVERIFY(!committed);
        QCOMPARE(why, qt_error_string(LowSpace::realDisk() ? ENOSPC : EFBIG));
        QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("file.pdf")});
        QCOMPARE(TestFiles::bytes(target), earlier);
    }

    // Another program frees a little room after the print ran out of it:
    // the first write of the check then goes through in part, which sets no
    // error, and the reason came back as "Unknown error".
    void someRoomBackBeforeTheCommit()
    {
        if (!LowSpace::available() || !LowSpace::realDisk())
            QSKIP("needs a small disk of its own");
        const QString dir = LowSpace::folder();
        const QString target = dir + QStringLiteral("/file.pdf");
        const QByteArray earlier("%PDF-1.4 last month's file");
        QVERIFY(TestFiles::write(target, earlier));
        const QString other = dir + QStringLiteral("/other program's file");
        QString why;
        bool committed = true;
        LowSpace::withRoom(40 * 1024, [&] {
            TestFiles::write(other, QByteArray(16 * 1024, 'x'));
            PdfFile pdf(target);
            if (!pdf.open(&why))
                return;
            printPdf(pdf.fileName(), 20);
            QFile::remove(other);
            committed = pdf.commit(&why);
        });
        QVERIFY(!committed);
        QCOMPARE(why, qt_error_string(ENOSPC));
        QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("file.pdf")});
        QCOMPARE(TestFiles::bytes(target), earlier);
    }

    // A new PDF is made as any new file of the user, under the umask; one
    // that replaces a file takes that file's mode.
    void mode_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("earlierMode"); // -1: no earlier file
        QTest::addColumn<int>("mode");
        QTest::newRow("new, umask 077") << 077 << -1 << 0600;
        QTest::newRow("new, umask 022") << 022 << -1 << 0644;
        QTest::newRow("replacing 0664, umask 077") << 077 << 0664 << 0664;
        QTest::newRow("replacing 0600, umask 022") << 022 << 0600 << 0600;
    }

    void mode()
    {
#ifndef Q_OS_UNIX
        QSKIP("permissions are access lists there");
#else
        QFETCH(int, mask);
        QFETCH(int, earlierMode);
        QFETCH(int, mode);
        const QString target = TestEnv::newTempDir() + QStringLiteral("/file.pdf");
        if (earlierMode >= 0) {
            QVERIFY(TestFiles::write(target, "%PDF-1.4 last month's file"));
            QCOMPARE(chmod(QFile::encodeName(target).constData(), mode_t(earlierMode)), 0);
        }
        const mode_t saved = umask(mode_t(mask));
        QString why;
        const bool written = writeThrough(target, qtPdf(), &why);
        umask(saved);
        QVERIFY2(written, qPrintable(why));
        QCOMPARE(TestFiles::bytes(target), qtPdf());
        QCOMPARE(modeOf(target), mode);
#endif
    }

    // What a killed write left beside a target (a marked name) goes with the
    // next write to that name. A name without the marker may be a user's:
    // the earlier version's "-AbCdEf.tmp" names, a user's "-backup.tmp",
    // stay, as does what belongs to other names.
    void leftoversGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("leftovers");
        QTest::addColumn<QStringList>("kept");
        const QString longName = nameOfBytes(255);
        QTest::newRow("short name")
            << QStringLiteral("march.pdf")
            << QStringList {tempName("march.pdf", "AbCdEfGh1234"), tempName("march.pdf", "zzzzzzzzzzzz")}
            << QStringList {".march.pdf-AbCdEf.tmp", ".march.pdf-zzzzzz.tmp", ".march.pdf-backup.tmp",
                            tempName("april.pdf", "AbCdEfGh1234"), tempName("march.pdf", "AbCdEfGh123"),
                            tempName("march.pdf", "AbCdEfGh123-"), "march.pdf.bak", "notes.txt"};
        // Shortened to fit: "." + 229 bytes of the name + "-~brelvo~", 12
        // random letters and digits and ".tmp" make 255.
        QTest::newRow("255 bytes, shortened")
            << longName << QStringList {tempName(longName.left(229), "AbCdEfGh1234")}
            << QStringList {QLatin1Char('.') + longName.left(243) + QStringLiteral("-AbCdEf.tmp"),
                            tempName("march.pdf", "AbCdEfGh1234"), longName.left(200)};
    }

    void leftoversGo()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, leftovers);
        QFETCH(QStringList, kept);
        const QString dir = TestEnv::newTempDir();
        const QByteArray half = qtPdf().left(qtPdf().size() / 2);
        for (const QString& file : leftovers + kept)
            QVERIFY2(TestFiles::write(dir + QLatin1Char('/') + file, half), qPrintable(file));
        QString why;
        QVERIFY2(writeThrough(dir + QLatin1Char('/') + name, qtPdf(), &why), qPrintable(why));
        QStringList expected = kept + QStringList {name};
        expected.sort();
        QStringList left = TestFiles::entries(dir);
        left.sort();
        QCOMPARE(left, expected);
        for (const QString& file : kept)
            QCOMPARE(TestFiles::bytes(dir + QLatin1Char('/') + file), half);
    }

    // A second write to the same target while the first is still printing
    // took the first one's file for a leftover: the first failed with "No
    // such file or directory". Both go through now, the last one's PDF wins.
    void writeBesideAnotherWrite()
    {
        const QString dir = TestEnv::newTempDir();
        const QString target = dir + QStringLiteral("/statement.pdf");
        PdfFile first(target);
        QString why;
        QVERIFY2(first.open(&why), qPrintable(why));
        QVERIFY(TestFiles::write(first.fileName(), qtPdf().left(qtPdf().size() / 2)));

        QVERIFY2(writeThrough(target, qtPdf(), &why), qPrintable(why));
        QVERIFY(QFileInfo::exists(first.fileName()));

        QVERIFY(printPdf(first.fileName(), 3));
        const QByteArray printed = TestFiles::bytes(first.fileName());
        QVERIFY2(first.commit(&why), qPrintable(why));
        QCOMPARE(TestFiles::bytes(target), printed);
        QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("statement.pdf")});
    }

    // The same with two running copies: in every round the parent and a
    // child print a long PDF to one target at nearly the same moment.
    void twoProcessesWriteOneTarget()
    {
        const QString dir = TestEnv::newTempDir();
        const QString target = dir + QStringLiteral("/statement.pdf");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PDF_TARGET"), target);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("writes")});
        QVERIFY(child.waitForStarted(30000));
        const int rounds = 30;
        QStringList faults;
        int childLast = 0;
        for (int round = 1; round <= rounds; ++round) {
            child.write("go\n");
            QVERIFY(child.waitForBytesWritten(30000));
            QByteArray printed;
            const QString why = printThrough(target, QStringLiteral("the parent"), &printed);
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(60000), child.readAllStandardError().constData());
            const QByteArray answer = child.readLine().trimmed();
            if (!why.isEmpty())
                faults << QStringLiteral("round %1, parent: %2").arg(round).arg(why);
            if (!answer.startsWith("ok "))
                faults << QStringLiteral("round %1, child: %2").arg(round).arg(QString::fromUtf8(answer));
            const QByteArray now = sha(TestFiles::bytes(target));
            if (now != printed && now != answer.mid(3))
                faults << QStringLiteral("round %1: the target is neither PDF").arg(round);
            childLast += now == answer.mid(3) ? 1 : 0;
            if (!PdfFile::isWhole(target))
                faults << QStringLiteral("round %1: the target is not whole").arg(round);
            if (TestFiles::entries(dir) != QStringList {QStringLiteral("statement.pdf")})
                faults << QStringLiteral("round %1 left %2").arg(round).arg(TestFiles::entries(dir).join(' '));
        }
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        qInfo("%d rounds, the child's PDF last in %d", rounds, childLast);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A PDF name reached through a linked folder (app -> real/cfgdir) that is
    // itself a relative link (../shared.pdf) stands for real/shared.pdf, as
    // the system resolves it. Joined as text, the link pointed one folder up
    // from app: a stray file was written there and the PDF never arrived.
    void relativeLinkInLinkedFolder_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("over an earlier file") << true;
        QTest::newRow("a new file") << false;
    }

    void relativeLinkInLinkedFolder()
    {
        QFETCH(bool, earlier);
        const QString dir = TestEnv::newTempDir();
        QVERIFY(QDir(dir).mkpath(QStringLiteral("real/cfgdir")));
        QVERIFY(QFile::link(QStringLiteral("real/cfgdir"), dir + QStringLiteral("/app")));
        QVERIFY(QFile::link(QStringLiteral("../shared.pdf"), dir + QStringLiteral("/real/cfgdir/statement.pdf")));
        const QString shared = dir + QStringLiteral("/real/shared.pdf");
        if (earlier)
            QVERIFY(TestFiles::write(shared, "%PDF-1.4 last month's file"));

        QString why;
        QVERIFY2(writeThrough(dir + QStringLiteral("/app/statement.pdf"), qtPdf(), &why), qPrintable(why));
        QCOMPARE(TestFiles::bytes(shared), qtPdf());
        QCOMPARE(TestFiles::entries(dir), QStringList({"app", "real"}));
        QCOMPARE(TestFiles::entries(dir + QStringLiteral("/real")), QStringList({"cfgdir", "shared.pdf"}));
        QCOMPARE(TestFiles::entries(dir + QStringLiteral("/real/cfgdir")), QStringList {"statement.pdf"});
        QVERIFY(QFileInfo(dir + QStringLiteral("/app")).isSymLink());
        QVERIFY(QFileInfo(dir + QStringLiteral("/real/cfgdir/statement.pdf")).isSymLink());
        QVERIFY(!QFileInfo(shared).isSymLink());
    }

    // On a read-only mount the early check said "Permission denied", which
    // sends the user to the file's permissions; the system's reason is
    // "Read-only file system".
    void readOnlyMount_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("over an earlier file") << true;
        QTest::newRow("a new file") << false;
    }

    void readOnlyMount()
    {
        QFETCH(bool, earlier);
        const QString dir = TestEnv::newTempDir();
        const QString target = dir + QStringLiteral("/file.pdf");
        const QByteArray last("%PDF-1.4 last month's file");
        if (earlier)
            QVERIFY(TestFiles::write(target, last));
        if (!PrivateMount::bind(dir, true))
            QSKIP("cannot mount here");
        const QStringList before = TestFiles::entries(dir);
        PdfFile pdf(target);
        QString why;
        const bool opened = pdf.open(&why);
        PrivateMount::unbind(dir);
        QVERIFY(!opened);
        QCOMPARE(why, qt_error_string(EROFS));
        QCOMPARE(TestFiles::entries(dir), before);
        if (earlier)
            QCOMPARE(TestFiles::bytes(target), last);
    }

    void readOnlyTargetIsRefused()
    {
        const ChildProcess::Result r =
            ChildProcess::run(QStringLiteral("read-only-target"), {QStringLiteral("TMPDIR=")});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        if (r.out == "skip\n")
            QSKIP("cannot run as an ordinary user here");
        QCOMPARE(r.out, QByteArray("ok\n"));
    }

    void killedWrite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short name") << QStringLiteral("statement.pdf");
        QTest::newRow("255 bytes") << nameOfBytes(255);
    }

    // A write killed half-way leaves its file beside the target and the
    // earlier file as it was; the next write to that name leaves only the
    // target.
    void killedWrite()
    {
#ifndef Q_OS_UNIX
        QSKIP("no SIGKILL there");
#else
        QFETCH(QString, name);
        const QString dir = TestEnv::newTempDir();
        const QString target = dir + QLatin1Char('/') + name;
        const QByteArray earlier("%PDF-1.4 last month's file");
        QVERIFY(TestFiles::write(target, earlier));

        const ChildProcess::Result r =
            ChildProcess::run(QStringLiteral("killed-half-way"), {QStringLiteral("PDF_TARGET=") + target}, 60000);
        QVERIFY(r.finished);
        QCOMPARE(r.status, QProcess::CrashExit);
        QCOMPARE(TestFiles::bytes(target), earlier);
        const QStringList afterKill = TestFiles::entries(dir);
        QCOMPARE(afterKill.size(), 2);
        const QString leftover = afterKill.at(afterKill.at(0) == name ? 1 : 0);
        QVERIFY2(leftover.startsWith(QLatin1Char('.')) && leftover.contains(QStringLiteral("-~brelvo~"))
                     && leftover.endsWith(QStringLiteral(".tmp")),
                 qPrintable(leftover));
        QVERIFY(QFileInfo(dir + QLatin1Char('/') + leftover).size() > 150 * 1024);

        QString why;
        QVERIFY2(writeThrough(target, qtPdf(), &why), qPrintable(why));
        QCOMPARE(TestFiles::entries(dir), QStringList {name});
        QCOMPARE(TestFiles::bytes(target), qtPdf());
#endif
    }
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (ChildProcess::childName(argc, argv) == QLatin1String("killed-half-way"))
        return killedHalfWay();
    if (ChildProcess::childName(argc, argv) == QLatin1String("writes"))
        return writesOnRequest();
    if (ChildProcess::childName(argc, argv) == QLatin1String("read-only-target")) {
        std::printf("%s\n", readOnlyTarget());
        return 0;
    }
    TestPdfFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pdffile.moc"

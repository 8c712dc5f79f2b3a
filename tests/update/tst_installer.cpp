/*
 * Tests three helpers for naming, placing and hashing an installer. installerFileName builds a
 * name from the manifest's version and the last suffix of the URL path's file. installerPath
 * places that name in the system temp folder. sha256OfFile hashes a file on disk. Suffixes that
 * would carry separators or blanks are dropped, and versions that form a path give an empty
 * result.
 */
#include "common/testenv.h"
#include "update/installer.h"

#include <QtTest>

using namespace Update;

class TstInstaller : public QObject {
    Q_OBJECT
private slots:
    void namesInstallerFile_data();
    void namesInstallerFile();
    void installerGoesToTemporaryFolder();
    void hashesFile_data();
    void hashesFile();
};

void TstInstaller::namesInstallerFile_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
#ifdef Q_OS_WIN
    // On Windows the expected name ends in .exe even for an .msi URL.
    QTest::newRow("exe") << "1.2.0" << "https://h/dl/Brelvo-Setup.msi" << "Brelvo-Setup-1.2.0.exe";
#else
    QTest::newRow("suffix of the URL's file") << "1.2.0" << "https://h/dl/brelvo-1.2.0.AppImage"
                                             << "Brelvo-Setup-1.2.0.AppImage";
    // Only the part after the last dot is kept, so tar.gz gives .gz.
    QTest::newRow("last suffix only") << "1.2.0" << "https://h/dl/brelvo.tar.gz" << "Brelvo-Setup-1.2.0.gz";
    // The suffix comes from the path's file, get.run, not from x.sh in the query.
    QTest::newRow("query is not the file") << "2" << "https://h/get.run?file=x.sh" << "Brelvo-Setup-2.run";
    QTest::newRow("no suffix") << "2" << "https://h/download" << "Brelvo-Setup-2";
    // A suffix whose percent-encoding hides a separator is dropped entirely, leaving no suffix.
    QTest::newRow("suffix with an encoded separator") << "2" << "https://h/a.x%2F..%2Fy" << "Brelvo-Setup-2";
    QTest::newRow("suffix with a blank") << "2" << "https://h/a.x%20y" << "Brelvo-Setup-2";
#endif
    // A latest containing a path gives an empty name on every platform.
    QTest::newRow("latest that is not a version") << "../x" << "https://h/a.exe" << "";
}

void TstInstaller::namesInstallerFile()
{
    QFETCH(QString, latest);
    QFETCH(QString, url);
    QFETCH(QString, name);
    UpdateManifest manifest;
    manifest.latest = latest;
    manifest.url = url;
    QCOMPARE(installerFileName(manifest), name);
}

void TstInstaller::installerGoesToTemporaryFolder()
{
    UpdateManifest manifest;
    manifest.latest = QStringLiteral("1.2.0");
    manifest.url = QStringLiteral("https://h/a.exe");
    const QFileInfo path(installerPath(manifest));
    // Both sides are compared as absolute paths, so differences in how the temp path is written do
    // not matter.
    QCOMPARE(path.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QCOMPARE(path.fileName(), installerFileName(manifest));

    // A version with separators and .. gives an empty path, not one outside the temp folder.
    manifest.latest = QStringLiteral("1.2/../../etc");
    QCOMPARE(installerPath(manifest), QString());
}

void TstInstaller::hashesFile_data()
{
    QTest::addColumn<QString>("name"); // in a fresh folder; empty: the folder itself
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");
    // Expected digests are lowercase hex. An empty file still has a digest, unlike the
    // missing-file and folder rows below.
    QTest::newRow("abc") << "a.bin" << QByteArray("abc")
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("empty file") << "e.bin" << QByteArray()
                                << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // An empty name writes nothing, so the never-created path dir/missing is hashed.
    QTest::newRow("missing file") << "" << QByteArray() << "";
    // Hashing the folder itself gives an empty string, not the digest of empty content.
    QTest::newRow("a folder") << "." << QByteArray() << "";
}

void TstInstaller::hashesFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    const QString dir = TestEnv::newTempDir();
    QString path = dir + QStringLiteral("/missing");
    if (name == QLatin1String("."))
        path = dir;
    else if (!name.isEmpty()) {
        path = dir + QLatin1Char('/') + name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(sha256OfFile(path), digest);
}

QTEST_GUILESS_MAIN(TstInstaller)
#include "tst_installer.moc"

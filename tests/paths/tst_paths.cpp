/*
 * Checks how the application builds file paths and how it falls back on a built-in picture. Qt
 * Test runs the private slots in turn, calling a _data slot first where there is one and then the
 * test once per row. The path joins are plain string checks, while two tests work on real files in
 * a temporary folder. Tests that depend on the application folder override it before the call
 * under test and clear the override afterwards.
 */
#include "tests/support/TestSupport.h"

#include "app/AppRelativePath.h"
#include "app/ResourcePicture.h"
#include "app/runtime/files/Paths.h"
#include "tests/support/TestHooks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testsupport::Touch;
using testsupport::WriteAll;

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void joinPath_data();
    void joinPath();
    void appRelativePath_data();
    void appRelativePath();
    void resolveIgnoringCase();
    void resourceFallsBackToBuiltIn_data();
    void resourceFallsBackToBuiltIn();
};

void TestPaths::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive root") << "E:\\" << "syspic\\TavrelPIC.ico" << "E:\\syspic\\TavrelPIC.ico";
    QTest::newRow("drive folder") << "E:\\Tools\\View" << "syspic\\TavrelPIC.ico" << "E:\\Tools\\View\\syspic\\TavrelPIC.ico";
    QTest::newRow("drive root file") << "D:\\" << "a.jpg" << "D:\\a.jpg";
    QTest::newRow("drive folder file") << "D:\\Photos" << "a.jpg" << "D:\\Photos\\a.jpg";
    QTest::newRow("drive root folder name") << "E:\\" << "samplephoto\\" << "E:\\samplephoto\\";
    QTest::newRow("linux root") << "/" << "syspic\\TavrelPIC.ico" << "/syspic/TavrelPIC.ico";
    QTest::newRow("linux folder") << "/opt/view" << "syspic\\TavrelPIC.ico" << "/opt/view/syspic/TavrelPIC.ico";
    QTest::newRow("linux folder name") << "/opt/view" << "samplephoto\\" << "/opt/view/samplephoto/";
    QTest::newRow("linux file") << "/home/ann/Pictures" << "a.jpg" << "/home/ann/Pictures/a.jpg";
}

void TestPaths::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(rt::JoinPath(folder, name), expected);
}

void TestPaths::appRelativePath_data()
{
    QTest::addColumn<QString>("applicationFolder");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("sampleFolder");
    QTest::newRow("E:\\") << "E:\\" << "E:\\syspic\\TavrelPIC.ico" << "E:\\samplephoto\\";
    QTest::newRow("E:\\Tools\\View") << "E:\\Tools\\View" << "E:\\Tools\\View\\syspic\\TavrelPIC.ico"
                                     << "E:\\Tools\\View\\samplephoto\\";
    QTest::newRow("/") << "/" << "/syspic/TavrelPIC.ico" << "/samplephoto/";
    QTest::newRow("/opt/view") << "/opt/view" << "/opt/view/syspic/TavrelPIC.ico" << "/opt/view/samplephoto/";
}

void TestPaths::appRelativePath()
{
    QFETCH(QString, applicationFolder);
    QFETCH(QString, icon);
    QFETCH(QString, sampleFolder);
    // AppRelativePath takes no folder argument, so the override has to be in place before the two
    // calls below.
    rt::SetApplicationFolderForTesting(applicationFolder);
    QCOMPARE(AppRelativePath("syspic\\TavrelPIC.ico"), icon);
    QCOMPARE(AppRelativePath("samplephoto\\"), sampleFolder);
    rt::SetApplicationFolderForTesting(QString());
}

void TestPaths::resolveIgnoringCase()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SamplePhoto/Sub"));
    QVERIFY(Touch(dir.path() + "/SamplePhoto/Tavrel1.GIF"));

    QCOMPARE(rt::ResolveIgnoringCase(dir.path() + "/samplephoto/tavrel1.gif"), dir.path() + "/SamplePhoto/Tavrel1.GIF");
    QCOMPARE(rt::ResolveIgnoringCase(dir.path() + "/samplephoto/"), dir.path() + "/SamplePhoto/");
    // Missing components are kept as written, after the part that was found.
    QCOMPARE(rt::ResolveIgnoringCase(dir.path() + "/SAMPLEPHOTO/missing/x.jpg"),
             dir.path() + "/SamplePhoto/missing/x.jpg");

    // An exact name wins over one that differs only in case.
    QVERIFY(QDir(dir.path()).mkpath("samplephoto"));
    QCOMPARE(rt::ResolveIgnoringCase(dir.path() + "/samplephoto"), dir.path() + "/samplephoto");
    // The match is made per component: SamplePhoto is taken exactly, then sub is found as Sub
    // inside it.
    QCOMPARE(rt::ResolveIgnoringCase(dir.path() + "/SamplePhoto/sub"), dir.path() + "/SamplePhoto/Sub");
}

void TestPaths::resourceFallsBackToBuiltIn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << QByteArray();
    // 4 escaped bytes and 18 characters of text make the 22 bytes given as the length.
    QTest::newRow("damaged") << QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg", 22);
}

void TestPaths::resourceFallsBackToBuiltIn()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    rt::SetApplicationFolderForTesting(dir.path());
    // The empty row writes no file, so the loader finds no logo in the temporary folder.
    if (!content.isEmpty())
        QVERIFY(WriteAll(dir.path() + "/syspic/logo.jpg", content));
    const QImage logo = LoadResourcePicture("syspic\\logo.jpg").ImageFor();
    rt::SetApplicationFolderForTesting(QString());
    // Neither row leaves a picture in the folder that could be decoded, so this size has to come
    // from the built-in one.
    QCOMPARE(logo.size(), QSize(85, 70));
}

QTEST_MAIN(TestPaths)
#include "tst_paths.moc"

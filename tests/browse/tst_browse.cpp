/*
 * Drives the main form through its drive, folder and file lists and its format options, then
 * checks what is listed, which entry is selected and which picture is shown. Tests build a
 * temporary folder tree, and mounted drives where needed, before loading the form, because loading
 * already fills the lists from them. A change of drive runs on through folder and file list to the
 * picture, ending in Module1::CurrentPicturePath, a global that outlives a single step. A change
 * of filter stops at the file list.
 */
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "main_window/Form1.h"
#include "tests/support/TestHooks.h"

#include <QSignalSpy>

using testsupport::AppFolder;
using testsupport::Touch;
using testsupport::WriteAll;
using testsupport::WritePicture;

class TestBrowse : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so rows do not
    // inherit state from one another.
    void init() { rt::ResetApplicationForTesting(); }
    void cleanup();

    void driveChangeCascadesToFolderAndFile();
    void driveRemembersItsCurrentFolder();
    void driveNotReadyKeepsTheLists();
    void folderWithoutMatchingFiles();
    void unreadableFolderFromTheList();
    void filters_data();
    void filters();
    void filterChangeKeepsCurrentPicture();
    void clickOnSelectedEntryShowsItAgain();
    void undecodableFiles_data();
    void undecodableFiles();
    void positionsBeyondSixteenBits();

private:
    Form1& load() { return Forms::Form1().Load(); }
};

// Runs after the test function has returned, so the test's local AppFolder is already destroyed
// while the windows still exist.
void TestBrowse::cleanup()
{
    testsupport::DiscardAllWindows();
}

void TestBrowse::driveChangeCascadesToFolderAndFile()
{
    AppFolder app;
    QTemporaryDir other;
    QVERIFY(WritePicture(other.filePath("x2.gif")));
    // Numbers in names sort by value: x2.gif has to come before x10.bmp, although a plain text
    // comparison would put x10 first.
    QVERIFY(WritePicture(other.filePath("x10.bmp")));
    rt::Drives::SetMountedForTesting({{app.Root(), QString()}, {other.path(), "USB"}});
    Form1& form = load();

    // The spies are attached after loading, so selections made during the load are not counted.
    QSignalSpy dirChanges(form.Dir1, &rt::DirListBox::Change);
    QSignalSpy fileClicks(form.File1, &rt::FileListBox::Click);
    form.Drive1->SetDrive(other.path());
    // The whole chain ran inside the assignment.
    QCOMPARE(dirChanges.count(), 1);
    QCOMPARE(fileClicks.count(), 1);
    QCOMPARE(form.Dir1->Path(), other.path());
    QCOMPARE(form.File1->ListCount(), 2);
    QCOMPARE(form.File1->ListIndex(), 0);
    // CurrentIndex counts from 1 and ListIndex from 0, so the first entry gives 1 and 0.
    QCOMPARE(form.CurrentIndex, 1);
    QCOMPARE(Module1::CurrentPicturePath, other.path() + "/x2.gif");
    QCOMPARE(form.Image1->CurrentPicture().SourcePath(), other.path() + "/x2.gif");
}

void TestBrowse::driveRemembersItsCurrentFolder()
{
    AppFolder app;
    QTemporaryDir other;
    QVERIFY(WritePicture(other.filePath("deep/y.jpg")));
    rt::Drives::SetMountedForTesting({{app.Root(), QString()}, {other.path(), QString()}});
    Form1& form = load();
    form.Drive1->SetDrive(other.path());
    form.Dir1->SetPath(other.filePath("deep"));
    form.Drive1->SetDrive(app.Root());
    // Returning to a drive restores the folder that was open when it was left, here the sample
    // folder rather than the mount point.
    QCOMPARE(form.Dir1->Path(), app.SamplePath());
    form.Drive1->SetDrive(other.path());
    QCOMPARE(form.Dir1->Path(), other.filePath("deep"));
    QCOMPARE(Module1::CurrentPicturePath, other.filePath("deep") + "/y.jpg");

    // Once that folder is gone, the drive opens at its mount point again.
    form.Drive1->SetDrive(app.Root());
    QVERIFY(QDir(other.filePath("deep")).removeRecursively());
    form.Drive1->SetDrive(other.path());
    QCOMPARE(form.Dir1->Path(), other.path());
}

void TestBrowse::driveNotReadyKeepsTheLists()
{
    AppFolder app;
    // This path is never created, which makes the drive listed but not readable.
    const QString missing = app.Root() + "/nomedium";
    rt::Drives::SetMountedForTesting({{app.Root(), QString()}, {missing, "光盘"}});
    Form1& form = load();
    // Picks an entry other than the first, so that a list wrongly refilled and reset to position 1
    // would be noticed.
    form.File1->SetListIndex(1);
    const QString picture = Module1::CurrentPicturePath;

    form.Drive1->SetDrive(missing);
    // The drive box keeps the new choice while folder, files and picture stay with the old drive,
    // so the controls may disagree.
    QCOMPARE(form.Drive1->Drive().mountPoint, missing);
    QCOMPARE(form.Drive1->currentText(), missing + " [光盘]");
    QCOMPARE(form.Dir1->Path(), app.SamplePath());
    QCOMPARE(form.File1->ListCount(), 3);
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(Module1::CurrentPicturePath, picture);
}

void TestBrowse::folderWithoutMatchingFiles()
{
    AppFolder app;
    Form1& form = load();
    form.File1->SetListIndex(2);
    QVERIFY(Touch(app.Root() + "/empty/readme.txt"));

    form.Dir1->SetPath(app.Root() + "/empty");
    QCOMPARE(form.File1->ListCount(), 0);
    QCOMPARE(form.File1->FileName(), QString());
    // An empty list selects nothing, so position 3 and its picture remain from the previous
    // folder.
    QCOMPARE(form.CurrentIndex, 3);
    QCOMPARE(Module1::CurrentPicturePath, app.SamplePath() + "/tavrel3.bmp");
    QCOMPARE(form.Image1->CurrentPicture().SourcePath(), app.SamplePath() + "/tavrel3.bmp");
}

void TestBrowse::unreadableFolderFromTheList()
{
    AppFolder app;
    // The folder must exist while the form loads to get an item in the tree; removing it
    // afterwards leaves that item stale.
    QVERIFY(QDir(app.SamplePath()).mkdir("gone"));
    Form1& form = load();
    QTreeWidgetItem* gone = form.Dir1->currentItem()->child(0);
    QVERIFY(gone);
    QVERIFY(QDir(app.SamplePath()).rmdir("gone"));
    form.Dir1->setCurrentItem(gone);
    QTest::keyClick(form.Dir1, Qt::Key_Return);
    QCOMPARE(form.Dir1->Path(), app.SamplePath());
    QCOMPARE(form.File1->ListCount(), 3);
}

void TestBrowse::filters_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("listed");
    // The mixed-case names check that patterns ignore case. The folder also holds h.png, which is
    // missing here because no filter lists it.
    const QStringList all{"a.gif", "b.JPG", "c.jpeg", "d.bmp", "e.pcx", "f.ico", "g.Gif"};
    QTest::newRow("all") << int(FormatFilter::AllPictures) << "*.jpg;*.bmp;*.jpeg;*.gif;*.ico;*.pcx" << all;
    QTest::newRow("jpg/jpeg") << int(FormatFilter::Jpeg) << "*.jpg;*.jpeg" << QStringList{"b.JPG", "c.jpeg"};
    QTest::newRow("bmp") << int(FormatFilter::Bmp) << "*.bmp" << QStringList{"d.bmp"};
    QTest::newRow("gif") << int(FormatFilter::Gif) << "*.gif" << QStringList{"a.gif", "g.Gif"};
    QTest::newRow("pcx") << int(FormatFilter::Pcx) << "*.pcx" << QStringList{"e.pcx"};
    QTest::newRow("ico") << int(FormatFilter::Ico) << "*.ico" << QStringList{"f.ico"};
}

void TestBrowse::filters()
{
    QFETCH(int, option);
    QFETCH(QString, pattern);
    QFETCH(QStringList, listed);
    AppFolder app({"a.gif", "b.JPG", "c.jpeg", "d.bmp", "e.pcx", "f.ico", "g.Gif", "h.png"});
    Form1& form = load();
    // All pictures is the starting filter, so this row first moves to another one to make the
    // assignment below a real change. The spy comes later and misses this switch.
    if (option == FormatFilter::AllPictures)
        form.Option1[FormatFilter::Jpeg]->SetValue(true);
    QSignalSpy clicks(form.File1, &rt::FileListBox::Click);
    form.Option1[option]->SetValue(true);
    QCOMPARE(form.File1->Pattern(), pattern);
    QStringList shown;
    for (int i = 0; i < form.File1->ListCount(); ++i)
        shown << form.File1->List(i);
    QCOMPARE(shown, listed);
    // Unlike a change of folder, a new filter selects no entry and raises no click.
    QCOMPARE(form.File1->ListIndex(), -1);
    QCOMPARE(clicks.count(), 0);
}

void TestBrowse::filterChangeKeepsCurrentPicture()
{
    AppFolder app({"a.gif", "b.jpg", "c.bmp", "d.jpg", "e.gif"});
    Form1& form = load();
    form.File1->SetListIndex(3);
    QCOMPARE(form.CurrentIndex, 4);
    form.Option1[FormatFilter::Gif]->SetValue(true);
    QCOMPARE(form.File1->ListCount(), 2);
    QCOMPARE(form.File1->ListIndex(), -1);
    // The position still refers to the earlier list: 4 exceeds the two entries now shown, so it
    // cannot serve as an index into File1.
    QCOMPARE(form.CurrentIndex, 4);
    QCOMPARE(Module1::CurrentPicturePath, app.SamplePath() + "/d.jpg");
    QCOMPARE(form.Image1->CurrentPicture().SourcePath(), app.SamplePath() + "/d.jpg");
    QCOMPARE(form.Dir1->Path(), app.SamplePath());
}

void TestBrowse::clickOnSelectedEntryShowsItAgain()
{
    AppFolder app;
    Form1& form = load();
    form.File1->SetListIndex(1);
    // The new size and the cleared path reveal whether selecting the same index again really
    // reloads the file.
    QVERIFY(WritePicture(app.SamplePath() + "/tavrel2.jpg", QSize(50, 50), Qt::blue));
    Module1::CurrentPicturePath.clear();
    form.File1->SetListIndex(1);
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(Module1::CurrentPicturePath, app.SamplePath() + "/tavrel2.jpg");
    QCOMPARE(form.Image1->ShownImage().size(), QSize(50, 50));
}

void TestBrowse::undecodableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("vanish");
    QTest::newRow("empty") << QByteArray() << false;
    // The explicit length of 17 is needed because the data contains zero bytes; without it the
    // array would end after 7.
    QTest::newRow("damaged") << QByteArray("GIF89a\x10\x00\x10\x00 broken", 17) << false;
    QTest::newRow("text named jpg") << QByteArray("hello, not a picture") << false;
    QTest::newRow("vanished") << QByteArray("x") << true;
}

void TestBrowse::undecodableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, vanish);
    AppFolder app({"a.gif", "c.jpg"});
    const QString bad = app.SamplePath() + "/b.jpg";
    QVERIFY(WriteAll(bad, content));
    Form1& form = load();
    QCOMPARE(form.File1->List(1), QString("b.jpg"));
    // Removed only after loading, so the list still offers the name.
    if (vanish)
        QVERIFY(QFile::remove(bad));

    form.File1->SetListIndex(1);
    // Position and path move to the bad file even though no picture can be shown.
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(Module1::CurrentPicturePath, bad);
    QVERIFY(!form.Image1->ShowsPicture());
    // Grabbing the control makes it paint without a picture.
    form.Show();
    QVERIFY(!form.Image1->grab().isNull());

    form.File1->SetListIndex(2);
    QVERIFY(form.Image1->ShowsPicture());
    QCOMPARE(Module1::CurrentPicturePath, app.SamplePath() + "/c.jpg");
}

void TestBrowse::positionsBeyondSixteenBits()
{
    AppFolder app({"tavrel1.gif"});
    // 33000 lies above 32767, the largest signed 16-bit value. Numeric sorting puts p33000.gif
    // last, where text order would end with p9999.gif.
    for (int i = 1; i <= 33000; ++i)
        QVERIFY(Touch(QString("%1/many/p%2.gif").arg(app.Root()).arg(i)));
    Form1& form = load();
    form.Dir1->SetPath(app.Root() + "/many");
    QCOMPARE(form.File1->ListCount(), 33000);
    QCOMPARE(form.File1->List(32999), QString("p33000.gif"));
    form.File1->SetListIndex(32999);
    QCOMPARE(form.CurrentIndex, 33000);
    QCOMPARE(Module1::CurrentPicturePath, app.Root() + "/many/p33000.gif");
}

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"

// File names are bytes: every listed entry, whatever its bytes, must reach the file it names.
#include "tests/pictures/DecodeLog.h"
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "app/picture/PictureService.h"
#include "app/runtime/Application.h"
#include "app/runtime/controls/Fonts.h"
#include "app/runtime/dialogs/CommonDialog.h"
#include "app/runtime/Error.h"
#include "app/runtime/files/Drives.h"
#include "main_window/Form1.h"
#include "tests/support/TestHooks.h"
#include "windows/Form6.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::AppFolder;

namespace {

// Appends each UTF-16 unit unchecked, so a lone low surrogate such as 0xDCE9 stays in the string;
// QString::fromUtf8 cannot produce one.
QString text(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t unit : units)
        s.append(QChar(unit));
    return s;
}

// BMP keeps the pixels without loss, so centreOf can be compared with the exact fill colour, and
// the colour tells which file was decoded.
QByteArray pictureBytes(const QColor& colour)
{
    QImage image(QSize(24, 16), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Files and folders under names given as raw bytes, which Qt's own file classes cannot name (nor
// remove), taken away again at the end of the test.
class ByteNamed
{
public:
    ByteNamed() = default;
    ByteNamed(const ByteNamed&) = delete;
    ByteNamed& operator=(const ByteNamed&) = delete;
    ~ByteNamed()
    {
        // Newest first: a folder is recorded before what is made inside it, and remove() deletes a
        // folder only once it is empty.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::remove(it->constData());
    }

    // Creates the file through POSIX calls, or empties one that is already there. The folder must
    // exist. False means that the content did not get there in full.
    bool File(const QByteArray& path, const QByteArray& content)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // Recorded before the write, so a file left half written by a failure is removed too.
        made_.push_back(path);
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        // close() comes first in the condition so that the descriptor is released even after a
        // failed write.
        return ::close(fd) == 0 && written;
    }

    // A file that the code under test made, taken away with the others.
    void Record(const QByteArray& path) { made_.push_back(path); }

    // Makes one level only, so parents come first. A folder that is already there counts as a
    // failure and is not recorded, and so not removed.
    bool Folder(const QByteArray& path)
    {
        if (::mkdir(path.constData(), 0755) != 0)
            return false;
        made_.push_back(path);
        return true;
    }

private:
    std::vector<QByteArray> made_;
};

// For the 24 x 16 pictures above this is the pixel at 12, 8. A null picture gives an invalid
// colour, so a failed load shows up as a failed comparison.
QColor centreOf(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Whether the label lays its text out as plain text: as wide as a label of the same text, font and
// frame made to show plain text. One that took the text for markup would show less of it.
bool showsAsPlainText(const QLabel& label)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label.font());
    plain.setFrameStyle(label.frameStyle());
    plain.setLineWidth(label.lineWidth());
    plain.setMargin(label.margin());
    plain.setIndent(label.indent());
    plain.setWordWrap(label.wordWrap());
    plain.setText(label.text());
    return plain.sizeHint().width() == label.sizeHint().width();
}

// Holds the calling thread, ten seconds at most, until `flag` is set.
void holdUntil(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 10000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    // Runs after each row, also when a failed check has left the test early, so no window carries
    // over into the next row.
    void cleanup() { testsupport::DiscardAllWindows(); }

    void bytesAndText_data();
    void bytesAndText();
    void folderAndEntryJoin_data();
    void folderAndEntryJoin();
    void entryReachesItsFile_data();
    void entryReachesItsFile();
    void folderNamedByBytesOpensInDir1();
    void applicationFolderNamedByBytes();
    void saveAsThroughQtsDialogs_data();
    void saveAsThroughQtsDialogs();
    void namesShowOnOneLineAsTheyAre_data();
    void namesShowOnOneLineAsTheyAre();
    void createQuestionShowsTheNameOnALineOfItsOwn();
    void standInsHaveGlyphs();
    void undecodableFileWritesNoLine_data();
    void undecodableFileWritesNoLine();
};

void TestNames::bytesAndText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    const QString fffd = QChar(QChar::ReplacementCharacter);
    QTest::newRow("ascii") << QByteArray("/p/a b.jpg") << "/p/a b.jpg" << "/p/a b.jpg";
    QTest::newRow("chinese") << QByteArray("\xe7\x85\xa7\xe7\x89\x87.jpg") << QString::fromUtf8("照片.jpg")
                             << QString::fromUtf8("照片.jpg");
    QTest::newRow("outside the basic plane") << QByteArray("\xf0\x9f\x98\x80.gif") << QString::fromUtf8("😀.gif")
                                             << QString::fromUtf8("😀.gif");
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9.jpg") << "caf" + text({0xDCE9}) + ".jpg"
                                  << "caf" + fffd + ".jpg";
    QTest::newRow("gbk name") << QByteArray("\xb2\xe2\xca\xd4.bmp") << text({0xDCB2, 0xDCE2, 0xDCCA, 0xDCD4}) + ".bmp"
                              << fffd + fffd + fffd + fffd + ".bmp";
    QTest::newRow("cut sequence") << QByteArray("\xe7\x85.jpg") << text({0xDCE7, 0xDC85}) + ".jpg"
                                  << fffd + fffd + ".jpg";
    QTest::newRow("sequence cut by the end") << QByteArray("a\xe7\x85") << "a" + text({0xDCE7, 0xDC85})
                                             << "a" + fffd + fffd;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << text({0xDCC0, 0xDCAF}) << fffd + fffd;
    // The bytes of an encoded surrogate must not turn into the surrogate that stands for a byte.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xbf") << text({0xDCED, 0xDCB3, 0xDCBF})
                                       << fffd + fffd + fffd;
    QTest::newRow("beyond unicode") << QByteArray("\xf4\x90\x80\x80") << text({0xDCF4, 0xDC90, 0xDC80, 0xDC80})
                                    << fffd + fffd + fffd + fffd;
    QTest::newRow("stray continuation") << QByteArray("x\x80y") << "x" + text({0xDC80}) + "y" << "x" + fffd + "y";
    // Control characters show as their pictures, one each, and nothing breaks the line.
    QTest::newRow("newline") << QByteArray("a\nb.jpg") << "a\nb.jpg" << QString::fromUtf8("a␊b.jpg");
    QTest::newRow("carriage return and tab") << QByteArray("a\r\tb.jpg") << "a\r\tb.jpg" << QString::fromUtf8("a␍␉b.jpg");
    QTest::newRow("escape sequence") << QByteArray("\x1b[31mred.jpg") << "\x1b[31mred.jpg" << QString::fromUtf8("␛[31mred.jpg");
    QTest::newRow("first and last C0") << QByteArray("\x01\x1f") << "\x01\x1f" << QString::fromUtf8("␁␟");
    QTest::newRow("delete") << QByteArray("a\x7f.jpg") << "a\x7f.jpg" << QString::fromUtf8("a␡.jpg");
    QTest::newRow("C1 next line") << QByteArray("a\xc2\x85.jpg") << "a" + text({0x85}) + ".jpg" << "a" + fffd + ".jpg";
    QTest::newRow("line and paragraph separators") << QByteArray("a\xe2\x80\xa8\xe2\x80\xa9.jpg")
                                                   << "a" + text({0x2028, 0x2029}) + ".jpg" << "a" + fffd + fffd + ".jpg";
    QTest::newRow("newline and a byte not UTF-8") << QByteArray("a\n\xff") << "a\n" + text({0xDCFF})
                                                  << QString::fromUtf8("a␊") + fffd;
    QTest::newRow("space and no-break space kept") << QByteArray("a \xc2\xa0" "b") << "a " + text({0xA0}) + "b"
                                                   << "a " + text({0xA0}) + "b";
}

void TestNames::bytesAndText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(rt::PathFromBytes(bytes), path);
    QCOMPARE(rt::PathToBytes(path), bytes);
    QCOMPARE(rt::DisplayName(path), shown);
}

// The folder decides the separator, and the entry name is taken as it stands: on Linux a backslash
// is an ordinary character of a name. rt::JoinPath differs here, as it turns the backslashes of
// its name into slashes under a Linux folder.
void TestNames::folderAndEntryJoin_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("backslash in a name") << "/pics" << "x\\y.jpg" << "/pics/x\\y.jpg";
    QTest::newRow("backslashes only") << "/pics" << "\\\\.gif" << "/pics/\\\\.gif";
    QTest::newRow("root") << "/" << "a\\b.jpg" << "/a\\b.jpg";
    QTest::newRow("drive root") << "D:\\" << "a.jpg" << "D:\\a.jpg";
    QTest::newRow("drive folder") << "D:\\Photos" << "a.jpg" << "D:\\Photos\\a.jpg";
}

void TestNames::folderAndEntryJoin()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(rt::JoinFolderEntry(folder, name), expected);
}

// The first name starts with a and the second with b, so their order in the list does not depend
// on the odd bytes after them.
void TestNames::entryReachesItsFile_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("backslash") << QByteArray("a\\1.bmp") << QByteArray("b\\2.bmp");
    QTest::newRow("latin-1 byte") << QByteArray("a caf\xe9.bmp") << QByteArray("b\xff.bmp");
    QTest::newRow("gbk") << QByteArray("a\xb2\xe2.bmp") << QByteArray("b\xca\xd4.bmp");
    QTest::newRow("backslash and bad byte") << QByteArray("a\\\xff.bmp") << QByteArray("b\\\xfe.bmp");
}

// Opening, stepping, the preview, the status line and the prefetch all reach the two files.
void TestNames::entryReachesItsFile()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    AppFolder app(QStringList{});
    // Declared after app and so destroyed before it: the files under raw names are gone before
    // app's destructor runs.
    ByteNamed made;
    const QByteArray folder = rt::PathToBytes(app.SamplePath());
    QVERIFY(made.File(folder + '/' + first, pictureBytes(Qt::red)));
    QVERIFY(made.File(folder + '/' + second, pictureBytes(Qt::blue)));
    // A picture still cached from an earlier row would need no decode, and the counts taken from
    // the log would be off.
    rt::PictureService::ClearCache();
    // In place before the window loads, because loading already starts the decode ahead of the
    // second entry.
    DecodeLog log;
    Form1& form = Forms::Form1().Load();

    QCOMPARE(form.File1->ListCount(), 2);
    QCOMPARE(form.File1->model()->index(1, 0).data().toString(), rt::DisplayName(rt::PathFromBytes(second)));
    QCOMPARE(rt::PathToBytes(form.File1->List(1)), second);
    QCOMPARE(rt::PathToBytes(Module1::CurrentPicturePath), folder + '/' + first);
    QCOMPARE(centreOf(form.Image1->CurrentPicture().ImageFor()), QColor(Qt::red));

    // The second entry was decoded ahead from its own file, and the step finds that decode.
    rt::PictureService::WaitForPrefetches();
    const QString secondName = rt::PathFromBytes(second);
    // The file was decoded once, on a worker. The total is still 1 after the step below, so the
    // step did not decode it again.
    QCOMPARE(log.OnWorker(secondName), 1);
    form.Command1_Click(CommandBar::Next);
    QCOMPARE(log.Total(secondName), 1);
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(rt::PathToBytes(Module1::CurrentPicturePath), folder + '/' + second);
    QCOMPARE(centreOf(form.Image1->CurrentPicture().ImageFor()), QColor(Qt::blue));

    form.UpdateStatusLine();
    const QString blanks(5, QLatin1Char(' '));
    // Caption() keeps the path with its escaped bytes; only text() holds the display form.
    QCOMPARE(form.Label5->Caption(), "2/2" + blanks + app.SamplePath() + blanks + rt::PathFromBytes(second));
    QCOMPARE(form.Label5->text(), rt::DisplayName(form.Label5->Caption()));

    form.Command1_Click(CommandBar::Previous);
    QCOMPARE(rt::PathToBytes(Module1::CurrentPicturePath), folder + '/' + first);
    QCOMPARE(centreOf(form.Image1->CurrentPicture().ImageFor()), QColor(Qt::red));

    Form6& preview = Forms::Form6().Load();
    QCOMPARE(centreOf(preview.Image1->CurrentPicture().ImageFor()), QColor(Qt::red));
    QCOMPARE(preview.Label1->text(), rt::DisplayName(QStringLiteral("文件属性：") + Module1::CurrentPicturePath));
}

void TestNames::folderNamedByBytesOpensInDir1()
{
    AppFolder app;
    const QByteArray sub = rt::PathToBytes(app.SamplePath()) + "/dir\xfe";
    ByteNamed made;
    QVERIFY(made.Folder(sub));
    // The t ends the hex escape before it; a letter from a to f would be read as part of the
    // escape.
    QVERIFY(made.File(sub + "/\xe9t\xe9.bmp", pictureBytes(Qt::green)));
    Form1& form = Forms::Form1().Load();

    QTreeWidgetItem* item = form.Dir1->currentItem()->child(0);
    QVERIFY(item);
    const QString shown = "dir" + QString(QChar(QChar::ReplacementCharacter));
    QCOMPARE(item->text(0), shown);
    form.Dir1->setCurrentItem(item);
    QTest::keyClick(form.Dir1, Qt::Key_Return);
    // The item shows a replacement character, yet the path behind it still holds the byte 0xFE.
    QCOMPARE(rt::PathToBytes(form.Dir1->Path()), sub);
    QCOMPARE(form.Dir1->currentItem()->text(0), shown);
    QCOMPARE(form.File1->ListCount(), 1);
    QCOMPARE(rt::PathToBytes(Module1::CurrentPicturePath), sub + "/\xe9t\xe9.bmp");
    QCOMPARE(centreOf(form.Image1->CurrentPicture().ImageFor()), QColor(Qt::green));
}

// The resources are found under an application folder whose name is not UTF-8: the sample folder
// is listed and shown, and the window icon keeps every size of its file.
void TestNames::applicationFolderNamedByBytes()
{
    QTemporaryDir root;
    // Declared after root, so its names are removed first; QTemporaryDir could not delete them by
    // itself.
    ByteNamed made;
    const QByteArray application = rt::PathToBytes(root.path()) + "/viewer\xff";
    QVERIFY(made.Folder(application));
    QVERIFY(made.Folder(application + "/syspic"));
    QVERIFY(made.Folder(application + "/samplephoto"));
    const QDir syspic(QStringLiteral(TAVREL_SOURCE_DIR "/syspic"));
    for (const QString& name : syspic.entryList(QDir::Files)) {
        QFile resource(syspic.filePath(name));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QVERIFY(made.File(application + "/syspic/" + name.toUtf8(), resource.readAll()));
    }
    QVERIFY(made.File(application + "/samplephoto/a.bmp", pictureBytes(Qt::green)));
    rt::Drives::ResetCurrentFoldersForTesting();
    rt::Drives::SetMountedForTesting({{root.path(), QString()}});
    rt::SetApplicationFolderForTesting(rt::PathFromBytes(application));
    Form1& form = Forms::Form1().Load();
    // The results are copied out and the hooks undone before the first comparison: a failing
    // QCOMPARE returns at once and would leave this application folder set for the tests that
    // follow.
    const QList<QSize> iconSizes = form.windowIcon().availableSizes();
    const QString shownPath = Module1::CurrentPicturePath;
    const QColor shown = centreOf(form.Image1->CurrentPicture().ImageFor());
    testsupport::DiscardAllWindows();
    rt::SetApplicationFolderForTesting(QString());
    rt::Drives::SetMountedForTesting({});

    QCOMPARE(rt::PathToBytes(shownPath), application + "/samplephoto/a.bmp");
    QCOMPARE(shown, QColor(Qt::green));
    QCOMPARE(iconSizes, (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
}

void TestNames::saveAsThroughQtsDialogs_data()
{
    QTest::addColumn<QByteArray>("subfolder");
    QTest::addColumn<QByteArray>("name");
    // What the user types for the name in the open dialog: the name as Qt's dialog lists it, unless
    // given.
    QTest::addColumn<QString>("typed");
    QTest::newRow("name in bytes") << QByteArray() << QByteArray("bad\xff.bmp") << QString();
    QTest::newRow("folder in bytes") << QByteArray("dir\xfe") << QByteArray("caf\xe9.bmp") << QString();
    QTest::newRow("both, with a backslash") << QByteArray("\xb2\xe2") << QByteArray("x\\\xca.bmp") << QString();
    QTest::newRow("cut sequence") << QByteArray() << QByteArray("a\xe7\x85.bmp") << QString();
    QTest::newRow("newline, typed as shown") << QByteArray() << QByteArray("a\nb.bmp") << QString::fromUtf8("a␊b.bmp");
    QTest::newRow("folder with a tab") << QByteArray("dir\t1") << QByteArray("c\x7f.bmp") << QString::fromUtf8("c␡.bmp");
}

// Qt's file dialogs show such names as they read; what the user picks there is the real file, the
// save dialog starts from its name, and the copy is made from it.
void TestNames::saveAsThroughQtsDialogs()
{
    QFETCH(QByteArray, subfolder);
    QFETCH(QByteArray, name);
    QFETCH(QString, typed);
    AppFolder app;
    ByteNamed made;
    QByteArray folder = rt::PathToBytes(app.SamplePath());
    if (!subfolder.isEmpty()) {
        folder += '/' + subfolder;
        QVERIFY(made.Folder(folder));
    }
    const QByteArray source = pictureBytes(Qt::red);
    QVERIFY(made.File(folder + '/' + name, source));
    Form1& form = Forms::Form1().Load();
    form.Dir1->SetPath(rt::PathFromBytes(folder));
    QCOMPARE(rt::PathToBytes(form.Dir1->Path()), folder);

    testsupport::MsgBoxRecorder boxes;
    boxes.answers = {rt::vbYes, rt::vbYes, rt::vbYes, rt::vbYes};
    QStringList startNames;
    QObject scope;
    QPointer<QFileDialog> answered;
    // The name as Qt's dialog lists it.
    const QStringList choices = {typed.isEmpty() ? QString::fromUtf8(name) : typed, QStringLiteral("copy.bmp")};
    std::function<void()> answer = [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!shown) {
            QTimer::singleShot(10, &scope, answer);
            return;
        }
        if (shown != answered) {
            answered = shown;
            startNames.append(shown->selectedFiles().value(0));
        }
        // Chosen, then typed as the user does: a dialog whose name field has the focus leaves the
        // field as it was at selectFile.
        shown->selectFile(choices.at(startNames.size() - 1));
        shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(choices.at(startNames.size() - 1));
        QTimer::singleShot(10, &scope, answer);
        static_cast<QDialog*>(shown)->accept();
    };
    QTimer::singleShot(10, &scope, answer);
    form.Command1_Click(CommandBar::SaveAs);
    made.Record(folder + "/copy.bmp");

    QCOMPARE(startNames.size(), 2);
    QCOMPARE(rt::LastComponent(startNames.at(1)), rt::DisplayName(rt::PathFromBytes(name)));
    QCOMPARE(rt::PathToBytes(Module1::CurrentPicturePath), folder + '/' + name);
    QFile copy;
    const int fd = ::open((folder + "/copy.bmp").constData(), O_RDONLY);
    QVERIFY(fd >= 0 && copy.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(copy.readAll(), source);
}

void TestNames::namesShowOnOneLineAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    const QString fffd = QChar(QChar::ReplacementCharacter);
    QTest::newRow("newline") << QByteArray("a\nb") << QString::fromUtf8("a␊b");
    QTest::newRow("carriage return") << QByteArray("a\rb") << QString::fromUtf8("a␍b");
    QTest::newRow("tab and escape") << QByteArray("\t\x1b[1mb") << QString::fromUtf8("␉␛[1mb");
    QTest::newRow("delete") << QByteArray("a\x7f") << QString::fromUtf8("a␡");
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b") << "a" + fffd + "b";
    QTest::newRow("newline and a byte not UTF-8") << QByteArray("\n\xff") << QString::fromUtf8("␊") + fffd;
    QTest::newRow("looks like markup") << QByteArray("<i>a") << "<i>a";
    QTest::newRow("an entity") << QByteArray("x&lt;y") << "x&lt;y";
}

// Everywhere a file's name is shown (the three lists, the status line, the preview's file line,
// the progress and message of Save As) it shows on one line as DisplayName gives it, and as plain text;
// the file itself is reached by its own bytes.
void TestNames::namesShowOnOneLineAsTheyAre()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    AppFolder app(QStringList{});
    ByteNamed made;
    const QByteArray folder = rt::PathToBytes(app.SamplePath());
    const QByteArray file = folder + '/' + name + ".bmp";
    const QByteArray copy = folder + "/copy " + name + ".bmp";
    QVERIFY(made.Folder(folder + '/' + name));
    QVERIFY(made.File(file, pictureBytes(Qt::red)));
    Form1& form = Forms::Form1().Load();
    const QString sample = app.SamplePath() + QLatin1Char('/');

    QCOMPARE(form.File1->ListCount(), 1);
    QCOMPARE(form.File1->model()->index(0, 0).data().toString(), shown + ".bmp");
    QCOMPARE(form.Dir1->currentItem()->child(0)->text(0), shown);
    const rt::DriveInfo drive{rt::PathFromBytes("/media/" + name), rt::PathFromBytes(name)};
    QCOMPARE(drive.Text(), "/media/" + shown + " [" + shown + "]");
    QCOMPARE(rt::PathToBytes(Module1::CurrentPicturePath), file);
    QCOMPARE(centreOf(form.Image1->CurrentPicture().ImageFor()), QColor(Qt::red));

    form.UpdateStatusLine();
    const QString blanks(5, QLatin1Char(' '));
    QCOMPARE(form.Label5->text(), "1/1" + blanks + app.SamplePath() + blanks + shown + ".bmp");
    QVERIFY(showsAsPlainText(*form.Label5));

    Form6& preview = Forms::Form6().Load();
    QCOMPARE(preview.Label1->text(), QStringLiteral("文件属性：") + sample + shown + ".bmp");
    QVERIFY(showsAsPlainText(*preview.Label1));
    preview.Unload();

    QStringList answers = {rt::PathFromBytes(file), rt::PathFromBytes(copy)};
    rt::SetFileDialogAnswererForTesting([&answers](const rt::FileDialogRequest&) -> std::optional<QString> {
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    });
    // The copy is held at its first piece until its progress would show.
    rt::SetProgressDelayForTesting(0);
    QString progressLabel;
    std::atomic<bool> progressShown{false};
    rt::SetProgressWatcherForTesting([&](const rt::ProgressUpdate& update) {
        if (!progressShown) {
            progressLabel = update.label;
            progressShown = true;
        }
        return false;
    });
    rt::SetCopyPieceHookForTesting([&](qint64) { holdUntil(progressShown); });
    QString message;
    bool messagePlain = false;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                messagePlain = showsAsPlainText(*label);
            box->accept();
        }
    });
    look.start(10);
    form.Command1_Click(CommandBar::SaveAs);
    look.stop();
    made.Record(copy);
    rt::SetCopyPieceHookForTesting({});
    rt::SetProgressWatcherForTesting({});
    rt::SetProgressDelayForTesting(rt::ProgressDelayMs);
    rt::SetFileDialogAnswererForTesting({});

    QCOMPARE(progressLabel, QStringLiteral("正在另存新文件") + sample + "copy " + shown + ".bmp");
    QCOMPARE(message, QStringLiteral("另存新文件") + sample + "copy " + shown + ".bmp");
    QVERIFY(messagePlain);
    QFile copied;
    const int fd = ::open(copy.constData(), O_RDONLY);
    QVERIFY(fd >= 0 && copied.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(copied.readAll(), pictureBytes(Qt::red));
}

// The open dialog's question about a name typed for a file that does not exist: the name is one
// line, whatever it holds, and the question's own lines follow it.
void TestNames::createQuestionShowsTheNameOnALineOfItsOwn()
{
    QTemporaryDir root;
    rt::CommonDialog dialog(nullptr);
    dialog.SetInitDir(root.path());
    dialog.SetFlags(rt::cdlOFNCreatePrompt | rt::cdlOFNHideReadOnly);
    QString question;
    bool typed = false;
    QObject scope;
    QTimer look;
    connect(&look, &QTimer::timeout, &scope, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(shown)) {
            question = box->text();
            box->button(QMessageBox::No)->click();
        } else if (auto* files = qobject_cast<QFileDialog*>(shown)) {
            if (typed) {
                files->reject();
                return;
            }
            typed = true;
            // Typed as the user does, out of the timer's own call, which does not come again while
            // the question it would raise is open.
            QTimer::singleShot(0, files, [files] {
                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("new\nname.jpg"));
                static_cast<QDialog*>(files)->accept();
            });
        }
    });
    look.start(10);
    QVERIFY_THROWS_EXCEPTION(rt::Error, dialog.ShowOpen());
    QCOMPARE(question, QString::fromUtf8("new␊name.jpg\n该文件不存在。\n要创建该文件吗？"));
}

// Every character that a shown name puts for another is drawn by some font the interface falls back
// on, rather than as an empty box, which would make all of them look alike.
void TestNames::standInsHaveGlyphs()
{
    QString standIns;
    for (char16_t c = 0x2400; c <= 0x241F; ++c)
        standIns.append(QChar(c));
    standIns.append(QChar(0x2421));
    standIns.append(QChar(QChar::ReplacementCharacter));
    QString missing;
    for (const QChar c : std::as_const(standIns)) {
        QTextLayout layout(QString(c), rt::DefaultUiFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1 || runs.first().glyphIndexes().first() == 0)
            missing.append(c);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no glyph for ") + missing));
}

void TestNames::undecodableFileWritesNoLine_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("pluginInstalled");
    QTest::addColumn<bool>("lineWritten");
    const QString turnedOn = QStringLiteral("tavrel.picture.warning=true\ntavrel.imageformats.pcx.warning=true");
    QTest::newRow("default") << QString() << false << false;
    QTest::newRow("turned on") << turnedOn << false << true;
    // As once the package is installed: the loadable PCX plugin, which warns as image plugins do, in
    // a folder where Qt looks for plugins. Qt keeps a plugin it has found, so these rows come last.
    QTest::newRow("default, PCX plugin installed") << QString() << true << false;
    QTest::newRow("turned on, PCX plugin installed") << turnedOn << true << true;
}

// There is no log unless the logging rules ask for the picture service's lines.
void TestNames::undecodableFileWritesNoLine()
{
    QFETCH(QString, rules);
    QFETCH(bool, pluginInstalled);
    QFETCH(bool, lineWritten);
    if (pluginInstalled) {
        QVERIFY(QFileInfo::exists(QStringLiteral(TAVREL_PCX_PLUGIN_ROOT "/imageformats/libqpcx.so")));
        QCoreApplication::addLibraryPath(QStringLiteral(TAVREL_PCX_PLUGIN_ROOT));
    }
    QTemporaryDir folder;
    QFile damaged(folder.filePath("damaged.jpg"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("\xff\xd8\xff\xe0 no picture here");
    damaged.close();
    static QStringList lines;
    lines.clear();
    QLoggingCategory::setFilterRules(rules);
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines.append(message); });
    const QImage decoded = rt::PictureService::Decode(folder.filePath("damaged.jpg"), QSize(100, 100));
    const QString missing = folder.filePath("missing.gif");
    const QImage absent = rt::PictureService::Decode(missing, QSize(100, 100));
    // A whole PCX header of an 11 x 1 picture and no pixel data: the PCX reader's own warning.
    QByteArray header(128, '\0');
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    header[8] = 10;
    header[65] = 1;
    header[66] = 12;
    QFile badPcx(folder.filePath("damaged.pcx"));
    QVERIFY(badPcx.open(QIODevice::WriteOnly));
    badPcx.write(header);
    badPcx.close();
    const QImage pcx = rt::PictureService::Decode(badPcx.fileName(), QSize(100, 100));
    // The same header with its window turned inside out.
    header[8] = 0;
    header[4] = 10;
    QFile invertedPcx(folder.filePath("inverted.pcx"));
    QVERIFY(invertedPcx.open(QIODevice::WriteOnly));
    invertedPcx.write(header + QByteArray(12, '\0'));
    invertedPcx.close();
    const QImage inverted = rt::PictureService::Decode(invertedPcx.fileName(), QSize(100, 100));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(decoded.isNull());
    QVERIFY(absent.isNull());
    QVERIFY(pcx.isNull());
    QVERIFY(inverted.isNull());
    QCOMPARE(lines.filter("Cannot decode").size(), lineWritten ? 4 : 0);
    QCOMPARE(lines.filter("PCX file holds no pixel data").size(), lineWritten ? 1 : 0);
    QCOMPARE(lines.filter("Invalid PCX header: image window is inverted").size(), lineWritten ? 1 : 0);
}

QTEST_MAIN(TestNames)
#include "tst_names.moc"

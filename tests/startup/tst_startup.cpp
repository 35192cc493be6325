/*
 * Runs the start and the end of the application with its real windows and checks what they hold:
 * the hand-over from splash to main window, the state after loading, the exit question, and starts
 * with resources missing. The cases share one process and its global state, so each one begins
 * with a reset and ends with all windows discarded. The last case needs a decode that begins
 * before any QApplication exists; it starts this same executable again with a switch, which main
 * sends to a separate function, and judges the child by its exit code and the one line it prints.
 */
#include "tests/support/HeldReads.h"
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "main_window/Form1.h"
#include "tests/support/TestHooks.h"
#include "windows/Form3.h"

#include "app/picture/Picture.h"
#include "app/picture/PictureService.h"
#include "app/runtime/Application.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using testsupport::AppFolder;
using testsupport::MsgBoxRecorder;

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init() { rt::ResetApplicationForTesting(); }
    void cleanup();

    // Qt Test runs the slots in the order they are declared, so this one stands before every case
    // that loads the main window, which sets PlayInterval and CurrentPicturePath, as loadEndState
    // shows.
    void sharedStateStartsEmpty();
    void splashHandsOverOnce_data();
    void splashHandsOverOnce();
    void splashStaysOnScreenUntilTheMainWindowHasPainted();
    void loadEndState();
    void loadOnAnotherDriveThanShownAtCreation();
    void exitQuestion_data();
    void exitQuestion();
    void missingResources_data();
    void missingResources();
    void splashPictureDecodedWhileQtStartsIsTheOneShown();

private:
    Form1& loadForm1() { return Forms::Form1().Load(); }
};

void TestStartup::cleanup()
{
    // Leave no window for the next case, whatever this one did.
    testsupport::DiscardAllWindows();
}

void TestStartup::sharedStateStartsEmpty()
{
    // Nothing of Module1 has been touched in this process yet.
    QCOMPARE(Module1::PlayInterval, qint16(0));
    QVERIFY(Module1::CurrentPicturePath.isEmpty());
    QCOMPARE(Module1::PrintMode, qint16(0));
}

void TestStartup::splashHandsOverOnce_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("click") << true;
    QTest::newRow("timer") << false;
}

void TestStartup::splashHandsOverOnce()
{
    QFETCH(bool, byClick);
    AppFolder app;
    Forms::Form3().Show();
    Form3* splash = Forms::Form3().Get();
    QVERIFY(splash);
    QCOMPARE(splash->Timer1->Interval(), 10000);
    QVERIFY(splash->Timer1->IsCounting());
    QVERIFY(!Forms::Form1().IsLoaded());

    // The timer row calls the handler itself instead of waiting out the ten seconds of the
    // interval.
    if (byClick)
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(50, 50));
    else
        splash->Timer1_Timer();

    QVERIFY(!Forms::Form3().IsLoaded());
    // The splash is read here after its unload, so this check has to come before the deferred
    // deletes are sent below; after that the raw pointer may dangle.
    QVERIFY(!splash->Timer1->IsCounting());
    QVERIFY(Forms::Form1().IsLoaded());
    Form1* first = Forms::Form1().Get();
    QVERIFY(first->isVisible());
    QCOMPARE(first->File1->FileName(), QString("tavrel1.gif"));
    // The splash is gone with its timer: no second hand-over, so the main window stays the same one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The same address, not merely a loaded form, shows that no second main window took the place
    // of the first.
    QCOMPARE(Forms::Form1().Get(), first);
}

// Notes whether the splash was still on the screen when the main window painted first.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget* watched, QPointer<QWidget> splash) : splash_(std::move(splash))
    {
        watched->installEventFilter(this);
    }
    bool painted = false;
    // Means something only once painted is true; until then false just says that nothing was seen.
    bool splashShownAtPaint = false;

protected:
    // A filter runs before the window handles the event, so the splash is looked at before the
    // paint itself can lead to its being hidden.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only the first paint counts: a later one, with the splash gone, would overwrite the
        // answer.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            splashShownAtPaint = splash_ && splash_->isVisible();
        }
        // Returning true would swallow the paint, and the main window would not draw.
        return false;
    }

private:
    // Becomes null if the splash is deleted first, which then reads as not shown.
    QPointer<QWidget> splash_;
};

void TestStartup::splashStaysOnScreenUntilTheMainWindowHasPainted()
{
    AppFolder app;
    Forms::Form3().Show();
    // A guarded pointer, as the splash may be deleted while the waits below run the event loop;
    // hidden and deleted both count as gone there.
    QPointer<Form3> splash = Forms::Form3().Get();
    QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(50, 50));

    // Unloaded before the main window loads and shows, but its picture is still on the screen.
    QVERIFY(!Forms::Form3().IsLoaded());
    Form1* main = Forms::Form1().Get();
    QVERIFY(main && main->isVisible());
    QVERIFY(splash && splash->isVisible());
    // Has to be installed before events are processed again, since a paint delivered earlier would
    // go unnoticed.
    FirstPaintWatch watch(main, splash.data());

    // A click on what is left of it hands over nothing.
    QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(Forms::Form1().Get(), main);

    QTRY_VERIFY(watch.painted);
    QVERIFY(watch.splashShownAtPaint);
    QTRY_VERIFY(!splash || !splash->isVisible());
    QCOMPARE(Forms::Form1().Get(), main);
}

void TestStartup::loadEndState()
{
    // Four of the five names pass the filter: notes.txt drops out, and tavrel3.PCX matches *.pcx
    // whatever its case. Numbers in names sort by value, giving 1, 2, 3, 10; a plain text sort
    // would put tavrel10.jpg second instead of last.
    AppFolder app({"tavrel1.gif", "tavrel10.jpg", "tavrel2.bmp", "notes.txt", "tavrel3.PCX"});
    Form1& form = loadForm1();

    QCOMPARE(form.Dir1->Path(), app.SamplePath());
    QCOMPARE(form.File1->Path(), app.SamplePath());
    QCOMPARE(form.File1->Pattern(), QString("*.jpg;*.bmp;*.jpeg;*.gif;*.ico;*.pcx"));
    QCOMPARE(form.File1->ListCount(), 4);
    QCOMPARE(form.File1->List(0), QString("tavrel1.gif"));
    QCOMPARE(form.File1->List(3), QString("tavrel10.jpg"));
    QCOMPARE(form.File1->ListIndex(), 0);
    QCOMPARE(form.CurrentIndex, 1);
    QCOMPARE(Module1::CurrentPicturePath, app.SamplePath() + "/tavrel1.gif");
    QVERIFY(form.Image1->ShowsPicture());
    QCOMPARE(form.Image1->CurrentPicture().SourcePath(), app.SamplePath() + "/tavrel1.gif");
    QCOMPARE(form.Image2->CurrentPicture().SourcePath(), app.Path() + "/syspic/logo.jpg");
    // Control sizes count fifteen units to the pixel: the logo's 85 pixels make 1275, and the 6450
    // by 5205 of Image1 below are 430 by 347 pixels.
    QCOMPARE(form.Image2->Width(), 85.f * 15);
    QVERIFY(!form.windowIcon().isNull());

    QVERIFY(form.Option1[FormatFilter::AllPictures]->Value());
    for (int i = 2; i <= 6; ++i)
        QVERIFY(!form.Option1[i]->Value());
    for (int i = 1; i <= 15; ++i)
        QCOMPARE(form.Command1[i]->Enabled(), i != CommandBar::Desktop);
    for (int i = 1; i <= 6; ++i)
        QVERIFY(form.Option1[i]->Enabled());

    // Timer2 gets its interval at load but stands still; exitQuestion finds it enabled only in the
    // rows that started a show.
    QCOMPARE(Module1::PlayInterval, qint16(1000));
    QCOMPARE(form.Timer2->Interval(), 1000);
    QVERIFY(!form.Timer2->Enabled());
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), 1000);

    QCOMPARE(form.Caption(), QString("Tavrel图像浏览器 V3.0        作者：Quessel"));
    QCOMPARE(form.size(), QSize(640, 480));
    QCOMPARE(form.Image1->Width(), 6450.f);
    QCOMPARE(form.Image1->Height(), 5205.f);
    QCOMPARE(form.Command1[CommandBar::Exit]->text(), QString("退出&X"));
    QCOMPARE(form.Command1[CommandBar::Desktop]->geometry(), QRect(599, 23, 35, 21));
}

void TestStartup::loadOnAnotherDriveThanShownAtCreation()
{
    AppFolder app({"tavrel1.gif", "b.jpg"});
    QTemporaryDir other;
    QVERIFY(testsupport::WritePicture(other.filePath("z.jpg")));
    // The other drive is listed first, so a window that stayed on the first entry would fail the
    // checks below. The list must be set before the form is loaded.
    rt::Drives::SetMountedForTesting({{other.path(), "其他"}, {app.Root(), QString()}});
    Form1& form = loadForm1();
    QCOMPARE(form.Drive1->Drive().mountPoint, app.Root());
    QCOMPARE(form.Dir1->Path(), app.SamplePath());
    QCOMPARE(form.File1->ListIndex(), 0);
    QCOMPARE(form.CurrentIndex, 1);
    // b.jpg sorts ahead of tavrel1.gif and so is entry 0; z.jpg here would mean that the other
    // drive was listed.
    QCOMPARE(Module1::CurrentPicturePath, app.SamplePath() + "/b.jpg");
}

void TestStartup::exitQuestion_data()
{
    QTest::addColumn<bool>("byCloseBox");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("answer");
    QTest::newRow("exit button, no") << false << false << rt::vbNo;
    QTest::newRow("exit button, yes") << false << false << rt::vbYes;
    QTest::newRow("close box during a show, no") << true << true << rt::vbNo;
    QTest::newRow("close box during a show, yes") << true << true << rt::vbYes;
}

void TestStartup::exitQuestion()
{
    QFETCH(bool, byCloseBox);
    QFETCH(bool, playing);
    QFETCH(int, answer);
    AppFolder app;
    Form1& form = loadForm1();
    form.Show();
    if (playing)
        form.Command1_Click(CommandBar::Play);
    MsgBoxRecorder boxes;
    boxes.answers = {answer};
    if (byCloseBox)
        form.close();
    else
        form.Command1_Click(CommandBar::Exit);

    // Exactly one request also shows that closing by the close box and answering yes does not ask
    // again while the window unloads.
    QCOMPARE(boxes.requests.size(), 1);
    QCOMPARE(boxes.requests[0].prompt, QString("确认要退出吗？"));
    QCOMPARE(boxes.requests[0].title, QString("Tavrel图像浏览器"));
    QCOMPARE(int(boxes.requests[0].style), int(rt::MsgBoxStyle::YesNoInformation));
    if (answer == rt::vbNo) {
        // Everything goes on as before the question.
        QVERIFY(!rt::ApplicationHasEnded());
        QVERIFY(Forms::Form1().IsLoaded());
        QVERIFY(form.isVisible());
        QCOMPARE(form.File1->ListIndex(), 0);
        QCOMPARE(form.Timer2->Enabled(), playing);
    } else {
        // This branch asks Forms and leaves the form reference alone, as the window behind it has
        // been unloaded.
        QVERIFY(rt::ApplicationHasEnded());
        QVERIFY(!Forms::Form1().IsLoaded());
    }
}

void TestStartup::missingResources_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<bool>("sampleFolderOpens");
    QTest::newRow("no syspic") << "syspic" << QStringList{"tavrel1.gif"} << true;
    QTest::newRow("no sample folder") << "samplephoto" << QStringList{} << false;
    QTest::newRow("sample folder without pictures") << QString() << QStringList{"readme.txt"} << true;
}

void TestStartup::missingResources()
{
    QFETCH(QString, remove);
    QFETCH(QStringList, samples);
    QFETCH(bool, sampleFolderOpens);
    AppFolder app(samples);
    // Without this test an empty name would give the application folder itself, and all of it
    // would be removed.
    if (!remove.isEmpty())
        QVERIFY(QDir(app.Path() + "/" + remove).removeRecursively());

    Form1& form = loadForm1();
    // A sample folder that cannot be opened leaves the list on the application folder.
    QCOMPARE(form.Dir1->Path(), sampleFolderOpens ? app.SamplePath() : app.Path());
    QVERIFY(!form.windowIcon().isNull());
    // Holds in the row without syspic too, where logo.jpg is gone: a picture of the same 85 by 70
    // pixels still shows.
    QVERIFY(form.Image2->ShowsPicture());
    QCOMPARE(form.Image2->ShownImage().size(), QSize(85, 70));
    if (samples.contains("tavrel1.gif")) {
        QCOMPARE(form.File1->ListIndex(), 0);
        QCOMPARE(form.CurrentIndex, 1);
    } else {
        QCOMPARE(form.File1->ListCount(), 0);
        QCOMPARE(form.File1->ListIndex(), -1);
        // CurrentIndex stays 1 even with an empty list, so it cannot tell whether an entry is
        // selected; ListIndex can, with -1.
        QCOMPARE(form.CurrentIndex, 1);
    }
}

// The start as the program makes it, the splash's picture asked for before the application object
// exists: it is decoded once, on a worker, while the application is made, and the splash shows that
// decode. Run in a child process of its own, as the application object is made there.
void TestStartup::splashPictureDecodedWhileQtStartsIsTheOneShown()
{
    AppFolder app;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--decode-the-splash-first"), app.Path()});
    QVERIFY(child.waitForFinished(30000));
    // The child exits with 1 if the decode never reached its held read.
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
             QStringLiteral("decodes 1, on a worker 1, shown 1"));
}

namespace {

int decodeTheSplashFirst(int argc, char** argv)
{
    rt::SetApplicationFolderForTesting(QString::fromLocal8Bit(argv[2]));
    // Static, so that the observer can use them without captures, and atomic, because it writes
    // them on the decoding thread while the main thread reads them.
    static std::atomic<int> decodes{0};
    static std::atomic<bool> onAWorker{false};
    static const std::thread::id mainThread = std::this_thread::get_id();
    rt::PictureService::SetDecodeObserverForTesting([](const QString& path, const QSize&) {
        if (path.endsWith(QLatin1String("tavrelPIC.jpg"))) {
            ++decodes;
            onAWorker = std::this_thread::get_id() != mainThread;
        }
    });
    // Must be in place before the decode is asked for, or the read could be over before it is
    // held.
    testsupport::HeldReads held({"tavrelPIC.jpg"});
    Forms::DecodeSplashPictureAhead();
    // The decode is under way on a worker, its read held, before the application object exists.
    for (int waited = 0; !held.Waiting("tavrelPIC.jpg"); ++waited) {
        // Gives up after 10000 sleeps of a millisecond, at least ten seconds and normally well
        // within the thirty the parent waits.
        if (waited == 10000)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QApplication application(argc, argv);
    rt::SetUpApplication(application);
    // Let go only now, so the decode cannot have finished before the application object was made.
    held.LetGo("tavrelPIC.jpg");
    Forms::Form3().Show();
    // Both images are brought to the same format, so that the comparison is of pixels alone.
    const QImage drawn = Forms::Form3().Get()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both values are taken before the reload below, which may decode again and change them.
    const int decodesForTheSplash = decodes.load();
    const bool splashDecodedOnAWorker = onAWorker.load();
    // Without this the reload could return the cached decode, and the splash would be compared
    // with its own picture.
    rt::PictureService::ClearCache();
    const QImage fresh = rt::LoadPicture(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/syspic/tavrelPIC.jpg"))
                             .ImageFor()
                             .convertToFormat(QImage::Format_RGB32);
    // The window is two pixels shorter than its picture.
    std::printf("decodes %d, on a worker %d, shown %d\n", decodesForTheSplash, int(splashDecodedOnAWorker),
                int(!fresh.isNull() && drawn == fresh.copy(drawn.rect())));
    rt::EndApplication();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before the QApplication below is made, as the child makes its own at a later point
    // and a process can have only one.
    if (argc == 3 && qstrcmp(argv[1], "--decode-the-splash-first") == 0)
        return decodeTheSplashFirst(argc, argv);
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"

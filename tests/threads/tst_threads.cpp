// The viewer's threads, and what they reserve, do not grow with the machine: it steps through large
// photos and ends within a small address space and a small number of open files, and every thread
// it starts carries a name of its own. Each run is a child process, as limits and threads are the
// process's.
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "app/picture/io/BoundedFile.h"
#include "app/runtime/Application.h"
#include "main_window/Form1.h"
#include "windows/Form3.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int PhotoCount = 12;
const QSize PhotoSize(6000, 4000);

// Twelve 24 MP photos, each a gradient of its own under noise, so that they code as large as photos.
bool WritePhotos(const QString& folder)
{
    for (int n = 0; n < PhotoCount; ++n) {
        QImage photo(PhotoSize, QImage::Format_RGB32);
        std::mt19937 random(n);
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int noise = int(random() % 32);
                line[x] = qRgb(x * 223 / PhotoSize.width() + noise, y * 223 / PhotoSize.height() + noise,
                               n * 223 / PhotoCount + noise);
            }
        }
        if (!photo.save(QStringLiteral("%1/photo%2.jpg").arg(folder).arg(n + 10), "JPG", 85))
            return false;
    }
    return true;
}

// The names of the process's threads, the main thread's left out.
QStringList OtherThreadNames()
{
    QStringList names;
    const QString mainThread = QString::number(::getpid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task != mainThread)
            names.append(QString::fromLocal8Bit(ReadAll(tasks.filePath(task) + QStringLiteral("/comm"))).trimmed());
    }
    return names;
}

// Waits until the view shows the picture of the entry chosen; false when it does not within ten seconds.
bool WaitUntilShown(Form1& form)
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (form.Image1->CurrentPicture().SourcePath() == Module1::CurrentPicturePath && !form.Image1->PictureIsPending()
            && form.Image1->ShowsPicture())
            return true;
        QTest::qWait(5);
    }
    return false;
}

// The child's part: the program's start as main makes it, on a sample folder of the photos in
// `photos`, a click on the splash, a click on "向下" for each photo after the first, and "退出"
// answered "是". Prints each photo shown, then the name of every thread but the main one as the last
// step leaves them.
int StepThroughThePhotos(const QString& photos)
{
    rt::SetUpProcess();
    AppFolder folder(QStringList{});
    for (const QString& photo : QDir(photos).entryList(QDir::Files)) {
        if (!QFile::copy(photos + QLatin1Char('/') + photo, folder.SamplePath() + QLatin1Char('/') + photo))
            return 2;
    }
    Forms::DecodeSplashPictureAhead();
    rt::StartPictureFileCalls();
    int argc = 1;
    char name[] = "tst_threads";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    MsgBoxRecorder answers;
    answers.answers = {rt::vbYes};
    int failure = 0;
    Forms::Form3().Show();
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(Forms::Form3().Get(), Qt::LeftButton);
        if (!Forms::Form1().IsLoaded()) {
            failure = 4;
            rt::EndApplication();
            return;
        }
        Form1& form = *Forms::Form1().Get();
        for (int step = 0; step < PhotoCount; ++step) {
            if (step > 0)
                QTest::mouseClick(form.Command1[CommandBar::Next], Qt::LeftButton);
            if (!WaitUntilShown(form))
                break;
            std::printf("shown %s\n", qPrintable(QFileInfo(Module1::CurrentPicturePath).fileName()));
            // A look at each, as a person takes: the decodes ahead start meanwhile.
            QTest::qWait(200);
        }
        for (const QString& thread : OtherThreadNames())
            std::printf("thread %s\n", qPrintable(thread));
        std::fflush(stdout);
        QTest::mouseClick(form.Command1[CommandBar::Exit], Qt::LeftButton);
        if (answers.requests.size() != 1 || !rt::ApplicationHasEnded())
            failure = 3;
    });
    rt::RunApplication();
    return failure;
}

// What a child run printed, and how it ended.
struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    QStringList shown;
    QStringList threads;
};

// Runs StepThroughThePhotos in a child process under `limit` of `resource` (none when negative).
ChildRun StepInAChild(const QString& photos, int resource, rlim_t limit)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setChildProcessModifier([resource, limit] {
        const rlimit bound{limit, limit};
        if (resource >= 0 && ::setrlimit(resource, &bound) != 0)
            ::_exit(9);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--step-through"), photos});
    ChildRun run;
    run.finished = child.waitForFinished(90000);
    if (!run.finished)
        child.kill();
    child.waitForFinished();
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("shown ")))
            run.shown.append(line.mid(6));
        else if (line.startsWith(QLatin1String("thread ")))
            run.threads.append(line.mid(7));
    }
    return run;
}

QStringList PhotoNames()
{
    QStringList names;
    for (int n = 0; n < PhotoCount; ++n)
        names.append(QStringLiteral("photo%1.jpg").arg(n + 10));
    return names;
}

} // namespace

class TestThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(WritePhotos(photos_.path())); }

    void stepsThroughLargePhotosWithinALimit_data();
    void stepsThroughLargePhotosWithinALimit();
    void everyThreadIsNamed();

private:
    QTemporaryDir photos_;
};

void TestThreads::stepsThroughLargePhotosWithinALimit_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<qulonglong>("limit");
    QTest::newRow("1 GiB of address space") << int(RLIMIT_AS) << (qulonglong(1) << 30);
    QTest::newRow("64 open files") << int(RLIMIT_NOFILE) << qulonglong(64);
}

void TestThreads::stepsThroughLargePhotosWithinALimit()
{
    QFETCH(int, resource);
    QFETCH(qulonglong, limit);
#if defined(__SANITIZE_ADDRESS__)
    if (resource == RLIMIT_AS)
        QSKIP("AddressSanitizer reserves far more address space than the limit");
#endif
    const ChildRun run = StepInAChild(photos_.path(), resource, rlim_t(limit));
    QVERIFY2(run.finished, "the viewer did not end");
    QCOMPARE(run.shown, PhotoNames());
    QCOMPARE(run.exitCode, 0);
}

void TestThreads::everyThreadIsNamed()
{
    const ChildRun run = StepInAChild(photos_.path(), -1, 0);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.shown, PhotoNames());
    // Ours, and those Qt names itself: its X11 reader, its D-Bus connection, the file dialogs' reader.
    const QStringList named = {QStringLiteral("tavrel-io"),       QStringLiteral("tavrel-decode"),
                               QStringLiteral("tavrel-work"),     QStringLiteral("tavrel-task"),
                               QStringLiteral("QXcbEventQueue"),  QStringLiteral("QDBusConnection"),
                               QStringLiteral("QFileInfoGatherer")};
    QVERIFY(!run.threads.isEmpty());
    for (const QString& thread : run.threads)
        QVERIFY2(named.contains(thread), qPrintable(QStringLiteral("a thread named \"%1\"").arg(thread)));
    // Ours, whatever the number of cores: two for the files, five for the decodes, three shared.
    const QStringList ours = run.threads.filter(QRegularExpression(QStringLiteral("^tavrel-")));
    QVERIFY2(ours.size() <= 10, qPrintable(ours.join(QLatin1String(", "))));
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--step-through") == 0)
        return StepThroughThePhotos(QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestThreads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_threads.moc"

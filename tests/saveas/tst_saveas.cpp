/*
 * Checks the copying of a picture file at three levels: rt::FileCopy called directly, the common
 * dialog that picks the names, and the main window's Save As button that joins the two. Small
 * scope objects install a hook in their constructor and remove it in their destructor, so a test
 * declares them before the action and reads what they recorded afterwards. Faults are set off from
 * a hook that runs between two pieces of a copy, which makes them land mid-copy without relying on
 * timing. The signal tests start this same program again as a child process, and main decides from
 * the arguments which of the two roles to play.
 */
#include "tests/support/MainWindowFixture.h"
#include "tests/support/TestSupport.h"

#include "app/runtime/Application.h"
#include "app/runtime/dialogs/CommonDialog.h"
#include "app/runtime/dialogs/ProgressDialog.h"
#include "app/runtime/Error.h"
#include "app/runtime/FileCopy.h"
#include "app/runtime/files/CopyFile.h"
#include "tests/support/TestHooks.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::MsgBoxRecorder;
using testsupport::ReadAll;
using testsupport::WriteAll;

namespace {

// A JPEG with a tail of noise, so that a copy that converts or truncates shows.
QByteArray pictureBytes(int noiseBytes = 5000)
{
    // The picture is one flat colour and compresses to little, so the noise makes up nearly all of
    // the default size.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    // The noise is random on each call, so a test must keep the bytes it wrote and compare with
    // those; a second call gives another tail.
    for (int i = 0; i < noiseBytes; ++i)
        bytes.append(char(QRandomGenerator::global()->bounded(256)));
    return bytes;
}

// Lists hidden entries and, through QDir::System, broken links too, so that a leftover under a
// dotted name shows up. The order is by name, which lets two listings be compared as they are.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Answers the file dialogs from a queue; an empty answer is a cancel.
class FileDialogRecorder
{
public:
    // The answerer captures this object, so it must stay where it is while installed; that is why
    // copying is deleted.
    FileDialogRecorder()
    {
        rt::SetFileDialogAnswererForTesting([this](const rt::FileDialogRequest& request) -> std::optional<QString> {
            // The request is kept before the answer is looked up, so a cancelled dialog counts in
            // `requests` as well.
            requests.append(request);
            // An empty queue and an empty first answer both cancel, but only the latter is used
            // up. With answers {"a", ""} the first dialog gets "a", the second is cancelled, and a
            // third is cancelled too because nothing is left.
            if (answers.isEmpty() || answers.first().isEmpty()) {
                if (!answers.isEmpty())
                    answers.removeFirst();
                return std::nullopt;
            }
            return answers.takeFirst();
        });
    }
    // With the empty answerer back in place, later tests can open the real Qt dialogs again.
    ~FileDialogRecorder() { rt::SetFileDialogAnswererForTesting({}); }
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;

    // In the order of asking: one complete Save As adds an Open request and then a Save request.
    QList<rt::FileDialogRequest> requests;
    // Full paths, taken from the front, one for each dialog.
    QStringList answers;
};

// The last four layouts, together with the hard link, are ones that a copy must refuse: the target
// cannot be written as a file, or it is the source under another name.
enum class Prepare { Nothing, ExistingTarget, TargetLinksToSource, TargetHardLinkOfSource, TargetUnderAFile,
                     TargetIsAFolder, SourceLinksToTarget };

// Lays out the case in `root`: the source "pics/a.jpg" with `source` as its bytes, and at the
// target what `prepare` asks for. Returns the target's full path, or nothing when a file of the
// case cannot be written.
QString prepareCase(const QString& root, const QByteArray& source, Prepare prepare, const QString& targetName)
{
    const QString sourcePath = root + QStringLiteral("/pics/a.jpg");
    bool written = WriteAll(sourcePath, source);
    QDir().mkpath(root + QStringLiteral("/out"));
    QString target = root + QStringLiteral("/out/") + targetName;
    switch (prepare) {
    case Prepare::Nothing:
        break;
    // The old file is far longer than the default picture, so a copy that wrote over it without
    // cutting it to length would leave a tail of 'x'.
    case Prepare::ExistingTarget:
        written = written && WriteAll(target, QByteArray(40000, 'x'));
        break;
    case Prepare::TargetLinksToSource:
        QFile::link(sourcePath, target);
        break;
    case Prepare::TargetHardLinkOfSource:
        ::link(QFile::encodeName(sourcePath).constData(), QFile::encodeName(target).constData());
        break;
    // "out/plain" is a file, so no path below it can be opened or created. The target is changed
    // to that path, and the caller gets it back instead of the one in "out".
    case Prepare::TargetUnderAFile:
        written = written && WriteAll(root + QStringLiteral("/out/plain"), "not a folder");
        target = root + QStringLiteral("/out/plain/") + targetName;
        break;
    // Making "inside" also makes the target itself a folder, and one that is not empty, so it can
    // be neither replaced by a rename nor removed as an empty folder.
    case Prepare::TargetIsAFolder:
        QDir().mkpath(target + QStringLiteral("/inside"));
        break;
    case Prepare::SourceLinksToTarget:
        // The target gets the picture first and the source is then replaced by a link to it. The
        // old source has to go before that, as QFile::link does not replace an existing name.
        // Reading the source still gives the same bytes, now through the link.
        written = written && WriteAll(target, source);
        QFile::remove(sourcePath);
        QFile::link(target, sourcePath);
        break;
    }
    return written ? target : QString();
}

// Makes every write past `bytes` fail as on a full disk, for as long as it lives. The signal that
// the limit raises is left to the application's set-up, which must keep it from killing the test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // The limit holds for the whole process and for each file by itself, not for a sum over
        // files. Large test files must therefore be written before this object exists.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the limit found at construction, so the scope of the object must close before
    // anything else has to write a large file.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// Bytes that differ from one 4 KiB block to the next, so that a block copied to the wrong place or
// left out shows.
QByteArray patternBytes(qint64 size, int seed = 0)
{
    // The array starts without contents, which is fine because the loop sets each byte. With seed
    // 0, byte 0 is 0 and byte 4096 is 1 * 31 + 4096 = 4127, which as a char is 31, so the second
    // block does not start like the first. Another seed shifts each byte, giving different
    // contents of the same size.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i >> 12) * 31 + i + seed);
    return bytes;
}

// Two paths with different results lie on different file systems. A path that cannot be examined
// gives 0.
dev_t deviceOf(const QString& path)
{
    struct stat info;
    return ::stat(rt::PathToBytes(path).constData(), &info) == 0 ? info.st_dev : 0;
}

// Counts the blocks that are really allocated, not the length: a hole adds to the size of a file
// but takes no blocks. Gives -1 when the file cannot be examined.
qint64 blocksOf(const QString& path)
{
    struct stat info;
    return ::stat(rt::PathToBytes(path).constData(), &info) == 0 ? qint64(info.st_blocks) : -1;
}

// Runs `hook` on the copying thread after each piece of a copy, for as long as it lives.
class PieceHook
{
public:
    // The hook runs on another thread than the test, so flags that both sides use while the copy
    // runs are atomic. Declare the object after the variables its hook captures; it is then
    // destroyed first.
    explicit PieceHook(rt::CopyPieceHook hook) { rt::SetCopyPieceHookForTesting(std::move(hook)); }
    ~PieceHook() { rt::SetCopyPieceHookForTesting({}); }
    PieceHook(const PieceHook&) = delete;
    PieceHook& operator=(const PieceHook&) = delete;
};

// The wait before a progress dialog shows, for as long as it lives.
class ProgressDelay
{
public:
    explicit ProgressDelay(int delayMs) { rt::SetProgressDelayForTesting(delayMs); }
    // Goes back to the standard delay and not to the one in force before, so two of these must not
    // be nested.
    ~ProgressDelay() { rt::SetProgressDelayForTesting(rt::ProgressDelayMs); }
    ProgressDelay(const ProgressDelay&) = delete;
    ProgressDelay& operator=(const ProgressDelay&) = delete;
};

// Stands in for the progress dialog, which shows after `delayMs`, and records what it would show.
// With pressCancel, it cancels once the copy is under way.
// The child's part of signalsEndTheApplicationInOrder: the main window loads on an application
// folder of its own and, for "copy", Save As copies `source` to `target` a piece every tenth of a
// second. It prints the run's folder, then "ready" or, at the first piece, "copying", and runs until
// it ends.
int RunUntilASignal(const QString& what, const QString& source, const QString& target)
{
    // QApplication keeps a reference to argc and uses argv as long as it lives, so both are locals
    // that outlast it. The name is an array because argv wants writable characters.
    int argc = 1;
    char name[] = "tst_saveas";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    // The run's folder must be the first line printed, since startUntilASignal returns the first
    // line it read.
    std::printf("%s\n", qPrintable(rt::RunFolder()));
    // Standard output is a pipe here and is buffered in full, so without the flush the parent
    // would wait for a line that is still held back.
    std::fflush(stdout);
    testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
    FileDialogRecorder dialogs;
    // The open dialog takes the source and the save dialog the target; for "rest" nothing is
    // clicked and both stay unused.
    dialogs.answers = {source, target};
    std::atomic<bool> copying{false};
    PieceHook hook([&](qint64) {
        // The exchange gives the old value, so "copying" is printed at the first piece and not
        // again at later ones.
        if (!copying.exchange(true)) {
            std::printf("copying\n");
            std::fflush(stdout);
        }
        // Draws the copy out, so that it is still under way when the parent's signal arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // Posted for when the event loop runs, because the click does not come back until Save As is
    // over. The signal then meets an application that is running as usual, with the copy started
    // from inside its loop.
    QTimer::singleShot(0, fixture.form.get(), [&] {
        if (what == QLatin1String("copy")) {
            fixture.form->Command1[CommandBar::SaveAs]->click();
        } else {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    // Returns once the application has ended in order. The code becomes the exit code of the
    // process, which the parent expects to be 0.
    const int code = rt::RunApplication();
    // The application's end deleted the window.
    (void)fixture.form.release();
    return code;
}

// Starts RunUntilASignal in a child and reads what it says until it is copying, or for "rest" ready;
// gives the run's folder, or nothing when it never said so.
QString startUntilASignal(QProcess& child, const QString& what, const QString& source, const QString& target)
{
    // Errors of the child go straight to the test's own error output, so that only the lines meant
    // for the parent are parsed here.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this very program; main takes the child's role when it sees the flag followed by
    // exactly three arguments.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run-until-a-signal"), what, source, target});
    if (!child.waitForStarted())
        return QString();
    QStringList said;
    const QString awaited = what == QLatin1String("copy") ? QStringLiteral("copying") : QStringLiteral("ready");
    // Ends when the awaited word has come, when the child says nothing for ten seconds, or when it
    // has ended. The ten seconds start again with each piece of output, so they are no limit for
    // the whole wait.
    while (!said.contains(awaited) && child.waitForReadyRead(10000)) {
        // Only complete lines are taken. Half a line stays in the buffer until the rest of it
        // arrives.
        while (child.canReadLine())
            said.append(QString::fromLocal8Bit(child.readLine()).trimmed());
    }
    if (!said.contains(awaited)) {
        // The lines read so far are shown, as they tell how far the child got before it stopped or
        // fell silent.
        qWarning("The child said: %s", qPrintable(said.join(QLatin1Char('|'))));
        return QString();
    }
    // The first line is the run's folder. The callers check that it is a folder, which also
    // catches the empty string returned on failure.
    return said.first();
}

// Set for the second run of these tests, in which every copy is made as on a file system that
// makes no unnamed files.
bool copiesNamedFromTheStart()
{
    // Read from the environment, which a child process inherits, so the child of the signal tests
    // copies in the same way as its parent.
    return qEnvironmentVariableIsSet("TAVREL_TEST_NAMED_COPIES");
}

// Whether copies into `folder` are made as files that have no name (O_TMPFILE).
bool offersUnnamedFiles(const QString& folder)
{
    if (copiesNamedFromTheStart())
        return false;
    // Tries it out instead of asking for the type of file system: the open fails where O_TMPFILE
    // is not supported. The file made by the attempt has no name and is gone when it is closed.
    const int fd = ::open(rt::PathToBytes(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Takes the place of the progress dialog and notes each update that it would have shown. The two
// atomic flags let a piece hook on the copying thread wait for the progress to show or for the
// cancel, while `updates` is meant to be read once the copy is over.
class ProgressRecorder
{
public:
    explicit ProgressRecorder(int delayMs) : delay_(delayMs)
    {
        rt::SetProgressWatcherForTesting([this](const rt::ProgressUpdate& update) {
            updates.append(update);
            shown = true;
            // A cancel waits until some bytes are done, so that it meets a copy that has begun.
            // Once set, the flag stays set and each later update asks for the cancel again.
            if (pressCancel && update.done > 0)
                cancelPressed = true;
            // The result is the user's answer: true means that the copy is to stop.
            return bool(cancelPressed);
        });
    }
    // The watcher goes first and `delay_` afterwards, as members are destroyed after the body of
    // the destructor.
    ~ProgressRecorder() { rt::SetProgressWatcherForTesting({}); }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    QList<rt::ProgressUpdate> updates;
    // Set with the first update; progressShowsOnlyForALongCopy holds its copy until then.
    std::atomic<bool> shown{false};
    // The wish of the test, set before the copy starts; `cancelPressed` tells whether the cancel
    // was really given.
    bool pressCancel = false;
    std::atomic<bool> cancelPressed{false};

private:
    ProgressDelay delay_;
};

// Holds the copying thread, ten seconds at most, until `flag` is set; false when it never was.
bool holdUntil(const std::atomic<bool>& flag)
{
    // The deadline keeps a broken test from hanging: the copy goes on after ten seconds and the
    // test fails on its own checks. The steady clock is not moved by a change of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The first three change the source behind the copy's back. DiskFull is brought about by a
// FileSizeLimit around the whole copy and not by the hook.
enum class MidCopy { SourceTruncated, SourceGrown, SourceRewritten, Cancelled, DiskFull };

// What happens to the entries of a folder, as inotify tells it, for as long as it lives.
class FolderWatch
{
public:
    // The cookie ties the two halves of a rename together: IN_MOVED_FROM for the old name and
    // IN_MOVED_TO for the new one carry the same number.
    struct Event
    {
        uint32_t mask;
        uint32_t cookie;
        QByteArray name;
    };

    // Non-blocking, so that Events() returns when the queue is empty instead of waiting for more.
    explicit FolderWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Only the coming and going of names is watched, not writing or opening. Events are kept
        // from this call on, so files that a test prepares must exist before the watch starts.
        watching_ = fd_ >= 0
                    && ::inotify_add_watch(fd_, rt::PathToBytes(folder).constData(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) >= 0;
    }
    ~FolderWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False when either inotify call failed; a test must check it, as a watch that is not running
    // would report no events.
    bool Watching() const { return watching_; }

    // The events that have come since the last call.
    QList<Event> Events()
    {
        QList<Event> events;
        // The bytes are read as inotify_event structures, so the buffer needs the alignment of
        // that type.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read fail, which is the usual way out of the
            // loop.
            if (length <= 0)
                return events;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The name is padded with zero bytes and QByteArray stops at the first one, so
                // "b.jpg" compares equal. An event with len 0 carries no name at all.
                events.append({event->mask, event->cookie, QByteArray(event->len > 0 ? event->name : "")});
                // `len` counts the padding of the name too, so header plus `len` lands exactly on
                // the next event.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    bool watching_ = false;
};

// The dialog's OK, as a user presses it.
void accept(QDialog* dialog)
{
    // QFileDialog makes its own accept() protected, while in QDialog it is public and virtual.
    // Called through the base type, it still runs the file dialog's version with its checks.
    dialog->accept();
}

// Serves both as a filter pattern and as the default extension of the Save As command, where it is
// a list and not one extension.
const QString AllPictures = QStringLiteral("*.jpg;*.jpeg;*.pcx;*.gif;*.ico;*.bmp");

} // namespace

// QTest stores its column values in a QVariant, so both enums must be known to the meta-type
// system. The macro belongs at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(Prepare)
Q_DECLARE_METATYPE(MidCopy)

class SaveAsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests and makes the same set-up that the child process makes for
    // itself. FileSizeLimit depends on it for the signal that goes with the limit.
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void fileCopy_data()
    {
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<QString>("targetName");
        // False means that FileCopy must raise an error and change nothing.
        QTest::addColumn<bool>("copies");

        QTest::newRow("to a new name") << Prepare::Nothing << "b.jpg" << true;
        QTest::newRow("to another extension, unconverted") << Prepare::Nothing << "b.bmp" << true;
        QTest::newRow("over a longer file") << Prepare::ExistingTarget << "b.jpg" << true;
        QTest::newRow("into a folder that cannot exist") << Prepare::TargetUnderAFile << "b.jpg" << false;
        QTest::newRow("onto a folder") << Prepare::TargetIsAFolder << "b.jpg" << false;
        QTest::newRow("onto a symbolic link to the source") << Prepare::TargetLinksToSource << "b.jpg" << false;
        QTest::newRow("onto a hard link of the source") << Prepare::TargetHardLinkOfSource << "b.jpg" << false;
        QTest::newRow("from a symbolic link to the target") << Prepare::SourceLinksToTarget << "b.jpg" << false;
    }

    // Runs one copy for each layout of prepareCase and checks both ways out. A copy that succeeds
    // gives the same bytes whatever the extension; one that is refused leaves the source, the
    // target and the target's folder as they were.
    void fileCopy()
    {
        QFETCH(Prepare, prepare);
        QFETCH(QString, targetName);
        QFETCH(bool, copies);
        QTemporaryDir root;
        const QByteArray bytes = pictureBytes();
        const QString target = prepareCase(root.path(), bytes, prepare, targetName);
        QVERIFY(!target.isEmpty());
        const QString source = root.path() + QStringLiteral("/pics/a.jpg");
        // Taken after the layout is made and before the copy, so that a leftover temporary file or
        // a vanished link shows as a difference.
        const QStringList before = entriesOf(QFileInfo(target).path());
        const QByteArray targetBefore = ReadAll(target);

        bool raised = false;
        try {
            rt::FileCopy(source, target);
        } catch (const rt::Error&) {
            // Only rt::Error counts as a refusal; another exception leaves the test and fails it.
            raised = true;
        }

        QCOMPARE(raised, !copies);
        QCOMPARE(ReadAll(source), bytes);
        if (copies) {
            QCOMPARE(ReadAll(target), bytes);
            QVERIFY(!QFileInfo(target).isSymLink());
        } else {
            QCOMPARE(ReadAll(target), targetBefore);
            QCOMPARE(entriesOf(QFileInfo(target).path()), before);
        }
    }

    void replacedTargetKeepsWhatItIs_data()
    {
        QTest::addColumn<bool>("throughALink");
        QTest::newRow("a file with permissions of its own") << false;
        QTest::newRow("a link to another file") << true;
    }

    // `linked` is the real file in both rows, and `target` is either that file or a link to it in
    // another folder. The copy must end up in the real file, with its permissions kept and the
    // link still a link.
    void replacedTargetKeepsWhatItIs()
    {
        QFETCH(bool, throughALink);
        QTemporaryDir root;
        const QString source = root.path() + QStringLiteral("/a.jpg");
        const QString linked = root.path() + QStringLiteral("/elsewhere/b.jpg");
        const QString target = throughALink ? root.path() + QStringLiteral("/b.jpg") : linked;
        const QByteArray bytes = pictureBytes();
        QVERIFY(WriteAll(source, bytes));
        QVERIFY(WriteAll(linked, "the picture that was here"));
        // 0640 is neither the 0600 of a private temporary file nor the 0644 that a usual umask
        // gives a new file, so a copy that does not take over the old permissions shows.
        QCOMPARE(::chmod(rt::PathToBytes(linked).constData(), 0640), 0);
        if (throughALink)
            QVERIFY(QFile::link(linked, target));

        rt::FileCopy(source, target);

        QCOMPARE(ReadAll(linked), bytes);
        QCOMPARE(QFileInfo(target).isSymLink(), throughALink);
        struct stat info;
        QCOMPARE(::stat(rt::PathToBytes(linked).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0640u);
        // The listing is of the real file's folder, where a file left over from the replacement
        // would lie.
        QCOMPARE(entriesOf(root.path() + QStringLiteral("/elsewhere")), QStringList{QStringLiteral("b.jpg")});
    }

    void replacedTargetNeverGoesAway_data()
    {
        QTest::addColumn<bool>("throughALink");
        QTest::newRow("a file") << false;
        QTest::newRow("the file a link names") << true;
    }

    // Whoever opens the target while it is replaced finds the old file or the copy, never nothing:
    // the copy takes the name by a rename over the old file, which is not removed first.
    void replacedTargetNeverGoesAway()
    {
        // Uses two witnesses: a thread that looks for the name over and over during the copy, and
        // inotify, which also catches a gap too short for the thread to see.
        QFETCH(bool, throughALink);
        QTemporaryDir root;
        const QString source = root.path() + QStringLiteral("/big.jpg");
        const QString folder = root.path() + QStringLiteral("/out");
        const QString replaced = folder + QStringLiteral("/b.jpg");
        const QString target = throughALink ? root.path() + QStringLiteral("/b.jpg") : replaced;
        const QByteArray bytes = patternBytes(12 << 20);
        QVERIFY(WriteAll(source, bytes));
        QVERIFY(WriteAll(replaced, "the picture that was here"));
        if (throughALink)
            QVERIFY(QFile::link(replaced, target));
        // Started after the old file is written, so its creation is not among the events. The
        // folder watched is that of the real file, also when the copy goes through a link.
        FolderWatch watch(folder);
        QVERIFY(watch.Watching());

        std::atomic<bool> copying{true};
        std::atomic<int> looks{0};
        std::atomic<int> missing{0};
        std::thread looker([&] {
            const QByteArray name = rt::PathToBytes(replaced);
            while (copying) {
                struct stat info;
                if (::stat(name.constData(), &info) != 0)
                    ++missing;
                ++looks;
            }
        });
        // The error is caught and noted instead of passing through, because leaving the test with
        // the thread not yet joined would end the whole program.
        bool copied = true;
        try {
            rt::FileCopy(source, target);
        } catch (const rt::Error&) {
            copied = false;
        }
        // Stops the looker's loop, and the join makes its counts final before they are read.
        copying = false;
        looker.join();

        QVERIFY(copied);
        QCOMPARE(ReadAll(replaced), bytes);
        QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("b.jpg")});
        // Without a single look, a count of 0 missing would prove nothing.
        QVERIFY(looks > 0);
        QCOMPARE(int(missing), 0);
        // The name comes only from a rename within the folder, and never leaves.
        QList<uint32_t> cookies;
        // Splits the events in two: those on "b.jpg" itself, and the cookies of other names that
        // were moved away. A temporary name renamed to "b.jpg" with cookie 7 puts 7 in `cookies`
        // and leaves one IN_MOVED_TO with cookie 7 on "b.jpg".
        QList<FolderWatch::Event> onTheName;
        for (const FolderWatch::Event& event : watch.Events()) {
            if (event.name == "b.jpg")
                onTheName.append(event);
            else if (event.mask & IN_MOVED_FROM)
                cookies.append(event.cookie);
        }
        for (const FolderWatch::Event& event : onTheName)
            QVERIFY2(!(event.mask & (IN_DELETE | IN_MOVED_FROM)), "the old file was taken away before the rename");
        // Exactly one event may touch the name. Creating the file anew or deleting it first would
        // add another one.
        QCOMPARE(onTheName.size(), 1);
        QCOMPARE(onTheName.first().mask, uint32_t(IN_MOVED_TO));
        QVERIFY(cookies.contains(onTheName.first().cookie));
    }

    void fileCopyOntoItselfUnderTheSamePath()
    {
        QTemporaryDir root;
        const QByteArray bytes = pictureBytes();
        const QString path = root.path() + QStringLiteral("/a.jpg");
        QVERIFY(WriteAll(path, bytes));
        QVERIFY_THROWS_EXCEPTION(rt::Error, rt::FileCopy(path, path));
        // The same file under a differently spelled path, so comparing the two strings is not
        // enough to notice it.
        QVERIFY_THROWS_EXCEPTION(rt::Error, rt::FileCopy(path, root.path() + QStringLiteral("/./a.jpg")));
        QCOMPARE(ReadAll(path), bytes);
        QCOMPARE(entriesOf(root.path()), QStringList{QStringLiteral("a.jpg")});
    }

    void failedCopyLeavesNothingBehind_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("new target") << false;
        QTest::newRow("existing target") << true;
    }

    void failedCopyLeavesNothingBehind()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir root;
        const QString source = root.path() + QStringLiteral("/big.jpg");
        const QString target = root.path() + QStringLiteral("/out/copy.jpg");
        // A little over 2 MiB, against the limit of 1 MiB below, so the failure comes with part of
        // the data already written.
        QVERIFY(WriteAll(source, pictureBytes(2 << 20)));
        const QByteArray old("the picture that was here");
        if (targetExists)
            QVERIFY(WriteAll(target, old));
        else
            QDir().mkpath(root.path() + QStringLiteral("/out"));

        {
            // The disk fills up half-way through the copy.
            FileSizeLimit full(1 << 20);
            // The limit covers only the copy; the scope ends before the checks.
            QVERIFY_THROWS_EXCEPTION(rt::Error, rt::FileCopy(source, target));
        }
        QCOMPARE(entriesOf(root.path() + QStringLiteral("/out")),
                 targetExists ? QStringList{QStringLiteral("copy.jpg")} : QStringList());
        if (targetExists)
            QCOMPARE(ReadAll(target), old);

        // The second failure is of another kind: there is no source to open, and an existing
        // target must still be left alone.
        QFile::remove(source);
        QVERIFY_THROWS_EXCEPTION(rt::Error, rt::FileCopy(source, target));
        QCOMPARE(entriesOf(root.path() + QStringLiteral("/out")),
                 targetExists ? QStringList{QStringLiteral("copy.jpg")} : QStringList());
    }

    void saveAsCopies_data()
    {
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<QString>("openAnswer");
        QTest::addColumn<QString>("saveAnswer");
        // Where the copy must arrive; empty when there must be none, and then no message either.
        QTest::addColumn<QString>("copiedTo");

        // Answers are relative to the case's folder; an empty answer cancels, and the save
        // dialog's "=" takes the name it started with.
        QTest::newRow("a copy") << Prepare::Nothing << "pics/a.jpg" << "out/b.jpg" << "out/b.jpg";
        QTest::newRow("another extension") << Prepare::Nothing << "pics/a.jpg" << "out/b.bmp" << "out/b.bmp";
        QTest::newRow("no extension takes the source's") << Prepare::Nothing << "pics/a.jpg" << "out/b" << "out/b.jpg";
        QTest::newRow("an existing target, replaced") << Prepare::ExistingTarget << "pics/a.jpg" << "out/b.jpg"
                                                       << "out/b.jpg";
        QTest::newRow("cancel in the open dialog") << Prepare::Nothing << "" << "out/b.jpg" << "";
        QTest::newRow("cancel in the save dialog") << Prepare::Nothing << "pics/a.jpg" << "" << "";
        QTest::newRow("a source that does not exist") << Prepare::Nothing << "pics/missing.jpg" << "out/b.jpg" << "";
        QTest::newRow("a target that cannot be written") << Prepare::TargetUnderAFile << "pics/a.jpg"
                                                         << "out/plain/b.jpg" << "";
        QTest::newRow("the source's own name kept") << Prepare::Nothing << "pics/a.jpg" << "=" << "";
        QTest::newRow("a link to the source") << Prepare::TargetLinksToSource << "pics/a.jpg" << "out/b.jpg" << "";
    }

    // Drives the button of the main window with answers from the queue and follows the command
    // from end to end: what each dialog was asked with, what was copied, and which message came
    // up.
    void saveAsCopies()
    {
        QFETCH(Prepare, prepare);
        QFETCH(QString, openAnswer);
        QFETCH(QString, saveAnswer);
        QFETCH(QString, copiedTo);

        testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
        const QString root = fixture.folder.Root();
        const QByteArray bytes = pictureBytes();
        QVERIFY(!prepareCase(root, bytes, prepare, QStringLiteral("b.jpg")).isEmpty());
        const QString source = root + QStringLiteral("/pics/a.jpg");
        // The state of the target's folder before the click, which cases without a copy must find
        // again afterwards.
        const QByteArray outBefore = ReadAll(root + QStringLiteral("/out/b.jpg"));
        const QStringList outEntries = entriesOf(root + QStringLiteral("/out"));

        FileDialogRecorder dialogs;
        // Leaves an empty answer empty, so that it still means cancel; with the root in front of
        // it, it would name the folder.
        const auto full = [&root](const QString& relative) { return relative.isEmpty() ? QString() : root + '/' + relative; };
        dialogs.answers = {full(openAnswer), saveAnswer == QLatin1String("=") ? full(openAnswer) : full(saveAnswer)};
        MsgBoxRecorder boxes;
        // The click returns only when the whole command is over, so all that follows looks at the
        // finished result.
        fixture.form->Command1[CommandBar::SaveAs]->click();

        // The open dialog comes with the settings of the command, in the main window's folder.
        QVERIFY(!dialogs.requests.isEmpty());
        const rt::FileDialogRequest& open = dialogs.requests.first();
        QCOMPARE(open.kind, rt::FileDialogKind::Open);
        QCOMPARE(open.folder, fixture.form->Dir1->Path());
        QCOMPARE(open.flags, 8196);
        QCOMPARE(fixture.form->CommonDialog1->DefaultExt(), AllPictures);
        const QList<QPair<QString, QString>> filters = {
            {"所有图像文件", AllPictures}, {"*.jpg", "*.jpg"}, {"*.jpeg", "*.jpeg"}, {"*.bmp", "*.bmp"},
            {"*.pcx", "*.pcx"},          {"*.gif", "*.gif"}, {"*.ico", "*.ico"}};
        QCOMPARE(open.filters.size(), filters.size());
        for (int i = 0; i < filters.size(); ++i) {
            QCOMPARE(open.filters.at(i).description, filters.at(i).first);
            QCOMPARE(open.filters.at(i).pattern, filters.at(i).second);
        }
        // A cancel in the first dialog ends the command before the second. A missing source gets
        // past both dialogs and fails only when the copy is made.
        if (openAnswer.isEmpty()) {
            QCOMPARE(dialogs.requests.size(), 1);
        } else {
            // The save dialog starts with the source's name, in the source's folder.
            QCOMPARE(dialogs.requests.size(), 2);
            QCOMPARE(dialogs.requests.at(1).kind, rt::FileDialogKind::Save);
            QCOMPARE(dialogs.requests.at(1).fileName, full(openAnswer));
            QCOMPARE(dialogs.requests.at(1).folder, QFileInfo(full(openAnswer)).path());
        }

        QCOMPARE(ReadAll(source), bytes);
        // Cancelled, refused or failed, the command ends silently: no message box, and nothing
        // changed in the target's folder.
        if (copiedTo.isEmpty()) {
            QVERIFY(boxes.requests.isEmpty());
            QCOMPARE(ReadAll(root + QStringLiteral("/out/b.jpg")), outBefore);
            QCOMPARE(entriesOf(root + QStringLiteral("/out")), outEntries);
            return;
        }
        QCOMPARE(ReadAll(full(copiedTo)), bytes);
        QCOMPARE(boxes.requests.size(), 1);
        QCOMPARE(boxes.requests.first().prompt, QStringLiteral("另存新文件") + full(copiedTo));
        QCOMPARE(boxes.requests.first().style, rt::MsgBoxStyle::OkOnly);
        QCOMPARE(boxes.requests.first().title, QStringLiteral("TavrelPIC2"));
    }

    void sparseCopyStaysSparse_data()
    {
        // Lengths of the source's parts, a hole first, then data and holes in turn.
        QTest::addColumn<QList<qint64>>("parts");
        // From another file system the kernel copies nothing itself, and reads and writes do.
        QTest::addColumn<bool>("fromAnotherFileSystem");
        // Kept in 64 bits because 5 * 1024 * MiB is 5368709120, more than an int can hold.
        const qint64 MiB = 1 << 20;
        QTest::newRow("a hole of 5 GiB") << QList<qint64>{5 * 1024 * MiB} << false;
        // Data lies at 16 to 17 MiB and at 33 to 34 MiB, and the file is 34 MiB long.
        QTest::newRow("data between holes") << QList<qint64>{16 * MiB, 1 * MiB, 16 * MiB, 1 * MiB} << false;
        QTest::newRow("data, then a hole to the end") << QList<qint64>{0, 1 * MiB, 32 * MiB} << false;
        // A hole of length 0 puts the data at the start. The five odd bytes make the last piece
        // end off a block boundary.
        QTest::newRow("no hole at all") << QList<qint64>{0, 9 * MiB + 5} << false;
        QTest::newRow("data between holes, from memory") << QList<qint64>{16 * MiB, 1 * MiB + 7, 16 * MiB, 1 * MiB} << true;
        QTest::newRow("no hole at all, from memory") << QList<qint64>{0, 9 * MiB + 5} << true;
    }

    // Builds a file with holes, copies it, and compares size, data and allocated blocks. The
    // blocks tell whether the holes were kept, since a hole written out as zeros reads the same.
    void sparseCopyStaysSparse()
    {
        QFETCH(QList<qint64>, parts);
        QFETCH(bool, fromAnotherFileSystem);
        QTemporaryDir root;
        const QString memory = QStringLiteral("/dev/shm");
        // The case needs two different file systems. If the temporary folder is itself in memory,
        // the devices are equal and there is nothing to test.
        if (fromAnotherFileSystem && (!QFileInfo(memory).isWritable() || deviceOf(memory) == deviceOf(root.path())))
            QSKIP("no memory file system to copy from");
        QTemporaryDir sourceRoot(fromAnotherFileSystem ? memory + QStringLiteral("/tavrel-XXXXXX") : root.path() + QStringLiteral("/in-XXXXXX"));
        const QString source = sourceRoot.path() + QStringLiteral("/sparse.pcx");
        const QString target = root.path() + QStringLiteral("/copy.pcx");
        QList<QPair<qint64, QByteArray>> data;
        qint64 size = 0;
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < parts.size(); ++i) {
                // Parts with an odd index are data and the others holes. A hole comes about by not
                // writing: the seek to `size` skips it.
                if (i % 2 == 1) {
                    data.append({size, patternBytes(parts.at(i), i)});
                    QVERIFY(file.seek(size));
                    QCOMPARE(file.write(data.last().second), parts.at(i));
                }
                size += parts.at(i);
            }
            // Sets the full length, which a file ending in a hole would otherwise not reach, as
            // nothing is written there.
            QVERIFY(file.resize(size));
        }

        rt::FileCopy(source, target);

        QCOMPARE(QFileInfo(target).size(), size);
        // The copy may take fewer blocks than the source but not more; a hole filled with zeros
        // would take more.
        QVERIFY2(blocksOf(target) <= blocksOf(source),
                 qPrintable(QStringLiteral("%1 blocks for %2").arg(blocksOf(target)).arg(blocksOf(source))));
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        for (const auto& [offset, bytes] : data) {
            QVERIFY(copy.seek(offset));
            QVERIFY(copy.read(bytes.size()) == bytes);
        }
    }

    void saveAsFailingMidCopy_data()
    {
        QTest::addColumn<MidCopy>("midCopy");
        QTest::addColumn<bool>("targetExists");
        const QList<QPair<const char*, MidCopy>> faults = {
            {"source truncated", MidCopy::SourceTruncated}, {"source grown", MidCopy::SourceGrown},
            {"source rewritten", MidCopy::SourceRewritten}, {"cancelled", MidCopy::Cancelled},
            {"disk full", MidCopy::DiskFull}};
        // Each fault is tried twice, once where the target must not appear and once where the old
        // file must survive.
        for (const auto& [name, fault] : faults) {
            QTest::addRow("%s, to a new name", name) << fault << false;
            QTest::addRow("%s, over a file", name) << fault << true;
        }
    }

    // Starts a Save As of 12 MiB and lets the fault strike after its first piece. Whatever the
    // fault, the command must end without a message and leave the target's folder as it was.
    void saveAsFailingMidCopy()
    {
        QFETCH(MidCopy, midCopy);
        QFETCH(bool, targetExists);
        testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
        const QString root = fixture.folder.Root();
        const QString source = root + QStringLiteral("/pics/big.jpg");
        const QString target = root + QStringLiteral("/out/b.jpg");
        const qint64 size = 12 << 20;
        QVERIFY(WriteAll(source, patternBytes(size)));
        const QByteArray old("the picture that was here");
        if (targetExists)
            QVERIFY(WriteAll(target, old));
        else
            QDir().mkpath(root + QStringLiteral("/out"));

        FileDialogRecorder dialogs;
        dialogs.answers = {source, target};
        MsgBoxRecorder boxes;
        // With a delay of 0 the progress is there from the start, so that the cancel can be given
        // while the copy is held.
        ProgressRecorder progress(0);
        progress.pressCancel = midCopy == MidCopy::Cancelled;
        std::atomic<int> pieces{0};
        PieceHook hook([&](qint64) {
            // The counter gives its old value, so the fault happens after the first piece only,
            // while later pieces are still counted.
            if (pieces++ != 0)
                return;
            QFile file(source);
            switch (midCopy) {
            case MidCopy::SourceTruncated:
                // Cuts the source from 12 to 6 MiB, so the copy runs out of data before the size
                // it started with.
                file.resize(size / 2);
                break;
            case MidCopy::SourceGrown:
                if (file.open(QIODevice::Append))
                    file.write("more");
                break;
            case MidCopy::SourceRewritten:
                // Past the coarsest tick of file times, so the rewrite gets a time of its own.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // ReadWrite opens the file without emptying it, so the length stays the same. Only
                // the contents and the time of the last change tell that the source is no longer
                // the one the copy began with.
                if (file.open(QIODevice::ReadWrite))
                    file.write(patternBytes(size, 1));
                break;
            case MidCopy::Cancelled:
                // Without the wait, the copy could be complete before the cancel reaches it.
                holdUntil(progress.cancelPressed);
                break;
            case MidCopy::DiskFull:
                break;
            }
        });
        {
            // Made only for the full disk, and after the 12 MiB source is written, as that would
            // itself hit the limit of 6 MiB. The block ends the limit before the folder is
            // examined.
            std::optional<FileSizeLimit> full;
            if (midCopy == MidCopy::DiskFull)
                full.emplace(6 << 20);
            fixture.form->Command1[CommandBar::SaveAs]->click();
        }

        QCOMPARE(dialogs.requests.size(), 2);
        // At least one piece was copied, so the failure came from within the copy and not from a
        // refusal at its start.
        QVERIFY(pieces > 0);
        QVERIFY(boxes.requests.isEmpty());
        QCOMPARE(entriesOf(root + QStringLiteral("/out")),
                 targetExists ? QStringList{QStringLiteral("b.jpg")} : QStringList());
        if (targetExists)
            QCOMPARE(ReadAll(target), old);
        if (midCopy == MidCopy::Cancelled)
            QVERIFY(progress.cancelPressed);
    }

    void progressShowsOnlyForALongCopy_data()
    {
        QTest::addColumn<bool>("outlastsTheDelay");
        QTest::newRow("a copy done within the delay") << false;
        QTest::newRow("a copy that outlasts the delay") << true;
    }

    void progressShowsOnlyForALongCopy()
    {
        QFETCH(bool, outlastsTheDelay);
        QTemporaryDir root;
        const QString source = root.path() + QStringLiteral("/big.bmp");
        const QString target = root.path() + QStringLiteral("/copy.bmp");
        const QByteArray bytes = patternBytes(12 << 20);
        QVERIFY(WriteAll(source, bytes));
        // The long copy is held at its first piece until its progress shows, rather than made slow.
        ProgressRecorder progress(outlastsTheDelay ? 20 : rt::ProgressDelayMs);
        bool heldInVain = false;
        PieceHook hook([&](qint64 copied) {
            // The last piece is not held, since the copy is then complete. Once the progress has
            // shown, no piece waits any more.
            if (outlastsTheDelay && copied < bytes.size() && !progress.shown)
                heldInVain = !holdUntil(progress.shown);
        });

        rt::FileCopy(source, target);

        QVERIFY(!heldInVain);
        QCOMPARE(ReadAll(target), bytes);
        QCOMPARE(progress.updates.isEmpty(), !outlastsTheDelay);
        if (outlastsTheDelay) {
            const rt::ProgressUpdate& first = progress.updates.first();
            QCOMPARE(first.label, QStringLiteral("正在另存新文件") + target);
            QCOMPARE(first.total, bytes.size());
            // The first update must show a copy on its way: neither at nothing nor already at the
            // end.
            QVERIFY(first.done > 0 && first.done < first.total);
        }
    }

    // Lets the real progress dialog appear and presses its button. A timer in the test looks for
    // the dialog while FileCopy is still running, which works because FileCopy keeps handling
    // events as it waits.
    void realProgressDialogNamesTheTargetAndCancels()
    {
        QTemporaryDir root;
        const QString source = root.path() + QStringLiteral("/big.gif");
        const QString target = root.path() + QStringLiteral("/out/copy.gif");
        QVERIFY(WriteAll(source, patternBytes(12 << 20)));
        QDir().mkpath(root.path() + QStringLiteral("/out"));
        ProgressDelay delay(0);
        std::atomic<bool> answered{false};
        // Each piece waits until the dialog has been found and its button pressed, so the copy
        // cannot finish first.
        PieceHook hook([&](qint64) { holdUntil(answered); });

        QString shownLabel;
        bool shownModal = false;
        QTimer look;
        look.setInterval(5);
        connect(&look, &QTimer::timeout, this, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<rt::ProgressDialog*>(window);
                if (!dialog || !dialog->isVisible())
                    continue;
                shownLabel = dialog->LabelText();
                shownModal = dialog->windowModality() == Qt::ApplicationModal;
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    // The button is found by its text, so a change of that text makes the copy run
                    // on to its end and the test fail.
                    if (button->text() == QStringLiteral("取消"))
                        QTest::mouseClick(button, Qt::LeftButton);
                }
                // Set after the click, so that the copying thread goes on only when the cancel is
                // already given.
                answered = true;
                look.stop();
            }
        });
        look.start();

        QVERIFY_THROWS_EXCEPTION(rt::Error, rt::FileCopy(source, target));

        QCOMPARE(shownLabel, QStringLiteral("正在另存新文件") + target);
        QVERIFY(shownModal);
        QVERIFY(entriesOf(root.path() + QStringLiteral("/out")).isEmpty());
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<rt::ProgressDialog*>(window) || !window->isVisible());
    }

    // Checks both sides of waiting: the main window keeps ticking and painting during the copy,
    // yet clicks on its buttons do nothing. The message must come only when the target is
    // complete.
    void mainWindowWaitsForTheCopyAsUnderAModalDialog()
    {
        testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
        Form1& form = *fixture.form;
        form.show();
        // A window that is not yet on the screen gets no paint events, and the count below would
        // stay at 0.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString root = fixture.folder.Root();
        const QString source = root + QStringLiteral("/big.jpg");
        const QString target = root + QStringLiteral("/copy.jpg");
        const QByteArray bytes = patternBytes(12 << 20);
        QVERIFY(WriteAll(source, bytes));

        FileDialogRecorder dialogs;
        // Answers for two rounds, though only one is expected. If the second click on Save As got
        // through, its dialogs would find answers and be counted as well.
        dialogs.answers = {source, target, source, target};
        MsgBoxRecorder boxes;
        bool copyCompleteAtTheMessage = false;
        // Compares the target at the moment the message is asked for, not after the command, when
        // a copy finished too late would look right.
        boxes.onAsk = [&](const rt::MsgBoxRequest&) { copyCompleteAtTheMessage = ReadAll(target) == bytes; };

        // While the copy is held, the main window must tick, repaint, and take no click.
        form.Timer1->SetInterval(20);
        QSignalSpy ticks(form.Timer1, &rt::Timer::Tick);
        int paints = 0;
        struct PaintCounter : QObject
        {
            int* paints;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*paints;
                // Passes the event on; the filter only counts and the window still paints itself.
                return false;
            }
        } counter;
        counter.paints = &paints;
        form.installEventFilter(&counter);
        std::atomic<bool> seen{false};
        bool heldInVain = false;
        PieceHook hook([&](qint64 copied) {
            // Holds the copy at its pieces until the poke timer has seen enough life in the
            // window, ten seconds at most.
            if (copied < bytes.size() && !seen)
                heldInVain = !holdUntil(seen);
        });
        QTimer::singleShot(10, this, [&] {
            // Clicks on Exit and on Save As during the copy. The counts are cleared afterwards, so
            // that only what happens after the clicks is taken as a sign of life.
            QTest::mouseClick(form.Command1[CommandBar::Exit], Qt::LeftButton);
            QTest::mouseClick(form.Command1[CommandBar::SaveAs], Qt::LeftButton);
            paints = 0;
            ticks.clear();
        });
        QTimer poke;
        poke.setInterval(10);
        connect(&poke, &QTimer::timeout, this, [&] {
            // Asks for a repaint each time, since an idle window would not paint by itself. Two
            // ticks and two paints are needed, so that one event left over from before is not
            // enough.
            form.update();
            if (ticks.count() >= 2 && paints >= 2) {
                seen = true;
                poke.stop();
            }
        });
        // Starts after the clicks at 10 ms, so the counts are already cleared when the timer first
        // looks at them.
        QTimer::singleShot(20, &poke, qOverload<>(&QTimer::start));

        form.Command1[CommandBar::SaveAs]->click();
        // Gives clicks that were only put off a chance to take effect before the dialogs are
        // counted.
        QTest::qWait(50);

        QVERIFY(!heldInVain);
        QVERIFY(seen);
        QCOMPARE(dialogs.requests.size(), 2);
        QCOMPARE(boxes.requests.size(), 1);
        QCOMPARE(boxes.requests.first().prompt, QStringLiteral("另存新文件") + target);
        QVERIFY(copyCompleteAtTheMessage);
    }

    // The second round opens with the target of the first as its suggested name and folder. It
    // then copies that file on, so "second.jpg" has the bytes of the source only if both copies
    // were right.
    void secondSaveAsStartsFromTheLastTarget()
    {
        testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
        const QString root = fixture.folder.Root();
        const QString source = fixture.folder.SamplePath() + QStringLiteral("/a.jpg");
        const QString first = root + QStringLiteral("/first.jpg");
        FileDialogRecorder dialogs;
        MsgBoxRecorder boxes;
        dialogs.answers = {source, first, first, root + QStringLiteral("/second.jpg")};
        fixture.form->Command1[CommandBar::SaveAs]->click();
        fixture.form->Command1[CommandBar::SaveAs]->click();

        QCOMPARE(dialogs.requests.size(), 4);
        // In a new window there is no earlier target, so the first dialog starts without a name.
        QVERIFY(dialogs.requests.at(0).fileName.isEmpty());
        QCOMPARE(dialogs.requests.at(2).kind, rt::FileDialogKind::Open);
        QCOMPARE(dialogs.requests.at(2).fileName, first);
        QCOMPARE(dialogs.requests.at(2).folder, root);
        QCOMPARE(ReadAll(root + QStringLiteral("/second.jpg")), ReadAll(source));
        QCOMPARE(boxes.requests.size(), 2);
    }

    void defaultExtension_data()
    {
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("startName");
        QTest::addColumn<QString>("typed");
        // The name that the dialog reports at the end: the typed one, with an extension added
        // where it had none.
        QTest::addColumn<QString>("chosen");

        QTest::newRow("patterns: the start name's extension") << AllPictures << "/p/a.gif" << "/q/b" << "/q/b.gif";
        QTest::newRow("patterns, no start name: as typed") << AllPictures << "" << "/q/b" << "/q/b";
        QTest::newRow("an extension of its own") << "bmp" << "/p/a.gif" << "/q/b" << "/q/b.bmp";
        QTest::newRow("an extension with its dot") << ".pcx" << "" << "/q/b" << "/q/b.pcx";
        QTest::newRow("a typed extension stays") << AllPictures << "/p/a.gif" << "/q/b.ico" << "/q/b.ico";
        // The only dot comes before the last slash and so belongs to the folder; the name "b"
        // still gets ".gif".
        QTest::newRow("a dotted folder is no extension") << AllPictures << "/p/a.gif" << "/q.d/b" << "/q.d/b.gif";
    }

    void defaultExtension()
    {
        QFETCH(QString, defaultExt);
        QFETCH(QString, startName);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        rt::CommonDialog dialog(nullptr);
        dialog.SetDefaultExt(defaultExt);
        dialog.SetFileName(startName);
        FileDialogRecorder dialogs;
        dialogs.answers = {typed};
        dialog.ShowSave();
        QCOMPARE(dialog.FileName(), chosen);
    }

    // A cancel raises an error instead of returning, and the name set before stays as it was.
    void cancelRaisesAndKeepsTheName()
    {
        rt::CommonDialog dialog(nullptr);
        dialog.SetInitDir(QStringLiteral("/somewhere"));
        dialog.SetFileName(QStringLiteral("/p/a.jpg"));
        FileDialogRecorder dialogs;
        dialogs.answers = {QString()};
        QVERIFY_THROWS_EXCEPTION(rt::Error, dialog.ShowOpen());
        QCOMPARE(dialog.FileName(), QStringLiteral("/p/a.jpg"));
    }

    void realOpenDialogAsksBeforeANewName()
    {
        QTemporaryDir root;
        QVERIFY(WriteAll(root.path() + QStringLiteral("/a.jpg"), pictureBytes()));
        rt::CommonDialog dialog(nullptr);
        dialog.SetInitDir(root.path());
        dialog.SetFlags(rt::cdlOFNCreatePrompt | rt::cdlOFNHideReadOnly);
        // Description and patterns alternate between the bars, so this gives two filters. The
        // semicolon between patterns becomes a space in the form that Qt expects.
        dialog.SetFilter(QStringLiteral("所有图像文件|*.jpg;*.bmp|*.bmp|*.bmp"));
        MsgBoxRecorder boxes;
        // No to the first question and Yes to the second, so that both outcomes are seen in one
        // dialog.
        boxes.answers = {rt::vbNo, rt::vbYes};

        QStringList shownFilters;
        QString shownFolder;
        bool stayedOpenAfterNo = false;
        QObject scope;
        // Posted ahead of ShowOpen, which does not return while the dialog is open; it runs from
        // the dialog's own event loop. `scope` is the receiver, so a callback that has not run by
        // the end of the test is dropped.
        QTimer::singleShot(0, &scope, [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            shownFilters = shown->nameFilters();
            shownFolder = shown->directory().absolutePath();
            shown->selectFile(QStringLiteral("new.jpg"));
            // The question for a new name is answered inside accept(). After No the dialog must
            // still be open with the name typed in, and the second accept() gets the Yes and
            // closes it.
            accept(shown);
            stayedOpenAfterNo = shown->isVisible();
            accept(shown);
        });
        dialog.ShowOpen();

        // Each filter is shown as its description with the patterns in brackets.
        QCOMPARE(shownFilters, (QStringList{QStringLiteral("所有图像文件 (*.jpg *.bmp)"), QStringLiteral("*.bmp (*.bmp)")}));
        QCOMPARE(shownFolder, QDir(root.path()).absolutePath());
        QCOMPARE(boxes.requests.size(), 2);
        QVERIFY(boxes.requests.first().prompt.contains(QStringLiteral("new.jpg")));
        QVERIFY(stayedOpenAfterNo);
        QCOMPARE(dialog.FileName(), QDir(root.path()).filePath(QStringLiteral("new.jpg")));
    }

    void realSaveDialogAsksBeforeANewName()
    {
        QTemporaryDir root;
        const QString source = root.path() + QStringLiteral("/a.jpg");
        QVERIFY(WriteAll(source, pictureBytes()));
        rt::CommonDialog dialog(nullptr);
        dialog.SetFlags(rt::cdlOFNCreatePrompt | rt::cdlOFNHideReadOnly);
        // No start folder is set; the dialog has to take it from the name, as the result in the
        // same folder confirms.
        dialog.SetFileName(source);
        MsgBoxRecorder boxes;
        boxes.answers = {rt::vbYes};

        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            shown->selectFile(QStringLiteral("copy.jpg"));
            accept(shown);
            // Closes the dialog if it was not accepted, so that the test fails instead of waiting
            // for ever.
            if (shown->isVisible())
                shown->reject();
        });
        dialog.ShowSave();

        QCOMPARE(boxes.requests.size(), 1);
        QVERIFY(boxes.requests.first().prompt.contains(QStringLiteral("copy.jpg")));
        QCOMPARE(dialog.FileName(), QDir(root.path()).filePath(QStringLiteral("copy.jpg")));
    }

    void realSaveDialogTakesAnExistingNameWithoutAsking()
    {
        QTemporaryDir root;
        const QString existing = root.path() + QStringLiteral("/a.jpg");
        QVERIFY(WriteAll(existing, pictureBytes()));
        rt::CommonDialog dialog(nullptr);
        dialog.SetFlags(rt::cdlOFNCreatePrompt | rt::cdlOFNHideReadOnly);
        dialog.SetFileName(existing);
        MsgBoxRecorder boxes;

        QString startName;
        bool askedToReplace = false;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            startName = shown->selectedFiles().value(0);
            // A question about replacing the file would open over the dialog; it is answered No.
            QTimer::singleShot(200, &scope, [&] {
                // By now the dialog is normally closed and there is no question, so nothing
                // happens. If one is open, it is noted and closed, which lets accept() return.
                if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    askedToReplace = true;
                    question->reject();
                }
            });
            // The timer is started before this call, because accept() would not return while a
            // question is open.
            accept(shown);
            if (shown->isVisible())
                shown->reject();
        });
        dialog.ShowSave();

        QCOMPARE(startName, existing);
        QVERIFY(!askedToReplace);
        QVERIFY(boxes.requests.isEmpty());
        QCOMPARE(dialog.FileName(), existing);
    }

    // A session that ends, a hang-up or an interrupt ends the application in order, asking
    // nothing: a copy under way stops and leaves nothing in the target's folder, and the run's own
    // folder is removed.
    void signalsEndTheApplicationInOrder_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<QString>("what");
        // At rest there is no copy to stop, so that row checks only the orderly end and the
        // removal of the run's folder.
        QTest::newRow("SIGTERM mid-copy") << SIGTERM << QStringLiteral("copy");
        QTest::newRow("SIGHUP mid-copy") << SIGHUP << QStringLiteral("copy");
        QTest::newRow("SIGINT at rest") << SIGINT << QStringLiteral("rest");
    }

    void signalsEndTheApplicationInOrder()
    {
        QFETCH(int, signo);
        QFETCH(QString, what);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("big.jpg"));
        const QString targetFolder = folder.filePath(QStringLiteral("out"));
        QVERIFY(WriteAll(source, patternBytes(12 << 20)));
        QVERIFY(QDir().mkpath(targetFolder));

        QProcess child;
        const QString runFolder = startUntilASignal(child, what, source, targetFolder + QStringLiteral("/b.jpg"));
        // The folder must exist before the signal; otherwise its absence at the end would prove
        // nothing. It also fails here when the child did not start properly.
        QVERIFY(QFileInfo(runFolder).isDir());

        QCOMPARE(::kill(pid_t(child.processId()), signo), 0);
        QVERIFY2(child.waitForFinished(10000), "the application did not end at the signal");
        // A process that dies of the signal itself counts as crashed. A normal exit with code 0
        // means that the application caught the signal and ended by itself.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(entriesOf(targetFolder), QStringList());
        QVERIFY(!QFileInfo::exists(runFolder));
    }

    void killedCopyLeavesNoTrace_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("to a new name") << false;
        QTest::newRow("over a file") << true;
    }

    // A copy that never ends, killed or cut off by a power cut, runs no clean-up: the copy has no
    // name until it is complete, so there is nothing to clean up.
    void killedCopyLeavesNoTrace()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("big.jpg"));
        const QString targetFolder = folder.filePath(QStringLiteral("out"));
        const QString target = targetFolder + QStringLiteral("/b.jpg");
        QVERIFY(WriteAll(source, patternBytes(12 << 20)));
        QVERIFY(QDir().mkpath(targetFolder));
        const QByteArray old("the picture that was here");
        if (targetExists)
            QVERIFY(WriteAll(target, old));
        // Where copies have a name from the start, a killed one leaves a file behind by its
        // nature, so the test does not apply there.
        if (!offersUnnamedFiles(targetFolder))
            QSKIP("copies into the test's folder are not made as unnamed files (O_TMPFILE)");

        QProcess child;
        const QString runFolder = startUntilASignal(child, QStringLiteral("copy"), source, target);
        QVERIFY(QFileInfo(runFolder).isDir());
        // SIGKILL cannot be caught, so no code of the child runs after it.
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        // Nor does anything remove the run's own folder.
        QDir(runFolder).removeRecursively();

        // Confirms that the child was cut off by the signal and had not already ended in the usual
        // way.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(entriesOf(targetFolder), targetExists ? QStringList{QStringLiteral("b.jpg")} : QStringList());
        if (targetExists)
            QCOMPARE(ReadAll(target), old);
    }

    void realDialogCancelRaises()
    {
        rt::CommonDialog dialog(nullptr);
        QObject scope;
        // No recorder is installed, so the real dialog opens and is closed here as with its Cancel
        // button.
        QTimer::singleShot(0, &scope, [] {
            if (auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                shown->reject();
        });
        QVERIFY_THROWS_EXCEPTION(rt::Error, dialog.ShowOpen());
    }

    void realDialogsShowTheirColumnsWhole_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("open") << false;
        QTest::newRow("save") << true;
    }

    // Name, size, type and date of every file read whole, each column as wide as its header and
    // its entries, and all of them side by side in the dialog.
    void realDialogsShowTheirColumnsWhole()
    {
        QFETCH(bool, save);
        QTemporaryDir root;
        // A short name, one in wide characters and a long one, so that the name column must follow
        // its contents.
        const QStringList names{QStringLiteral("a.jpg"), QStringLiteral("二〇二三年春节全家福合影留念.jpg"),
                                QStringLiteral("holiday-at-the-seaside-2023.bmp")};
        for (const QString& name : names)
            QVERIFY(WriteAll(root.filePath(name), pictureBytes(36 * 1024)));
        rt::CommonDialog dialog(nullptr);
        dialog.SetInitDir(root.path());
        dialog.SetFilter(QStringLiteral("所有图像文件|") + AllPictures);

        QStringList cramped;
        bool listed = false;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The detailed list is looked up by type and object name inside Qt's own dialog. It is
            // kept as QAbstractItemView because QTreeView makes sizeHintForColumn protected and
            // the base class has it public.
            QAbstractItemView* view = shown ? shown->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
            if (!view)
                return;
            QHeaderView* header = static_cast<QTreeView*>(view)->header();
            // Measures afresh at each call and leaves its latest findings in `cramped`. A column
            // of 100 pixels that needs 120 is listed as "100 < 120", and the sum of all columns
            // must fit the visible part of the view.
            const auto whole = [&] {
                QStringList gaps;
                int total = 0;
                for (int column = 0; column < header->count(); ++column) {
                    const int wanted = qMax(header->sectionSizeHint(column), view->sizeHintForColumn(column));
                    if (header->sectionSize(column) < wanted)
                        gaps.append(QStringLiteral("column %1: %2 < %3").arg(column).arg(header->sectionSize(column)).arg(wanted));
                    total += header->sectionSize(column);
                }
                if (total > view->viewport()->width())
                    gaps.append(QStringLiteral("columns %1 > view %2").arg(total).arg(view->viewport()->width()));
                cramped = gaps;
                return gaps.isEmpty();
            };
            // The file model fills in the background, so the rows may come some time after the
            // dialog is shown. Measuring widths makes sense only when all the names are there.
            listed = QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == names.size(); }, 10000);
            // The widths may settle a little after the rows arrive, so they are polled for up to
            // two seconds before they count as too narrow.
            if (!QTest::qWaitFor(whole, 2000))
                qInfo("the columns stayed cramped");
            shown->reject();
        });
        // The callback ends the dialog by rejecting it, so the error is the expected way out and
        // not the subject of the test.
        QVERIFY_THROWS_EXCEPTION(rt::Error, save ? dialog.ShowSave() : dialog.ShowOpen());
        QVERIFY(listed);
        QVERIFY2(cramped.isEmpty(), qPrintable(cramped.join(QStringLiteral("; "))));
    }
};

int main(int argc, char** argv)
{
    // Done before the roles part, so that the test run and its child both make their copies with a
    // name from the start.
    if (copiesNamedFromTheStart())
        rt::SetCopyUnnamedFileRefusedForTesting(true);
    // Five arguments are the program's name, the flag, what to do, the source and the target. This
    // comes before the QApplication below because RunUntilASignal makes one of its own, and a
    // process can have only one.
    if (argc == 5 && qstrcmp(argv[1], "--run-until-a-signal") == 0)
        return RunUntilASignal(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               QString::fromLocal8Bit(argv[4]));
    QApplication app(argc, argv);
    SaveAsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_saveas.moc"

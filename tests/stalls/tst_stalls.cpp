// Names that stop answering after the list was filled: a FIFO swapped in for a picture, and a
// picture whose reads the file system keeps, as a hung mount does. Every way of showing a picture
// answers, as undecodable, and the application still ends at once.
#include "tests/support/HeldReads.h"
#include "tests/support/MainWindowFixture.h"

#include "app/Forms.h"
#include "app/picture/io/BoundedFile.h"
#include "app/picture/PictureService.h"
#include "app/runtime/Application.h"
#include "tests/support/TestHooks.h"
#include "windows/Form6.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// Puts a FIFO where a file was. A reader that blocks in opening it is let go after a few seconds, by
// a writer that opens and closes it, and the guard remembers that it had to. No writer opens it
// otherwise.
class FifoGuard
{
public:
    static constexpr std::chrono::seconds LetsGoAfter{3};
    // A bound for the reads of a test with a FIFO: longer than the guard waits, so that an open
    // that blocks is let go by the guard, which tells, rather than given up at the bound.
    static constexpr int ReadBoundMs = 10000;

    explicit FifoGuard(const QString& path) : path_(QFile::encodeName(path))
    {
        ::unlink(path_.constData());
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        watcher_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_.wait_for(lock, LetsGoAfter, [this] { return stopping_; }))
                return;
            while (!stopping_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    released_ = true;
                    ::close(fd);
                }
                stop_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
            }
        });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        watcher_.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool Made() const { return made_; }
    bool ReleasedABlockedReader() const { return released_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watcher_;
};

enum class Stalled { Reads, Status };

// Reads (or status calls) of files whose name ends in "stalled.jpg" block until let go (or for a
// minute at most); the others go to the system.
class StalledReads
{
public:
    explicit StalledReads(Stalled what = Stalled::Reads) : what_(what)
    {
        const auto stall = [state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->entries;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->letGo; });
            state->returned = true;
            errno = EIO;
            return -1;
        };
        if (what_ == Stalled::Status) {
            rt::SetPictureFileStatusForTesting([stall](const char* path, struct stat* info) {
                return QByteArray(path).endsWith("stalled.jpg") ? stall() : ::stat(path, info);
            });
            return;
        }
        rt::SetPictureFileReaderForTesting([stall](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
            return testsupport::FileNameOf(fd).endsWith("stalled.jpg") ? stall() : ::pread(fd, buffer, size, offset);
        });
    }
    ~StalledReads()
    {
        LetGo();
        if (what_ == Stalled::Status)
            rt::SetPictureFileStatusForTesting({});
        else
            rt::SetPictureFileReaderForTesting({});
    }

    int Entries() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->entries;
    }
    bool Returned() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->returned;
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->letGo = true;
        state_->changed.notify_all();
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int entries = 0;
        bool returned = false;
        bool letGo = false;
    };
    const Stalled what_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

enum class Way { Click, Step, Prefetch, Preview };

// Shows the second entry of the list the way given; returns whether it shows as a picture.
bool ShowSecondEntry(MainWindowFixture& viewer, Way way)
{
    Form1& form = *viewer.form;
    const QString second = rt::JoinPath(form.Dir1->Path(), form.File1->List(1));
    switch (way) {
    case Way::Click:
        form.File1->SetListIndex(1);
        return form.Image1->ShowsPicture();
    case Way::Step:
        form.Command1_Click(CommandBar::Next);
        return form.Image1->ShowsPicture();
    case Way::Prefetch:
        rt::PictureService::Prefetch(second, QSize(120, 90));
        rt::PictureService::WaitForPrefetches();
        return !rt::PictureService::Decode(second, QSize(120, 90)).isNull();
    case Way::Preview: {
        Module1::CurrentPicturePath = second;
        Form6& preview = Forms::Form6().Load();
        const bool shows = preview.Image1->ShowsPicture();
        preview.Unload();
        return shows;
    }
    }
    return false;
}

const QStringList Pictures = {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
const QStringList PicturesWithAStalledOne = {QStringLiteral("a.jpg"), QStringLiteral("b-stalled.jpg"),
                                             QStringLiteral("c.jpg")};

// The child's part of endsWhileAReadIsStalled: the main window's load prefetches the second entry,
// whose read stalls (or which is a FIFO), and Exit is answered Yes while it does.
int ExitWhileAPrefetchWaits(const QString& kind)
{
    int argc = 1;
    char name[] = "tst_stalls";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    rt::SetPictureReadBoundForTesting(60 * 1000);
    // Never let go: the stall must outlast everything the end of the application runs.
    static StalledReads* const stalls = new StalledReads;
    AppFolder folder(kind == QLatin1String("fifo") ? Pictures : PicturesWithAStalledOne);
    MsgBoxRecorder answers;
    answers.answers = {rt::vbYes};
    Form1& form = Forms::Form1().Load();
    std::unique_ptr<FifoGuard> fifo;
    if (kind == QLatin1String("fifo")) {
        rt::PictureService::WaitForPrefetches();
        const QString second = folder.SamplePath() + QStringLiteral("/b.jpg");
        fifo = std::make_unique<FifoGuard>(second);
        rt::PictureService::Prefetch(second, QSize(120, 90));
    }
    // Exit is answered once the prefetch is in the stalled read (it may start from the event loop).
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (kind == QLatin1String("fifo") || stalls->Entries() > 0 || waited.elapsed() > 10000) {
            poll.stop();
            form.Command1_Click(CommandBar::Exit);
        }
    });
    poll.start(10);
    rt::RunApplication();
    if (kind != QLatin1String("fifo") && stalls->Entries() == 0)
        return 3;
    return fifo && fifo->ReleasedABlockedReader() ? 4 : 0;
}

} // namespace

class TestStalls : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        rt::PictureService::ClearCache();
        rt::SetPictureReadBoundForTesting(300);
    }
    void cleanup()
    {
        DiscardAllWindows();
        rt::SetPictureReadBoundForTesting(0);
    }

    void opensRegularFilesOnly_data();
    void opensRegularFilesOnly();
    void readsAcrossBlocksAsTheFileHolds();
    void fifoSwappedInAfterListing_data();
    void fifoSwappedInAfterListing();
    void stalledReadEndsTheDecode_data();
    void stalledReadEndsTheDecode();
    void stalledStatusHoldsNothingUp_data();
    void stalledStatusHoldsNothingUp();
    void endsWhileAPrefetchWaits_data();
    void endsWhileAPrefetchWaits();
    void hungFilesKeepAFewThreadsAtMost();
    void fileSystemsThatMayStall_data();
    void fileSystemsThatMayStall();
};

// Status calls are made at once on local file systems and through the bounded threads elsewhere:
// a file on a network or user-space mount must never be taken for a local one.
void TestStalls::fileSystemsThatMayStall_data()
{
    const QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "30 22 0:40 / /mnt rw shared:5 - nfs4 server:/export rw,vers=4.2\n"
                             "31 30 8:2 / /mnt/local rw shared:6 - xfs /dev/sdb1 rw\n"
                             "32 22 0:41 / /home/u/remote rw,nosuid shared:7 - fuse.sshfs u@host: rw\n"
                             "33 22 0:42 / /media/my\\040disk rw shared:8 - cifs //nas/share rw\n"
                             "34 22 0:43 / /tmp rw shared:9 master:2 - tmpfs tmpfs rw\n";
    QTest::addColumn<QByteArray>("mounts");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("mayStall");
    QTest::newRow("a local disk") << table << QByteArray("/home/u/a.jpg") << false;
    QTest::newRow("tmpfs") << table << QByteArray("/tmp/a.jpg") << false;
    QTest::newRow("NFS") << table << QByteArray("/mnt/photos/a.jpg") << true;
    QTest::newRow("a local disk mounted under NFS") << table << QByteArray("/mnt/local/a.jpg") << false;
    QTest::newRow("a name that only begins like a mount point") << table << QByteArray("/mnt/localx/a.jpg") << true;
    QTest::newRow("sshfs through FUSE") << table << QByteArray("/home/u/remote/a.jpg") << true;
    QTest::newRow("a mount point with a blank, on CIFS") << table << QByteArray("/media/my disk/a.jpg") << true;
    QTest::newRow("the mount point itself") << table << QByteArray("/mnt") << true;
    QTest::newRow("no mount table") << QByteArray() << QByteArray("/home/u/a.jpg") << true;
}

void TestStalls::fileSystemsThatMayStall()
{
    QFETCH(QByteArray, mounts);
    QFETCH(QByteArray, path);
    QFETCH(bool, mayStall);
    QCOMPARE(rt::FileSystemMayStall(mounts, path), mayStall);
}

void TestStalls::opensRegularFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("link to a file") << "link" << true;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("character device") << "device" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestStalls::opensRegularFilesOnly()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    rt::SetPictureReadBoundForTesting(FifoGuard::ReadBoundMs);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.jpg"));
    QVERIFY(WritePicture(file));
    QFile(folder.filePath(QStringLiteral("empty.jpg"))).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(file, folder.filePath(QStringLiteral("link.jpg"))));
    QDir(folder.path()).mkdir(QStringLiteral("folder.jpg"));
    FifoGuard fifo(folder.filePath(QStringLiteral("fifo.jpg")));
    const QString path = kind == QLatin1String("device") ? QStringLiteral("/dev/zero") : folder.filePath(kind + QStringLiteral(".jpg"));
    const std::unique_ptr<QIODevice> device = rt::OpenPictureFile(kind == QLatin1String("file") ? file : path);
    QCOMPARE(bool(device), opens);
    QVERIFY(!fifo.ReleasedABlockedReader());
    if (device) {
        QFile plain(kind == QLatin1String("empty") ? path : file);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(device->size(), plain.size());
        QCOMPARE(device->readAll(), plain.readAll());
    }
}

void TestStalls::readsAcrossBlocksAsTheFileHolds()
{
    QTemporaryDir folder;
    QByteArray bytes(600 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    QFile file(folder.filePath(QStringLiteral("big.bmp")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    const std::unique_ptr<QIODevice> device = rt::OpenPictureFile(file.fileName());
    QVERIFY(device);
    QVERIFY(!device->isSequential());
    // Reads that start in one 256 KiB block and end in the next, a seek back, a peek, the end.
    const QList<QPair<qint64, qint64>> reads = {{0, 10}, {256 * 1024 - 3, 9}, {100, 300 * 1024},
                                                {512 * 1024 - 1, 2}, {600 * 1024, 100}, {bytes.size(), 5}};
    for (const auto& [at, count] : reads) {
        QVERIFY(device->seek(at));
        QCOMPARE(device->peek(count), bytes.mid(at, count));
        QCOMPARE(device->read(count), bytes.mid(at, count));
        QCOMPARE(device->pos(), qMin(at + count, qint64(bytes.size())));
    }
    QVERIFY(device->seek(0));
    QCOMPARE(device->readAll(), bytes);
}

void TestStalls::fifoSwappedInAfterListing_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("click") << int(Way::Click);
    QTest::newRow("step") << int(Way::Step);
    QTest::newRow("prefetch") << int(Way::Prefetch);
    QTest::newRow("preview") << int(Way::Preview);
}

void TestStalls::fifoSwappedInAfterListing()
{
    QFETCH(int, way);
    rt::SetPictureReadBoundForTesting(FifoGuard::ReadBoundMs);
    MainWindowFixture viewer(Pictures);
    QCOMPARE(viewer.form->File1->ListCount(), 3);
    rt::PictureService::WaitForPrefetches();
    FifoGuard fifo(viewer.folder.SamplePath() + QStringLiteral("/b.jpg"));
    QVERIFY(fifo.Made());
    QVERIFY(!ShowSecondEntry(viewer, Way(way)));
    QVERIFY2(!fifo.ReleasedABlockedReader(), "the decode waited for a writer to open the FIFO");
    // The FIFO leaves the list as it was: the entry after it still shows.
    viewer.form->File1->SetListIndex(2);
    QVERIFY(viewer.form->Image1->ShowsPicture());
}

void TestStalls::stalledReadEndsTheDecode_data()
{
    fifoSwappedInAfterListing_data();
}

void TestStalls::stalledReadEndsTheDecode()
{
    QFETCH(int, way);
    StalledReads stalls(Stalled::Reads);
    MainWindowFixture viewer(PicturesWithAStalledOne);
    rt::PictureService::WaitForPrefetches();
    rt::PictureService::ClearCache();
    const int entries = stalls.Entries();
    QVERIFY(!ShowSecondEntry(viewer, Way(way)));
    QVERIFY(stalls.Entries() > entries);
    QVERIFY2(!stalls.Returned(), "the decode waited for the stalled read to return");
    // Later reads of other files are not held up by the one left behind.
    viewer.form->File1->SetListIndex(2);
    QVERIFY(viewer.form->Image1->ShowsPicture());
}

void TestStalls::stalledStatusHoldsNothingUp_data()
{
    fifoSwappedInAfterListing_data();
}

// The cache asks for a file's status before it decodes; a hung mount that keeps that call holds the
// view no longer than the bound, and the picture is still read.
void TestStalls::stalledStatusHoldsNothingUp()
{
    QFETCH(int, way);
    StalledReads stalls(Stalled::Status);
    MainWindowFixture viewer(PicturesWithAStalledOne);
    rt::PictureService::WaitForPrefetches();
    rt::PictureService::ClearCache();
    const int entries = stalls.Entries();
    QVERIFY(ShowSecondEntry(viewer, Way(way)));
    QVERIFY(stalls.Entries() > entries);
    // The view waits out one status call, not one for the look-up and another for the decode; a
    // read ahead asks once when it is queued and the decode once more.
    QCOMPARE(stalls.Entries(), entries + (Way(way) == Way::Prefetch ? 2 : 1));
    QVERIFY2(!stalls.Returned(), "the view waited for the stalled status call to return");
    // Status calls of other files are answered by another thread, not queued behind the kept one.
    viewer.form->File1->SetListIndex(2);
    QVERIFY(viewer.form->Image1->ShowsPicture());
    struct stat info;
    QVERIFY(rt::StatPictureFile(viewer.folder.SamplePath() + QStringLiteral("/c.jpg"), &info));
}

void TestStalls::endsWhileAPrefetchWaits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("stalled read") << "stalled";
    QTest::newRow("FIFO") << "fifo";
}

void TestStalls::endsWhileAPrefetchWaits()
{
    QFETCH(QString, kind);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-while-a-prefetch-waits"), kind});
    QVERIFY(child.waitForStarted());
    // The stalled read is bounded at a minute; an end that waited for it would not come in time.
    QVERIFY2(child.waitForFinished(20000), "the application did not end while the read was stalled");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// However many files of a hung mount are opened, a few threads at most are left behind in their
// reads; once the mount answers again they end, and files open as before.
void TestStalls::hungFilesKeepAFewThreadsAtMost()
{
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    QTemporaryDir folder;
    QVERIFY(WritePicture(folder.filePath(QStringLiteral("a.jpg"))));
    const int before = threads();
    {
        StalledReads stalls(Stalled::Reads);
        for (int i = 0; i < 10; ++i) {
            const QString stalled = folder.filePath(QStringLiteral("%1-stalled.jpg").arg(i));
            QVERIFY(WritePicture(stalled));
            QVERIFY(!rt::OpenPictureFile(stalled));
        }
        QVERIFY(stalls.Entries() > 4);
        QVERIFY2(threads() <= before + 4, qPrintable(QString::number(threads() - before)));
    }
    QTRY_VERIFY(threads() <= before);
    QVERIFY(rt::OpenPictureFile(folder.filePath(QStringLiteral("a.jpg"))));
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--exit-while-a-prefetch-waits") == 0)
        return ExitWhileAPrefetchWaits(QString::fromLatin1(argv[2]));
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    TestStalls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stalls.moc"

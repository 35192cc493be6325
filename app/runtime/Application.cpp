#include "app/runtime/Application.h"

#include "app/runtime/controls/Accessibility.h"
#include "app/runtime/controls/Fonts.h"
#include "app/runtime/controls/Window.h"
#include "app/runtime/files/Paths.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace rt {
namespace {

// Qt's shared pool runs ParallelFor's calls, Qt's smooth scaling and its threaded raster fills.
// Each thread reserves a stack and an event dispatcher's descriptor, so the pool keeps to a few.
constexpr int MostSharedThreads = 3;
// glibc gives threads arenas of their own up to eight for each core, and each reserves 64 MiB of
// address space: on a large machine, many times what the program uses. With fewer, the threads of
// a large folder's sort, which allocate at once, come to share arenas with the file and decode
// threads and wait on them: measured, a folder of 100,000 names opens in Dir1 as fast with eight
// as with no limit, and 12% slower with six.
constexpr int MallocArenas = 8;

// Qt's file dialog keeps its history and last folder through QSettings in the user's configuration
// folder. Nothing is persisted: its settings live in a folder of this run, removed at the run's end.
void keepQtSettingsForTheRun()
{
    const QString folder = RunFolder().isEmpty() ? QStringLiteral("/nonexistent") : RunFolder();
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
}

int signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    const char byte = 0;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

// The session's end (SIGTERM, SIGHUP) and an interrupt (SIGINT) end the application as its End
// does, without asking: a copy under way stops and removes what it wrote, and the run's folder
// goes. A signal that the program was started to ignore stays ignored.
void endOnSignals(QApplication& app)
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        EndApplication();
    });
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction current = {};
        if (::sigaction(signo, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signo, &action, nullptr);
    }
}

// The message box buttons and the file dialogs speak Chinese, "是" and "否" as on the old platform.
void speakChinese(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

} // namespace

void SetUpProcess()
{
    mallopt(M_ARENA_MAX, MallocArenas);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setObjectName(QStringLiteral("tavrel-work"));
    pool->setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, MostSharedThreads));
}

void SetUpApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("tavrelpic"));
    app.setApplicationDisplayName(QString());
    // Ties the windows to the menu entry, whose icon and name the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tavrel.tavrelpic"));
    // Windows go and come back (the splash hands over to the main window): only an end quits.
    app.setQuitOnLastWindowClosed(false);
    app.setFont(DefaultUiFont());
    InstallAccessibility();
    // A write past the file-size limit fails like one on a full disk, which a copy reports as its
    // failure, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    keepQtSettingsForTheRun();
    endOnSignals(app);
    speakChinese(app);
}

} // namespace rt

// The windows on Wayland, under weston's headless compositor: the program's windows show there,
// each modal one is given its owner as its parent (xdg_toplevel.set_parent), and every window
// carries the menu entry's name as its app_id. A child process shows the windows with
// WAYLAND_DEBUG on, and the requests it sends the compositor are read from what it prints. Where
// weston or Qt's Wayland platform is missing, the cases are skipped.
#include "tests/support/MainWindowFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/windowing/ModalAnswerer.h"

#include "app/runtime/Application.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <execinfo.h>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const QString ShowWindowsArgument = QStringLiteral("--show-windows");
const QString Socket = QStringLiteral("tavrel-test");

// Qt 6.4's Wayland platform frees a closing window's frame callback without a lock while its
// event thread may be handling the callback, so now and then the child dies, in either thread.
// The child prints the stack it dies on, and only a death inside Qt's Wayland platform is tried
// again.
const char Died[] = "died on this stack:\n";
struct sigaction previousActions[NSIG];

void printTheStackThatDies(int signal)
{
    (void)!::write(STDERR_FILENO, Died, sizeof Died - 1);
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    ::sigaction(signal, &previousActions[signal], nullptr);
    ::raise(signal);
}

// Whether the innermost frame of the child's dying stack that is not the C library's, the
// sanitizers' or Qt Core's is in Qt's Wayland platform or the Wayland library.
bool diedInQtWayland(const QString& printed)
{
    const qsizetype died = printed.indexOf(QLatin1String(Died));
    if (died < 0)
        return false;
    const QStringList lines = printed.mid(died + qsizetype(sizeof Died - 1)).split(QLatin1Char('\n'));
    // The first frame is the handler that printed the stack.
    for (const QString& frame : lines.mid(1)) {
        if (frame.startsWith(QLatin1Char('[')))
            continue;
        static const QRegularExpression called(QStringLiteral("/lib(c|asan|ubsan|Qt6Core)\\.so"));
        if (frame.contains(called))
            continue;
        static const QRegularExpression wayland(QStringLiteral("/lib(Qt6WaylandClient|wayland-client)\\.so"));
        return frame.contains(wayland);
    }
    return false;
}

// The child: the main window, then each command that opens a modal window, every one answered.
int showWindows(int argc, char** argv)
{
    // Once here, as the first call loads what it needs, which a dying thread cannot.
    void* frame;
    ::backtrace(&frame, 1);
    for (const int signal : {SIGSEGV, SIGABRT, SIGBUS}) {
        struct sigaction action = {};
        action.sa_handler = printTheStackThatDies;
        ::sigaction(signal, &action, &previousActions[signal]);
    }
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    {
        testsupport::MainWindowFixture main({QStringLiteral("tavrel1.gif")});
        main.form->Show();
        if (!QTest::qWaitForWindowExposed(main.form.get(), 20000))
            return 2;
        windowingtest::ModalAnswerer answerer(main.folder.SamplePath() + QStringLiteral("/tavrel1.gif"),
                                              [](QWidget* shown) {
                                                  std::printf("shown %s\n", qPrintable(shown->windowTitle()));
                                                  std::fflush(stdout);
                                              });
        for (const int command : {CommandBar::About, CommandBar::Description, CommandBar::Settings,
                                  CommandBar::Preview, CommandBar::Print, CommandBar::Exit})
            main.form->Command1_Click(command);
    }
    testsupport::DiscardAllWindows();
    // Qt 6.4's Wayland display can wait for ever for its event threads as it is taken down, so the
    // child ends here, and looks for leaks first where it is built to.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(stdout);
    std::_Exit(0);
}

// A toplevel as the child's requests describe it.
struct Toplevel
{
    QString title;
    int parent = -1;
    QString appId;
};

// The toplevels in the order they were made, from WAYLAND_DEBUG's lines. An object's number is
// used again once it is gone, so each request goes to the toplevel that last took the number.
QList<Toplevel> toplevels(const QString& requests)
{
    static const QRegularExpression request(
        QStringLiteral("-> (?:xdg_surface@\\d+\\.get_toplevel\\(new id xdg_toplevel@(\\d+)\\)"
                       "|xdg_toplevel@(\\d+)\\.(set_title|set_app_id)\\(\"(.*)\"\\)"
                       "|xdg_toplevel@(\\d+)\\.set_parent\\(xdg_toplevel@(\\d+)\\))"));
    QList<Toplevel> made;
    QMap<QString, int> current;
    for (const QString& line : requests.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = request.match(line);
        if (!match.hasMatch())
            continue;
        if (match.hasCaptured(1)) {
            current[match.captured(1)] = int(made.size());
            made.append(Toplevel());
        } else if (match.hasCaptured(2) && current.contains(match.captured(2))) {
            Toplevel& toplevel = made[current.value(match.captured(2))];
            (match.captured(3) == QLatin1String("set_title") ? toplevel.title : toplevel.appId) = match.captured(4);
        } else if (current.contains(match.captured(5))) {
            made[current.value(match.captured(5))].parent = current.value(match.captured(6), -1);
        }
    }
    return made;
}

// How the child ended: what it printed that is not one of WAYLAND_DEBUG's lines, the compositor's
// errors and its last requests. Written out whole, as a test message is cut short.
void reportChildFailure(const QProcess& child, const QString& requests)
{
    const QStringList lines = requests.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList printed;
    for (const QString& line : lines)
        if (!line.startsWith(QLatin1Char('[')) || line.contains(QLatin1String("wl_display@1.error")))
            printed.append(line);
    std::fprintf(stderr, "child %s\n%s\nits last requests:\n%s\n",
                 qPrintable(child.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                      : QStringLiteral("exit code %1").arg(child.exitCode())),
                 qPrintable(printed.join(QLatin1Char('\n'))), qPrintable(lines.mid(lines.size() - 40).join(QLatin1Char('\n'))));
}

} // namespace

class WaylandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
                               + QStringLiteral("/platforms/libqwayland-generic.so");
        if (!QFile::exists(plugin))
            QSKIP("Qt's Wayland platform is not installed");
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty())
            QSKIP("weston is not installed");
        QVERIFY(runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        compositor_.setProcessEnvironment(environment_);
        compositor_.setProcessChannelMode(QProcess::MergedChannels);
        compositor_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        compositor_.start(weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + Socket,
                                   QStringLiteral("--no-config"), QStringLiteral("--idle-time=0")});
        const QString socket = runtime_.filePath(Socket);
        if (!compositor_.waitForStarted()
            || !QTest::qWaitFor([&] { return QFile::exists(socket) || compositor_.state() != QProcess::Running; }, 20000)
            || !QFile::exists(socket))
            QSKIP(qPrintable(QStringLiteral("weston did not start: ") + QString::fromLocal8Bit(compositor_.readAll())));
    }

    void cleanupTestCase()
    {
        compositor_.terminate();
        compositor_.waitForFinished();
    }

    void modalWindowsHaveTheirOwnerAsParent()
    {
        QProcess child;
        QProcessEnvironment environment = environment_;
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        child.setProcessEnvironment(environment);
        QString shown;
        QString requests;
        for (int attempt = 1;; ++attempt) {
            child.start(QCoreApplication::applicationFilePath(), {ShowWindowsArgument});
            QVERIFY(child.waitForFinished(120000));
            shown = QString::fromUtf8(child.readAllStandardOutput());
            requests = QString::fromUtf8(child.readAllStandardError());
            if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
                break;
            reportChildFailure(child, requests);
            QVERIFY2(diedInQtWayland(requests) && attempt < 3, "the child failed");
            qWarning("The child died inside Qt's Wayland platform; trying again.");
        }

        const QString main = QStringLiteral("Tavrel图像浏览器 V3.0        作者：Quessel");
        QCOMPARE(shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("shown 关于作者"), QStringLiteral("shown Tavrel图像浏览器 V3.0  软件说明"),
                              QStringLiteral("shown 设置"), QStringLiteral("shown 预览"), QStringLiteral("shown 预览"),
                              QStringLiteral("shown 提示"), QStringLiteral("shown Tavrel图像浏览器")}));

        const QList<Toplevel> made = toplevels(requests);
        QStringList parents;
        QStringList appIds;
        for (const Toplevel& toplevel : made) {
            parents.append(toplevel.title + QStringLiteral(" of ")
                           + (toplevel.parent < 0 ? QStringLiteral("nothing") : made.at(toplevel.parent).title));
            appIds.append(toplevel.appId);
        }
        QCOMPARE(parents, (QStringList{main + QStringLiteral(" of nothing"), QStringLiteral("关于作者 of ") + main,
                                       QStringLiteral("Tavrel图像浏览器 V3.0  软件说明 of ") + main,
                                       QStringLiteral("设置 of ") + main, QStringLiteral("预览 of ") + main,
                                       QStringLiteral("打印 of ") + main, QStringLiteral("提示 of 打印"),
                                       QStringLiteral("Tavrel图像浏览器 of ") + main}));
        // The menu entry's file name, which ties the windows to its icon and name.
        QCOMPARE(appIds, QStringList(made.size(), QStringLiteral("org.tavrel.tavrelpic")));
    }

private:
    QTemporaryDir runtime_;
    QProcessEnvironment environment_;
    QProcess compositor_;
};

int main(int argc, char** argv)
{
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == ShowWindowsArgument)
        return showWindows(argc, argv);
    QApplication app(argc, argv);
    WaylandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland.moc"

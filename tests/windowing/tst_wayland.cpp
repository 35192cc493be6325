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
#include <cstdio>
#include <sys/prctl.h>

namespace {

const QString ShowWindowsArgument = QStringLiteral("--show-windows");
const QString Socket = QStringLiteral("tavrel-test");

// The child: the main window, then each command that opens a modal window, every one answered.
int showWindows(int argc, char** argv)
{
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
    return 0;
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
        // Mesa, which Qt's Wayland platform loads, keeps no frame pointers: under AddressSanitizer the
        // slow unwinder takes a leak's stack through it to the Qt frames that the suppressions name.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {ShowWindowsArgument});
        QVERIFY(child.waitForFinished(120000));
        const QString shown = QString::fromUtf8(child.readAllStandardOutput());
        const QString requests = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(requests.right(3000)));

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

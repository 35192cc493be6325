// How the windows stand on an X server: the window each belongs to (WM_TRANSIENT_FOR), what it
// tells the window manager it is (_NET_WM_WINDOW_TYPE), where it first shows, and the class that
// ties the running viewer to its menu entry. Runs its own Xvfb, on which Qt's xcb platform
// connects; where none starts, every case is skipped.
#include "tests/support/MainWindowFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/windowing/ModalAnswerer.h"

#include "app/runtime/Application.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <csignal>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace {

// The tests ask through Qt's own connection. The server handles one connection's requests in
// order, so a property that a widget has already set is there when it is read. On another platform
// the interface is null, so onX11() must hold first.
xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name)
{
    // The zero lets the server create an atom it does not know yet, so a new name still gives a
    // valid atom. A failed request gives no reply and yields XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, quint16(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

QByteArray windowProperty(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // The length counts units of four bytes, so up to 16384 bytes come back. A property that is
    // missing or of another type than asked gives an empty value, which the callers read as not
    // set.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, name, type, 0, 4096), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

QList<quint32> words(const QByteArray& value)
{
    QList<quint32> result;
    // Twelve bytes give words at 0, 4 and 8; a rest shorter than four bytes is left out, and an
    // empty value gives an empty list.
    for (int at = 0; at + 4 <= value.size(); at += 4)
        result.append(*reinterpret_cast<const quint32*>(value.constData() + at));
    return result;
}

// The window's class as ICCCM gives it: instance and class, each ended by a null byte.
QStringList wmClass(xcb_window_t window)
{
    QStringList parts = QString::fromLatin1(windowProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)).split(QChar(0));
    // An instance x and a class y, each closed by its null, split into x, y and an empty part,
    // which is dropped. A missing property splits into one empty part and so ends as an empty
    // list.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// The top-level widget with the native window `id`, by the name a test calls it.
QString nameOf(xcb_window_t id)
{
    if (id == XCB_WINDOW_NONE)
        return QStringLiteral("nothing");
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // internalWinId() only reads the id, where winId() would create a native window for a
        // widget that has none and so change what is being examined.
        if (widget->testAttribute(Qt::WA_WState_Created) && widget->internalWinId() == id)
            return QString::fromLatin1(widget->metaObject()->className());
    }
    // Qt's hidden window that stands for the whole application names itself as its leader.
    const QList<quint32> leader = words(windowProperty(id, atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW));
    // value(0) is 0 for a window without the property, and id cannot be 0 here, so such a window
    // counts as one of no widget.
    return leader.value(0) == id ? QStringLiteral("the client leader") : QStringLiteral("a window of no widget");
}

// What the window manager learns of a window: its type, its owner and, for a form, whether it
// stands in the centre of the screen.
QString standing(QWidget* window)
{
    const xcb_window_t id = xcb_window_t(window->winId());
    const QList<quint32> types = words(windowProperty(id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM));
    // The property may list several types. Dialog is looked for first, so a window that names both
    // dialog and normal counts as a dialog.
    const QString type = types.contains(atom("_NET_WM_WINDOW_TYPE_DIALOG")) ? QStringLiteral("dialog")
                         : types.contains(atom("_NET_WM_WINDOW_TYPE_NORMAL")) ? QStringLiteral("normal")
                                                                                : QStringLiteral("other");
    const QList<quint32> owner = words(windowProperty(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW));
    QString text = QStringLiteral("%1: %2 of %3")
                       .arg(QString::fromLatin1(window->metaObject()->className()), type,
                            nameOf(owner.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : owner.first()));
    if (qobject_cast<rt::Window*>(window)) {
        // The frame's centre is compared with the centre of the screen area left free by panels.
        // Rounding is allowed for: an offset of (1, -1) has length 2 and passes, (2, 1) has length
        // 3 and does not.
        const QPoint offset = window->frameGeometry().center() - window->screen()->availableGeometry().center();
        text += offset.manhattanLength() <= 2 ? QStringLiteral(", centred") : QStringLiteral(", off centre");
    }
    return text;
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

class WindowingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip here skips every case of the class, so none reaches connection() without an X
        // server.
        if (!onX11())
            QSKIP("no X server could be started");
        rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }

    // Runs after each data row too, not just after each test function, so a row does not meet the
    // windows of the one before.
    void cleanup() { testsupport::DiscardAllWindows(); }

    void mainWindowStandsAlone()
    {
        testsupport::MainWindowFixture main({QStringLiteral("tavrel1.gif")});
        main.form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(main.form.get()));
        QCOMPARE(standing(main.form.get()), QStringLiteral("Form1: normal of nothing, centred"));
    }

    void everyModalWindowBelongsToItsOwner_data()
    {
        // Each row gives a command and the windows it brings up, in the order they show, in the
        // wording of standing(). A command of 0 closes the form instead.
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("about") << int(CommandBar::About) << QStringList{QStringLiteral("Form2: dialog of Form1, centred")};
        QTest::newRow("description") << int(CommandBar::Description) << QStringList{QStringLiteral("Form4: dialog of Form1, centred")};
        QTest::newRow("settings") << int(CommandBar::Settings) << QStringList{QStringLiteral("Form5: dialog of Form1, centred")};
        QTest::newRow("preview") << int(CommandBar::Preview) << QStringList{QStringLiteral("Form6: dialog of Form1, centred")};
        QTest::newRow("print and its question")
            << int(CommandBar::Print)
            << QStringList{QStringLiteral("Form6: dialog of Form1, centred"), QStringLiteral("QMessageBox: dialog of Form6")};
        QTest::newRow("save as: both dialogs, the create question and the confirmation")
            << int(CommandBar::SaveAs)
            << QStringList{QStringLiteral("QFileDialog: dialog of Form1"), QStringLiteral("QFileDialog: dialog of Form1"),
                           QStringLiteral("QMessageBox: dialog of QFileDialog"), QStringLiteral("QMessageBox: dialog of Form1")};
        QTest::newRow("the exit question") << int(CommandBar::Exit) << QStringList{QStringLiteral("QMessageBox: dialog of Form1")};
        QTest::newRow("the question at the close box") << 0 << QStringList{QStringLiteral("QMessageBox: dialog of Form1")};
    }

    void everyModalWindowBelongsToItsOwner()
    {
        QFETCH(int, command);
        QFETCH(QStringList, expected);
        testsupport::MainWindowFixture main({QStringLiteral("tavrel1.gif")});
        main.form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(main.form.get()));

        QStringList seen;
        // Each window is described while it is still shown. The comparison follows the command
        // directly, so all its windows must have come up before the call returns.
        windowingtest::ModalAnswerer answerer(main.folder.SamplePath() + QStringLiteral("/tavrel1.gif"),
                                              [&seen](QWidget* shown) { seen.append(standing(shown)); });
        if (command == 0)
            main.form->close();
        else
            main.form->Command1_Click(command);
        QCOMPARE(seen, expected);
    }

    // The running viewer's windows bear the class that its menu entry names, so that a dock shows
    // them under the entry's icon.
    void viewerWindowsBearTheClassOfTheMenuEntry()
    {
        QFile entry(QStringLiteral(TAVREL_SOURCE_DIR "/desktop/org.tavrel.tavrelpic.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch key
            = QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"), QRegularExpression::MultilineOption)
                  .match(QString::fromUtf8(entry.readAll()));
        QVERIFY2(key.hasMatch(), "the menu entry names no StartupWMClass");

        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        viewer.setProcessEnvironment(environment);
        viewer.start(QStringLiteral(TAVREL_VIEWER), QStringList());
        QVERIFY(viewer.waitForStarted());
        const auto classOfItsWindow = [&] {
            // The viewer's window is looked for among the direct children of the root. This relies
            // on no window manager running, since one could move the window into a frame of its
            // own.
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root), nullptr);
            QStringList found;
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                for (int i = 0; i < xcb_query_tree_children_length(tree) && found.isEmpty(); ++i) {
                    // The test's own windows are children of the root too, so the process id picks
                    // out the viewer's. A window without that property, or one gone since the tree
                    // was read, gives an empty list and is passed over.
                    const QList<quint32> pid = words(windowProperty(children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL));
                    if (!pid.isEmpty() && qint64(pid.first()) == viewer.processId())
                        found = wmClass(children[i]);
                }
                free(tree);
            }
            return found;
        };
        QStringList shown;
        QTRY_VERIFY_WITH_TIMEOUT(!(shown = classOfItsWindow()).isEmpty(), 30000);
        viewer.terminate();
        QVERIFY(viewer.waitForFinished(10000));
        // The second part is the class, the first the instance name; a missing one gives an empty
        // string and fails the comparison.
        QCOMPARE(shown.value(1), key.captured(1).trimmed());
    }
};

// Qt's xcb platform needs a server before the application object exists; without one the cases
// skip on the offscreen platform.
int main(int argc, char** argv)
{
    QProcess server;
    // The server goes with the test, however the test ends.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output once it is ready, so the first line both names the display and ends the wait. A line
    // of 7 becomes :7.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1280x1024x24")});
    if (server.waitForStarted() && server.waitForReadyRead(30000)) {
        qputenv("DISPLAY", ":" + server.readLine().trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int result = 0;
    {
        // The inner block destroys the application, and with it the connection, before the server
        // is stopped; Qt's xcb platform ends the process when its server goes away.
        QApplication app(argc, argv);
        WindowingTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    server.waitForFinished();
    return result;
}

#include "tst_windowing.moc"

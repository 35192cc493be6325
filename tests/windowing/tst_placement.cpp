// Where the windows first show on a desktop of two screens side by side: the main window in the
// centre of the primary screen, and each window it opens in the centre of the screen that the main
// window stands on. Qt's offscreen platform lays out the two screens.
#include "tests/support/MainWindowFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/windowing/ModalAnswerer.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

namespace {

// The screen in whose centre the window stands, or "off centre".
QString centredOn(const QWidget& window)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if ((window.frameGeometry().center() - screen->availableGeometry().center()).manhattanLength() <= 2)
            return screen->name();
    }
    return QStringLiteral("off centre");
}

} // namespace

class PlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void cleanup() { testsupport::DiscardAllWindows(); }

    void mainWindowShowsOnThePrimaryScreen()
    {
        testsupport::MainWindowFixture main({QStringLiteral("tavrel1.gif")});
        main.form->Show();
        QCOMPARE(centredOn(*main.form), QStringLiteral("left"));
    }

    void windowsShowOnTheMainWindowsScreen_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("window");
        QTest::newRow("about") << int(CommandBar::About) << QStringLiteral("Form2");
        QTest::newRow("description") << int(CommandBar::Description) << QStringLiteral("Form4");
        QTest::newRow("settings") << int(CommandBar::Settings) << QStringLiteral("Form5");
        QTest::newRow("preview") << int(CommandBar::Preview) << QStringLiteral("Form6");
    }

    void windowsShowOnTheMainWindowsScreen()
    {
        QFETCH(int, command);
        QFETCH(QString, window);
        testsupport::MainWindowFixture main({QStringLiteral("tavrel1.gif")});
        main.form->Show();
        // The user has moved the main window onto the right-hand screen.
        main.form->move(QGuiApplication::screens().at(1)->geometry().topLeft() + QPoint(40, 30));

        QStringList seen;
        windowingtest::ModalAnswerer answerer(main.folder.SamplePath() + QStringLiteral("/tavrel1.gif"),
                                              [&seen](QWidget* shown) {
                                                  seen.append(QString::fromLatin1(shown->metaObject()->className())
                                                              + QStringLiteral(" on ") + centredOn(*shown));
                                              });
        main.form->Command1_Click(command);
        QCOMPARE(seen, QStringList{window + QStringLiteral(" on right")});
    }
};

// The screens are the offscreen platform's configuration, read when the application starts.
int main(int argc, char** argv)
{
    QTemporaryFile configuration;
    if (!configuration.open())
        return 1;
    configuration.write(R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
        {"name": "right", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})");
    configuration.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    PlacementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"

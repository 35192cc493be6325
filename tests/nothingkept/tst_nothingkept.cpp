// Nothing is persisted: a Save As through Qt's real file dialogs, a cancelled one and a whole run
// leave the configuration folder, the home folder and the temporary folder as they found them.
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "app/runtime/Application.h"
#include "main_window/Form1.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

// Every file and folder under `folder`, hidden ones included.
QStringList everythingIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// Answers the file dialogs as they open, one name each, an empty name as a cancel. The name is
// chosen, then typed as the user does: a dialog whose name field has the focus leaves the field as
// it was at selectFile.
void answerFileDialogs(QObject* scope, const QStringList& names, int answered = 0, QPointer<QFileDialog> last = nullptr)
{
    QTimer::singleShot(10, scope, [scope, names, answered, last] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!shown || (shown != last && answered == names.size())) {
            answerFileDialogs(scope, names, answered, last);
            return;
        }
        const int index = shown == last ? answered - 1 : answered;
        answerFileDialogs(scope, names, index + 1, shown);
        if (names.at(index).isEmpty()) {
            shown->reject();
        } else {
            shown->selectFile(names.at(index));
            shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(names.at(index));
            static_cast<QDialog*>(shown)->accept();
        }
    });
}

enum class Action { SaveAs, Cancel };

// One Save As of the main window through the real dialogs; true when the copy was made.
bool saveAs(Form1& form, Action action, const QString& sampleFolder)
{
    const QString copy = sampleFolder + QStringLiteral("/copy.jpg");
    QFile::remove(copy);
    testsupport::MsgBoxRecorder boxes;
    boxes.answers = {rt::vbYes, rt::vbYes, rt::vbYes, rt::vbYes};
    QObject scope;
    if (action == Action::SaveAs)
        answerFileDialogs(&scope, {QStringLiteral("tavrel2.jpg"), QStringLiteral("copy.jpg")});
    else
        answerFileDialogs(&scope, {QString()});
    form.Command1_Click(CommandBar::SaveAs);
    return QFile::exists(copy);
}

QString& configFolder()
{
    static QString folder;
    return folder;
}

QString& homeFolder()
{
    static QString folder;
    return folder;
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestNothingKept : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { testsupport::DiscardAllWindows(); }

    void saveAsKeepsNoSettings_data();
    void saveAsKeepsNoSettings();
    void runLeavesNothingBehind();
};

void TestNothingKept::saveAsKeepsNoSettings_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("copied");
    QTest::newRow("save as") << Action::SaveAs << true;
    QTest::newRow("cancel") << Action::Cancel << false;
}

void TestNothingKept::saveAsKeepsNoSettings()
{
    QFETCH(Action, action);
    QFETCH(bool, copied);
    testsupport::AppFolder app;
    Form1& form = Forms::Form1().Load();
    QCOMPARE(saveAs(form, action, app.SamplePath()), copied);
    QCOMPARE(everythingIn(configFolder()), QStringList());
    QCOMPARE(everythingIn(homeFolder()), QStringList());
}

// A whole run in a process of its own: the folder that held Qt's settings for the run goes with it.
void TestNothingKept::runLeavesNothingBehind()
{
    QTemporaryDir config, home, temporary, runtime;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one-run")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(everythingIn(config.path()), QStringList());
    QCOMPARE(everythingIn(home.path()), QStringList());
    QCOMPARE(everythingIn(temporary.path()), QStringList());
}

// The run of the last test: a Save As and a cancel in the main window, then the application's end.
int oneRun(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    bool copied = false, cancelled = false;
    {
        testsupport::AppFolder folder;
        Form1& form = Forms::Form1().Load();
        copied = saveAs(form, Action::SaveAs, folder.SamplePath());
        cancelled = !saveAs(form, Action::Cancel, folder.SamplePath());
        rt::EndApplication();
    }
    return copied && cancelled ? 0 : 3;
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--one-run") == 0)
        return oneRun(argc, argv);
    // This test's own configuration and home folders, before Qt reads either.
    QTemporaryDir config, home;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    configFolder() = config.path();
    homeFolder() = home.path();
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    TestNothingKept test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nothingkept.moc"

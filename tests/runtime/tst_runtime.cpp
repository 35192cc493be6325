/*
 * Qt Test cases drive the runtime's controls, timers, parallel loop, dialogs and window lifetimes
 * through their public calls and through synthesized input. The application is set up once before
 * the first case and reset before every later run of a case, so an ended application does not
 * carry over to the next one. Cases named with _data supply rows that the case of the same name
 * fetches. Control cases change a control directly and count its signals with a QSignalSpy, while
 * painting cases compare grabbed images or count paint events. Cases that block in a modal window,
 * a message box or the main event loop queue their next steps as single-shot timers first, because
 * nothing after the blocking call runs until it returns.
 */
#include "tests/support/TestSupport.h"

#include "app/picture/ParallelFor.h"
#include "app/runtime/Application.h"
#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Lists.h"
#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Window.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/dialogs/ProgressDialog.h"
#include "app/runtime/Error.h"
#include "app/runtime/files/FileNamePattern.h"
#include "app/runtime/files/Paths.h"
#include "tests/support/TestHooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::Touch;

namespace {

// A window whose unload handler is steered from the test: it counts how often it was asked and
// answers with a value the test sets beforehand. Unloading that bypasses the handler therefore
// shows as a count that stays put.
class RecordingWindow : public rt::Window
{
public:
    int unloadCalls = 0;
    // Handed back as the handler's cancel argument. With 1 the window stays loaded after close(),
    // with 0 it is let go.
    int cancelWith = 0;

protected:
    void Form_Unload(int& cancel) override
    {
        ++unloadCalls;
        cancel = cancelWith;
    }
};

// The style's own painting of an entry, with the dotted focus frame in place of its outline.
class StyleWithDottedFocus : public QStyledItemDelegate
{
public:
    // Works on a copy of the option with the focus flag cleared, so the base class paints text and
    // selection but no focus outline. The dots are then decided by the caller's untouched option.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        // The frame's rectangle is one pixel smaller on the right and bottom than the entry's, so
        // an entry of 100 by 20 pixels gets a frame rectangle of 99 by 19.
        if (option.state & QStyle::State_HasFocus)
            rt::DrawFocusDots(*painter, option.rect.adjusted(0, 0, -1, -1));
    }
};

// Notes each paint event of a widget and whether the button was down when it came.
class PaintRecorder : public QObject
{
public:
    // The filter sees the button's events before the button does. The recorder keeps a plain
    // reference, so it has to be declared after the button and go first, as it does in the
    // painting test.
    explicit PaintRecorder(QAbstractButton& button) : button_(button) { button.installEventFilter(this); }
    int paints = 0;
    // Overwritten by every paint, so it tells the button's state at the latest one and means
    // nothing while paints is 0.
    bool paintedDown = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            paintedDown = button_.isDown();
        }
        // Returning false passes the event on, so the button still handles and paints as it would
        // without the recorder.
        return false;
    }

private:
    QAbstractButton& button_;
};

// Ways to press and release a button. Mouse and MouseLeavingBeforeRelease send the same press and
// part at the release, which for the latter falls outside the widget.
enum class PressBy { Mouse, MouseLeavingBeforeRelease, SpaceKey };

// Sends the event straight to the widget and returns after its handler has run. No event loop
// turns in between, so a caller can tell what happened inside the press from what comes with a
// later frame.
void sendPress(QWidget& widget, PressBy by)
{
    if (by == PressBy::SpaceKey) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&widget, &press);
        return;
    }
    const QPointF at(widget.rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// Ends a press begun by sendPress and needs the same PressBy, since a space press is not ended by
// a mouse release. Any click has been raised by the time this returns.
void sendRelease(QWidget& widget, PressBy by)
{
    if (by == PressBy::SpaceKey) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&widget, &release);
        return;
    }
    // A widget's own coordinates start at (0, 0), so (-20, -20) is outside it whatever its size.
    // The event still reaches the widget because it is sent to it directly, and a button released
    // there does not click.
    const QPointF at = by == PressBy::Mouse ? QPointF(widget.rect().center()) : QPointF(-20, -20);
    // The left button is named as the one that changed, while the set of buttons still held is
    // empty, because that set describes the state after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// The processor time the calling thread has used.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    // This clock stands still while the thread sleeps and ignores other threads. Two readings can
    // be subtracted only when both were taken on the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

// Lets the enum travel through QFETCH and addColumn, which store values as QVariant. The macro
// specializes a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PressBy)

class TestRuntime : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first case. The cast relies on the instance made by
    // QTEST_MAIN being a QApplication, as the result is dereferenced unchecked.
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    // Runs before every case and again before each data row, so cases that end the application do
    // not affect the ones after them.
    void init() { rt::ResetApplicationForTesting(); }

    void optionButtonRaisesClickWhenTurnedOn();
    void commandButtonPaintsWithTheNextFrame_data();
    void commandButtonPaintsWithTheNextFrame();
    void commandButtonMayGoInItsClick();
    void fileListOrderAndMasks_data();
    void fileListOrderAndMasks();
    void fileNamePattern_data();
    void fileNamePattern();
    void fileListSkipsDotFilesFoldersAndBrokenLinks();
    void fileListRelistsWithNothingSelected();
    void fileListSelectionRaisesClick();
    void fileListPaintsEntriesAsTheStyleDoes_data();
    void fileListPaintsEntriesAsTheStyleDoes();
    void fileListShowsTheSelectionItWasGiven();
    void fileListKeysMoveFromTheSelectionJustGiven_data();
    void fileListKeysMoveFromTheSelectionJustGiven();
    void dirListRaisesChangeOnlyForAnotherFolder();
    void dirListRefusesUnreadableFolder();
    void dirListShowsAncestorsAndSubfolders();
    void dirListEnterOpensHighlightedEntry();
    void driveListTakesThePathsDrive();
    void listIconsAreSharpAtTwiceTheScale();
    void timerRules();
    void parallelForRunsEachCallOnce_data();
    void parallelForRunsEachCallOnce();
    void parallelForPassesOnWhatACallThrew();
    void parallelForInAFullPoolRunsOnItsOwnThread();
    void heldTimerTicksOnlyWhenGiven();
    void realMessageBox_data();
    void realMessageBox();
    void modalShowWaitsUntilHidden();
    void unloadHandlerMayCancel();
    void endApplicationLeavesNestedModalShowings();
    void endApplicationLeavesTheEventLoop();
    void endApplicationStopsTheWorkAWaitIsFor();
    void lastWindowUnloadedEndsTheApplication();
};

// The two buttons share a parent and so form one group. Click counts the times a button goes from
// off to on: being turned off by its neighbour or being set to the value it already has adds
// nothing.
void TestRuntime::optionButtonRaisesClickWhenTurnedOn()
{
    QWidget frame;
    rt::OptionButton first(&frame, "一", 0, 0, 600, 255);
    rt::OptionButton second(&frame, "二", 0, 300, 600, 255);
    QSignalSpy firstClicks(&first, &rt::OptionButton::Click);
    QSignalSpy secondClicks(&second, &rt::OptionButton::Click);

    first.SetValue(true);
    QCOMPARE(firstClicks.count(), 1);
    second.SetValue(true);
    QCOMPARE(secondClicks.count(), 1);
    // Turning the second on has turned the first off, and the first's count stays at the 1 it got
    // when it was turned on.
    QVERIFY(!first.Value());
    QCOMPARE(firstClicks.count(), 1);
    second.SetValue(true);
    QCOMPARE(secondClicks.count(), 1);
}

// heldDown makes the test wait for a frame between press and release; a tap releases before any
// frame. Only the release outside the button expects 0 clicks.
void TestRuntime::commandButtonPaintsWithTheNextFrame_data()
{
    QTest::addColumn<PressBy>("by");
    QTest::addColumn<bool>("heldDown");
    QTest::addColumn<int>("clicks");
    QTest::newRow("mouse held down") << PressBy::Mouse << true << 1;
    QTest::newRow("mouse tap") << PressBy::Mouse << false << 1;
    QTest::newRow("mouse leaving before the release") << PressBy::MouseLeavingBeforeRelease << true << 0;
    QTest::newRow("space key held down") << PressBy::SpaceKey << true << 1;
    QTest::newRow("space key tap") << PressBy::SpaceKey << false << 1;
}

// The press and the release are painted with the next frame, not at once inside their events; a
// tap, whose look ends as it began, is not painted at all; a click's handler finds the button
// painting as usual.
void TestRuntime::commandButtonPaintsWithTheNextFrame()
{
    QFETCH(PressBy, by);
    QFETCH(bool, heldDown);
    QFETCH(int, clicks);
    QWidget form;
    form.resize(400, 200);
    rt::CommandButton button(&form, "向下", 300, 300, 1200, 375);
    // A change of focus repaints a button by itself, which would add paints to the count that
    // neither the press nor the release caused. The space key needs no focus here because its
    // events are sent to the button directly.
    button.setFocusPolicy(Qt::NoFocus);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Lets paints left over from showing the form go by before the recorder is installed, so its
    // count starts with the press.
    QCoreApplication::processEvents();
    PaintRecorder recorder(button);
    int clicked = 0;
    bool paintingInClick = false;
    // The handler samples updatesEnabled() while the click is being raised. If the button had its
    // updates switched off at that moment, paintingInClick would stay false even though a click
    // came.
    connect(&button, &QAbstractButton::clicked, &button, [&] {
        ++clicked;
        paintingInClick = button.updatesEnabled();
    });

    sendPress(button, by);
    // No event loop has run since the press, so a count above 0 would mean the button painted
    // inside the event. Its state has changed already, only its look lags behind.
    QCOMPARE(recorder.paints, 0);
    QVERIFY(button.isDown());
    if (heldDown) {
        QTRY_VERIFY(recorder.paints > 0);
        QVERIFY(recorder.paintedDown);
        // Starts the count again, so that the checks after the release do not take the paint of
        // the pressed look for the paint of the released one.
        recorder.paints = 0;
    }

    sendRelease(button, by);
    QCOMPARE(recorder.paints, 0);
    QCOMPARE(clicked, clicks);
    // Without a click the handler never ran and paintingInClick kept its initial false, which is
    // what the row with 0 clicks expects.
    QCOMPARE(paintingInClick, clicks > 0);
    QVERIFY(button.updatesEnabled());
    if (heldDown) {
        QTRY_VERIFY(recorder.paints > 0);
        QVERIFY(!recorder.paintedDown);
    } else {
        // An absence cannot be waited for, so a few turns of the event loop give a pending paint
        // the chance to arrive before the count is checked to be still 0.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(recorder.paints, 0);
    }

    // Later changes paint as ever.
    recorder.paints = 0;
    // Guards against a button that holds back painting for a tap and never resumes: a new text has
    // to bring a paint in both the held and the tapped rows.
    button.setText(QStringLiteral("向上"));
    QTRY_VERIFY(recorder.paints > 0);
}

// A click that closes the button's window at once leaves nothing of the button to touch (the
// sanitizer build sees any touch).
void TestRuntime::commandButtonMayGoInItsClick()
{
    QWidget form;
    // The QPointer turns null when the button is deleted, which is how the test learns afterwards
    // that the click's handler ran.
    QPointer<rt::CommandButton> button = new rt::CommandButton(&form, "确定", 300, 300, 1200, 375);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The button is deleted inside its own clicked signal, so the code that raised the signal goes
    // on with the object gone. The handler takes the pointer by reference and reads it at the
    // click.
    connect(button, &QAbstractButton::clicked, button, [&button] { delete button.data(); });
    sendPress(*button, PressBy::Mouse);
    sendRelease(*button, PressBy::Mouse);
    QVERIFY(button.isNull());
    // Gives events or deferred calls left behind by the press and release their turn, since they
    // too must not reach the deleted button.
    QCoreApplication::processEvents();
}

void TestRuntime::fileListOrderAndMasks_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("listed");
    // Runs of digits compare as numbers, so 2 comes before 10, where a comparison character by
    // character would put img10 ahead of img2.
    QTest::newRow("natural order") << QStringList{"img10.jpg", "img2.jpg", "img1.jpg"} << "*.jpg"
                                   << QStringList{"img1.jpg", "img2.jpg", "img10.jpg"};
    QTest::newRow("case ignored in order") << QStringList{"c.jpg", "B.jpg", "a.jpg"} << "*.jpg"
                                           << QStringList{"a.jpg", "B.jpg", "c.jpg"};
    QTest::newRow("case ignored in masks") << QStringList{"a.JPG", "b.Jpeg", "c.bmp", "d.txt"} << "*.jpg;*.jpeg"
                                           << QStringList{"a.JPG", "b.Jpeg"};
    // The mask names six suffixes and the folder holds seven files. The PNG is the one that no
    // mask names, so it has to be left out.
    QTest::newRow("all six kinds") << QStringList{"a.gif", "b.ico", "c.pcx", "d.bmp", "e.jpeg", "f.jpg", "g.png"}
                                   << "*.jpg;*.bmp;*.jpeg;*.gif;*.ico;*.pcx"
                                   << QStringList{"a.gif", "b.ico", "c.pcx", "d.bmp", "e.jpeg", "f.jpg"};
    // Each rejected name contains jpg without ending in .jpg: one goes on after it, one has
    // another letter before it, and one has no dot at all.
    QTest::newRow("suffix is not a substring") << QStringList{"a.jpg.txt", "b.xjpg", "jpg", "c.jpg"} << "*.jpg"
                                               << QStringList{"c.jpg"};
    QTest::newRow("wildcards") << QStringList{"ab1.gif", "ab12.gif", "xab1.gif"} << "ab?.gif"
                               << QStringList{"ab1.gif"};
    QTest::newRow("Chinese names") << QStringList{"风景2.jpg", "风景10.jpg", "风景1.jpg"} << "*.jpg"
                                   << QStringList{"风景1.jpg", "风景2.jpg", "风景10.jpg"};
}

// ListFolder is called without a list widget, on a real temporary folder. The lists are compared
// element by element, so a wrong order fails just as a wrong set of names does.
void TestRuntime::fileListOrderAndMasks()
{
    QFETCH(QStringList, files);
    QFETCH(QString, pattern);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    for (const QString& name : files)
        QVERIFY(Touch(dir.filePath(name)));
    QCOMPARE(rt::FileListBox::ListFolder(dir.path(), pattern), listed);
}

void TestRuntime::fileNamePattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    // A lone low surrogate is one QChar that forms no valid character by itself. The ? has to
    // accept it as it would a letter, or files with such names would be missing from lists
    // filtered by a wildcard.
    const QString undecodable = QStringLiteral("ab") + QChar(0xDC80) + QStringLiteral(".gif");
    QTest::newRow("suffix, other case") << "*.JPG" << "a.jpg" << true;
    QTest::newRow("suffix, longer name") << "*.jpg" << "a.jpg.txt" << false;
    QTest::newRow("? is one character") << "ab?.gif" << "ab1.gif" << true;
    QTest::newRow("? is not two") << "ab?.gif" << "ab12.gif" << false;
    QTest::newRow("? is not none") << "ab?.gif" << "ab.gif" << false;
    QTest::newRow("whole name") << "ab?.gif" << "xab1.gif" << false;
    QTest::newRow("wildcard, other case") << "AB?.GIF" << "ab1.gif" << true;
    QTest::newRow("* inside, empty") << "a*b.gif" << "ab.gif" << true;
    QTest::newRow("* inside, a run") << "a*b.gif" << "a-x-b.gif" << true;
    QTest::newRow("* inside, wrong end") << "a*b.gif" << "a-x-b.gifs" << false;
    // Brackets are plain characters in these masks. Read as a character class, a[1]?.gif would
    // match a1x.gif and not a[1]x.gif, the reverse of what this row and the next expect.
    QTest::newRow("[ stands for itself") << "a[1]?.gif" << "a[1]x.gif" << true;
    QTest::newRow("[ is no character class") << "a[1]?.gif" << "a1x.gif" << false;
    QTest::newRow("Chinese") << "风景?.jpg" << "风景1.jpg" << true;
    QTest::newRow("a byte that is not UTF-8") << "ab?.gif" << undecodable << true;
    // The second mask follows the semicolon after a blank, and b1.gif has no blank in front, so
    // the blank must not count as part of the mask.
    QTest::newRow("second mask") << "*.jpg; b?.gif" << "b1.gif" << true;
    QTest::newRow("empty masks skipped") << ";;*.gif;" << "a.gif" << true;
    // An empty pattern holds no mask and therefore matches nothing; it does not stand for every
    // file.
    QTest::newRow("no mask") << "" << "a.gif" << false;
}

void TestRuntime::fileNamePattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(rt::FileNamePattern(pattern).Matches(name), matches);
}

void TestRuntime::fileListSkipsDotFilesFoldersAndBrokenLinks()
{
    QTemporaryDir dir;
    QVERIFY(Touch(dir.filePath("shown.jpg")));
    QVERIFY(Touch(dir.filePath(".hidden.jpg")));
    QVERIFY(QDir(dir.path()).mkdir("folder.jpg"));
    QVERIFY(QFile::link(dir.filePath("shown.jpg"), dir.filePath("link.jpg")));
    // The target gone.jpg is never created, so this link leads nowhere, unlike link.jpg, whose
    // target is an ordinary file.
    QVERIFY(QFile::link(dir.filePath("gone.jpg"), dir.filePath("broken.jpg")));
    QVERIFY(QFile::link(dir.filePath("folder.jpg"), dir.filePath("dirlink.jpg")));
    // Links are judged by what they lead to: the one to a file is listed under its own name, while
    // the one to a folder is left out although its name fits the mask.
    QCOMPARE(rt::FileListBox::ListFolder(dir.path(), "*.jpg"), (QStringList{"link.jpg", "shown.jpg"}));
}

// A new pattern or path rebuilds the list and drops the selection without raising Click. The
// selection is not carried over even when the selected file is still listed, as c.gif is after the
// change to *.gif.
void TestRuntime::fileListRelistsWithNothingSelected()
{
    QTemporaryDir dir;
    QVERIFY(Touch(dir.filePath("a.gif")));
    QVERIFY(Touch(dir.filePath("b.jpg")));
    QVERIFY(Touch(dir.filePath("c.gif")));
    QWidget parent;
    rt::FileListBox list(&parent, 0, 0, 2000, 2000, "*.gif;*.jpg");
    list.SetPath(dir.path());
    QCOMPARE(list.ListCount(), 3);
    list.SetListIndex(2);
    QCOMPARE(list.FileName(), QString("c.gif"));

    QSignalSpy clicks(&list, &rt::FileListBox::Click);
    list.SetPattern("*.gif");
    QCOMPARE(list.ListCount(), 2);
    QCOMPARE(list.ListIndex(), -1);
    QCOMPARE(list.FileName(), QString());
    list.SetListIndex(1);
    list.SetPath(dir.path());
    QCOMPARE(list.ListIndex(), -1);
    // The spy was made after the first selection, so the single click is that of SetListIndex(1).
    // Neither the new pattern nor setting the path again added one.
    QCOMPARE(clicks.count(), 1);
    // With a.gif and c.gif listed the valid entries are 0 and 1, so 2 is the first index past the
    // end and has to be refused.
    QVERIFY_THROWS_EXCEPTION(rt::Error, list.SetListIndex(2));
}

void TestRuntime::fileListSelectionRaisesClick()
{
    QTemporaryDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(Touch(dir.filePath(name)));
    QWidget parent;
    parent.resize(400, 400);
    rt::FileListBox list(&parent, 0, 0, 3000, 3000, "*.jpg");
    list.SetPath(dir.path());
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // Neither an entry's index nor the -1 of an empty selection, so a handler that never ran
    // cannot be mistaken for one that saw either.
    int selectedAtClick = -2;
    // Records the selection as a Click handler sees it. The list has to have taken the new index
    // before it raises the signal, or the handler would work with the previous entry.
    connect(&list, &rt::FileListBox::Click, this, [&] { selectedAtClick = list.ListIndex(); });
    QSignalSpy clicks(&list, &rt::FileListBox::Click);

    // Raised inside the assignment, before any event loop runs.
    list.SetListIndex(0);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(selectedAtClick, 0);

    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(selectedAtClick, 1);
    QCOMPARE(list.FileName(), QString("b.jpg"));

    // visualRect answers in the viewport's coordinates, and the viewport is also where an item
    // view takes its mouse events, so the clicks go there and not to the list itself.
    const QRect third = list.visualRect(list.model()->index(2, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(clicks.count(), 3);
    QCOMPARE(list.FileName(), QString("c.jpg"));
    // Clicking the entry already selected raises Click again.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(clicks.count(), 4);
    QCOMPARE(selectedAtClick, 2);

    // Ctrl+click cannot take the selection away from the list.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
    QCOMPARE(list.ListIndex(), 2);
    // Checked apart from ListIndex because the index the list reports and the row the view
    // highlights could disagree.
    QVERIFY(list.selectionModel()->isRowSelected(2, QModelIndex()));

    // A press dragged onto another entry before its release selects that entry.
    const QRect first = list.visualRect(list.model()->index(0, 0));
    const int before = clicks.count();
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, third.center());
    // A move changes no button, hence NoButton, but carries the left button as still held; without
    // that the view would take it for a hover and not for a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(first.center()), list.viewport()->mapToGlobal(QPointF(first.center())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drag);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(list.ListIndex(), 0);
    QCOMPARE(selectedAtClick, 0);
    // The whole drag, from the press on the third entry to the release on the first, raises a
    // single Click, and its handler already sees entry 0.
    QCOMPARE(clicks.count(), before + 1);
    QVERIFY(list.selectionModel()->isRowSelected(0, QModelIndex()));
}

// The numbers are positions in the sorted list, not in the order the files are created, and -1
// goes through SetListIndex as well to leave nothing selected. Selecting the overlong name covers
// text that has to be cut.
void TestRuntime::fileListPaintsEntriesAsTheStyleDoes_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("selected");
    QTest::newRow("focused, a short name selected") << true << 0;
    QTest::newRow("focused, a cut name selected") << true << 1;
    QTest::newRow("unfocused, a Chinese name selected") << false << 3;
    QTest::newRow("nothing selected") << false << -1;
}

// The list lays its names out once, not at each paint; what it paints must be the style's own,
// the focus excepted.
void TestRuntime::fileListPaintsEntriesAsTheStyleDoes()
{
    QFETCH(bool, focused);
    QFETCH(int, selected);
    QTemporaryDir folder;
    for (const char* name : {"1.jpg", "a name far too long for the list to show it whole 0123456789.jpg",
                             "IMG_0002.JPG", "风景 照片.jpg", "x.bmp"})
        Touch(folder.filePath(QString::fromUtf8(name)));
    QWidget form;
    rt::FileListBox list(&form, 0, 0, 1815, 1500, QStringLiteral("*.*"));
    list.SetPath(folder.path());
    list.SetListIndex(selected);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (focused) {
        // A widget has the keyboard focus only while its window is the active one, so the form is
        // activated first. Activation may take some turns of the event loop, hence the wait.
        QApplication::setActiveWindow(&form);
        list.setFocus();
        QTRY_VERIFY(list.hasFocus());
    }
    const QImage ours = list.viewport()->grab().toImage();
    // setItemDelegate does not take ownership. The list's own delegate is kept to be put back, so
    // the list does not end up pointing at the one on the stack, which is destroyed before it.
    QAbstractItemDelegate* own = list.itemDelegate();
    StyleWithDottedFocus styles;
    list.setItemDelegate(&styles);
    const QImage theirs = list.viewport()->grab().toImage();
    list.setItemDelegate(own);
    // The images have to agree in every pixel. Both are grabbed from the same list in the same
    // state, so the delegate is the one thing that differs between them.
    QCOMPARE(ours, theirs);
}

// The entries whose selection SetListIndex changes are painted a frame later; what the screen
// shows then must be the list as it is, after steps, jumps that scroll and two changes in one turn.
void TestRuntime::fileListShowsTheSelectionItWasGiven()
{
    // Forty files named 00.jpg to 39.jpg, padded to two digits so that an entry's index equals the
    // number in its name: index 7 is 07.jpg.
    QTemporaryDir folder;
    for (int i = 0; i < 40; ++i)
        Touch(folder.filePath(QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
    QWidget form;
    rt::FileListBox list(&form, 0, 0, 1815, 1500, QStringLiteral("*.*"));
    list.SetPath(folder.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Each inner list is set without letting events run in between. {30} after {2} and {39} after
    // {7} are the long jumps; {3, 7} and {38, 5} change the selection twice before anything can be
    // painted.
    const QList<QList<int>> turns = {{0}, {1}, {2}, {30}, {29}, {0}, {3, 7}, {39}, {38, 5}};
    for (const QList<int>& indices : turns) {
        for (int index : indices)
            list.SetListIndex(index);
        // Lets the delayed paint reach the window before the screen is read.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // grabWindow takes its rectangle relative to the window, so the viewport's corner is
        // translated into the form's coordinates.
        const QPoint at = list.viewport()->mapTo(&form, QPoint());
        const QImage onScreen = form.screen()
                                    ->grabWindow(form.winId(), at.x(), at.y(), list.viewport()->width(),
                                                 list.viewport()->height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        // grab() paints the viewport afresh, whereas the other image is what the window already
        // shows. An entry that was not repainted after its selection changed therefore differs
        // between them. Both go to RGB32 so that alpha plays no part.
        const QImage drawn = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(onScreen == drawn, qPrintable(QStringLiteral("after selecting %1").arg(indices.last())));
    }
}

// There are five entries, 0 to 4, so Down from 4 has nowhere to go and has to stay.
void TestRuntime::fileListKeysMoveFromTheSelectionJustGiven_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("down from the third") << 2 << int(Qt::Key_Down) << 3;
    QTest::newRow("up from the third") << 2 << int(Qt::Key_Up) << 1;
    QTest::newRow("down from the last stays") << 4 << int(Qt::Key_Down) << 4;
}

// The list's view follows a selection given in code after the frame under way; a key that comes
// before then moves from that selection all the same.
void TestRuntime::fileListKeysMoveFromTheSelectionJustGiven()
{
    QFETCH(int, given);
    QFETCH(int, key);
    QFETCH(int, expected);
    QTemporaryDir folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
        QVERIFY(Touch(folder.filePath(QString::fromLatin1(name))));
    QWidget form;
    rt::FileListBox list(&form, 0, 0, 1815, 1500, QStringLiteral("*.*"));
    list.SetPath(folder.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    list.setFocus();
    QCoreApplication::processEvents();
    QSignalSpy clicks(&list, &rt::FileListBox::Click);

    list.SetListIndex(given);
    // Sent right after SetListIndex, with no turn of the event loop asked for in between, so the
    // view may not have caught up. A key that started from the view's old current entry would miss
    // the expected row.
    QTest::keyClick(&list, Qt::Key(key));
    QCOMPARE(list.ListIndex(), expected);
    // SetListIndex raises the first Click and the key a second one if it moves the selection: from
    // 2 to 3 makes 2 clicks, while staying on 4 leaves 1.
    QCOMPARE(clicks.count(), expected == given ? 1 : 2);
    QVERIFY(list.selectionModel()->isRowSelected(expected, QModelIndex()));
}

void TestRuntime::parallelForRunsEachCallOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("many more than threads") << 1000;
}

void TestRuntime::parallelForRunsEachCallOnce()
{
    QFETCH(int, count);
    // One slot more than there are calls. The extra one has to stay 0, which catches a call past
    // the end, and it gives the row with count 0 something to check.
    std::vector<std::atomic<int>> runs(size_t(count) + 1);
    // The counters are atomic because calls may run on several threads at once; a plain increment
    // could lose a second run of the same index.
    rt::ParallelFor(count, [&](int i) { ++runs[size_t(i)]; });
    for (int i = 0; i < count; ++i)
        QCOMPARE(runs[size_t(i)].load(), 1);
    QCOMPARE(runs[size_t(count)].load(), 0);
}

// One of 64 calls throws, which leaves 63 to return normally. The calls refer to a counter on this
// stack, so the exception must not come through while any of them is still running.
void TestRuntime::parallelForPassesOnWhatACallThrew()
{
    std::atomic<int> returned{0};
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, rt::ParallelFor(64, [&](int i) {
        if (i == 40)
            throw std::runtime_error("call 40");
        ++returned;
    }));
    // Every other call ran, and had returned when the exception reached the caller.
    QCOMPARE(returned.load(), 63);
}

// A caller on the pool's last free thread, its helpers queued behind a busy one, takes every call
// itself instead of waiting for them.
void TestRuntime::parallelForInAFullPoolRunsOnItsOwnThread()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With two threads allowed, one is taken by the job waiting on the semaphore and the other by
    // the caller of ParallelFor, so helpers it queues cannot start.
    pool->setMaxThreadCount(2);
    QSemaphore held;
    pool->start([&held] { held.acquire(); });
    std::atomic<int> runs{0};
    std::atomic<bool> returned{false};
    pool->start([&] {
        rt::ParallelFor(100, [&](int) { ++runs; });
        returned = true;
    });
    // The semaphore is still held here. A ParallelFor that waited for its queued helpers would
    // never set returned, and this check would time out.
    QTRY_VERIFY(returned.load());
    QCOMPARE(runs.load(), 100);
    held.release();
    // Lets helpers that were still queued run to their end before the semaphore and counters on
    // this stack go away.
    pool->waitForDone();
    // The pool is shared by the whole process, so its former size is restored for the cases that
    // follow.
    pool->setMaxThreadCount(threads);
}

void TestRuntime::dirListRaisesChangeOnlyForAnotherFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("one/two"));
    QWidget parent;
    rt::DirListBox list(&parent, 0, 0, 2000, 2000);
    QSignalSpy changes(&list, &rt::DirListBox::Change);
    list.SetPath(dir.filePath("one"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(list.Path(), dir.filePath("one"));
    // The same folder written with a trailing slash is no change, so the count stays at 1. The
    // paths are compared as folders, not as the strings they were given.
    list.SetPath(dir.filePath("one") + "/");
    QCOMPARE(changes.count(), 1);
    list.SetPath(dir.filePath("one/two"));
    QCOMPARE(changes.count(), 2);
    list.SetPath("/");
    // The root is the one path whose slash has to stay, since removing it would leave an empty
    // string.
    QCOMPARE(list.Path(), QString("/"));
}

void TestRuntime::dirListRefusesUnreadableFolder()
{
    QTemporaryDir dir;
    QWidget parent;
    rt::DirListBox list(&parent, 0, 0, 2000, 2000);
    list.SetPath(dir.path());
    // Made after the first, successful SetPath, so it counts only what the refused paths below
    // raise, which has to be nothing.
    QSignalSpy changes(&list, &rt::DirListBox::Change);
    QVERIFY_THROWS_EXCEPTION(rt::Error, list.SetPath(dir.filePath("missing")));
    QVERIFY(Touch(dir.filePath("file.jpg")));
    QVERIFY_THROWS_EXCEPTION(rt::Error, list.SetPath(dir.filePath("file.jpg")));
    // Permission bits do not keep root from reading a folder, so the locked folder can be tried
    // only as another user.
    if (geteuid() != 0) {
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        QFile::setPermissions(dir.filePath("locked"), QFileDevice::Permissions());
        QVERIFY_THROWS_EXCEPTION(rt::Error, list.SetPath(dir.filePath("locked")));
        // The owner's rights are given back so that the temporary folder can be removed with
        // everything in it.
        QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QCOMPARE(changes.count(), 0);
    // A refused path leaves the list on the folder it had, so code that catches the error can go
    // on using it.
    QCOMPARE(list.Path(), dir.path());
}

void TestRuntime::dirListShowsAncestorsAndSubfolders()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("open/sub10"));
    QVERIFY(QDir(dir.path()).mkpath("open/sub2"));
    QVERIFY(QDir(dir.path()).mkpath("open/.hidden"));
    QWidget parent;
    rt::DirListBox list(&parent, 0, 0, 2000, 2000);
    list.SetPath(dir.filePath("open"));

    QCOMPARE(list.topLevelItemCount(), 1);
    QCOMPARE(list.topLevelItem(0)->text(0), QString("/"));
    // Setting the path makes the open folder the tree's current item. Its full path is kept in the
    // item's user data, while the text shows just the last part.
    QTreeWidgetItem* open = list.currentItem();
    QCOMPARE(open->data(0, Qt::UserRole).toString(), dir.filePath("open"));
    // Three subfolders were made and two are expected, as the dot folder is left out. The next
    // checks want sub2 before sub10, digits being compared as numbers.
    QCOMPARE(open->childCount(), 2);
    QCOMPARE(open->child(0)->text(0), QString("sub2"));
    QCOMPARE(open->child(1)->text(0), QString("sub10"));
    // Above the open folder stand its ancestors, one per level, up to the root.
    QStringList ancestors;
    for (QTreeWidgetItem* item = open->parent(); item; item = item->parent()) {
        // An ancestor has the next folder on the way down as its one child; its other subfolders
        // are not shown.
        QCOMPARE(item->childCount(), 1);
        ancestors.prepend(item->data(0, Qt::UserRole).toString());
    }
    QStringList expected;
    // Builds the expected chain by taking the parent again and again: from /x/y/open it collects
    // /x/y, /x and /. The parent of / is / itself, so the loop has to stop there explicitly.
    for (QString folder = QFileInfo(dir.filePath("open")).path();; folder = QFileInfo(folder).path()) {
        expected.prepend(folder);
        if (folder == "/")
            break;
    }
    QCOMPARE(ancestors, expected);
}

void TestRuntime::dirListEnterOpensHighlightedEntry()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("open/sub"));
    QWidget parent;
    rt::DirListBox list(&parent, 0, 0, 2000, 2000);
    list.SetPath(dir.filePath("open"));
    QSignalSpy changes(&list, &rt::DirListBox::Change);
    // Highlighting an entry is not opening it: the path and the Change count stay as they are
    // until Return is pressed.
    list.setCurrentItem(list.currentItem()->child(0));
    QCOMPARE(changes.count(), 0);
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(list.Path(), dir.filePath("open/sub"));
}

void TestRuntime::driveListTakesThePathsDrive()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a/photos"));
    QVERIFY(QDir(dir.path()).mkpath("b"));
    // Puts two folders of the test in the place of mounted drives, so the result does not depend
    // on the machine. The first has no label, and the second's shows in brackets in the texts
    // checked below.
    rt::Drives::SetMountedForTesting({{dir.filePath("a"), QString()}, {dir.filePath("b"), "USB"}});
    QWidget parent;
    rt::DriveListBox drives(&parent, 0, 0, 2000, 300);
    QCOMPARE(drives.Drive().mountPoint, dir.filePath("a"));
    QSignalSpy changes(&drives, &rt::DriveListBox::Change);
    // A path inside a drive selects that drive. The list already stands on it, so no Change is
    // raised.
    drives.SetDrive(dir.filePath("a/photos"));
    QCOMPARE(changes.count(), 0);
    drives.SetDrive(dir.filePath("b"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(drives.Drive().Text(), dir.filePath("b") + " [USB]");
    QCOMPARE(drives.currentText(), dir.filePath("b") + " [USB]");
    // The longest mount point that prefixes the path is its drive, not a mere string prefix.
    QCOMPARE(rt::Drives::DriveOf(dir.filePath("bb")).mountPoint, QString());
    // The check before this one asks for a path ending in bb: its text begins with the path of
    // drive b, but the folder is not inside b, so no drive may be found.
    rt::Drives::SetMountedForTesting({});
}

// A screen at twice the scale draws each icon of the drive and folder lists from a picture of twice
// the pixels, not from the small one blown up.
void TestRuntime::listIconsAreSharpAtTwiceTheScale()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a/open/sub"));
    rt::Drives::SetMountedForTesting({{dir.filePath("a"), QString()}});
    QWidget parent;
    rt::DriveListBox drives(&parent, 0, 0, 2000, 300);
    rt::DirListBox folders(&parent, 0, 0, 2000, 2000);
    folders.SetPath(dir.filePath("a/open"));
    rt::Drives::SetMountedForTesting({});
    QTreeWidgetItem* open = folders.currentItem();
    QVERIFY(open && open->childCount() == 1);
    // For a small icon of 16 pixels the checks below want a pixmap of 32 by 32 at ratio 2 and one
    // of 16 by 16 at ratio 1. QIcon does not enlarge a pixmap, so an icon holding just the small
    // picture would fail the first.
    const int size = parent.style()->pixelMetric(QStyle::PM_SmallIconSize);
    const QList<std::pair<const char*, QIcon>> icons = {
        {"drive", drives.itemIcon(0)}, {"open folder", open->icon(0)}, {"closed folder", open->child(0)->icon(0)}};
    for (const auto& [what, icon] : icons) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size), 2.0);
        QVERIFY2(pixmap.size() == QSize(2 * size, 2 * size), what);
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QVERIFY2(icon.pixmap(QSize(size, size), 1.0).size() == QSize(size, size), what);
    }
}

void TestRuntime::timerRules()
{
    QObject owner;
    rt::Timer zero(&owner, 0, rt::TimerState::Enabled);
    rt::Timer disabled(&owner, 20, rt::TimerState::Disabled);
    rt::Timer running(&owner, 20, rt::TimerState::Enabled);
    QSignalSpy zeroTicks(&zero, &rt::Timer::Tick);
    QSignalSpy disabledTicks(&disabled, &rt::Timer::Tick);
    QSignalSpy runningTicks(&running, &rt::Timer::Tick);
    // Waiting for three ticks of the running timer also gives the disabled one, which has the same
    // interval, time enough to show a tick it should not have.
    QTRY_VERIFY(runningTicks.count() >= 3);
    QCOMPARE(zeroTicks.count(), 0);
    QCOMPARE(disabledTicks.count(), 0);
    // An interval of 0 means no ticking at all, though the timer is enabled. This differs from
    // QTimer, where 0 fires on every turn of the event loop.
    QVERIFY(!zero.IsCounting());

    // A new interval on a running timer starts its count afresh.
    running.SetInterval(60000);
    QVERIFY(running.IsCounting());
    const int before = runningTicks.count();
    // Five of the old 20 ms intervals fit in this wait. Had the old count gone on after the change
    // to a minute, ticks would have come.
    QTest::qWait(100);
    QCOMPARE(runningTicks.count(), before);
    running.SetInterval(0);
    QVERIFY(!running.IsCounting());
    // Interval 0 halts the counting, but Stop is what turns the timer off: after it a usable
    // interval no longer sets the timer going.
    running.Stop();
    running.SetInterval(20);
    QVERIFY(!running.IsCounting());
}

void TestRuntime::heldTimerTicksOnlyWhenGiven()
{
    QObject owner;
    rt::Timer zero(&owner, 0, rt::TimerState::Enabled);
    rt::Timer disabled(&owner, 10, rt::TimerState::Disabled);
    rt::Timer stopped(&owner, 10, rt::TimerState::Enabled);
    stopped.Stop();
    rt::Timer running(&owner, 10, rt::TimerState::Enabled);
    QSignalSpy zeroTicks(&zero, &rt::Timer::Tick);
    QSignalSpy disabledTicks(&disabled, &rt::Timer::Tick);
    QSignalSpy stoppedTicks(&stopped, &rt::Timer::Tick);
    QSignalSpy runningTicks(&running, &rt::Timer::Tick);

    {
        // While this object lives, timers do not tick by themselves, and its scope is the braces
        // around it. The running timer still reports that it is counting, though ten of its
        // intervals pass.
        const testsupport::HeldTimerTicks held;
        QTest::qWait(100);
        QCOMPARE(runningTicks.count(), 0);
        QVERIFY(running.IsCounting());
        // Giving a tick by hand follows the same rules as time passing: of the four timers just
        // the enabled one with an interval ticks, and the three others ignore it.
        for (rt::Timer* timer : {&zero, &disabled, &stopped, &running})
            timer->TickForTesting();
        QCOMPARE(runningTicks.count(), 1);
        QCOMPARE(zeroTicks.count(), 0);
        QCOMPARE(disabledTicks.count(), 0);
        QCOMPARE(stoppedTicks.count(), 0);
    }
    // Let go, the timer ticks by itself again.
    QTRY_VERIFY(runningTicks.count() >= 3);
    QCOMPARE(stoppedTicks.count(), 0);
}

void TestRuntime::realMessageBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("yes/no") << int(rt::MsgBoxStyle::YesNoInformation) << "Tavrel图像浏览器" << "Tavrel图像浏览器"
                            << int(QMessageBox::Information) << QStringList{"是(&Y)", "否(&N)"} << rt::vbYes
                            << "确认要退出吗？" << "确认要退出吗？";
    // An empty title has to be replaced by a default one, so the window never comes up with a
    // blank title.
    QTest::newRow("ok, no title") << int(rt::MsgBoxStyle::OkOnly) << QString() << "TavrelPIC2"
                                  << int(QMessageBox::NoIcon) << QStringList{"确定"} << rt::vbOK
                                  << "另存新文件/tmp/a.jpg" << "另存新文件/tmp/a.jpg";
    // The byte ff cannot occur in UTF-8. The string made from such a path still carries a trace of
    // it, and the box has to show the replacement character U+FFFD in its place.
    QTest::newRow("name not in UTF-8") << int(rt::MsgBoxStyle::OkOnly) << QString() << "TavrelPIC2"
                                       << int(QMessageBox::NoIcon) << QStringList{"确定"} << rt::vbOK
                                       << rt::PathFromBytes("\xe5\x8f\xa6\xe5\xad\x98/tmp/bad\xff.jpg")
                                       << QString::fromUtf8("另存/tmp/bad\xef\xbf\xbd.jpg");
}

void TestRuntime::realMessageBox()
{
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(QString, expectedTitle);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(int, answer);
    QFETCH(QString, prompt);
    QFETCH(QString, expectedText);

    QString seenTitle, seenText;
    int seenIcon = -1;
    QStringList seenButtons;
    // MsgBox does not return until the box is answered, so the look at it is queued first and runs
    // inside the box's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seenButtons << button->text();
        // Closes the box, which lets MsgBox return. Everything worth checking has been copied out
        // before, because the box is not at hand afterwards.
        box->buttons().first()->click();
    });
    const int result = rt::MsgBox(prompt, rt::MsgBoxStyle(style), title);
    QCOMPARE(seenText, expectedText);
    QCOMPARE(seenTitle, expectedTitle);
    QCOMPARE(seenIcon, icon);
    // The order of a message box's buttons depends on the platform's style, so both lists are
    // sorted and just the set of labels is compared.
    seenButtons.sort();
    buttons.sort();
    QCOMPARE(seenButtons, buttons);
    // For the same reason the first button may be either Yes or No, and the result above is not
    // compared. Two more boxes are answered by button role, one with No and one with Yes.
    if (style == int(rt::MsgBoxStyle::YesNoInformation)) {
        QTimer::singleShot(0, this, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::No)->click();
        });
        QCOMPARE(rt::MsgBox("?", rt::MsgBoxStyle(style), title), rt::vbNo);
        QTimer::singleShot(0, this, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        QCOMPARE(rt::MsgBox("?", rt::MsgBoxStyle(style), title), rt::vbYes);
    } else {
        QCOMPARE(result, answer);
    }
}

void TestRuntime::modalShowWaitsUntilHidden()
{
    rt::WindowInstance<RecordingWindow> instance;
    QObject owner;
    // Belongs to no window of this test. Its ticks show that a modal showing waits by running
    // events and does not block the thread.
    rt::Timer otherWindowsTimer(&owner, 10, rt::TimerState::Enabled);
    QSignalSpy ticks(&otherWindowsTimer, &rt::Timer::Tick);
    bool returned = false;
    // Runs while Show is still waiting, as returned being false confirms. Hiding the window is
    // what lets Show come back.
    QTimer::singleShot(100, this, [&] {
        QVERIFY(!returned);
        QVERIFY(instance.Get()->isVisible());
        instance.Get()->Hide();
    });
    instance.Show(rt::ShowMode::Modal);
    returned = true;
    // Hiding ends the showing but does not unload: the window remains loaded and keeps its state.
    QVERIFY(instance.IsLoaded());
    QVERIFY(!instance.Get()->isVisible());
    QVERIFY(ticks.count() > 0);
}

void TestRuntime::unloadHandlerMayCancel()
{
    rt::WindowInstance<RecordingWindow> instance;
    instance.Show();
    instance.Get()->cancelWith = 1;
    // close() goes through the unload handler, whose nonzero answer makes it report failure and
    // leaves the window loaded.
    QVERIFY(!instance.Get()->close());
    QVERIFY(instance.IsLoaded());
    QCOMPARE(instance.Get()->unloadCalls, 1);
    instance.Get()->cancelWith = 0;
    QVERIFY(instance.Get()->Unload());
    QVERIFY(!instance.IsLoaded());
    // Showing again builds a fresh window.
    instance.Show();
    // The handler of the earlier window ran twice, once refused and once accepted, so a count of 0
    // shows that this is a new object.
    QCOMPARE(instance.Get()->unloadCalls, 0);
    instance.Get()->Unload();
}

void TestRuntime::endApplicationLeavesNestedModalShowings()
{
    rt::WindowInstance<RecordingWindow> outer, inner, hidden;
    // Loaded but not visible. Ending the application has to unload it as well, not just the
    // windows on the screen.
    hidden.Show();
    hidden.Get()->Hide();
    RecordingWindow* innerWindow = nullptr;
    bool innerReturned = false;
    // The steps nest: the outer showing runs this timer, which queues another and blocks in the
    // inner showing, and that one runs the second timer and ends the application. Both showings
    // then have to return, the inner one first.
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(0, this, [&] {
            innerWindow = inner.Get();
            rt::EndApplication();
        });
        inner.Show(rt::ShowMode::Modal);
        innerReturned = true;
    });
    outer.Show(rt::ShowMode::Modal);
    QVERIFY(innerReturned);
    QVERIFY(rt::ApplicationHasEnded());
    QVERIFY(!outer.IsLoaded());
    QVERIFY(!inner.IsLoaded());
    QVERIFY(!hidden.IsLoaded());
    QVERIFY(innerWindow);
    // Ending the application unloads windows without asking their handlers, so a handler that
    // cancels could not keep it alive. The pointer was taken before the end, while the window was
    // still loaded.
    QCOMPARE(innerWindow->unloadCalls, 0);
}

void TestRuntime::endApplicationLeavesTheEventLoop()
{
    rt::WindowInstance<RecordingWindow> main;
    main.Show();
    main.Get()->SetEndsApplicationOnUnload(true);
    // Closing the main window ends the application, and the event loop with it.
    QTimer::singleShot(0, this, [&] { main.Get()->close(); });
    // A guard against hanging: if the loop is still running after five seconds it exits with 1,
    // and the comparison with 0 fails. The two cases below that run the loop use the same guard.
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
    QCOMPARE(rt::RunApplication(), 0);
    QVERIFY(rt::ApplicationHasEnded());
    QVERIFY(!main.IsLoaded());
}

void TestRuntime::endApplicationStopsTheWorkAWaitIsFor()
{
    using namespace std::chrono_literals;
    // Atomic because the work sets it away from the thread that waits and later reads it.
    std::atomic<bool> cancelSeen{false};
    bool returned = false;
    // Processor time the waiting thread spent on the whole wait. Stopping the work takes half a
    // second, so a wait that spun would come near 500 ms, far above the 150 ms allowed at the end.
    std::chrono::nanoseconds waitCpu{};
    QTimer::singleShot(0, this, [&] {
        // Queued before the wait starts, so that the end of the application arrives while
        // RunWithProgress is still waiting, and through the events that it keeps running.
        QTimer::singleShot(20, this, [] { rt::EndApplication(); });
        const auto before = threadCpuTime();
        rt::RunWithProgress(QStringLiteral("work"), [&](rt::WorkProgress& progress) {
            // Asks for the cancellation about every millisecond and gives up after 5000 rounds, so
            // the work ends by itself even if it is never cancelled; cancelSeen then stays false.
            for (int waited = 0; !progress.IsCancelled() && waited < 5000; ++waited)
                std::this_thread::sleep_for(1ms);
            cancelSeen = progress.IsCancelled();
            // Work takes a while to stop, as a copy finishes the piece under way.
            std::this_thread::sleep_for(500ms);
        });
        waitCpu = threadCpuTime() - before;
        returned = true;
    });
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
    QCOMPARE(rt::RunApplication(), 0);
    QVERIFY(returned);
    QVERIFY(cancelSeen);
    // The waiting thread sleeps while the work stops: a wait that spun would use about all of it.
    QVERIFY2(waitCpu < 150ms, qPrintable(QStringLiteral("%1 ms").arg(waitCpu.count() / 1000000)));
}

void TestRuntime::lastWindowUnloadedEndsTheApplication()
{
    rt::ResetApplicationForTesting();
    rt::WindowInstance<RecordingWindow> first, second;
    first.Show();
    // A window that unloads itself and shows the next one keeps the application going.
    QTimer::singleShot(0, this, [&] {
        // Between these two calls no window is loaded. The application may not end at that
        // instant, or moving from one window to the next would close the program.
        first.Get()->Unload();
        second.Show();
    });
    // By now the loop has had time to act on the first window's unloading. The application has to
    // be still running, and closing the second window, the last one, is what ends it with code 0.
    QTimer::singleShot(50, this, [&] {
        QVERIFY(!rt::ApplicationHasEnded());
        QVERIFY(second.IsLoaded());
        second.Get()->close();
    });
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
    QCOMPARE(rt::RunApplication(), 0);
    QVERIFY(rt::ApplicationHasEnded());
}

// Supplies main() and the application object that initTestCase needs. The moc output is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestRuntime)
#include "tst_runtime.moc"

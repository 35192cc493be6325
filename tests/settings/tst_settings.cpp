/*
 * Checks the settings window against the application: its layout, its state after loading, its
 * slider and keys, and what each way of closing it does to Module1::PlayInterval. Some cases only
 * load Form5 and inspect it; others click the settings command on a Form1 from MainWindowFixture
 * and act inside the modal showing through withSettingsShown. The state they share is the global
 * PlayInterval and the single window held by Forms::Form5(). Cases that load the window directly
 * therefore set the interval first, and the window is discarded around each case. Slider position
 * times 500 is the interval in milliseconds throughout.
 */
#include "tests/support/MainWindowFixture.h"

#include "app/Forms.h"
#include "app/runtime/Application.h"
#include "app/runtime/controls/Twips.h"
#include "windows/Form5.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

using testsupport::MainWindowFixture;

namespace {

// Gets rid of the settings window left by an earlier case, as a fresh run of the program would.
void discardSettingsWindow()
{
    if (Form5* settings = Forms::Form5().Get())
        settings->Unload();
    // Delivers the pending deleteLater requests of all objects at once. Without it the old window
    // could outlive this call, as deferred deletion otherwise waits for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Moves the slider one arrow key at a time, as a user at the keyboard does.
void moveSliderTo(Form5& settings, int position)
{
    // The position must lie within the slider's 0 to 9. At an end the arrow key changes nothing,
    // so a target outside that range would keep a loop running for ever. At most one of the two
    // loops does any work. The keys also raise Change at each step, so PlayInterval follows the
    // slider on the way.
    while (settings.Slider1->Value() < position)
        QTest::keyClick(settings.Slider1, Qt::Key_Right);
    while (settings.Slider1->Value() > position)
        QTest::keyClick(settings.Slider1, Qt::Key_Left);
}

// Clicks "设置" and runs `whileShown` inside the modal showing. Returns false when the window did not
// show, or when `whileShown` left it open and the watchdog had to hide it.
bool withSettingsShown(Form1& form, const std::function<void(Form5&)>& whileShown)
{
    bool shown = false;
    bool leftOpen = false;
    // Queued before the click because click() does not return until the modal showing ends. The
    // lambda then runs in the event loop of that showing, while the locals it captures by
    // reference are still alive.
    QTimer::singleShot(0, qApp, [&] {
        Form5* settings = Forms::Form5().Get();
        shown = settings && settings->isVisible() && settings->IsShownModal();
        if (!shown)
            return;
        whileShown(*settings);
        // Gives the window up to two seconds to close, processing events every 10 ms. The window
        // is looked up anew on each pass, since whileShown may have unloaded it and the old
        // pointer would then be stale.
        QDeadlineTimer deadline(2000);
        while (Forms::Form5().Get() && Forms::Form5().Get()->isVisible() && !deadline.hasExpired())
            QTest::qWait(10);
        if (Forms::Form5().Get() && Forms::Form5().Get()->isVisible()) {
            leftOpen = true;
            // Hiding the window ends the modal showing, so a case that forgot to close it reports
            // a failure instead of hanging in click().
            Forms::Form5().Get()->Hide();
        }
    });
    form.Command1[CommandBar::Settings]->click();
    return shown && !leftOpen;
}

// The next control that the Tab key can reach, whether or not it is enabled now.
QWidget* nextTabStop(QWidget* widget)
{
    QWidget* next = widget->nextInFocusChain();
    // Tests the policy bit, so a widget with StrongFocus counts and one with ClickFocus does not.
    // The focus chain is a ring: if nothing else accepts Tab, the walk ends at the starting widget
    // and returns it.
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls each slot once per row of the
// function with the same name plus _data, so the two names must be changed together.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first case; QTEST_MAIN has created the application by then.
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    // init and cleanup run around each data row, not just each slot. A failed check returns early
    // from its case, and cleanup still removes the window it left.
    void init() { discardSettingsWindow(); }
    void cleanup() { discardSettingsWindow(); }

    void windowAndSlider();
    void controlPlaces_data();
    void controlPlaces();
    void scaleLabels();
    void effects_data();
    void effects();
    void loadPlacesTheSlider_data();
    void loadPlacesTheSlider();
    void sliderSteps_data();
    void sliderSteps();
    void workedSequence();
    void keys_data();
    void keys();
    void closeBoxLoadsAFreshWindowWithTheMovedInterval();
    void intervalReachesTheSlideshowOnlyAtPlay();
};

void TestSettings::windowAndSlider()
{
    testsupport::AppFolder folder;
    // Has to precede Load(), which reads the interval to place the slider.
    Module1::PlayInterval = 1000;
    Form5& settings = Forms::Form5().Load();
    QCOMPARE(settings.Caption(), QStringLiteral("设置"));
    QCOMPARE(settings.size(), QSize(374, 270));
    QVERIFY(!settings.windowIcon().isNull());
    QVERIFY(settings.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(settings.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));

    const rt::Slider* slider = settings.Slider1;
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 9);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->pageStep(), 1);
    QCOMPARE(slider->tickInterval(), 1);
    QVERIFY(slider->tickPosition() != QSlider::NoTicks);
    // focusWidget() names the child that holds the focus within its window, so the check works
    // although this window is loaded but never shown.
    QCOMPARE(settings.focusWidget(), static_cast<QWidget*>(settings.Slider1));

    QVERIFY(settings.Command1->IsDefault());
    QVERIFY(!settings.Command1->IsCancel());
    QVERIFY(settings.Command2->IsCancel());
    QVERIFY(!settings.Command2->IsDefault());

    // Keyboard order: slider, OK, Cancel, then the effect that can be chosen.
    QCOMPARE(nextTabStop(settings.Slider1), static_cast<QWidget*>(settings.Command1));
    QCOMPARE(nextTabStop(settings.Command1), static_cast<QWidget*>(settings.Command2));
    QCOMPARE(nextTabStop(settings.Command2), static_cast<QWidget*>(settings.Option1[0]));
}

void TestSettings::controlPlaces_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("parent");

    QTest::newRow("Frame1") << "Frame1" << "放影时间设定" << rt::TwipsRect(120, 120, 5415, 1335) << "Form5";
    // Places are relative to the parent, so this one is measured from the corner of Frame1 and not
    // from the window.
    QTest::newRow("Slider1") << "Slider1" << QString() << rt::TwipsRect(240, 480, 4935, 495) << "Frame1";
    QTest::newRow("Frame2") << "Frame2" << "特效设定" << rt::TwipsRect(120, 1680, 5415, 1815) << "Form5";
    QTest::newRow("Command1") << "Command1" << "确定" << rt::TwipsRect(1200, 3600, 1095, 375) << "Form5";
    QTest::newRow("Command2") << "Command2" << "取消" << rt::TwipsRect(3240, 3600, 1095, 375) << "Form5";
}

void TestSettings::controlPlaces()
{
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    QFETCH(QString, parent);

    testsupport::AppFolder folder;
    Module1::PlayInterval = 1000;
    Form5& settings = Forms::Form5().Load();
    // Serves both the control and the parent column. value() gives null for an unknown name and
    // the widget is used unchecked below, so each name in the data rows needs an entry here.
    const QHash<QString, QWidget*> controls = {{"Form5", &settings},           {"Frame1", settings.Frame1},
                                               {"Slider1", settings.Slider1},   {"Frame2", settings.Frame2},
                                               {"Command1", settings.Command1}, {"Command2", settings.Command2}};
    QWidget* widget = controls.value(control);
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(widget->parentWidget(), controls.value(parent));
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(frame->title(), caption);
    // The casts pick the checks by widget type. The slider is neither a group box nor a button, so
    // its caption column is never compared.
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), caption);
    QVERIFY(widget->isEnabled());
}

void TestSettings::scaleLabels()
{
    testsupport::AppFolder folder;
    Module1::PlayInterval = 1000;
    // Construction alone leaves "500" on all ten labels. The scale appears only with Load(), which
    // is why the same labels are checked again below with index * 500, from 0 to 4500.
    auto* created = new Form5;
    for (int index = 0; index <= 9; ++index)
        QCOMPARE(created->Label1[index]->Caption(), QStringLiteral("500"));
    delete created;

    Form5& settings = Forms::Form5().Load();
    // Listed rather than computed because the spacing is uneven: the steps are 493 twips up to
    // 4304, but the last one is 496, giving 4800 and not 4797.
    static const int lefts[] = {360, 853, 1346, 1839, 2332, 2825, 3318, 3811, 4304, 4800};
    for (int index = 0; index <= 9; ++index) {
        const rt::Label* label = settings.Label1[index];
        QCOMPARE(label->Caption(), QString::number(index * 500));
        QCOMPARE(label->parentWidget(), static_cast<QWidget*>(settings.Frame1));
        // Only the corner of this rectangle is used; its width and height of 270 by 180 do not
        // count, since the label takes its size from its text.
        QCOMPARE(label->pos(), rt::TwipsRect(lefts[index], 240, 270, 180).topLeft());
        // Each one sized to its text.
        QCOMPARE(label->size(), label->sizeHint());
    }
    QCOMPARE(settings.Label2->Caption(), QStringLiteral("单位：毫秒       默认值为1000毫秒"));
    QCOMPARE(settings.Label2->pos(), rt::TwipsRect(600, 1080, 2970, 180).topLeft());
    QCOMPARE(settings.Label2->parentWidget(), static_cast<QWidget*>(settings.Frame1));
}

void TestSettings::effects_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");

    struct Row { const char* caption; int left; int top; int width; };
    static const Row rows[] = {
        {"一般（默认）", 240, 240, 1455}, {"从左至右", 2040, 240, 1455}, {"从右至左", 3840, 240, 1455},
        {"从上至下", 240, 600, 1095},     {"从下至上", 2040, 600, 1095}, {"从中间向两边", 3840, 600, 1455},
        {"放大", 240, 960, 975},          {"缩小", 2040, 960, 735},      {"百页窗", 3840, 960, 975},
        {"马塞克", 240, 1320, 975},       {"融化", 2040, 1320, 735},     {"随机", 3840, 1320, 1095},
    };
    // The row order is the control index, three effects to a line. Index 4, for example, is the
    // second on the second line, at left 2040 and top 600. Reordering the table would test the
    // wrong buttons.
    for (int index = 0; index < 12; ++index) {
        const Row& row = rows[index];
        QTest::addRow("Option1(%d)", index) << index << QString::fromUtf8(row.caption)
                                            << rt::TwipsRect(row.left, row.top, row.width, 375);
    }
}

void TestSettings::effects()
{
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QRect, place);

    testsupport::AppFolder folder;
    Module1::PlayInterval = 1000;
    // A window that is constructed but not loaded has every effect enabled and none chosen.
    // Loading then chooses effect 0 and disables the other eleven, as the checks at the end show.
    auto* created = new Form5;
    QVERIFY(!created->Option1[index]->Value());
    QVERIFY(created->Option1[index]->isEnabled());
    delete created;

    Form5& settings = Forms::Form5().Load();
    const rt::OptionButton* effect = settings.Option1[index];
    QCOMPARE(effect->text(), caption);
    QCOMPARE(effect->geometry(), place);
    QCOMPARE(effect->parentWidget(), static_cast<QWidget*>(settings.Frame2));
    QCOMPARE(effect->Value(), index == 0);
    QCOMPARE(effect->isEnabled(), index == 0);
}

void TestSettings::loadPlacesTheSlider_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("position");

    QTest::newRow("1000") << 1000 << 2;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("4500") << 4500 << 9;
    // Halves of a position go to the even neighbour.
    QTest::newRow("1250 to 2") << 1250 << 2;
    // 1750 / 500 is 3.5 and goes up to 4, while 1250 / 500 is 2.5 and goes down to 2. Rounding
    // halves upwards would give 3 for the latter.
    QTest::newRow("1750 to 4") << 1750 << 4;
    // 30000 / 500 is 60, which is held to the slider's maximum of 9. The value still fits the
    // qint16 that PlayInterval is compared as.
    QTest::newRow("beyond the scale") << 30000 << 9;
}

void TestSettings::loadPlacesTheSlider()
{
    QFETCH(int, interval);
    QFETCH(int, position);

    testsupport::AppFolder folder;
    Module1::PlayInterval = qint16(interval);
    Form5& settings = Forms::Form5().Load();
    // The saved value is the exact interval, not the one the slider can show: 1250 stays 1250
    // although position 2 stands for 1000.
    QCOMPARE(settings.SavedInterval, qint16(interval));
    QCOMPARE(settings.Slider1->Value(), position);
}

void TestSettings::sliderSteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("changes");

    // Every row starts from position 2, the place for 1000. The page step is 1, so the page keys
    // move as far as the arrows, and End goes from 2 to 9 in a single Change.
    QTest::newRow("right") << int(Qt::Key_Right) << 3 << 1;
    QTest::newRow("left") << int(Qt::Key_Left) << 1 << 1;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 3 << 1;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 1 << 1;
    QTest::newRow("end") << int(Qt::Key_End) << 9 << 1;
    QTest::newRow("home") << int(Qt::Key_Home) << 0 << 1;
}

void TestSettings::sliderSteps()
{
    QFETCH(int, key);
    QFETCH(int, position);
    QFETCH(int, changes);

    testsupport::AppFolder folder;
    Module1::PlayInterval = 1000;
    Form5& settings = Forms::Form5().Load();
    // Attached after Load(), so a Change raised while loading is not counted.
    QSignalSpy changed(settings.Slider1, &rt::Slider::Change);
    QTest::keyClick(settings.Slider1, Qt::Key(key));
    QCOMPARE(settings.Slider1->Value(), position);
    QCOMPARE(changed.count(), changes);
    // The interval follows the slider at once, without OK: position 3 already makes it 1500.
    QCOMPARE(Module1::PlayInterval, qint16(position * 500));

    // At an end the key moves nothing and raises no Change.
    const int end = key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_PageDown ? 0 : 9;
    settings.Slider1->SetValue(end);
    // SetValue may itself raise Change, so the count is emptied before the key is pressed.
    changed.clear();
    QTest::keyClick(settings.Slider1, Qt::Key(key));
    QCOMPARE(settings.Slider1->Value(), end);
    QCOMPARE(changed.count(), 0);
}

void TestSettings::workedSequence()
{
    enum class Action { Open, Move, Ok, Cancel, CloseBox };
    struct Row
    {
        // Each row holds an action and the state expected after it; moveTo matters only for Move.
        Action action;
        int moveTo;
        int slider; // -1: unloaded
        int playInterval;
        int savedInterval; // -1: unloaded
        bool visible;
    };
    // Cancel in the sixth row puts back the saved 1000 but leaves the slider at 8. The next
    // showing therefore opens with 8 beside 1000, and OK without any move gives 8 * 500 = 4000.
    // SavedInterval is taken at loading only, so it stays 1000 until the close box unloads the
    // window and the next Open saves 1500.
    static const Row rows[] = {
        {Action::Open, 0, 2, 1000, 1000, true},     {Action::Move, 6, 6, 3000, 1000, true},
        {Action::Ok, 0, 6, 3000, 1000, false},      {Action::Open, 0, 6, 3000, 1000, true},
        {Action::Move, 8, 8, 4000, 1000, true},     {Action::Cancel, 0, 8, 1000, 1000, false},
        {Action::Open, 0, 8, 1000, 1000, true},     {Action::Ok, 0, 8, 4000, 1000, false},
        {Action::Open, 0, 8, 4000, 1000, true},     {Action::Move, 3, 3, 1500, 1000, true},
        {Action::CloseBox, 0, -1, 1500, -1, false}, {Action::Open, 0, 3, 1500, 1500, true},
        {Action::Ok, 0, 3, 1500, 1500, false},
    };

    MainWindowFixture viewer({"a.jpg"});
    QCOMPARE(Module1::PlayInterval, qint16(1000));

    struct Seen
    {
        // The defaults of -1 match the table's marks for an unloaded window, so observe() leaves
        // them alone when there is none.
        int slider = -1;
        int playInterval = 0;
        int savedInterval = -1;
        bool visible = false;
        Form5* window = nullptr;
    };
    auto observe = [] {
        Seen seen;
        seen.playInterval = Module1::PlayInterval;
        if (Form5* settings = Forms::Form5().Get()) {
            seen.slider = settings->Slider1->Value();
            seen.savedInterval = settings->SavedInterval;
            seen.visible = settings->isVisible();
            seen.window = settings;
        }
        return seen;
    };

    std::vector<Seen> seen(std::size(rows));
    size_t next = 0;
    while (next < std::size(rows)) {
        // Each pass handles one showing, so next must stand on an Open row here. The pass ends by
        // moving it just behind the row that closed the window.
        QCOMPARE(int(rows[next].action), int(Action::Open));
        const size_t opened = next;
        size_t closedBy = opened;
        // Every row up to the one that closes the window runs inside the modal showing.
        const bool closed = withSettingsShown(*viewer.form, [&](Form5& settings) {
            seen[opened] = observe();
            for (size_t r = opened + 1; r < std::size(rows); ++r) {
                // Recorded before the action runs, because a closing row is observed only after
                // the showing has ended.
                closedBy = r;
                switch (rows[r].action) {
                case Action::Move:
                    moveSliderTo(settings, rows[r].moveTo);
                    seen[r] = observe();
                    // Goes on to the next row in the same showing, whereas the returns below leave
                    // the lambda and let withSettingsShown wait for the window to close.
                    continue;
                case Action::Ok:
                    QTest::mouseClick(settings.Command1, Qt::LeftButton);
                    return;
                case Action::Cancel:
                    QTest::mouseClick(settings.Command2, Qt::LeftButton);
                    return;
                case Action::CloseBox:
                    settings.close();
                    return;
                // An Open before any closing row leaves the window up, so the watchdog hides it
                // and the check on closed fails.
                case Action::Open:
                    return;
                }
            }
        });
        QVERIFY2(closed, qPrintable(QStringLiteral("showing at row %1").arg(opened + 1)));
        // Completes a deletion started by the close box before the state is read, so that row is
        // seen as unloaded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seen[closedBy] = observe();
        next = closedBy + 1;
    }

    // The comparisons wait until here because a failed check only returns from the function it
    // stands in; inside the lambda it would not stop the case.
    for (size_t r = 0; r < std::size(rows); ++r) {
        const QByteArray row = "row " + QByteArray::number(int(r + 1));
        QVERIFY2(seen[r].slider == rows[r].slider, row + " slider " + QByteArray::number(seen[r].slider));
        QVERIFY2(seen[r].playInterval == rows[r].playInterval,
                 row + " PlayInterval " + QByteArray::number(seen[r].playInterval));
        QVERIFY2(seen[r].savedInterval == rows[r].savedInterval,
                 row + " SavedInterval " + QByteArray::number(seen[r].savedInterval));
        QVERIFY2(seen[r].visible == rows[r].visible, row + " visibility");
    }
    // Hidden and shown again is the same window; after the close box a new one is created.
    QCOMPARE(seen[3].window, seen[0].window);
    // By this row the window has been closed by OK, by Cancel and by OK again, and it is still the
    // first one.
    QCOMPARE(seen[8].window, seen[0].window);
    // Only checked for existence: the allocator may reuse the address of the deleted window, so
    // comparing it with the first pointer would prove nothing.
    QVERIFY(seen[11].window != nullptr);
    QCOMPARE(seen[10].window, nullptr);
}

void TestSettings::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("chosenOk");

    QTest::newRow("Enter on the slider chooses OK") << "slider" << int(Qt::Key_Return) << 0 << true;
    QTest::newRow("keypad Enter on the slider chooses OK")
        << "slider" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Enter on an effect chooses OK") << "effect" << int(Qt::Key_Return) << 0 << true;
    // The focused button takes Enter for itself, even though Command1 is the default button.
    QTest::newRow("Enter on Cancel chooses Cancel") << "cancel" << int(Qt::Key_Return) << 0 << false;
    QTest::newRow("Esc on the slider chooses Cancel") << "slider" << int(Qt::Key_Escape) << 0 << false;
    QTest::newRow("Esc on OK chooses Cancel") << "ok" << int(Qt::Key_Escape) << 0 << false;
}

void TestSettings::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, chosenOk);

    MainWindowFixture viewer({"a.jpg"});
    // Moved to 5 in one showing and taken back by a later one, so that only OK gives 2500 again.
    QVERIFY(withSettingsShown(*viewer.form, [](Form5& settings) {
        moveSliderTo(settings, 5);
        // Cancel restores 1000 but leaves the slider at 5, which is the starting point the second
        // showing needs.
        QTest::keyClick(settings.Command2, Qt::Key_Space);
    }));
    QCOMPARE(Module1::PlayInterval, qint16(1000));

    const bool closed = withSettingsShown(*viewer.form, [&](Form5& settings) {
        const QHash<QString, QWidget*> widgets = {{"slider", settings.Slider1},
                                                  {"effect", settings.Option1[0]},
                                                  {"ok", settings.Command1},
                                                  {"cancel", settings.Command2}};
        QWidget* target = widgets.value(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    });
    QVERIFY(closed);
    // OK and Cancel only hide the window, so it is still loaded and Get() can be used below.
    QVERIFY(Forms::Form5().IsLoaded());
    // OK writes 5 * 500 = 2500; Cancel leaves the 1000 that was saved.
    QCOMPARE(Module1::PlayInterval, qint16(chosenOk ? 2500 : 1000));
    QCOMPARE(Forms::Form5().Get()->Slider1->Value(), 5);
}

void TestSettings::closeBoxLoadsAFreshWindowWithTheMovedInterval()
{
    MainWindowFixture viewer({"a.jpg"});
    // A QPointer turns null when its object is destroyed, so it proves that the window was really
    // deleted and not just hidden.
    QPointer<Form5> first;
    QVERIFY(withSettingsShown(*viewer.form, [&](Form5& settings) {
        first = &settings;
        moveSliderTo(settings, 7);
        settings.close();
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(!Forms::Form5().IsLoaded());
    // The close box does not restore the saved value as Cancel does: the 7 * 500 reached by the
    // slider stays.
    QCOMPARE(Module1::PlayInterval, qint16(3500));

    int sliderSeen = -1;
    qint16 savedSeen = -1;
    QVERIFY(withSettingsShown(*viewer.form, [&](Form5& settings) {
        // Copied out to be compared after the showing, when a failed check can end the whole case.
        sliderSeen = settings.Slider1->Value();
        savedSeen = settings.SavedInterval;
        QTest::keyClick(settings.Slider1, Qt::Key_Escape);
    }));
    QCOMPARE(sliderSeen, 7);
    QCOMPARE(savedSeen, qint16(3500));
    // Esc chooses Cancel, which restores what this second window saved on loading. That is 3500,
    // and not the 1000 saved by the first window.
    QCOMPARE(Module1::PlayInterval, qint16(3500));
}

void TestSettings::intervalReachesTheSlideshowOnlyAtPlay()
{
    MainWindowFixture viewer({"a.jpg", "b.jpg"});
    Form1& form = *viewer.form;
    QCOMPARE(form.Timer2->Interval(), 1000);

    QVERIFY(withSettingsShown(form, [](Form5& settings) {
        moveSliderTo(settings, 5);
        QTest::mouseClick(settings.Command1, Qt::LeftButton);
    }));
    QCOMPARE(Module1::PlayInterval, qint16(2500));
    // OK changes only PlayInterval. The timer keeps its old interval and stays off until Play
    // takes over the new value.
    QCOMPARE(form.Timer2->Interval(), 1000);
    QVERIFY(!form.Timer2->Enabled());

    form.Command1[CommandBar::Play]->click();
    QVERIFY(form.Timer2->Enabled());
    QCOMPARE(form.Timer2->Interval(), 2500);
    // A show locks the settings command, so the interval cannot change under a running show.
    QVERIFY(!form.Command1[CommandBar::Settings]->isEnabled());
}

// The include below has to stay: the Q_OBJECT class is declared in this .cpp, so its generated
// code must be compiled here.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"

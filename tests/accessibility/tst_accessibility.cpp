// What a screen reader learns about each window and control through Qt's accessibility, and the
// focus each control shows when the keyboard reaches it.

#include "tests/support/TestSupport.h"

#include "app/runtime/Application.h"

#include "main_window/Form1.h"
#include "windows/Form2.h"
#include "windows/Form3.h"
#include "windows/Form4.h"
#include "windows/Form5.h"
#include "windows/Form6.h"

#include <QAccessible>
#include <QApplication>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>
#include <set>

using testsupport::AppFolder;

namespace {

using Lookup = std::function<QWidget*(rt::Window*)>;

// Wraps a getter for one form class in the common Lookup signature. The cast is unchecked, so a
// lookup may only be given a window of the class it was written for; callers ensure this by using
// one form name both to build the window and to find the lookup.
template <class Form>
Lookup member(std::function<QWidget*(Form*)> get)
{
    return [get](rt::Window* window) { return get(static_cast<Form*>(window)); };
}

// Every control of every window by its designer name, "" being the window itself.
const std::map<QString, std::map<QString, Lookup>>& controls()
{
    // Filled once, on the first call. The table holds lookups and not widgets, because the tests
    // build fresh windows and a stored pointer would dangle once its window is gone.
    static const auto table = [] {
        std::map<QString, std::map<QString, Lookup>> t;
        auto& f1 = t[QStringLiteral("Form1")];
        f1[""] = [](rt::Window* w) { return w; };
        f1["Label1"] = member<Form1>([](Form1* f) { return f->Label1; });
        f1["Drive1"] = member<Form1>([](Form1* f) { return f->Drive1; });
        f1["Label2"] = member<Form1>([](Form1* f) { return f->Label2; });
        f1["Dir1"] = member<Form1>([](Form1* f) { return f->Dir1; });
        f1["Label3"] = member<Form1>([](Form1* f) { return f->Label3; });
        f1["File1"] = member<Form1>([](Form1* f) { return f->File1; });
        f1["Image2"] = member<Form1>([](Form1* f) { return f->Image2; });
        f1["Label4"] = member<Form1>([](Form1* f) { return f->Label4; });
        f1["Picture1"] = member<Form1>([](Form1* f) { return f->Picture1; });
        f1["Image1"] = member<Form1>([](Form1* f) { return f->Image1; });
        f1["Label5"] = member<Form1>([](Form1* f) { return f->Label5; });
        f1["Frame1"] = member<Form1>([](Form1* f) { return f->Frame1; });
        // The index is captured by value, since the lambda runs long after the loop variable is
        // gone. The keys run over CommandBar's values 1 to 15, so their order is not that of the
        // buttons on screen.
        for (int i = 1; i <= 15; ++i)
            f1[QStringLiteral("Command1(%1)").arg(i)] = member<Form1>([i](Form1* f) { return f->Command1[i]; });
        for (int i = 1; i <= 6; ++i)
            f1[QStringLiteral("Option1(%1)").arg(i)] = member<Form1>([i](Form1* f) { return f->Option1[i]; });

        auto& f2 = t[QStringLiteral("Form2")];
        f2[""] = [](rt::Window* w) { return w; };
        f2["Image1"] = member<Form2>([](Form2* f) { return f->Image1; });

        // Form3 lists the window alone: its picture is reached as an accessible child of the
        // window, which splashPictureSaysWhatItShows checks.
        auto& f3 = t[QStringLiteral("Form3")];
        f3[""] = [](rt::Window* w) { return w; };

        auto& f4 = t[QStringLiteral("Form4")];
        f4[""] = [](rt::Window* w) { return w; };
        f4["Text1"] = member<Form4>([](Form4* f) { return f->Text1; });

        auto& f5 = t[QStringLiteral("Form5")];
        f5[""] = [](rt::Window* w) { return w; };
        f5["Frame1"] = member<Form5>([](Form5* f) { return f->Frame1; });
        f5["Slider1"] = member<Form5>([](Form5* f) { return f->Slider1; });
        for (int i = 0; i < 10; ++i)
            f5[QStringLiteral("Label1(%1)").arg(i)] = member<Form5>([i](Form5* f) { return f->Label1[i]; });
        f5["Label2"] = member<Form5>([](Form5* f) { return f->Label2; });
        f5["Frame2"] = member<Form5>([](Form5* f) { return f->Frame2; });
        for (int i = 0; i < 12; ++i)
            f5[QStringLiteral("Option1(%1)").arg(i)] = member<Form5>([i](Form5* f) { return f->Option1[i]; });
        f5["Command1"] = member<Form5>([](Form5* f) { return f->Command1; });
        f5["Command2"] = member<Form5>([](Form5* f) { return f->Command2; });

        auto& f6 = t[QStringLiteral("Form6")];
        f6[""] = [](rt::Window* w) { return w; };
        f6["Command1(0)"] = member<Form6>([](Form6* f) { return f->Command1[0]; });
        f6["Command1(1)"] = member<Form6>([](Form6* f) { return f->Command1[1]; });
        f6["Label1"] = member<Form6>([](Form6* f) { return f->Label1; });
        f6["Picture1"] = member<Form6>([](Form6* f) { return f->Picture1; });
        f6["Image1"] = member<Form6>([](Form6* f) { return f->Image1; });
        return t;
    }();
    return table;
}

// The window loaded on a sample folder of three pictures, the second one current for the preview,
// with the interval the main window's load sets.
std::unique_ptr<rt::Window> loadWindow(const QString& form, const AppFolder& folder)
{
    // Module1's values outlive a window, so they are set again before each one is built and a
    // value left by an earlier test has no effect. Form6's rows expect this file name, and Form5's
    // slider row expects these 1000 ms.
    Module1::CurrentPicturePath = folder.SamplePath() + QStringLiteral("/tavrel2.jpg");
    Module1::PlayInterval = 1000;
    std::unique_ptr<rt::Window> window;
    // A name without a branch falls through to Form6, so a new form needs a branch here as well as
    // an entry in controls().
    if (form == QLatin1String("Form1"))
        window = std::make_unique<Form1>();
    else if (form == QLatin1String("Form2"))
        window = std::make_unique<Form2>();
    else if (form == QLatin1String("Form3"))
        window = std::make_unique<Form3>();
    else if (form == QLatin1String("Form4"))
        window = std::make_unique<Form4>();
    else if (form == QLatin1String("Form5"))
        window = std::make_unique<Form5>();
    else
        window = std::make_unique<Form6>();
    window->Load();
    // Timer1_Timer would write the status line on a tick; the direct call gives Label5 its text at
    // once, which the row for Label5 needs to find a non-empty name.
    if (auto* main = qobject_cast<Form1*>(window.get()))
        main->UpdateStatusLine();
    return window;
}

// Both at() calls throw for a name the table lacks, so a misspelt row stops the test instead of
// passing on a null widget. The window must be of the class that form names.
QWidget* controlOf(rt::Window* window, const QString& form, const QString& control)
{
    return controls().at(form).at(control)(window);
}

// The label a screen reader reads for the control: its name, or for a combo box, whose name on
// Linux is its current text, the label it is labelled by.
QString labelOf(QAccessibleInterface* iface)
{
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name);
    const auto labels = iface->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// Black and white dots mark the keyboard focus of a picture box and of a command button.
bool drawsDots(const QImage& image, const QRect& ring)
{
    // Counts along the top edge of the ring only. Each colour must fill at least a third: a ring
    // 90 wide needs 30 black and 30 white pixels, so a solid line of one colour does not pass,
    // while strict alternation gives about 45 of each.
    int black = 0, white = 0;
    for (int x = ring.left(); x <= ring.right(); ++x) {
        const QRgb pixel = image.pixel(x, ring.top());
        black += pixel == qRgb(0, 0, 0);
        white += pixel == qRgb(255, 255, 255);
    }
    return black >= ring.width() / 3 && white >= ring.width() / 3;
}

// The longest run along a row of the picture of pixels black and white by turns: the dotted frame.
int longestDottedRun(const QImage& picture)
{
    // RGB32 makes every pixel opaque, so that the comparisons with qRgb, whose alpha is 255, are
    // not upset by a transparent format.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        QRgb previous = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool dot = pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255);
            // Any other colour ends the run and a repeated colour starts it again at 1: black,
            // white, white, black, grey gives 1, 2, 1, 2, 0, so the longest is 2.
            run = !dot ? 0 : run > 0 && pixel != previous ? run + 1 : 1;
            previous = pixel;
            longest = qMax(longest, run);
        }
    }
    return longest;
}

// The controls that show their focus by the dotted frame: the style alone shows it faintly or not at all.
bool showsDottedFrame(QWidget* widget)
{
    // A focusable control of any other type is held only to the weaker check in focusIsShown, that
    // its focused and unfocused pictures differ.
    return qobject_cast<rt::CommandButton*>(widget) || qobject_cast<rt::PictureBox*>(widget)
           || qobject_cast<rt::DriveListBox*>(widget) || qobject_cast<rt::DirListBox*>(widget)
           || qobject_cast<rt::FileListBox*>(widget) || qobject_cast<rt::Slider*>(widget)
           || qobject_cast<rt::OptionButton*>(widget);
}

} // namespace

// Two tables drive the checks: controls() finds a widget by form and control name, and addRows()
// says what is expected of it. controlHasRoleAndName and focusIsShown run over those rows,
// everyControlIsListed catches controls that controls() lacks, and the remaining tests cover
// single behaviours with windows of their own.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. QTEST_MAIN has created the QApplication by then, so the
    // cast yields the object that the dereference needs.
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    // Runs after every test function and every data row, passed or failed, so that windows do not
    // carry over to the next.
    void cleanup() { testsupport::DiscardAllWindows(); }

    void controlHasRoleAndName_data();
    void controlHasRoleAndName();
    void everyControlIsListed_data();
    void everyControlIsListed();
    void focusIsShown_data();
    void focusIsShown();
    void pictureDescriptionFollowsTheShownFile();
    void pictureBoxFocusFrameLiesOverThePicture();
    void sliderValueIsInMilliseconds_data();
    void sliderValueIsInMilliseconds();
    void splashPictureSaysWhatItShows();
    void commandButtonsControlNoWindow();
    void folderListSpeaksNoColumnHeader();

private:
    void addRows(bool withFocus);
};

// form, control, role, label ("*": any non-empty text), description, takes the focus by Tab
void AccessibilityTest::addRows(bool withFocus)
{
    // The column order is the order in which row() streams its values, and the types must match
    // too: role is an int column, hence int(role) below.
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("takesFocus");

    auto row = [withFocus](const QString& form, const QString& control, QAccessible::Role role, const QString& label,
                           const QString& description, bool takesFocus) {
        // For the focus test, controls outside the Tab order are left out, apart from panes:
        // Form6's Picture1 stays in, so that focusIsShown confirms that Tab does not stop there.
        if (withFocus && !takesFocus && role != QAccessible::Pane)
            return;
        QTest::addRow("%s %s", qPrintable(form), qPrintable(control.isEmpty() ? QStringLiteral("window") : control))
            << form << control << int(role) << label << description << takesFocus;
    };
    const QString none;
    row("Form1", "", QAccessible::Window, QStringLiteral("Tavrel图像浏览器 V3.0        作者：Quessel"), none, false);
    row("Form1", "Label1", QAccessible::StaticText, QStringLiteral("驱动器"), none, false);
    row("Form1", "Drive1", QAccessible::ComboBox, QStringLiteral("驱动器"), none, true);
    row("Form1", "Label2", QAccessible::StaticText, QStringLiteral("目录"), none, false);
    row("Form1", "Dir1", QAccessible::Tree, QStringLiteral("目录"), none, true);
    row("Form1", "Label3", QAccessible::StaticText, QStringLiteral("选择图像文件"), none, false);
    row("Form1", "File1", QAccessible::List, QStringLiteral("选择图像文件"), none, true);
    row("Form1", "Image2", QAccessible::Graphic, QStringLiteral("软件标志"), QStringLiteral("logo.jpg"), false);
    row("Form1", "Label4", QAccessible::StaticText, QStringLiteral("图像浏览"), none, false);
    row("Form1", "Picture1", QAccessible::Pane, QStringLiteral("图像浏览"), QStringLiteral("tavrel1.gif"), true);
    row("Form1", "Image1", QAccessible::Graphic, QStringLiteral("当前图像"), QStringLiteral("tavrel1.gif"), false);
    row("Form1", "Label5", QAccessible::StaticText, QStringLiteral("*"), none, false);
    row("Form1", "Frame1", QAccessible::Grouping, QStringLiteral("图像格式"), none, false);
    // Captions in index order, so commands[i - 1] belongs to Command1(i): commands[2] is the
    // Description button, index 3.
    const char* commands[] = {"退出X", "关于作者", "软件说明", "放大", "缩小", "向下", "向上", "放影",
                              "停止", "设置", "打印", "另存", "预览", "桌面", "标准"};
    // Index 14, CommandBar::Desktop, is the one button of the array expected outside the Tab
    // order.
    for (int i = 1; i <= 15; ++i)
        row("Form1", QStringLiteral("Command1(%1)").arg(i), QAccessible::Button, QString::fromUtf8(commands[i - 1]),
            none, i != 14);
    const char* options[] = {"所有图像格式", "JPG/JPEG", "BMP", "GIF", "PCX", "ICO"};
    for (int i = 1; i <= 6; ++i)
        row("Form1", QStringLiteral("Option1(%1)").arg(i), QAccessible::RadioButton, QString::fromUtf8(options[i - 1]),
            none, i == 1);

    row("Form2", "", QAccessible::Dialog, QStringLiteral("关于作者"), none, false);
    // What the About picture shows.
    row("Form2", "Image1", QAccessible::Graphic, QStringLiteral("作者信息"), QStringLiteral("Tavrel图像浏览器 V3.0 作者：Quessel"),
        false);

    row("Form3", "", QAccessible::Window, QStringLiteral("Tavrel图像浏览器 V3.0"), none, false);

    row("Form4", "", QAccessible::Dialog, QStringLiteral("Tavrel图像浏览器 V3.0  软件说明"), none, false);
    row("Form4", "Text1", QAccessible::EditableText, QStringLiteral("软件说明"), none, true);

    row("Form5", "", QAccessible::Dialog, QStringLiteral("设置"), none, false);
    row("Form5", "Frame1", QAccessible::Grouping, QStringLiteral("放影时间设定"), none, false);
    // The description is the interval loadWindow set, 1000, which is position 2 at 500 ms a step.
    row("Form5", "Slider1", QAccessible::Slider, QStringLiteral("放影时间设定"), QStringLiteral("1000 毫秒"), true);
    for (int i = 0; i < 10; ++i)
        row("Form5", QStringLiteral("Label1(%1)").arg(i), QAccessible::StaticText, QString::number(i * 500), none, false);
    row("Form5", "Label2", QAccessible::StaticText, QStringLiteral("单位：毫秒       默认值为1000毫秒"), none, false);
    row("Form5", "Frame2", QAccessible::Grouping, QStringLiteral("特效设定"), none, false);
    for (int i = 0; i < 12; ++i)
        row("Form5", QStringLiteral("Option1(%1)").arg(i), QAccessible::RadioButton, QStringLiteral("*"), none, i == 0);
    row("Form5", "Command1", QAccessible::Button, QStringLiteral("确定"), none, true);
    row("Form5", "Command2", QAccessible::Button, QStringLiteral("取消"), none, true);

    row("Form6", "", QAccessible::Dialog, QStringLiteral("预览"), none, false);
    row("Form6", "Command1(0)", QAccessible::Button, QStringLiteral("打印"), none, true);
    row("Form6", "Command1(1)", QAccessible::Button, QStringLiteral("返回"), none, true);
    row("Form6", "Label1", QAccessible::StaticText, QStringLiteral("*"), none, false);
    row("Form6", "Picture1", QAccessible::Pane, QStringLiteral("图像预览"), QStringLiteral("tavrel2.jpg"), false);
    row("Form6", "Image1", QAccessible::Graphic, QStringLiteral("预览图像"), QStringLiteral("tavrel2.jpg"), false);
}

void AccessibilityTest::controlHasRoleAndName_data()
{
    addRows(false);
}

void AccessibilityTest::controlHasRoleAndName()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, label);
    QFETCH(QString, description);

    // The folder is declared before the window, so that it is destroyed after it and the picture
    // files outlast the window that shows them.
    AppFolder folder;
    const auto window = loadWindow(form, folder);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(controlOf(window.get(), form, control));
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    // Checked apart from labelOf, which for a combo box looks at the related label and would not
    // notice an empty name.
    QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), "no name");
    if (label == QLatin1String("*"))
        QVERIFY(!labelOf(iface).isEmpty());
    else
        QCOMPARE(labelOf(iface), label);
    QCOMPARE(iface->text(QAccessible::Description), description);
    // A screen reader can ask for a picture's text through the image interface as well, so both
    // ways must give the same words.
    if (role == QAccessible::Graphic) {
        QAccessibleImageInterface* image = iface->imageInterface();
        QVERIFY(image);
        QCOMPARE(image->imageDescription(), description);
    }
}

void AccessibilityTest::everyControlIsListed_data()
{
    QTest::addColumn<QString>("form");
    for (const auto& [form, table] : controls())
        QTest::addRow("%s", qPrintable(form)) << form;
}

void AccessibilityTest::everyControlIsListed()
{
    QFETCH(QString, form);
    AppFolder folder;
    const auto window = loadWindow(form, folder);
    std::set<QWidget*> listed;
    for (const auto& [name, lookup] : controls().at(form))
        listed.insert(lookup(window.get()));
    // The runtime's controls are what the form builds; Qt's inner widgets of a control are its own.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // The meta-object's name carries the namespace, which tells the runtime's classes from
        // Qt's own. The check works one way: it finds a control missing from the table, and the
        // class name is the failure message.
        if (QByteArray(child->metaObject()->className()).startsWith("rt::"))
            QVERIFY2(listed.count(child), child->metaObject()->className());
    }
}

void AccessibilityTest::focusIsShown_data()
{
    addRows(true);
}

void AccessibilityTest::focusIsShown()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(bool, takesFocus);

    AppFolder folder;
    const auto window = loadWindow(form, folder);
    QWidget* widget = controlOf(window.get(), form, control);
    // TabFocus is one bit of the policy, so StrongFocus, which adds clicks to Tab, passes the mask
    // as well. Rows that expect no Tab focus end here, before the window is shown.
    QCOMPARE(bool(widget->focusPolicy() & Qt::TabFocus), takesFocus);
    if (!takesFocus)
        return;
    window->show();
    window->activateWindow();
    // Without an active window no widget holds the focus: focusWidget() could be null below and
    // hasFocus() false.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // A Tab makes the focus a keyboard focus, which the style then draws.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The Tab may have landed anywhere, so the focus is now put on the control under test, with
    // the reason a Tab would give.
    widget->setFocus(Qt::TabFocusReason);
    QVERIFY(widget->hasFocus());
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    const QImage unfocused = widget->grab().toImage();
    QVERIFY2(focused != unfocused, "the focused control looks the same as the unfocused one");
    // A dotted line across a third of the control at least, which the unfocused control lacks.
    if (showsDottedFrame(widget)) {
        // A control 90 wide needs 30 alternating pixels in one row. Unfocused, runs of up to 7 are
        // tolerated, since black and white may meet by chance in the control's content.
        QCOMPARE_GE(longestDottedRun(focused), widget->width() / 3);
        QCOMPARE_LT(longestDottedRun(unfocused), 8);
    }
    // QRect::adjusted adds its arguments to the edges: a button of 80 by 30 gives columns 3 to 75,
    // which is 73 pixels, so drawsDots wants at least 24 of each colour.
    if (qobject_cast<rt::CommandButton*>(widget))
        QVERIFY(drawsDots(focused.convertToFormat(QImage::Format_RGB32), widget->rect().adjusted(3, 3, -4, -4)));
}

// The picture and the view that holds it both say which file is shown.
void AccessibilityTest::pictureDescriptionFollowsTheShownFile()
{
    AppFolder folder;
    const auto window = loadWindow(QStringLiteral("Form1"), folder);
    auto* form = static_cast<Form1*>(window.get());
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(form->Image1);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(form->Picture1);
    // Row 0 comes last so that each step changes the selection even if the window opened on row 0.
    for (int index : {2, 1, 0}) {
        form->File1->SetListIndex(index);
        QCOMPARE(image->text(QAccessible::Description), form->File1->List(index));
        QCOMPARE(view->text(QAccessible::Description), form->File1->List(index));
    }
}

void AccessibilityTest::pictureBoxFocusFrameLiesOverThePicture()
{
    // A white picture would hide white dots, a black one black dots: both must show the frame.
    for (const QColor colour : {QColor(Qt::white), QColor(Qt::black)}) {
        AppFolder folder{QStringList()};
        QVERIFY(testsupport::WritePicture(folder.SamplePath() + QStringLiteral("/plain.bmp"), QSize(40, 30), colour));
        const auto window = loadWindow(QStringLiteral("Form1"), folder);
        auto& form = static_cast<Form1&>(*window);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        form.Picture1->setFocus(Qt::TabFocusReason);
        const QImage focused = form.Picture1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect client = form.Picture1->contentsRect();
        // One pixel inside the client area at the left and top, and two at the right and bottom: a
        // client 100 wide gives columns 1 to 97.
        const QRect ring = client.adjusted(1, 1, -2, -2);
        QVERIFY(drawsDots(focused, ring));
        form.Picture1->clearFocus();
        const QImage unfocused = form.Picture1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Without the focus, the ring's place shows the picture's own colour, which proves that
        // the dots were drawn over the picture and not in a margin around it.
        QCOMPARE(unfocused.pixel(ring.center().x(), ring.top()), colour.rgb());
        QCOMPARE(focused.pixel(client.center()), unfocused.pixel(client.center()));
    }
}

void AccessibilityTest::sliderValueIsInMilliseconds_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("left end") << 0;
    QTest::newRow("default") << 2;
    QTest::newRow("middle") << 5;
    QTest::newRow("right end") << 9;
}

// A screen reader speaks the interval the position gives, not the position.
void AccessibilityTest::sliderValueIsInMilliseconds()
{
    QFETCH(int, position);
    AppFolder folder;
    const auto window = loadWindow(QStringLiteral("Form5"), folder);
    rt::Slider* slider = static_cast<Form5*>(window.get())->Slider1;
    slider->SetValue(position);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(slider);
    QAccessibleValueInterface* value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), position * 500);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 4500);
    QCOMPARE(value->minimumStepSize().toInt(), 500);
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("%1 毫秒").arg(position * 500));
    // A screen reader that sets the value sets the interval.
    value->setCurrentValue(4500 - position * 500);
    // The mirrored interval always differs from the first: position 2 gives 1000, then 3500, which
    // is position 7, and no whole position equals 9 minus itself. The set therefore has to move
    // the slider to pass.
    QCOMPARE(slider->Value(), 9 - position);
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("%1 毫秒").arg(4500 - position * 500));
}

// The splash is one picture: the window holds it as an image that says what it shows.
void AccessibilityTest::splashPictureSaysWhatItShows()
{
    AppFolder folder;
    const auto window = loadWindow(QStringLiteral("Form3"), folder);
    window->show();
    QAccessibleInterface* splash = QAccessible::queryAccessibleInterface(window.get());
    QCOMPARE(splash->childCount(), 1);
    QAccessibleInterface* picture = splash->child(0);
    QVERIFY(picture);
    QVERIFY(picture->isValid());
    QCOMPARE(picture->role(), QAccessible::Graphic);
    QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("软件封面"));
    QCOMPARE(picture->text(QAccessible::Description), QStringLiteral("Tavrel图像浏览器 V3.0"));
    QVERIFY(picture->imageInterface());
    QCOMPARE(picture->imageInterface()->imageDescription(), QStringLiteral("Tavrel图像浏览器 V3.0"));
    // The tree has to agree in both directions: the child names the window as its parent, the
    // window knows the child's index, and a second child(0) returns the same interface and not a
    // new one.
    QCOMPARE(picture->parent(), splash);
    QCOMPARE(splash->indexOfChild(picture), 0);
    QCOMPARE(splash->child(0), picture);
    QCOMPARE(picture->rect(), splash->rect());
    QCOMPARE(splash->childAt(splash->rect().center().x(), splash->rect().center().y()), picture);
}

// Qt relates a button to whatever receives its clicks, the window here, as if the button drove it;
// the buttons still press and keep their access keys.
void AccessibilityTest::commandButtonsControlNoWindow()
{
    AppFolder folder;
    int buttons = 0;
    for (const auto& [form, table] : controls()) {
        const auto window = loadWindow(form, folder);
        for (rt::CommandButton* button : window->findChildren<rt::CommandButton*>()) {
            ++buttons;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(int(iface->role()), int(QAccessible::Button));
            // Asks for the relation in both directions, as either would present the button and the
            // window as linked.
            const auto related = iface->relations(QAccessible::Controlled | QAccessible::Controller);
            QVERIFY2(related.isEmpty(), qPrintable(form + QLatin1Char(' ') + button->text()));
            QVERIFY(iface->actionInterface());
            QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }
    // Form1 has 15 buttons, Form5 two and Form6 two, 19 in all. The count keeps the loop from
    // passing with no button examined.
    QVERIFY(buttons >= 19);

    const auto window = loadWindow(QStringLiteral("Form1"), folder);
    rt::CommandButton* exit = static_cast<Form1*>(window.get())->Command1[1];
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(exit);
    // The expected text comes from QKeySequence because the native spelling of Alt+X depends on
    // the platform.
    QCOMPARE(iface->text(QAccessible::Accelerator), QKeySequence(Qt::ALT | Qt::Key_X).toString(QKeySequence::NativeText));
    QCOMPARE(iface->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{iface->text(QAccessible::Accelerator)});
    // Pressed through its action, Exit asks its question.
    testsupport::MsgBoxRecorder boxes;
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // QTRY_COMPARE runs the event loop while it waits, because the press may take effect only
    // after doAction has returned.
    QTRY_COMPARE(boxes.requests.size(), 1);
}

// The folder list has one column and no header; Qt's trees tell screen readers of a header even
// when it is hidden, by default named "1".
void AccessibilityTest::folderListSpeaksNoColumnHeader()
{
    AppFolder folder;
    const auto window = loadWindow(QStringLiteral("Form1"), folder);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(static_cast<Form1*>(window.get())->Dir1);
    QVERIFY(tree->childCount() > 0);
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* child = tree->child(i);
        // A header may remain in the tree as long as it has no name, so that nothing is spoken for
        // it.
        if (child->role() == QAccessible::ColumnHeader)
            QCOMPARE(child->text(QAccessible::Name), QString());
    }
    QCOMPARE(tree->tableInterface()->columnDescription(0), QString());
}

// Supplies main() and the QApplication that initTestCase casts to. The moc output is included
// after it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"

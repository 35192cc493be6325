/*
 * Builds the viewer's main window and turns its controls' signals into actions. The constructor
 * creates the controls and then connects them. Form_Load afterwards picks the starting folder,
 * picture, filter and slideshow interval, so a window built without it is not ready for use.
 * Button clicks all meet in Command1_Click, which tells them apart by their CommandBar index. The
 * other forms are reached through Forms, and share the picture path, print mode and play interval
 * with this one through Module1.
 */
#include "main_window/Form1.h"

#include "app/AppRelativePath.h"
#include "app/Forms.h"
#include "app/Module1.h"
#include "app/ResourcePicture.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/Error.h"
#include "app/runtime/files/Paths.h"

// File1 is created with this pattern and gets it again in Form_Load, together with the option for
// all formats.
const QString Form1::AllPicturesPattern = QStringLiteral("*.jpg;*.bmp;*.jpeg;*.gif;*.ico;*.pcx");

namespace {
// Asked both by the exit button and when the window is unloaded.
const QString ExitQuestion = QStringLiteral("确认要退出吗？");
const QString ExitTitle = QStringLiteral("Tavrel图像浏览器");
} // namespace

Form1::Form1()
{
    SetCaption(QStringLiteral("Tavrel图像浏览器 V3.0        作者：Quessel"));
    SetClientSize(9600, 7200);
    SetIcon(rt::Picture::FromImage(QImage(QStringLiteral(":/builtin/syspic/tavrelpic.ico"))));
    SetEndsApplicationOnUnload(true);
    // The controls must exist before they are connected. Values set while they are built also
    // reach no handler of this form.
    createControls();
    connectEvents();
}

void Form1::createControls()
{
    using rt::LabelSizing;
    Label1 = new rt::Label(this, QStringLiteral("驱动器"), 120, 120, 540, 180, LabelSizing::AutoSize);
    Drive1 = new rt::DriveListBox(this, 120, 360, 2655, 300);
    Label2 = new rt::Label(this, QStringLiteral("目录"), 120, 840, 360, 180, LabelSizing::AutoSize);
    Dir1 = new rt::DirListBox(this, 120, 1080, 2655, 2400);
    Label3 = new rt::Label(this, QStringLiteral("选择图像文件"), 120, 3720, 1080, 180, LabelSizing::AutoSize);
    File1 = new rt::FileListBox(this, 120, 3960, 2655, 1890, AllPicturesPattern);
    Image2 = new rt::Image(this, 240, 6000, 1275, 1050, rt::ImageSizing::Natural);
    Image2->SetAccessibleName(QStringLiteral("软件标志"));
    Image2->SetPicture(rt::Picture::FromImage(QImage(QStringLiteral(":/builtin/syspic/logo.jpg"))));

    struct ButtonRow { int index; const char* caption; int left; int top; int width; int height; };
    // The index in each row, not its place in the table, ties a button to its command, so rows may
    // be reordered freely. The captions are narrow strings read as UTF-8, and the "&" in the exit
    // caption makes X its shortcut key.
    static const ButtonRow buttons[] = {
        {CommandBar::Description, "软件说明", 1680, 6000, 1095, 375},
        {CommandBar::About, "关于作者", 1680, 6360, 1095, 375},
        {CommandBar::Exit, "退出&X", 1680, 6720, 1095, 375},
        {CommandBar::ZoomIn, "放大", 3050, 340, 550, 320},
        {CommandBar::ZoomOut, "缩小", 3588, 340, 550, 320},
        {CommandBar::Next, "向下", 4664, 340, 550, 320},
        {CommandBar::Previous, "向上", 5202, 340, 550, 320},
        {CommandBar::Play, "放影", 5740, 340, 550, 320},
        {CommandBar::Stop, "停止", 6278, 340, 550, 320},
        {CommandBar::Settings, "设置", 6820, 340, 550, 320},
        {CommandBar::Print, "打印", 8440, 340, 550, 320},
        {CommandBar::SaveAs, "另存", 7360, 340, 550, 320},
        {CommandBar::Preview, "预览", 7900, 340, 550, 320},
        {CommandBar::Desktop, "桌面", 8980, 340, 530, 320},
        {CommandBar::StandardSize, "标准", 4126, 340, 550, 320},
    };
    Label4 = new rt::Label(this, QStringLiteral("图像浏览"), 3000, 120, 720, 180, LabelSizing::AutoSize);
    for (const ButtonRow& row : buttons) {
        Command1.Add(row.index, new rt::CommandButton(this, QString::fromUtf8(row.caption), row.left, row.top,
                                                      row.width, row.height));
    }
    Command1[CommandBar::Desktop]->SetEnabled(false);

    Picture1 = new rt::PictureBox(this, 3000, 720, 6520, 5295);
    Picture1->setFocusPolicy(Qt::TabFocus);
    // Placed inside the client area of Picture1, so its position counts from there and not from
    // the window.
    Image1 = new rt::Image(Picture1->ClientArea(), 0, 0, 6450, 5205, rt::ImageSizing::Stretch);
    Image1->SetAccessibleName(QStringLiteral("当前图像"));

    Label5 = new rt::Label(this, QString(), 3000, 6075, 6555, 375);
    Label5->SetSingleBorder();
    Label5->SetForeColor(QColor(0, 0, 255));

    Frame1 = new rt::Frame(this, QStringLiteral("图像格式"), 3000, 6480, 6495, 615);
    struct OptionRow { int index; const char* caption; int left; int width; };
    static const OptionRow options[] = {
        {FormatFilter::AllPictures, "所有图像格式", 240, 1455}, {FormatFilter::Jpeg, "JPG/JPEG", 1896, 1095},
        {FormatFilter::Bmp, "BMP", 3192, 615},                  {FormatFilter::Gif, "GIF", 4008, 615},
        {FormatFilter::Pcx, "PCX", 4824, 615},                  {FormatFilter::Ico, "ICO", 5640, 615},
    };
    // The options are children of Frame1, so their positions count from the frame's corner.
    for (const OptionRow& row : options)
        Option1.Add(row.index, new rt::OptionButton(Frame1, QString::fromUtf8(row.caption), row.left, 240, row.width, 255));

    // Both timers are created enabled; Form_Load stops Timer2 and leaves Timer1 running.
    Timer1 = new rt::Timer(this, 1000, rt::TimerState::Enabled);
    Timer2 = new rt::Timer(this, 1000, rt::TimerState::Enabled);
    CommonDialog1 = new rt::CommonDialog(this);

    // Screen readers name the lists and the view by the captions above them.
    Label1->SetBuddy(Drive1);
    Label2->SetBuddy(Dir1);
    Label3->SetBuddy(File1);
    Label4->SetBuddy(Picture1);

    // Labels and the frame never take the focus, so Tab runs lists, view, left commands, filter, bar.
    using namespace FormatFilter;
    QWidget* tabOrder[] = {Drive1, Dir1, File1, Picture1, Command1[CommandBar::Exit], Command1[CommandBar::About],
                           Option1[AllPictures], Option1[Jpeg], Option1[Bmp], Option1[Gif], Option1[Pcx],
                           Option1[Ico], Command1[CommandBar::Description]};
    // Each call puts one widget right after another, so the pairs are linked from the front:
    // Drive1 to Dir1, then Dir1 to File1, and so on.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The bar follows in the order of its indices, not of its places.
    QWidget* previous = Command1[CommandBar::Description];
    // Counts through the indices, so those from ZoomIn to StandardSize must be consecutive and
    // each must have a button in Command1. The disabled desktop button has its place in the chain,
    // but Tab passes over it.
    for (int index = CommandBar::ZoomIn; index <= CommandBar::StandardSize; ++index) {
        setTabOrder(previous, Command1[index]);
        previous = Command1[index];
    }
    Drive1->setFocus();
}

void Form1::connectEvents()
{
    // The index is copied into each lambda, since the loop's own variable is gone by the time of a
    // click.
    for (const auto& [index, button] : Command1.All())
        connect(button, &QPushButton::clicked, this, [this, index = index] { Command1_Click(index); });
    for (const auto& [index, option] : Option1.All())
        connect(option, &rt::OptionButton::Click, this, [this, index = index] { Option1_Click(index); });
    connect(Drive1, &rt::DriveListBox::Change, this, &Form1::Drive1_Change);
    connect(Dir1, &rt::DirListBox::Change, this, &Form1::Dir1_Change);
    connect(File1, &rt::FileListBox::Click, this, &Form1::File1_Click);
    connect(Timer1, &rt::Timer::Tick, this, &Form1::Timer1_Timer);
    connect(Timer2, &rt::Timer::Tick, this, &Form1::Timer2_Timer);
}

void Form1::Form_Load()
{
    const QString applicationFolder = rt::ApplicationFolder();
    Drive1->SetDrive(applicationFolder);

    // A folder that cannot be opened must not stop the loading. If the application folder fails as
    // well, the error is dropped and the rest goes on with the path Dir1 has.
    try {
        Dir1->SetPath(AppRelativePath(QStringLiteral("samplephoto\\")));
    } catch (const rt::Error&) {
        // Without its sample folder the viewer opens on the application folder.
        try {
            Dir1->SetPath(applicationFolder);
        } catch (const rt::Error&) {
        }
    }
    SetIcon(LoadResourcePicture(QStringLiteral("syspic\\TavrelPIC.ico")));
    Image1->SetPicture(LoadResourcePicture(QStringLiteral("SamplePhoto\\tavrel1.gif")));
    Image2->SetPicture(LoadResourcePicture(QStringLiteral("syspic\\logo.jpg")));
    // Kept in step with the picture just put into Image1.
    Module1::CurrentPicturePath = AppRelativePath(QStringLiteral("samplephoto\\tavrel1.gif"));

    Option1[FormatFilter::AllPictures]->SetValue(true);
    File1->SetPattern(AllPicturesPattern);
    // CurrentIndex counts from 1 and the list from 0, hence the subtraction below. In an empty
    // folder 0 < 0 is false, so nothing is selected here.
    CurrentIndex = 1;
    File1->SetPath(Dir1->Path());
    if (CurrentIndex - 1 < File1->ListCount())
        File1->SetListIndex(CurrentIndex - 1);

    // The shared interval and the timer are set to the same value; the timer then stays off until
    // a show is started.
    Module1::PlayInterval = 1000;
    Timer2->SetInterval(Module1::PlayInterval);
    Timer2->SetEnabled(false);
}

void Form1::Form_Unload(int& cancel)
{
    // Only the answer No writes to `cancel`; with Yes it keeps the value the caller gave it.
    if (rt::MsgBox(ExitQuestion, rt::MsgBoxStyle::YesNoInformation, ExitTitle, this) == rt::vbNo)
        cancel = 1;
}

// Handles the clicks on all of Command1, and the benchmarks call it directly to step without a
// mouse.
void Form1::Command1_Click(int index)
{
    switch (index) {
    case CommandBar::Exit:
        if (rt::MsgBox(ExitQuestion, rt::MsgBoxStyle::YesNoInformation, ExitTitle, this) == rt::vbYes)
            rt::EndApplication();
        break;
    case CommandBar::About:
        Forms::Form2().Show(rt::ShowMode::Modal, this);
        break;
    case CommandBar::Description:
        Forms::Form4().Show(rt::ShowMode::Modal, this);
        break;
    case CommandBar::ZoomIn:
        ZoomIn();
        break;
    case CommandBar::ZoomOut:
        ZoomOut();
        break;
    case CommandBar::Next:
        ShowNext();
        break;
    case CommandBar::Previous:
        ShowPrevious();
        break;
    case CommandBar::Play:
        Play();
        break;
    case CommandBar::Stop:
        StopShow();
        break;
    case CommandBar::Settings:
        Forms::Form5().Show(rt::ShowMode::Modal, this);
        break;
    case CommandBar::Print:
        // Form6 serves both printing and preview, so the mode must be set before it is shown: 1
        // here, 0 for the preview.
        Module1::PrintMode = 1;
        Forms::Form6().Show(rt::ShowMode::Modal, this);
        break;
    case CommandBar::SaveAs:
        SaveAsCopy();
        break;
    case CommandBar::Preview:
        Module1::PrintMode = 0;
        Forms::Form6().Show(rt::ShowMode::Modal, this);
        break;
    case CommandBar::StandardSize:
        StandardSize();
        break;
    // The desktop command has no case and would end here; its button is disabled when it is
    // created.
    default:
        break;
    }
}

// Instantiates the template's members here, where Form1 is a complete type.
template class rt::WindowInstance<Form1>;

rt::WindowInstance<Form1>& Forms::Form1()
{
    // Created at the first call and shared by all later ones. The leading colons are needed
    // because plain Form1 means this function here, not the class.
    static rt::WindowInstance<::Form1> instance;
    return instance;
}

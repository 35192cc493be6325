/*
 * Previews and prints the current picture. Form_Load takes the path from Module1 and fills the
 * image and the line above it. The print button and the one-second timer both lead to
 * AskAndPrint(), the timer only while Module1::PrintMode is 1. That method asks first, then prints
 * the window or unloads it.
 */
#include "windows/Form6.h"

#include "app/Forms.h"
#include "app/Module1.h"
#include "app/ResourcePicture.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/dialogs/Printer.h"
#include "app/runtime/Error.h"

#include <QPointer>

namespace {
const QString PreviewCaption = QStringLiteral("预览");
const QString PrintCaption = QStringLiteral("打印");
const QString PrinterQuestion = QStringLiteral("请确认打印机是否连接完毕？");
const QString PrinterQuestionTitle = QStringLiteral("提示");
} // namespace

Form6::Form6()
{
    SetCaption(PreviewCaption);
    SetClientSize(9390, 6780);
    SetRole(rt::WindowRole::Dialog);
    SetIcon(rt::Picture::FromImage(QImage(QStringLiteral(":/builtin/syspic/tavrelpic.ico"))));
    createControls();
    connectEvents();
}

void Form6::createControls()
{
    Command1.Add(0, new rt::CommandButton(this, QStringLiteral("打印"), 240, 10, 735, 320));
    Command1.Add(1, new rt::CommandButton(this, QStringLiteral("返回"), 960, 10, 735, 320));
    Label1 = new rt::Label(this, QStringLiteral("Label1"), 2040, 60, 7335, 255);
    Picture1 = new rt::PictureBox(this, 0, 360, 9405, 6375);
    Picture1->SetAccessibleName(QStringLiteral("图像预览"));
    Image1 = new rt::Image(Picture1->ClientArea(), 0, 0, 9330, 6285, rt::ImageSizing::Stretch);
    Image1->SetAccessibleName(QStringLiteral("预览图像"));
    Timer1 = new rt::Timer(this, 1000, rt::TimerState::Enabled);
}

void Form6::connectEvents()
{
    // Each lambda keeps its own copy of the index, so one handler serves both buttons.
    for (const auto& [index, button] : Command1.All())
        connect(button, &QPushButton::clicked, this, [this, index = index] { Command1_Click(index); });
    connect(Timer1, &rt::Timer::Tick, this, &Form6::Timer1_Timer);
}

void Form6::Form_Load()
{
    // Replaces the built-in icon that the constructor set.
    SetIcon(LoadResourcePicture(QStringLiteral("syspic\\TavrelPIC.ico")));
    Image1->SetPicture(rt::LoadPicture(Module1::CurrentPicturePath));
    Label1->SetCaption(QStringLiteral("文件属性：") + Module1::CurrentPicturePath);
}

void Form6::Timer1_Timer()
{
    // The mode is read again at each tick, so a change of it shows in the caption within about a
    // second.
    if (Module1::PrintMode != 1) {
        SetCaption(PreviewCaption);
        return;
    }
    SetCaption(PrintCaption);
    AskAndPrint();
}

void Form6::Command1_Click(int index)
{
    switch (index) {
    case 0:
        AskAndPrint();
        break;
    case 1:
        Unload();
        break;
    default:
        break;
    }
}

void Form6::AskAndPrint()
{
    // Ticks and clicks that arrive while the question waits end here, so questions do not pile up.
    if (questionOpen_)
        return;
    // A question that fails counts as No; a print that fails leaves the window for the next try.
    int answer = rt::vbNo;
    // Becomes null if the form is destroyed during the question.
    QPointer<Form6> self(this);
    questionOpen_ = true;
    try {
        answer = rt::MsgBox(PrinterQuestion, rt::MsgBoxStyle::YesNoInformation, PrinterQuestionTitle, this);
    } catch (const rt::Error&) {
    }
    // The application may have ended while the question was open.
    if (!self || IsUnloaded())
        return;
    // Written only after the check above, because touching a member of a destroyed form would be
    // undefined behaviour.
    questionOpen_ = false;
    if (answer == rt::vbYes) {
        try {
            rt::PrintWindow(*this);
        } catch (const rt::Error&) {
        }
    } else {
        Unload();
    }
}

template class rt::WindowInstance<Form6>;

rt::WindowInstance<Form6>& Forms::Form6()
{
    static rt::WindowInstance<::Form6> instance;
    return instance;
}

/*
 * Shows the splash picture until a click or the timer's tick, whichever comes first, then unloads
 * and opens the main window. Both handlers go through HandOver(). DecodeSplashPictureAhead() lets
 * the picture be requested before the form loads it.
 */
#include "windows/Form3.h"

#include "app/AppRelativePath.h"
#include "app/Forms.h"
#include "app/picture/PictureService.h"
#include "app/ResourcePicture.h"

namespace {
// Shared, so the picture decoded ahead is the one that Form_Load asks for.
const QString SplashPicture = QStringLiteral("syspic\\tavrelPIC.jpg");
} // namespace

Form3::Form3()
{
    SetBorderStyle(rt::BorderStyle::None);
    SetAccessibleName(QStringLiteral("Tavrel图像浏览器 V3.0"));
    SetPictureAccessibleText(QStringLiteral("软件封面"), QStringLiteral("Tavrel图像浏览器 V3.0"));
    SetClientSize(9600, 7170);
    Timer1 = new rt::Timer(this, 10000, rt::TimerState::Enabled);

    connect(this, &rt::Window::Click, this, &Form3::Form_Click);
    connect(Timer1, &rt::Timer::Tick, this, &Form3::Timer1_Timer);
}

void Form3::Form_Load()
{
    SetPicture(LoadResourcePicture(SplashPicture));
}

void Forms::DecodeSplashPictureAhead()
{
    rt::PictureService::Prefetch(AppRelativePath(SplashPicture), QSize());
}

void Form3::Form_Click()
{
    HandOver();
}

void Form3::Timer1_Timer()
{
    HandOver();
}

void Form3::HandOver()
{
    // Unloading first stops the timer, so no second hand-over can follow.
    Unload();
    // Nothing of this form is used after Unload().
    Forms::Form1().Show(rt::ShowMode::Modeless);
}

template class rt::WindowInstance<Form3>;

rt::WindowInstance<Form3>& Forms::Form3()
{
    static rt::WindowInstance<::Form3> instance;
    return instance;
}

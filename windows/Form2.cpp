/*
 * Fills the About window twice: the constructor puts in the picture built into the program, so the
 * window has one before it loads, and Form_Load then replaces it by what LoadResourcePicture gives
 * for the syspic path.
 */
#include "windows/Form2.h"

#include "app/Forms.h"
#include "app/ResourcePicture.h"

Form2::Form2()
{
    SetCaption(QStringLiteral("关于作者"));
    SetClientSize(4245, 4230);
    SetRole(rt::WindowRole::Dialog);
    Image1 = new rt::Image(this, 0, 0, 4245, 4245, rt::ImageSizing::Natural);
    Image1->SetAccessibleName(QStringLiteral("作者信息"));
    Image1->SetAccessibleDescription(QStringLiteral("Tavrel图像浏览器 V3.0 作者：Quessel"));
    Image1->SetPicture(rt::Picture::FromImage(QImage(QStringLiteral(":/builtin/syspic/about.jpg"))));
}

void Form2::Form_Load()
{
    SetIcon(LoadResourcePicture(QStringLiteral("syspic\\TavrelPIC.ico")));
    Image1->SetPicture(LoadResourcePicture(QStringLiteral("syspic\\about.jpg")));
}

template class rt::WindowInstance<Form2>;

rt::WindowInstance<Form2>& Forms::Form2()
{
    // Made at the first call, then shared.
    static rt::WindowInstance<::Form2> instance;
    return instance;
}

/*
 * Shows a fixed description text in a text box that fills the window. The text is put together
 * once, when the program's static objects are set up, and the constructor hands it to the box;
 * Form_Load only sets the icon.
 */
#include "windows/Form4.h"

#include "app/Forms.h"
#include "app/ResourcePicture.h"
#include "app/runtime/controls/Fonts.h"

#include <QStringList>

namespace {

// Each line gets its own CR LF, the last included: the lines a, an empty one and b give a, CR LF,
// CR LF, b, CR LF. An empty list gives an empty text.
QString crlfLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

// An empty QString() makes a blank line. The initialiser of a static object in another file must
// not read this text, as the order in which files set up their static objects is not fixed.
const QString Form4::DescriptionText = crlfLines({
    QStringLiteral("Tavrel图像浏览器 V3.0"),
    QString(),
    QStringLiteral("版本： V3.0"),
    QStringLiteral("发布日期：2003/11/27"),
    QString(),
    QStringLiteral("运行平台："),
    QStringLiteral("支持简体中文Win9x/Winme/Winnt/Win2000/WinXP操作平台。"),
    QString(),
    QStringLiteral("功能简介："),
    QStringLiteral("一个完全免费的且占有很小空间的看图软件。"),
    QStringLiteral("支持JPG、JPEG、GIF、ICO、PCX、BMP等图片格式。"),
    QStringLiteral("本软件是一款功能强大的图像浏览且支持图像格式相互转换的软件。"),
    QStringLiteral("它支持图片随意缩小、放大、翻页及自动播放，并能够选择多种播放"),
    QStringLiteral("效果，如：从左至右、从上至下、从两边向中间、马塞克、融化、百"),
    QStringLiteral("页窗、放大、缩小、随机等；实现图像预览及打印功能。安装时将程"),
    QStringLiteral("序与syspic、samplephoto两个文件夹放在同一文件夹中；本软件不写配置文件，欢迎免费复制并转发给朋友使用。"),
    QString(),
    QStringLiteral("升级内容："),
    QString(),
    QStringLiteral("  - 软件封面"),
    QStringLiteral("  - 操作界面更友好"),
    QStringLiteral("  - 图像的翻页和自动播放，并提供如马塞克、融化、百页窗等多种"),
    QStringLiteral("播放效果（请与软件作者联系）。"),
    QStringLiteral("  - 提供了图片的另存功能并实现图片格式的转换。"),
    QStringLiteral("  - 提供了图片的打印功能。"),
    QStringLiteral("  - 能够将图片设置为桌面（请与软件作者联系）。"),
    QString(),
    QStringLiteral("关于作者："),
    QStringLiteral("  作者：Quessel"),
    QStringLiteral("  联系方式：请通过取得本软件的渠道与作者联系。"),
    QStringLiteral("  欢迎反馈使用中发现的问题、意见和建议，"),
    QStringLiteral("  反馈时请注明软件版本（V3.0）和所用系统，"),
    QStringLiteral("  如能附上无法显示的图像文件，更有助于查找问题。"),
    QStringLiteral("  感谢您使用Tavrel图像浏览器！"),
    QString(),
    QStringLiteral("欢迎各位网友和程序爱好者朋友与本人联系。"),
    QStringLiteral("希望广大网友能够不吝赐予一些好的意见和建议。"),
});

Form4::Form4()
{
    SetCaption(QStringLiteral("Tavrel图像浏览器 V3.0  软件说明"));
    SetClientSize(6720, 6015);
    SetRole(rt::WindowRole::Dialog);
    // The box is 15 units wider than the client area, so its right edge lies outside the window.
    Text1 = new rt::TextBox(this, 0, 0, 6735, 6015);
    Text1->SetAccessibleName(QStringLiteral("软件说明"));
    Text1->SetScrollBars(rt::ScrollBars::Vertical);
    Text1->SetLocked(true);
    Text1->setFont(rt::SongFont(10.5));
    Text1->SetText(DescriptionText);
}

void Form4::Form_Load()
{
    SetIcon(LoadResourcePicture(QStringLiteral("syspic\\TavrelPIC.ico")));
}

template class rt::WindowInstance<Form4>;

rt::WindowInstance<Form4>& Forms::Form4()
{
    static rt::WindowInstance<::Form4> instance;
    return instance;
}

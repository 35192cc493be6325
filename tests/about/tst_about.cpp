/*
 * Tests the description window and the about window: the exact wording and line ends of the text,
 * the fixed frames, the locked text box and the picture read from the application folder. Each
 * window is shown modally through showAndClose, which runs the checks from a timer inside the
 * modal loop and then closes the window so that the test can go on. The picture tests write or
 * remove syspic/about.jpg before the window is shown, since the window is expected to pick the
 * file up when it is built.
 */
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "windows/Form2.h"
#include "windows/Form4.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

using testsupport::AppFolder;
using testsupport::ColourNear;

namespace {

// The description as it must read, line by line; null entries are the lines whose wording is
// the program's own (the end of the feature paragraph and the author's contact block).
const QStringList ExpectedLines = {
    QStringLiteral("Tavrel图像浏览器 V3.0"),
    QString(""),
    QStringLiteral("版本： V3.0"),
    QStringLiteral("发布日期：2003/11/27"),
    QString(""),
    QStringLiteral("运行平台："),
    QStringLiteral("支持简体中文Win9x/Winme/Winnt/Win2000/WinXP操作平台。"),
    QString(""),
    QStringLiteral("功能简介："),
    QStringLiteral("一个完全免费的且占有很小空间的看图软件。"),
    QStringLiteral("支持JPG、JPEG、GIF、ICO、PCX、BMP等图片格式。"),
    QStringLiteral("本软件是一款功能强大的图像浏览且支持图像格式相互转换的软件。"),
    QStringLiteral("它支持图片随意缩小、放大、翻页及自动播放，并能够选择多种播放"),
    QStringLiteral("效果，如：从左至右、从上至下、从两边向中间、马塞克、融化、百"),
    QString(),
    QString(),
    QString(""),
    QStringLiteral("升级内容："),
    QString(""),
    QStringLiteral("  - 软件封面"),
    QStringLiteral("  - 操作界面更友好"),
    QStringLiteral("  - 图像的翻页和自动播放，并提供如马塞克、融化、百页窗等多种"),
    QStringLiteral("播放效果（请与软件作者联系）。"),
    QStringLiteral("  - 提供了图片的另存功能并实现图片格式的转换。"),
    QStringLiteral("  - 提供了图片的打印功能。"),
    QStringLiteral("  - 能够将图片设置为桌面（请与软件作者联系）。"),
    QString(""),
    QStringLiteral("关于作者："),
    QString(), QString(), QString(), QString(), QString(), QString(),
    QString(""),
    QStringLiteral("欢迎各位网友和程序爱好者朋友与本人联系。"),
    QStringLiteral("希望广大网友能够不吝赐予一些好的意见和建议。"),
};

QStringList descriptionLines()
{
    QStringList lines = Form4::DescriptionText.split(QStringLiteral("\r\n"));
    // Every line, the last one too, ends with CR LF, so the split leaves one empty piece at the end.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A failed save is recorded as a test failure, but QVERIFY returns from this helper only, so the
// calling test runs on.
void writeAboutPicture(const AppFolder& app, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(app.Path() + QStringLiteral("/syspic/about.jpg"), "JPG"));
}

// Shows the window modally, runs `look` on it once it is up, then closes it with its close box.
template <class Form>
void showAndClose(rt::WindowInstance<Form>& instance, const std::function<void(Form&)>& look)
{
    // The timer is tied to this object: if Show returns before the timer fires, its destruction
    // cancels the call and the lambda never touches dead references.
    QObject scope;
    // Show blocks while the window is modal, so the work is queued first and runs once an event
    // loop is turning.
    QTimer::singleShot(0, &scope, [&] {
        if (Form* window = instance.Get()) {
            // A failing QVERIFY or QCOMPARE inside look leaves that lambda only, so close still
            // runs and the modal Show can return.
            look(*window);
            window->close();
        }
    });
    instance.Show(rt::ShowMode::Modal);
}

// Equal minimum and maximum sizes are what keep the window from being resized; the flags leave it
// a close box without minimize or maximize buttons.
bool isFixedDialogFrame(const QWidget& window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    return (flags & Qt::WindowCloseButtonHint) && !(flags & Qt::WindowMaximizeButtonHint)
           && !(flags & Qt::WindowMinimizeButtonHint) && window.minimumSize() == window.maximumSize();
}

} // namespace

class AboutTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, so a window left by a failed
    // test does not reach the next one.
    void cleanup()
    {
        testsupport::DiscardAllWindows();
    }

    void descriptionReadsLineByLine()
    {
        // Together these two checks demand exactly one CR LF after the last sentence.
        QVERIFY(Form4::DescriptionText.endsWith(QStringLiteral("建议。\r\n")));
        QVERIFY(!Form4::DescriptionText.endsWith(QStringLiteral("\r\n\r\n")));
        // Equal counts mean that no LF and no CR stands outside a CR LF pair.
        QCOMPARE(Form4::DescriptionText.count(QLatin1Char('\n')), Form4::DescriptionText.count(QStringLiteral("\r\n")));
        QCOMPARE(Form4::DescriptionText.count(QLatin1Char('\r')), Form4::DescriptionText.count(QStringLiteral("\r\n")));

        const QStringList lines = descriptionLines();
        // A mismatch returns here, which keeps the indices used below within the list.
        QCOMPARE(lines.size(), ExpectedLines.size());
        for (int i = 0; i < lines.size(); ++i) {
            // QString("") is empty but not null, so blank lines are still compared and only the
            // QString() entries are skipped.
            if (!ExpectedLines.at(i).isNull())
                QVERIFY2(lines.at(i) == ExpectedLines.at(i), qPrintable(QStringLiteral("line %1: %2").arg(i + 1).arg(lines.at(i))));
        }
        // Index 14 is the first null entry: its beginning is fixed, and the next check asks for
        // some further wording after it.
        QVERIFY(lines.at(14).startsWith(QStringLiteral("页窗、放大、缩小、随机等；实现图像预览及打印功能。")));
        QVERIFY(lines.at(14).size() > QStringLiteral("页窗、放大、缩小、随机等；实现图像预览及打印功能。").size());
        QVERIFY(!lines.at(15).isEmpty());
        // Indices 28 to 33 are the six null entries of the contact block, which need some visible
        // text each.
        for (int i = 28; i < 34; ++i)
            QVERIFY2(!lines.at(i).trimmed().isEmpty(), qPrintable(QStringLiteral("line %1 is empty").arg(i + 1)));
    }

    void descriptionNamesNoMadeUpAddresses()
    {
        // Digit runs count from five upwards, so the four digits of 2003 and Win2000 in the
        // expected lines pass.
        static const QRegularExpression address(QStringLiteral("@|://|www\\.|\\.com|\\.cn|\\d{5,}|QQ"),
                                                QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!Form4::DescriptionText.contains(address), qPrintable(address.match(Form4::DescriptionText).captured()));
    }

    void descriptionWindowShowsTheTextLocked()
    {
        AppFolder app{QStringList()};
        showAndClose<Form4>(Forms::Form4(), [](Form4& window) {
            QCOMPARE(window.Caption(), QStringLiteral("Tavrel图像浏览器 V3.0  软件说明"));
            QCOMPARE(window.size(), QSize(448, 401));
            QVERIFY(isFixedDialogFrame(window));
            // The box is one pixel wider than the window, so its last column falls outside.
            QCOMPARE(window.Text1->geometry(), QRect(0, 0, 449, 401));
            QVERIFY(!window.windowIcon().isNull());

            rt::TextBox& text = *window.Text1;
            QCOMPARE(text.Text(), Form4::DescriptionText);
            QCOMPARE(text.lineWrapMode(), QPlainTextEdit::WidgetWidth);
            QCOMPARE(text.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(text.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(text.font().pointSizeF(), 10.5);
            QCOMPARE(text.font().weight(), QFont::Normal);
            // QFontInfo reports the font really in use, which may be a substitute for the
            // requested one; hence the several accepted families.
            const QString family = QFontInfo(text.font()).family();
            QVERIFY2(family == QLatin1String("宋体") || family.contains(QLatin1String("SimSun"))
                         || family.contains(QLatin1String("Serif CJK")),
                     qPrintable(family));

            // The last line, then one empty line, and nothing else below.
            const QTextBlock last = text.document()->lastBlock();
            QVERIFY(last.text().isEmpty());
            QCOMPARE(last.previous().text(), QStringLiteral("希望广大网友能够不吝赐予一些好的意见和建议。"));
            text.verticalScrollBar()->setValue(text.verticalScrollBar()->maximum());
            // A maximum above zero shows that the text is longer than the box and can be scrolled.
            QVERIFY(text.verticalScrollBar()->maximum() > 0);

            text.setFocus();
            // At the end of the text each of these keys would change an editable box: letters and
            // Return would add to it, Backspace would delete.
            text.moveCursor(QTextCursor::End);
            QTest::keyClicks(&text, QStringLiteral("abc"));
            QTest::keyClick(&text, Qt::Key_Backspace);
            QTest::keyClick(&text, Qt::Key_Return);
            QCOMPARE(text.Text(), Form4::DescriptionText);

            text.selectAll();
            text.copy();
            // The editor hands its line ends to the clipboard as single LFs, so the expected text
            // is converted before the comparison. Copying has to work although the text is locked.
            QCOMPARE(QGuiApplication::clipboard()->text(), QString(Form4::DescriptionText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        });
        QVERIFY(!Forms::Form4().IsLoaded());
    }

    // The expected size equals the file's own size even where it exceeds the window, so the
    // picture is neither scaled nor fitted.
    void aboutWindowShowsItsPictureFromTheTopLeftCorner_data()
    {
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QSize>("expectedImage");
        QTest::newRow("larger than the window: cut off") << QSize(400, 350) << QSize(400, 350);
        QTest::newRow("smaller than the window") << QSize(100, 80) << QSize(100, 80);
        // A default QSize is invalid, which tells the test to remove the file instead of writing
        // one.
        QTest::newRow("missing: the built-in picture") << QSize() << QSize(283, 283);
    }

    void aboutWindowShowsItsPictureFromTheTopLeftCorner()
    {
        QFETCH(QSize, pictureSize);
        QFETCH(QSize, expectedImage);
        AppFolder app{QStringList()};
        if (pictureSize.isValid())
            writeAboutPicture(app, pictureSize, Qt::magenta);
        else
            QFile::remove(app.Path() + QStringLiteral("/syspic/about.jpg"));

        showAndClose<Form2>(Forms::Form2(), [&](Form2& window) {
            QCOMPARE(window.Caption(), QStringLiteral("关于作者"));
            QCOMPARE(window.size(), QSize(283, 282));
            QVERIFY(isFixedDialogFrame(window));
            QVERIFY(!window.windowIcon().isNull());
            QCOMPARE(window.Image1->geometry(), QRect(QPoint(0, 0), expectedImage));
            if (pictureSize.isValid()) {
                const QImage shown = window.grab().toImage();
                // The tolerance leaves room for the small colour changes of JPEG compression.
                QVERIFY(ColourNear(shown.pixelColor(1, 1), Qt::magenta, 24));
                // A point just inside the visible lower right corner: 400 x 350 gives (281, 280),
                // limited by the window, and 100 x 80 gives (98, 78), limited by the picture.
                const QPoint inside(qMin(pictureSize.width(), 283) - 2, qMin(pictureSize.height(), 282) - 2);
                QVERIFY(ColourNear(shown.pixelColor(inside), Qt::magenta, 24));
                // For the 100 pixel wide picture this looks at x = 105, where magenta would mean
                // that the picture had been stretched.
                if (pictureSize.width() < 283)
                    QVERIFY(!ColourNear(shown.pixelColor(pictureSize.width() + 5, 5), Qt::magenta, 24));
            }
        });
        QVERIFY(!Forms::Form2().IsLoaded());
    }

    void aboutWindowIsBuiltAfreshAtEachShowing()
    {
        AppFolder app{QStringList()};
        writeAboutPicture(app, QSize(120, 90), Qt::red);
        // QPointer turns null when the window is destroyed, which is how the test sees that the
        // first one is gone.
        QPointer<Form2> first;
        QColor firstColour;
        showAndClose<Form2>(Forms::Form2(), [&](Form2& window) {
            first = &window;
            firstColour = window.grab().toImage().pixelColor(10, 10);
        });
        // Delivers pending deleteLater requests now, so that a window released that way is gone
        // before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());

        // Colour and size both differ from the first picture, so a reused window or a cached
        // picture would fail. The sampled point (10, 10) lies inside both pictures.
        writeAboutPicture(app, QSize(150, 60), Qt::blue);
        QColor secondColour;
        QSize secondSize;
        showAndClose<Form2>(Forms::Form2(), [&](Form2& window) {
            secondColour = window.grab().toImage().pixelColor(10, 10);
            secondSize = window.Image1->size();
        });
        QVERIFY(ColourNear(firstColour, Qt::red, 24));
        QVERIFY(ColourNear(secondColour, Qt::blue, 24));
        QCOMPARE(secondSize, QSize(150, 60));
    }
};

QTEST_MAIN(AboutTest)
#include "tst_about.moc"

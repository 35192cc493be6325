// Every caption of every window fits its control in the interface font, as on the old platform,
// and every one of its characters is drawn from an installed font, not as a box. CTest runs it
// again with fontconfig limited to the lightest Chinese font that the package accepts.
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "app/runtime/Application.h"
#include "app/runtime/controls/Controls.h"
#include "main_window/Form1.h"
#include "windows/Form2.h"
#include "windows/Form3.h"
#include "windows/Form4.h"
#include "windows/Form5.h"
#include "windows/Form6.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>

namespace {

// Doubled ampersands are parked as \x01 while the single ones are removed, then come back as one:
// "A&&B &C" becomes "A\x01B &C", then "A\x01B C", then "A&B C".
QString withoutAccessKey(QString caption)
{
    return caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// How many of the caption's glyphs are the box that stands for a character no font holds.
int boxesIn(const QString& caption, const QFont& font)
{
    QTextLayout layout(caption, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int boxes = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            boxes += glyph == 0;
    }
    return boxes;
}

// One row per captioned control of `window`: the caption in its font, the width it needs and the
// width it has.
void addRows(const char* windowName, QWidget& window)
{
    for (QWidget* control : window.findChildren<QWidget*>()) {
        const QFontMetrics metrics(control->font());
        QString caption;
        int needed = 0, available = control->width();
        if (auto* button = qobject_cast<rt::CommandButton*>(control)) {
            caption = withoutAccessKey(button->text());
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = caption;
            needed = metrics.horizontalAdvance(caption);
            available = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        } else if (auto* option = qobject_cast<rt::OptionButton*>(control)) {
            caption = option->text();
            needed = option->sizeHint().width();
        } else if (auto* label = qobject_cast<rt::Label*>(control)) {
            caption = label->text();
            needed = metrics.horizontalAdvance(caption);
            available = label->contentsRect().width();
        } else if (auto* frame = qobject_cast<rt::Frame*>(control)) {
            caption = frame->title();
            // The caption starts a little way in and keeps clear of the right-hand edge.
            needed = metrics.horizontalAdvance(caption) + 2 * 8;
        }
        if (caption.isEmpty())
            continue;
        QTest::addRow("%s %s \"%s\"", windowName, control->metaObject()->className(), qPrintable(caption))
            << caption << control->font() << needed << available;
    }
}

} // namespace

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { testsupport::DiscardAllWindows(); }

    void captionFitsItsControl_data();
    void captionFitsItsControl();
};

void TestCaptions::initTestCase()
{
    rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    // The run with fontconfig limited to one Chinese font must not find another.
    const QString onlyChineseFont = qEnvironmentVariable("TAVREL_ONLY_CHINESE_FONT");
    if (!onlyChineseFont.isEmpty())
        QCOMPARE(QFontDatabase::families(QFontDatabase::SimplifiedChinese), QStringList{onlyChineseFont});
}

void TestCaptions::captionFitsItsControl_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("needed");
    QTest::addColumn<int>("available");
    testsupport::AppFolder app;
    addRows("Form1", Forms::Form1().Load());
    addRows("Form2", Forms::Form2().Load());
    addRows("Form3", Forms::Form3().Load());
    addRows("Form4", Forms::Form4().Load());
    addRows("Form5", Forms::Form5().Load());
    addRows("Form6", Forms::Form6().Load());
    testsupport::DiscardAllWindows();
}

void TestCaptions::captionFitsItsControl()
{
    QFETCH(QString, caption);
    QFETCH(QFont, font);
    QFETCH(int, needed);
    QFETCH(int, available);
    QCOMPARE(boxesIn(caption, font), 0);
    QVERIFY2(needed <= available, qPrintable(QStringLiteral("needs %1 px, has %2").arg(needed).arg(available)));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"

#include "tests/support/MainWindowFixture.h"

#include "app/Forms.h"
#include "app/runtime/Application.h"
#include "windows/Form2.h"
#include "windows/Form4.h"
#include "windows/Form5.h"
#include "windows/Form6.h"

#include <QApplication>
#include <QTest>

namespace {

// Twips rounded to whole pixels may leave a control this far past its parent's edge, or reaching
// this far into its neighbour, as on the old platform.
constexpr int RoundingSlack = 1;
// A label stands taller than its text, and so may reach into the control it names below it.
constexpr int LabelSlack = 3;

bool isControl(const QWidget* widget)
{
    return QByteArray(widget->metaObject()->className()).startsWith("rt::") && !qobject_cast<const rt::Window*>(widget);
}

QString describe(const QWidget* control)
{
    const QRect r = control->geometry();
    return QStringLiteral("%1 at (%2,%3 %4x%5)")
        .arg(QString::fromLatin1(control->metaObject()->className()))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

QList<const QWidget*> controlsOf(const QWidget& window)
{
    QList<const QWidget*> controls;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (isControl(widget) && !widget->isHidden())
            controls.append(widget);
    }
    return controls;
}

// What a user would see amiss in the shown window: a control with no size, one that sticks out of
// its parent, or two controls of one parent covering each other beyond rounding.
QStringList layoutFaults(const QWidget& window)
{
    const QList<const QWidget*> controls = controlsOf(window);
    QStringList faults;
    for (int i = 0; i < controls.size(); ++i) {
        const QWidget* control = controls.at(i);
        const QRect place = control->geometry();
        if (place.isEmpty())
            faults << describe(control) + QStringLiteral(" has no size");
        const QRect room =
            control->parentWidget()->rect().adjusted(-RoundingSlack, -RoundingSlack, RoundingSlack, RoundingSlack);
        if (!room.contains(place))
            faults << describe(control) + QStringLiteral(" sticks out of its parent");
        for (int j = i + 1; j < controls.size(); ++j) {
            const QWidget* other = controls.at(j);
            if (other->parentWidget() != control->parentWidget())
                continue;
            const QRect covered = place & other->geometry();
            const bool label = qobject_cast<const QLabel*>(control) || qobject_cast<const QLabel*>(other);
            if (qMin(covered.width(), covered.height()) > (label ? LabelSlack : RoundingSlack))
                faults << describe(control) + QStringLiteral(" covers ") + describe(other);
        }
    }
    return faults;
}

// Shows `window` over a main window on one picture and returns it.
rt::Window* showWindow(const QString& window, testsupport::MainWindowFixture& fixture)
{
    Module1::CurrentPicturePath = fixture.folder.SamplePath() + QStringLiteral("/a.jpg");
    rt::Window* shown = fixture.form.get();
    if (window == QLatin1String("about"))
        shown = &Forms::Form2().Load();
    else if (window == QLatin1String("description"))
        shown = &Forms::Form4().Load();
    else if (window == QLatin1String("settings"))
        shown = &Forms::Form5().Load();
    else if (window == QLatin1String("preview"))
        shown = &Forms::Form6().Load();
    shown->Show();
    return shown;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    // The labels size themselves to their captions in the interface font, whatever fonts are installed.
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    void cleanup() { testsupport::DiscardAllWindows(); }

    void controlsSitInsideTheirParentsApart_data();
    void controlsSitInsideTheirParentsApart();
    void faultsAreSeen_data();
    void faultsAreSeen();
};

void TestLayout::controlsSitInsideTheirParentsApart_data()
{
    QTest::addColumn<QString>("window");
    for (const char* window : {"main", "about", "description", "settings", "preview"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void TestLayout::controlsSitInsideTheirParentsApart()
{
    QFETCH(QString, window);
    testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
    const rt::Window* shown = showWindow(window, fixture);
    QVERIFY(!controlsOf(*shown).isEmpty());
    const QStringList faults = layoutFaults(*shown);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void TestLayout::faultsAreSeen_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("control past the window's edge") << "past the edge";
    QTest::newRow("button over its neighbour") << "over a neighbour";
    QTest::newRow("label over the list it names") << "label over the list";
    QTest::newRow("control of no size") << "no size";
}

// The check above passes on the real windows; each of these small misplacements must fail it.
void TestLayout::faultsAreSeen()
{
    QFETCH(QString, fault);
    testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg")});
    Form1& form = *fixture.form;
    form.Show();
    QVERIFY(layoutFaults(form).isEmpty());
    if (fault == QLatin1String("past the edge"))
        form.Command1[CommandBar::Desktop]->move(form.width() - form.Command1[CommandBar::Desktop]->width() + 2,
                                                 form.Command1[CommandBar::Desktop]->y());
    else if (fault == QLatin1String("over a neighbour"))
        form.Command1[CommandBar::ZoomOut]->move(form.Command1[CommandBar::ZoomOut]->x() + 4, form.Command1[CommandBar::ZoomOut]->y());
    else if (fault == QLatin1String("label over the list"))
        form.Label1->move(form.Label1->x(), form.Label1->y() + 4);
    else
        form.Command1[CommandBar::About]->resize(0, form.Command1[CommandBar::About]->height());
    const QStringList faults = layoutFaults(form);
    QVERIFY2(faults.size() == 1, qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"

/*
 * Drives the print preview window, Form6, through its real modal loop and checks its layout, its
 * picture, the printer question and the page it prints. The globals Module1::CurrentPicturePath
 * and Module1::PrintMode choose what the window shows and whether its timer asks to print, so a
 * test sets the path before loading the window. Most tests go through showPreview(), which queues
 * a button press and a number of hand-made timer ticks, lets MsgBoxRecorder answer the questions
 * and returns what was seen. Printed pages land as PDF files in a temporary folder that init()
 * sets up and cleanup() empties, so the number of files there is the number of jobs of the current
 * data row.
 */
#include "tests/preview/PdfContent.h"
#include "tests/support/HeldReads.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "app/picture/PictureService.h"
#include "app/runtime/dialogs/Printer.h"
#include "tests/support/TestHooks.h"
#include "windows/Form6.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <thread>

using testsupport::AppFolder;
using testsupport::ColourNear;
using testsupport::MsgBoxRecorder;

namespace {

// What perform() does to the open window before the first hand-made tick. None leaves the window
// alone, so whatever happens then comes from the timer ticks.
enum class Action { None, ClickPrint, ClickBack, CloseBox };

const QString PrinterQuestion = QStringLiteral("请确认打印机是否连接完毕？");

// A picture whose left half is red and right half blue, so a look at the frame's four corners
// tells whether it is stretched over the whole frame.
QString writeTwoColourPicture(const QString& path, QSize size)
{
    // RGB32 carries no alpha, so neither half can blend with what lies behind the picture.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y) {
        // Integer division sets the seam: at a width of 20, columns 0 to 9 stay red and 10 to 19
        // turn blue.
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixelColor(x, y, Qt::blue);
    }
    // QImage picks the format from the suffix. The callers pass .png names, which is lossless, so
    // the two colours reach the window exactly as painted here.
    image.save(path);
    return path;
}

// Names come back sorted. The *.pdf filter keeps out other files in the folder, such as the
// page.png that printedPageLooksLikeTheWindow() renders beside its job.
QStringList jobsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

void perform(Action action)
{
    Form6* window = Forms::Form6().Get();
    if (!window)
        return;
    // click() runs the button's handler before it returns, so a question raised by the print
    // button is asked, answered and acted on while perform() is still on the stack.
    switch (action) {
    case Action::ClickPrint:
        window->Command1[0]->click();
        break;
    case Action::ClickBack:
        window->Command1[1]->click();
        break;
    case Action::CloseBox:
        window->close();
        break;
    case Action::None:
        break;
    }
}

// What a modal showing of the preview window saw.
struct Showing
{
    // The window's caption at the moment of each question, in the order asked. Questions that come
    // with no window loaded add nothing.
    QList<QString> captionsAtQuestions;
    QString captionAtOpen;
    // Filled in only when the window outlived its ticks; it stays empty if an answer or a button
    // closed the window first.
    QString captionAtEnd;
    bool openAtEnd = false;
    // The deepest nesting of questions: 0 when none was asked, 1 when they came one after another,
    // 2 or more when one opened inside another.
    int mostQuestionsOpen = 0;
};

// Looks the window up afresh on each call, because an earlier tick may have led to an answer that
// unloaded it; with no window loaded the tick does nothing.
void tick()
{
    if (Form6* window = Forms::Form6().Get())
        window->Timer1->TickForTesting();
}

// Shows the preview window modally in `printMode` with its timer's ticks held; inside the window's
// loop carries out `action`, then gives up to `ticks` ticks, and, should the window still be open
// after them, notes that and closes it. Each question sees `ticksDuringQuestion` ticks come while
// it is open, as real ones would.
Showing showPreview(qint16 printMode, MsgBoxRecorder& boxes, Action action, int ticks, int ticksDuringQuestion = 0)
{
    // Must be in place before Show() and last until it returns; otherwise real timer ticks would
    // mix with the counted ones and the number of questions would depend on the machine's speed.
    const testsupport::HeldTimerTicks held;
    Showing seen;
    int open = 0;
    // Should the window never run its loop, this dies before it fires.
    QObject scope;
    // Runs while the question is open. With three ticks asked for, the first question sets `open`
    // to 1 and sends three ticks. If one of them raised another question, this handler would be
    // entered again with `open` at 2, record that as the maximum and send no ticks.
    boxes.onAsk = [&](const rt::MsgBoxRequest&) {
        ++open;
        seen.mostQuestionsOpen = qMax(seen.mostQuestionsOpen, open);
        if (Form6* window = Forms::Form6().Get())
            seen.captionsAtQuestions.append(window->Caption());
        // A question inside a question, the fault looked for, gets no ticks of its own so that it ends.
        for (int i = 0; open == 1 && i < ticksDuringQuestion; ++i)
            tick();
        // Lowered after the ticks have run, so that a question raised by one of them is counted as
        // nested.
        --open;
    };
    // Queued before Show(), which blocks; the zero delay makes it run as soon as the modal loop
    // starts handling events.
    QTimer::singleShot(0, &scope, [&] {
        if (Form6* window = Forms::Form6().Get())
            seen.captionAtOpen = window->Caption();
        perform(action);
        // IsLoaded() is asked again before each tick, so the loop stops as soon as an answer
        // closes the window; `ticks` is an upper limit, not a count that must be reached.
        for (int i = 0; i < ticks && Forms::Form6().IsLoaded(); ++i) {
            QCoreApplication::processEvents();
            tick();
        }
        // A window still loaded here would keep Show() from returning, so it is noted as open and
        // then unloaded. The lookup is repeated because the action or a tick may have closed it.
        if (Form6* window = Forms::Form6().Get()) {
            seen.openAtEnd = true;
            seen.captionAtEnd = window->Caption();
            window->Unload();
        }
    });
    // Has to be set before Show(), which does not return until the window is gone.
    Module1::PrintMode = printMode;
    Forms::Form6().Show(rt::ShowMode::Modal);
    // The handler holds references to `seen` and `open`, which end with this function, while the
    // recorder belongs to the caller and lives on.
    boxes.onAsk = nullptr;
    return seen;
}

} // namespace

// Lets Action travel in a QVariant, which the addColumn<Action>() and QFETCH(Action, ...) calls
// below depend on.
Q_DECLARE_METATYPE(Action)

class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so a row that changes the print folder does not
    // affect the next one.
    void init()
    {
        QVERIFY(jobs_.isValid());
        rt::SetPrintFolderForTesting(jobs_.path());
    }

    // Runs after each data row, including failed ones. Windows left loaded by a check that
    // returned early go first; then the folder is emptied, since jobs_ is shared by the whole run
    // and leftover PDFs would spoil the next row's count.
    void cleanup()
    {
        testsupport::DiscardAllWindows();
        rt::SetPrintFolderForTesting(QString());
        for (const QString& job : jobsIn(jobs_.path()))
            QFile::remove(QDir(jobs_.path()).filePath(job));
    }

    // Positions are in twips, as in the form's design. An empty caption marks a control whose text
    // is not checked here.
    void layoutFollowsTheDesign_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        QTest::newRow("print button") << "Command1(0)" << QRect(240, 10, 735, 320) << "打印";
        QTest::newRow("back button") << "Command1(1)" << QRect(960, 10, 735, 320) << "返回";
        QTest::newRow("file line") << "Label1" << QRect(2040, 60, 7335, 255) << QString();
        QTest::newRow("frame") << "Picture1" << QRect(0, 360, 9405, 6375) << QString();
    }

    void layoutFollowsTheDesign()
    {
        QFETCH(QString, control);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a.jpg");
        Form6& window = Forms::Form6().Load();
        QCOMPARE(window.size(), QSize(626, 452));
        // The casts give the branches the common type QWidget*, without which the conditional
        // would not compile. A name that matches none of the three falls through to Picture1.
        QWidget* widget = control == QLatin1String("Command1(0)") ? static_cast<QWidget*>(window.Command1[0])
                          : control == QLatin1String("Command1(1)") ? window.Command1[1]
                          : control == QLatin1String("Label1")      ? static_cast<QWidget*>(window.Label1)
                                                                    : window.Picture1;
        // At 96 dpi a pixel is 15 twips. Position and size are rounded separately: the print
        // button's (240, 10, 735, 320) becomes (16, 1, 49, 21), since 10 / 15 rounds up to 1 and
        // 320 / 15 rounds down to 21.
        const auto pixels = [](int t) { return qRound(t / 15.0); };
        QCOMPARE(widget->geometry(), QRect(pixels(twips.x()), pixels(twips.y()), pixels(twips.width()), pixels(twips.height())));
        if (!caption.isEmpty())
            QCOMPARE(qobject_cast<QPushButton*>(widget)->text(), caption);
    }

    // Both shapes are far from the frame's 622 x 419. Scaled with its proportions kept, the 20 x
    // 400 picture would be about 21 pixels wide and leave the frame's corners uncoloured.
    void loadShowsThePictureStretchedAndItsFileLine_data()
    {
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("tall and narrow") << QSize(20, 400);
        QTest::newRow("wide and flat") << QSize(600, 12);
    }

    void loadShowsThePictureStretchedAndItsFileLine()
    {
        QFETCH(QSize, pictureSize);
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = writeTwoColourPicture(app.SamplePath() + QStringLiteral("/shape.png"), pictureSize);
        // Even in print mode the window loads with the preview caption checked below; the print
        // caption appears with the first tick, as questionsFollowTheMode() shows.
        Module1::PrintMode = 1;
        Form6& window = Forms::Form6().Load();
        QCOMPARE(window.Caption(), QStringLiteral("预览"));
        QCOMPARE(window.Label1->Caption(), QStringLiteral("文件属性：") + Module1::CurrentPicturePath);
        // 9330 and 6285 twips are 622 and 419 pixels, the size the grabbed frame must have.
        QCOMPARE(window.Image1->Width(), 9330.f);
        QCOMPARE(window.Image1->Height(), 6285.f);

        // grab() renders the widget into a pixmap, so the window need not be shown for this check.
        const QImage frame = window.Image1->grab().toImage();
        QCOMPARE(frame.size(), QSize(622, 419));
        // With a width of 622 the last column is 621, so 619 lies two pixels inside the edge, just
        // as 2 does on the left. The tolerance of 40 leaves room for scaling.
        const int right = frame.width() - 3, bottom = frame.height() - 3;
        QVERIFY2(ColourNear(frame.pixelColor(2, 2), Qt::red, 40), "top left");
        QVERIFY2(ColourNear(frame.pixelColor(2, bottom), Qt::red, 40), "bottom left");
        QVERIFY2(ColourNear(frame.pixelColor(right, 2), Qt::blue, 40), "top right");
        QVERIFY2(ColourNear(frame.pixelColor(right, bottom), Qt::blue, 40), "bottom right");
    }

    // The window opens on a picture that a worker is still decoding: it waits for it rather than
    // paint an empty frame, since it has no picture before to show meanwhile.
    void loadPaintsThePictureWhoseDecodeIsUnderWay()
    {
        // Created before the prefetch, so that the worker's read of this file is held from the
        // start.
        testsupport::HeldReads held({"a-held.jpg"});
        AppFolder app({QStringLiteral("a-held.jpg")});
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a-held.jpg");
        // This is the pixel size of Image1, so the decode begun here is for the size at which the
        // window shows the picture.
        rt::PictureService::Prefetch(Module1::CurrentPicturePath, QSize(622, 419));
        // Polls until the worker has reached the held read; loading the window earlier could miss
        // the state under test.
        QTRY_VERIFY(held.Waiting("a-held.jpg"));

        Form6& window = Forms::Form6().Load();
        QVERIFY(window.Image1->PictureIsPending());
        // The letting go needs a thread of its own, because this one is expected to be blocked in
        // painting while the decode is pending. The half second gives the window time to get that
        // far first.
        std::thread letGo([&held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            held.LetGo("a-held.jpg");
        });
        window.show();
        // Kept in a variable and checked after join(): a failing QVERIFY returns at once, and
        // destroying a std::thread that has not been joined ends the whole program.
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        QCoreApplication::processEvents();
        // Reads what is really on the screen. Grabbing the widget would paint it again, by now
        // with the picture, and hide an empty first frame.
        const QImage onScreen = window.screen()->grabWindow(window.winId()).toImage();
        letGo.join();
        QVERIFY(exposed);
        const QPoint centre = window.Image1->mapTo(&window, window.Image1->rect().center());
        QVERIFY2(ColourNear(onScreen.pixelColor(centre), Qt::red, 8), qPrintable(onScreen.pixelColor(centre).name()));
    }

    // `answers` doubles as the expected number of questions, and `captionAtQuestions` must hold at
    // each of them. In mode 0 a question comes from the print button; in mode 1 the ticks ask.
    void questionsFollowTheMode_data()
    {
        QTest::addColumn<qint16>("printMode");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("captionAtQuestions");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("openAtEnd");

        const QList<int> none;
        QTest::newRow("preview asks nothing by itself") << qint16(0) << Action::None << none << "" << 0 << true;
        QTest::newRow("preview, print answered No closes") << qint16(0) << Action::ClickPrint << QList<int>{rt::vbNo}
                                                           << "预览" << 0 << false;
        QTest::newRow("preview, print answered Yes prints and stays")
            << qint16(0) << Action::ClickPrint << QList<int>{rt::vbYes} << "预览" << 1 << true;
        QTest::newRow("preview, back") << qint16(0) << Action::ClickBack << none << "" << 0 << false;
        QTest::newRow("preview, close box") << qint16(0) << Action::CloseBox << none << "" << 0 << false;
        QTest::newRow("print, No at the first tick") << qint16(1) << Action::None << QList<int>{rt::vbNo} << "打印"
                                                     << 0 << false;
        QTest::newRow("print, Yes then No") << qint16(1) << Action::None << QList<int>{rt::vbYes, rt::vbNo} << "打印"
                                            << 1 << false;
        // Ticks one and two each ask, get Yes and print a job; tick three gets No and closes the
        // window, so the fourth tick allowed by the test is not sent.
        QTest::newRow("print, Yes twice then No")
            << qint16(1) << Action::None << QList<int>{rt::vbYes, rt::vbYes, rt::vbNo} << "打印" << 2 << false;
        QTest::newRow("print, back before the first tick") << qint16(1) << Action::ClickBack << none << "" << 0 << false;
        QTest::newRow("print, close box before the first tick")
            << qint16(1) << Action::CloseBox << none << "" << 0 << false;
    }

    void questionsFollowTheMode()
    {
        QFETCH(qint16, printMode);
        QFETCH(Action, action);
        QFETCH(QList<int>, answers);
        QFETCH(QString, captionAtQuestions);
        QFETCH(int, jobs);
        QFETCH(bool, openAtEnd);

        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a.jpg");
        MsgBoxRecorder boxes;
        boxes.answers.assign(answers.begin(), answers.end());
        // The buttons are pressed before the first tick, so a question there can only come from them.
        const Showing seen = showPreview(printMode, boxes, action, 4);

        QCOMPARE(seen.captionAtOpen, QStringLiteral("预览"));
        // Catches both a missing question and one too many.
        QCOMPARE(boxes.requests.size(), answers.size());
        for (const rt::MsgBoxRequest& request : boxes.requests) {
            QCOMPARE(request.prompt, PrinterQuestion);
            QCOMPARE(request.title, QStringLiteral("提示"));
            QCOMPARE(request.style, rt::MsgBoxStyle::YesNoInformation);
        }
        for (const QString& caption : seen.captionsAtQuestions)
            QCOMPARE(caption, captionAtQuestions);
        QCOMPARE(jobsIn(jobs_.path()).size(), jobs);
        QCOMPARE(seen.openAtEnd, openAtEnd);
        if (openAtEnd)
            QCOMPARE(seen.captionAtEnd, printMode == 1 ? QStringLiteral("打印") : QStringLiteral("预览"));
        // Holds for all rows, because showPreview() unloads a window that is still open after its
        // ticks.
        QVERIFY(!Forms::Form6().IsLoaded());
    }

    void oneQuestionAtATime_data()
    {
        QTest::addColumn<Action>("action");
        QTest::newRow("a tick's question left open") << Action::None;
        QTest::newRow("the button's question left open") << Action::ClickPrint;
    }

    void oneQuestionAtATime()
    {
        QFETCH(Action, action);
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a.jpg");
        MsgBoxRecorder boxes;
        // Yes prints the single job expected below and No closes the window. In the button row the
        // first answer goes to the button's question and the second to the next tick's.
        boxes.answers = {rt::vbYes, rt::vbNo};
        // Each question stays open for three ticks.
        const Showing seen = showPreview(1, boxes, action, 10, 3);

        QCOMPARE(seen.mostQuestionsOpen, 1);
        QCOMPARE(boxes.requests.size(), 2);
        QCOMPARE(jobsIn(jobs_.path()).size(), 1);
        QVERIFY(!seen.openAtEnd);
    }

    void printsTheWindowOnOneLandscapePage()
    {
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = writeTwoColourPicture(app.SamplePath() + QStringLiteral("/wide.png"), QSize(1200, 300));
        MsgBoxRecorder boxes;
        boxes.answers = {rt::vbYes};
        // In mode 0 the tick asks nothing, so the single Yes goes to the button's question and the
        // window stays open until showPreview() closes it.
        showPreview(0, boxes, Action::ClickPrint, 1);

        const QStringList jobs = jobsIn(jobs_.path());
        QCOMPARE(jobs, QStringList{QStringLiteral("job1.pdf")});
        QFile file(QDir(jobs_.path()).filePath(jobs.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const testsupport::PdfInspect pdf(file.readAll());
        QVERIFY(pdf.IsPdf());
        QCOMPARE(pdf.PageCount(), 1);
        const QList<QRectF> boxesOfPages = pdf.MediaBoxes();
        QCOMPARE(boxesOfPages.size(), 1);
        QVERIFY2(boxesOfPages.first().width() > boxesOfPages.first().height(), "landscape");

        // The text comes back through the fonts' tables, where a shared glyph may name its
        // compatibility character; compatibility normalisation folds those back.
        const QString text = pdf.Text().normalized(QString::NormalizationForm_KC);
        // Both sides are normalised the same way, so characters in the path or label that the
        // normalisation changes still match.
        const QString fileLine = (QStringLiteral("文件属性：") + Module1::CurrentPicturePath).normalized(QString::NormalizationForm_KC);
        QVERIFY2(text.contains(fileLine), qPrintable(text));
        // The captions of the two neighbouring buttons come out joined, which shows that the
        // buttons are printed along with the picture.
        QVERIFY2(text.contains(QStringLiteral("打印返回")), qPrintable(text));

        // The picture goes onto the page at its own resolution, not as the screen's copy.
        bool found = false;
        for (const QImage& image : pdf.Images()) {
            if (image.size() != QSize(1200, 300))
                continue;
            // Row 150 is mid-height; columns 10 and 1190 lie near the two ends, well away from the
            // seam at 600.
            found = ColourNear(image.pixelColor(10, 150), Qt::red, 40)
                    && ColourNear(image.pixelColor(1190, 150), Qt::blue, 40);
        }
        QVERIFY2(found, "the picture at 1200 x 300 pixels, red on the left and blue on the right");
    }

    void printedPageLooksLikeTheWindow()
    {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = writeTwoColourPicture(app.SamplePath() + QStringLiteral("/wide.png"), QSize(200, 50));
        MsgBoxRecorder boxes;
        boxes.answers = {rt::vbYes};
        showPreview(0, boxes, Action::ClickPrint, 1);
        QCOMPARE(jobsIn(jobs_.path()).size(), 1);

        const QString prefix = QDir(jobs_.path()).filePath(QStringLiteral("page"));
        QProcess render;
        // With -singlefile, pdftoppm writes exactly prefix.png, without a page number in the name.
        // At 40 dpi an 11-inch side is just 440 pixels, so the scan of all pixels below stays
        // short.
        render.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                QDir(jobs_.path()).filePath(QStringLiteral("job1.pdf")), prefix});
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        QVERIFY(page.width() > page.height());

        // What is printed is centred on the page, fills it in one direction and keeps the window's proportions.
        QRect printed;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                // Uniting a null QRect with another gives the other, so the first pixel that is
                // not white starts the box and later ones widen it.
                if (page.pixelColor(x, y) != QColor(Qt::white))
                    printed |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY(!printed.isEmpty());
        // QRect::right() is the last column inside the box, hence the -1: on a page 440 wide, a
        // box from 20 to 419 leaves 20 on both sides. Two pixels are allowed for rounding.
        QVERIFY(qAbs(printed.left() - (page.width() - 1 - printed.right())) <= 2);
        QVERIFY(qAbs(printed.top() - (page.height() - 1 - printed.bottom())) <= 2);
        QVERIFY(printed.width() > page.width() * 0.85 || printed.height() > page.height() * 0.85);
        // 626 x 452 is the window's size in pixels, a ratio of about 1.385.
        QVERIFY(qAbs(double(printed.width()) / printed.height() - 626.0 / 452) < 0.03);

        // The frame's picture sits in the lower part: red on the left, blue on the right.
        const int y = printed.top() + printed.height() * 3 / 4;
        // A tenth of the width in from either side keeps the samples clear of the frame's border.
        QVERIFY(ColourNear(page.pixelColor(printed.left() + printed.width() / 10, y), Qt::red, 40));
        QVERIFY(ColourNear(page.pixelColor(printed.right() - printed.width() / 10, y), Qt::blue, 40));
    }

    // The one case on the real clock: the timer's first tick, and with it the printer question,
    // comes about a second after the window opens.
    void printModeAsksAboutASecondAfterOpening()
    {
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a.jpg");
        MsgBoxRecorder boxes;
        QElapsedTimer clock;
        // -1 means no question yet. Later questions leave the first time alone, and if none comes
        // the -1 fails the range check below.
        qint64 askedAfterMs = -1;
        QString captionAtQuestion;
        boxes.onAsk = [&](const rt::MsgBoxRequest&) {
            if (askedAfterMs < 0)
                askedAfterMs = clock.elapsed();
            if (Form6* window = Forms::Form6().Get())
                captionAtQuestion = window->Caption();
        };
        // Should no question come, the window is closed rather than left open for good.
        QObject scope;
        // Five seconds is well past the 1500 ms limit, so this cannot cut short a question that
        // comes in time. `scope` cancels the timer when the test ends.
        QTimer::singleShot(5000, &scope, [] {
            if (Form6* window = Forms::Form6().Get())
                window->Unload();
        });
        Module1::PrintMode = 1;
        // Started right before Show(), so the measured time includes loading the window; the upper
        // limit of 1500 ms leaves room for that.
        clock.start();
        Forms::Form6().Show(rt::ShowMode::Modal);

        QCOMPARE(boxes.requests.size(), 1);
        QVERIFY2(askedAfterMs >= 900 && askedAfterMs < 1500, qPrintable(QString::number(askedAfterMs)));
        QCOMPARE(captionAtQuestion, QStringLiteral("打印"));
        QVERIFY(!Forms::Form6().IsLoaded());
    }

    void failedPrintLeavesTheWindowOpen_data()
    {
        QTest::addColumn<bool>("refusedJob");
        QTest::newRow("refused job") << true;
        QTest::newRow("no default printer") << false;
    }

    void failedPrintLeavesTheWindowOpen()
    {
        QFETCH(bool, refusedJob);
        AppFolder app({QStringLiteral("a.jpg")});
        if (refusedJob) {
            // A folder under a regular file cannot be created, not even by root.
            const QString file = app.Root() + QStringLiteral("/plain-file");
            QVERIFY(testsupport::Touch(file));
            rt::SetPrintFolderForTesting(file + QStringLiteral("/jobs"));
        } else {
            // Without the test folder the job would go to the system's default printer, so this
            // row runs only where there is none.
            if (!QPrinterInfo::defaultPrinterName().isEmpty())
                QSKIP("This system has a default printer; a real page would come out");
            rt::SetPrintFolderForTesting(QString());
        }
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a.jpg");
        MsgBoxRecorder boxes;
        // The Yes starts the print that fails, and the No to the next tick's question closes the
        // window. A second question can come only if the failure left the window open.
        boxes.answers = {rt::vbYes, rt::vbNo};
        const Showing seen = showPreview(1, boxes, Action::None, 4);

        // Nothing but the two questions: the failed print says nothing and the next tick asks again.
        QCOMPARE(boxes.requests.size(), 2);
        QVERIFY(!seen.openAtEnd);
        QVERIFY(jobsIn(jobs_.path()).isEmpty());
    }

    void mainWindowCommandsOpenItAfresh()
    {
        testsupport::MainWindowFixture fixture({QStringLiteral("a.jpg"), QStringLiteral("b.bmp")});
        Form1& form = *fixture.form;
        MsgBoxRecorder boxes;
        boxes.answers = {rt::vbNo};

        const testsupport::HeldTimerTicks held;
        // Turns null when the window object is destroyed, which is how the test tells that closing
        // really deletes it instead of keeping it for the next showing.
        QPointer<Form6> first;
        QString firstLine;
        {
            // The inner block ends this scope before the second showing, so its timer cannot fire
            // into that one.
            QObject scope;
            QTimer::singleShot(0, &scope, [&] {
                first = Forms::Form6().Get();
                if (first)
                    firstLine = first->Label1->Caption();
                tick();
                // Should no question come, the window is closed rather than left open for good.
                if (Form6* window = Forms::Form6().Get())
                    window->Unload();
            });
            // Blocks in the modal loop until the No to the tick's question, or the fallback, has
            // closed the window.
            form.Command1[CommandBar::Print]->click();
        }
        QCOMPARE(Module1::PrintMode, qint16(1));
        QCOMPARE(firstLine, QStringLiteral("文件属性：") + fixture.folder.SamplePath() + QStringLiteral("/a.jpg"));
        QCOMPARE(boxes.requests.size(), 1);
        // Objects given to deleteLater() are destroyed only once an event loop gets to them, and
        // none runs here, so the deletion is forced before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());

        form.File1->SetListIndex(1);
        const QString second = fixture.folder.SamplePath() + QStringLiteral("/b.bmp");
        QString secondLine, secondCaption, secondPicture;
        QObject scope;
        // In preview mode the tick must ask nothing and leave the window open. If it closed the
        // window, the strings would stay empty and the comparisons below would fail.
        QTimer::singleShot(0, &scope, [&] {
            tick();
            if (Form6* window = Forms::Form6().Get()) {
                secondLine = window->Label1->Caption();
                secondCaption = window->Caption();
                secondPicture = window->Image1->CurrentPicture().SourcePath();
                // The back button ends the modal loop; without it the click on Preview below would
                // not return.
                window->Command1[1]->click();
            }
        });
        form.Command1[CommandBar::Preview]->click();
        QCOMPARE(Module1::PrintMode, qint16(0));
        QCOMPARE(secondLine, QStringLiteral("文件属性：") + second);
        QCOMPARE(secondCaption, QStringLiteral("预览"));
        QCOMPARE(secondPicture, second);
        // Still the one question from the first showing, so the tick in preview mode raised none.
        QCOMPARE(boxes.requests.size(), 1);
    }

    void printJobIsNamedAfterTheApplication_data()
    {
        QTest::addColumn<qint16>("printMode");
        QTest::addColumn<Action>("action");
        QTest::newRow("from the preview's button") << qint16(0) << Action::ClickPrint;
        QTest::newRow("in print mode, captioned 打印") << qint16(1) << Action::None;
    }

    // A printer that writes files names each after its job, as queues list it; the window's caption
    // would name it "预览" or "打印", which says nothing of where it came from.
    void printJobIsNamedAfterTheApplication()
    {
        QFETCH(qint16, printMode);
        QFETCH(Action, action);
        AppFolder app({QStringLiteral("a.jpg")});
        Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/a.jpg");
        MsgBoxRecorder boxes;
        // In preview mode the button uses up the Yes and the No is left over; in print mode the
        // first tick gets the Yes and the second the No. Both rows end with one job.
        boxes.answers = {rt::vbYes, rt::vbNo};
        showPreview(printMode, boxes, action, 2);

        const QStringList jobs = jobsIn(jobs_.path());
        QCOMPARE(jobs.size(), 1);
        QFile file(QDir(jobs_.path()).filePath(jobs.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Qt's PDF writer keeps the job's name as the document's title: a string of UTF-16 after a
        // byte-order mark, with "(", ")" and "\" escaped.
        const QByteArray bytes = file.readAll();
        // The pattern is ten bytes long, eight for "/Title (" and two for the byte-order mark, so
        // the name's first byte is at `at + 10`.
        const qsizetype at = bytes.indexOf("/Title (\xFE\xFF");
        QVERIFY2(at >= 0, "the job has a title");
        QByteArray utf16;
        // Ends at the first unescaped ")". A backslash is dropped and the byte after it kept, so
        // an escaped ")" does not end the name early.
        for (qsizetype i = at + 10; i < bytes.size() && bytes.at(i) != ')'; ++i)
            utf16.append(bytes.at(i) == '\\' ? bytes.at(++i) : bytes.at(i));
        QString name;
        // The mark FE FF means high byte first, so 00 54 gives "T". The uchar casts keep bytes
        // from 0x80 up from turning negative and filling the upper bits.
        for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
            name.append(QChar(char16_t(uchar(utf16.at(i)) << 8 | uchar(utf16.at(i + 1)))));
        QCOMPARE(name, QStringLiteral("TavrelPIC2"));
    }

private:
    // One folder for the whole run, deleted along with the test object.
    QTemporaryDir jobs_;
};

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"

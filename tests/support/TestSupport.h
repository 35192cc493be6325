#pragma once

#include "app/Module1.h"
#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Window.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/files/Drives.h"
#include "app/runtime/files/Paths.h"
#include "tests/support/TestHooks.h"

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <deque>

namespace testsupport {

// Whether two colours differ by at most `slack` in each of red, green and blue, as lossy coding
// and scaling leave them.
inline bool ColourNear(const QColor& actual, const QColor& expected, int slack)
{
    return qAbs(actual.red() - expected.red()) <= slack && qAbs(actual.green() - expected.green()) <= slack
           && qAbs(actual.blue() - expected.blue()) <= slack;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` as the whole file, creating its folder first.
inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty file, with its folder.
inline bool Touch(const QString& path)
{
    return WriteAll(path, QByteArray());
}

// A GIF of one colour, written by hand as Qt has no GIF writer. A clear code before every pixel
// keeps the codes at three bits.
inline QByteArray SolidGif(QSize size, QColor color)
{
    QByteArray gif("GIF89a");
    auto word = [&gif](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char((value >> 8) & 0xFF));
    };
    word(size.width());
    word(size.height());
    gif.append(char(0x81)); // global palette of 4 entries
    gif.append('\0');
    gif.append('\0');
    const char palette[] = {char(color.red()), char(color.green()), char(color.blue()), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    gif.append(palette, sizeof palette);
    gif.append(',');
    word(0);
    word(0);
    word(size.width());
    word(size.height());
    gif.append('\0');
    gif.append(char(2));
    QByteArray codes;
    quint32 bits = 0;
    int bitCount = 0;
    auto code = [&](int value) {
        bits |= quint32(value) << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            codes.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (int i = 0; i < size.width() * size.height(); ++i) {
        code(4);
        code(0);
    }
    code(5);
    if (bitCount > 0)
        codes.append(char(bits & 0xFF));
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

// Writes a small picture of one colour; the format follows the suffix.
inline bool WritePicture(const QString& path, QSize size = QSize(40, 30), QColor color = Qt::red)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpeg"))
        return image.save(path, "JPG");
    if (suffix == QLatin1String("gif"))
        return WriteAll(path, SolidGif(size, color));
    if (suffix == QLatin1String("pcx")) {
        // A small 24-bit RLE PCX, written by hand as Qt has no PCX writer.
        QByteArray header(128, '\0');
        const int w = size.width(), h = size.height(), bpl = (w + 1) & ~1;
        header[0] = 0x0A; header[1] = 5; header[2] = 1; header[3] = 8;
        header[8] = char((w - 1) & 0xFF); header[9] = char((w - 1) >> 8);
        header[10] = char((h - 1) & 0xFF); header[11] = char((h - 1) >> 8);
        header[65] = 3; header[66] = char(bpl & 0xFF); header[67] = char(bpl >> 8); header[68] = 1;
        QByteArray data;
        for (int y = 0; y < h; ++y) {
            for (int channel : {color.red(), color.green(), color.blue()}) {
                for (int x = 0; x < bpl; ++x) {
                    data.append(char(0xC1));
                    data.append(char(x < w ? channel : 0));
                }
            }
        }
        return WriteAll(path, header + data);
    }
    return image.save(path);
}

// Ends the application, destroys every window at once and makes the application ready for the
// next case.
inline void DiscardAllWindows()
{
    rt::EndApplication();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rt::ResetApplicationForTesting();
}

// Counts the paint events that reach a widget.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// While alive, timers give no tick of their own: the test gives each one with
// Timer::TickForTesting(), so that it waits for no real second.
class HeldTimerTicks
{
public:
    HeldTimerTicks() { rt::HoldTimerTicksForTesting(true); }
    ~HeldTimerTicks() { rt::HoldTimerTicksForTesting(false); }
    HeldTimerTicks(const HeldTimerTicks&) = delete;
    HeldTimerTicks& operator=(const HeldTimerTicks&) = delete;
};

// Records every message box and answers from a queue, "No" when it runs dry.
class MsgBoxRecorder
{
public:
    MsgBoxRecorder()
    {
        rt::SetMsgBoxAnswererForTesting([this](const rt::MsgBoxRequest& request) {
            requests.append(request);
            if (onAsk)
                onAsk(request);
            if (answers.empty())
                return request.style == rt::MsgBoxStyle::OkOnly ? rt::vbOK : rt::vbNo;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~MsgBoxRecorder() { rt::SetMsgBoxAnswererForTesting({}); }
    MsgBoxRecorder(const MsgBoxRecorder&) = delete;
    MsgBoxRecorder& operator=(const MsgBoxRecorder&) = delete;

    QList<rt::MsgBoxRequest> requests;
    std::deque<int> answers;
    std::function<void(const rt::MsgBoxRequest&)> onAsk;
};

// A temporary application folder holding syspic/ (copied from the source tree) and a sample
// folder of the caller's pictures, set as the application folder and as the one drive.
class AppFolder
{
public:
    explicit AppFolder(const QStringList& samplePictures = {QStringLiteral("tavrel1.gif"), QStringLiteral("tavrel2.jpg"),
                                                              QStringLiteral("tavrel3.bmp")})
    {
        Module1::PlayInterval = 0;
        Module1::CurrentPicturePath.clear();
        Module1::PrintMode = 0;
        rt::ResetApplicationForTesting();
        rt::Drives::ResetCurrentFoldersForTesting();
        rt::Drives::SetMountedForTesting({{root.path(), QString()}});
        rt::SetApplicationFolderForTesting(Path());
        QDir().mkpath(Path());
        const QDir syspic(QStringLiteral(TAVREL_SOURCE_DIR "/syspic"));
        QDir().mkpath(Path() + QStringLiteral("/syspic"));
        for (const QString& name : syspic.entryList(QDir::Files))
            QFile::copy(syspic.filePath(name), Path() + QStringLiteral("/syspic/") + name);
        QDir().mkpath(SamplePath());
        for (const QString& name : samplePictures)
            WritePicture(SamplePath() + QLatin1Char('/') + name);
    }
    ~AppFolder()
    {
        rt::SetApplicationFolderForTesting(QString());
        rt::Drives::SetMountedForTesting({});
        rt::Drives::ResetCurrentFoldersForTesting();
    }
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;

    QString Root() const { return root.path(); }
    QString Path() const { return root.path() + QStringLiteral("/viewer"); }
    QString SamplePath() const { return Path() + QStringLiteral("/samplephoto"); }

private:
    QTemporaryDir root;
};

} // namespace testsupport

// The yardstick of the start: a minimal Qt 6 window that shows a picture, as small a program as
// shows one. It prints a line once its first paint is done and ends.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class PictureWindow : public QWidget
{
public:
    explicit PictureWindow(const QString& path) : image_(path) { resize(image_.size()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, image_);
        painter.end();
        std::printf("painted\n");
        std::fflush(stdout);
        std::_Exit(0);
    }

private:
    QImage image_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    PictureWindow window(QString::fromLocal8Bit(argv[1]));
    window.show();
    return app.exec();
}

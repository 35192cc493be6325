#pragma once

#include "main_window/Form1.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

// The yardsticks of a step, beside the viewer in the same run.
namespace benchmarks {

// The yardstick of a step: a bare widget that swaps in a pixmap made before, at a press on it.
class SwappingWidget : public QWidget
{
public:
    explicit SwappingWidget(const QSize& size, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(size);
        for (int i = 0; i < 2; ++i) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(i == 0 ? Qt::red : Qt::blue);
            pixmaps_[i] = QPixmap::fromImage(image);
        }
    }

    void Swap()
    {
        shown_ = 1 - shown_;
        update();
    }

protected:
    void mousePressEvent(QMouseEvent*) override { Swap(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, pixmaps_[shown_]);
    }

private:
    QPixmap pixmaps_[2];
    int shown_ = 0;
};

// The same swap at a click on a push button beside the picture, sized and styled as "向下": what
// any Qt window spends on the button itself, which repaints at once at the press and the release.
class ButtonSwappingWindow : public QWidget
{
public:
    explicit ButtonSwappingWindow(const Form1& form)
        : button_(form.Command1[CommandBar::Next]->text(), this), picture_(form.Image1->size(), this)
    {
        setFixedSize(form.size());
        button_.setGeometry(form.Command1[CommandBar::Next]->geometry());
        button_.setAutoDefault(false);
        picture_.move(form.Image1->mapTo(&form, QPoint()));
        QObject::connect(&button_, &QPushButton::clicked, &picture_, [this] { picture_.Swap(); });
    }
    QPushButton* Button() { return &button_; }
    QWidget* Picture() { return &picture_; }

private:
    QPushButton button_;
    SwappingWidget picture_;
};

} // namespace benchmarks

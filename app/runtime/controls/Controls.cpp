#include "app/runtime/controls/Controls.h"

#include "app/runtime/controls/Twips.h"
#include "app/runtime/files/Paths.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>

namespace rt {

CommandButton::CommandButton(QWidget* parent, const QString& caption, double left, double top, double width,
                             double height)
    : QPushButton(caption, parent)
{
    setAutoDefault(false);
    Place(this, left, top, width, height);
    // Click may open a window of its own, and the button must paint as usual while it is up.
    connect(this, &QAbstractButton::released, this, &CommandButton::ResumePainting);
}

// Qt paints a button at once when it goes down and again when it comes up, each time with the
// neighbours it overlaps and the form under it: a frame of its own before the one that shows what
// the click did. The button's new look waits for that frame instead, and is not painted at all when
// the press and the release come together (a tap) and the look ends as it was.
void CommandButton::PaintWithTheNextFrame(const std::function<void()>& handle)
{
    // Only the button's own paints are held, which setUpdatesEnabled would follow with a full one.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    holdingPaints_ = true;
    const QPointer<CommandButton> alive(this);
    handle();
    // A click may close the window that holds the button.
    if (alive)
        ResumePainting();
}

void CommandButton::ResumePainting()
{
    if (!holdingPaints_)
        return;
    holdingPaints_ = false;
    setAttribute(Qt::WA_UpdatesDisabled, false);
    // Input that is already queued, the release of a tap among it, is handled before this look.
    // Measured: a step at a tap through the X server shows in 0.70 ms so, in 0.91 ms with the look
    // checked at once.
    if (lookCheckQueued_)
        return;
    lookCheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            lookCheckQueued_ = false;
            if (isDown() != paintedDown_ || hasFocus() != paintedFocus_)
                update();
        },
        Qt::QueuedConnection);
}

void CommandButton::mousePressEvent(QMouseEvent* event)
{
    PaintWithTheNextFrame([&] { QPushButton::mousePressEvent(event); });
}

void CommandButton::mouseReleaseEvent(QMouseEvent* event)
{
    PaintWithTheNextFrame([&] { QPushButton::mouseReleaseEvent(event); });
}

// Space presses the button; other keys may move the focus, which must be painted as it moves.
void CommandButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space)
        PaintWithTheNextFrame([&] { QPushButton::keyPressEvent(event); });
    else
        QPushButton::keyPressEvent(event);
}

void CommandButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space)
        PaintWithTheNextFrame([&] { QPushButton::keyReleaseEvent(event); });
    else
        QPushButton::keyReleaseEvent(event);
}

void DrawFocusDots(QPainter& painter, const QRect& ring)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(ring);
    QPen dots(Qt::black, 1, Qt::CustomDashLine);
    dots.setDashPattern({1, 1});
    painter.setPen(dots);
    painter.drawRect(ring);
    painter.restore();
}

void CommandButton::paintEvent(QPaintEvent* event)
{
    if (event->rect().contains(rect())) {
        paintedDown_ = isDown();
        paintedFocus_ = hasFocus();
    }
    QPushButton::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        DrawFocusDots(painter, rect().adjusted(3, 3, -4, -4));
    }
}

OptionButton::OptionButton(QWidget* parent, const QString& caption, double left, double top, double width,
                           double height)
    : QRadioButton(caption, parent)
{
    // The old buttons set their text close to the indicator; short captions must fit their width.
    setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
    Place(this, left, top, width, height);
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
}

void OptionButton::SetValue(bool on)
{
    setChecked(on);
}

void OptionButton::paintEvent(QPaintEvent* event)
{
    QRadioButton::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionButton option;
    initStyleOption(&option);
    QPainter painter(this);
    DrawFocusDots(painter, style()->subElementRect(QStyle::SE_RadioButtonFocusRect, &option, this).adjusted(0, 0, -1, -1));
}

Label::Label(QWidget* parent, const QString& caption, double left, double top, double width, double height,
             LabelSizing sizing)
    : QLabel(parent), sizing_(sizing)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    Place(this, left, top, width, height);
    SetCaption(caption);
}

void Label::SetCaption(const QString& caption)
{
    caption_ = caption;
    // A caption may hold a file's path, shown on one line with its bytes that are not UTF-8 and its
    // control characters replaced; one that looks like markup is still a path.
    setText(DisplayName(caption));
    if (sizing_ == LabelSizing::AutoSize)
        resize(sizeHint());
}

void Label::SetBuddy(QWidget* control)
{
    setBuddy(control);
    // Qt's item views take their name only from the control itself; a combo box on Linux is named
    // by its current text and labelled through the buddy relation.
    control->setAccessibleName(text());
}

void Label::SetSingleBorder()
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
}

void Label::SetForeColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

Frame::Frame(QWidget* parent, const QString& caption, double left, double top, double width, double height)
    : QGroupBox(caption, parent)
{
    Place(this, left, top, width, height);
}

void Frame::paintEvent(QPaintEvent*)
{
    constexpr int CaptionLeft = 8;
    constexpr int CaptionPadding = 2;
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect box = rect().adjusted(0, metrics.height() / 2, -1, -1);
    // An etched line: a shadow and, one pixel inside, a highlight.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.adjusted(1, 1, 0, 0));
    if (title().isEmpty())
        return;
    const QRect caption(CaptionLeft, 0, metrics.horizontalAdvance(title()) + 2 * CaptionPadding, metrics.height());
    painter.fillRect(caption, palette().color(backgroundRole()));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter, title());
}

PictureBox::PictureBox(QWidget* parent, double left, double top, double width, double height)
    : QFrame(parent), client_(new QWidget(this)), focusFrame_(new FocusFrame(this))
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    focusFrame_->hide();
    Place(this, left, top, width, height);
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    client_->setGeometry(contentsRect());
    focusFrame_->setGeometry(contentsRect());
    QFrame::resizeEvent(event);
}

void PictureBox::focusInEvent(QFocusEvent* event)
{
    focusFrame_->raise();
    focusFrame_->show();
    // A screen reader may hold the description it read before the picture changed; it reads the
    // box's afresh before the focus is announced, which follows this.
    if (QAccessible::isActive()) {
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }
    QFrame::focusInEvent(event);
}

void PictureBox::focusOutEvent(QFocusEvent* event)
{
    focusFrame_->hide();
    QFrame::focusOutEvent(event);
}

PictureBox::FocusFrame::FocusFrame(QWidget* parent) : QFocusFrame(parent) {}

void PictureBox::FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawFocusDots(painter, rect().adjusted(1, 1, -2, -2));
}

} // namespace rt

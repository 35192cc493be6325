/*
 * Builds the form controls on Qt widgets, each placed from coordinates in twips. Most are thin
 * settings over a Qt class; Image does the real work. It keeps its frame as fractional twips, a
 * decode that may be reduced to about the frame's size, and a pixmap scaled for the screen. A
 * change of frame or picture drops the pixmap, and the next paint on the screen rebuilds it from
 * the decode. Growing the frame may first fetch a larger decode from the picture.
 */
#include "Controls.h"

#include "Twips.h"

#include <QPaintEngine>
#include <QPainter>
#include <QtMath>

namespace rt {

CommandButton::CommandButton(QWidget* parent, const QString& caption, double left, double top, double width,
                             double height)
    : QPushButton(caption, parent)
{
    // In a dialog, Qt would otherwise let Enter press a button that nobody made the default.
    setAutoDefault(false);
    Place(this, left, top, width, height);
}

OptionButton::OptionButton(QWidget* parent, const QString& caption, double left, double top, double width,
                           double height)
    : QRadioButton(caption, parent)
{
    // The old buttons set their text close to the indicator; short captions must fit their width.
    setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
    Place(this, left, top, width, height);
    // Click follows the change to checked, whether by the user or by SetValue; setting a button
    // that is already on emits nothing, nor does turning one off.
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
}

void OptionButton::SetValue(bool on)
{
    setChecked(on);
}

Label::Label(QWidget* parent, const QString& caption, double left, double top, double width, double height,
             LabelSizing sizing)
    : QLabel(parent), sizing_(sizing)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(this, left, top, width, height);
    // Comes after Place, so that an AutoSize label ends with the size of its text and not the
    // given one.
    SetCaption(caption);
}

void Label::SetCaption(const QString& caption)
{
    setText(caption);
    if (sizing_ == LabelSizing::AutoSize)
        resize(sizeHint());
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

PictureBox::PictureBox(QWidget* parent, double left, double top, double width, double height)
    : QFrame(parent), client_(new QWidget(this))
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    Place(this, left, top, width, height);
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    // Keeps the inner widget inside the sunken border, so that what it holds does not cover the
    // frame.
    client_->setGeometry(contentsRect());
    QFrame::resizeEvent(event);
}

Image::Image(QWidget* parent, double left, double top, double width, double height, ImageSizing sizing)
    : QWidget(parent), sizing_(sizing), left_(float(left)), top_(float(top)), width_(float(width)),
      height_(float(height))
{
    // Mouse events pass through to the widget beneath, so the picture takes no clicks itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    placeWidget();
}

void Image::SetLeft(float twips)
{
    left_ = twips;
    placeWidget();
}

void Image::SetTop(float twips)
{
    top_ = twips;
    placeWidget();
}

void Image::SetWidth(float twips)
{
    width_ = twips;
    placeWidget();
    growDecodeToFrame();
}

void Image::SetHeight(float twips)
{
    height_ = twips;
    placeWidget();
    growDecodeToFrame();
}

QString Image::UndecodableText()
{
    return QStringLiteral("无法显示此图像文件");
}

void Image::SetPicture(const Picture& picture)
{
    bool reduced = false;
    QImage image = picture.ImageFor(decodeBound(), &reduced);
    // A Natural image takes its size from the decode, so a failed one leaves the former picture in
    // place. A Stretch image accepts the failure, and paintEvent then shows the text for it.
    if (image.isNull() && sizing_ == ImageSizing::Natural)
        return;
    picture_ = picture;
    shown_ = image;
    reducedDecode_ = reduced;
    scaledCache_ = QPixmap();
    if (sizing_ == ImageSizing::Natural) {
        const QSizeF natural = shown_.deviceIndependentSize();
        width_ = float(PixelsToTwips(natural.width()));
        height_ = float(PixelsToTwips(natural.height()));
        placeWidget();
    }
    update();
}

QSize Image::decodeBound() const
{
    if (sizing_ == ImageSizing::Natural)
        return QSize();
    const double ratio = devicePixelRatioF();
    return QSize(qMax(1, qCeil(TwipsToPixels(width_) * ratio)), qMax(1, qCeil(TwipsToPixels(height_) * ratio)));
}

void Image::growDecodeToFrame()
{
    // A zoom re-decodes only when the frame outgrows a reduced decode.
    if (sizing_ != ImageSizing::Stretch || !reducedDecode_ || shown_.isNull())
        return;
    const QSize bound = decodeBound();
    // With a reduced decode of 800x600, a bound of 700x500 is still covered, while 900x500 decodes
    // again because one side falls short.
    if (shown_.width() >= bound.width() && shown_.height() >= bound.height())
        return;
    bool reduced = false;
    const QImage image = picture_.ImageFor(bound, &reduced);
    // The smaller decode stays in use, so a zoom never loses a picture that was already showing.
    if (image.isNull())
        return;
    shown_ = image;
    reducedDecode_ = reduced;
    scaledCache_ = QPixmap();
}

// Decodes again just for the print and does not keep the result, so the screen's decode stays
// small. An unreduced decode has nothing to gain, and a failed one falls back to what is shown.
QImage Image::printedImage(const QSize& bound) const
{
    if (!reducedDecode_)
        return shown_;
    const QImage image = picture_.ImageFor(bound);
    return image.isNull() ? shown_ : image;
}

void Image::placeWidget()
{
    // The widget covers whole pixels around the fractional rectangle, which paintEvent draws exactly.
    const double x = TwipsToPixels(left_), y = TwipsToPixels(top_);
    // A left edge at 10.6 and a width of 20.6 end at 31.2, so the widget spans 10 to 32.
    const double right = x + TwipsToPixels(width_), bottom = y + TwipsToPixels(height_);
    const int left = qFloor(x), top = qFloor(y);
    setGeometry(left, top, qMax(0, qCeil(right) - left), qMax(0, qCeil(bottom) - top));
    scaledCache_ = QPixmap();
    update();
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double x = TwipsToPixels(left_), y = TwipsToPixels(top_);
    // The fraction that placeWidget rounded away comes back as an offset inside the widget: 10.6
    // starts the target at 0.6.
    const QRectF target(x - qFloor(x), y - qFloor(y), TwipsToPixels(width_), TwipsToPixels(height_));
    if (shown_.isNull()) {
        if (picture_.HasSource() && sizing_ == ImageSizing::Stretch) {
            QWidget* frame = parentWidget();
            // The parent's area in this widget's coordinates, so the text is centred where it can
            // be seen. At (-200, -100) in a 400x300 parent, that area starts at (200, 100).
            const QRect visible = frame ? QRect(mapFromParent(QPoint(0, 0)), frame->size()) : rect();
            painter.drawText(visible.intersected(rect()), Qt::AlignCenter, UndecodableText());
        }
        return;
    }
    if (sizing_ == ImageSizing::Natural) {
        painter.drawImage(QPointF(0, 0), shown_);
        return;
    }
    if (painter.paintEngine()->type() != QPaintEngine::Raster) {
        // A printer takes the picture at the resolution it prints at, not the screen's scaled copy.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, printedImage(painter.deviceTransform().mapRect(target).size().toSize()));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize device(qMax(1, qRound(target.width() * ratio)), qMax(1, qRound(target.height() * ratio)));
    // The size is compared as well, because the device pixel ratio can change without placeWidget
    // clearing the cache.
    if (scaledCache_.isNull() || scaledCache_.size() != device) {
        scaledCache_ = QPixmap::fromImage(
            shown_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaledCache_.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(target.topLeft(), scaledCache_);
}

} // namespace rt

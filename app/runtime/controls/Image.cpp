#include "app/runtime/controls/Image.h"

#include "app/picture/colour/DisplayProfile.h"
#include "app/picture/io/BoundedFile.h"
#include "app/picture/PictureService.h"
#include "app/runtime/controls/Twips.h"
#include "app/runtime/files/Paths.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScopedValueRollback>
#include <QtMath>

namespace rt {
namespace {
// Posted at low priority, so that the frame that the setting asked for comes first and takes it.
const QEvent::Type ResolveEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

Image::Image(QWidget* parent, double left, double top, double width, double height, ImageSizing sizing)
    : QWidget(parent), sizing_(sizing), left_(float(left)), top_(float(top)), width_(float(width)),
      height_(float(height))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    placeWidget();
    if (sizing_ == ImageSizing::Stretch)
        connect(&PictureService::Decodes(), &PictureService::DecodeNotifier::Finished, this, &Image::showWhenDecoded);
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
}

void Image::SetHeight(float twips)
{
    height_ = twips;
    placeWidget();
}

QString Image::UndecodableText()
{
    return QStringLiteral("无法显示此图像文件");
}

void Image::SetPicture(const Picture& picture)
{
    // A step sets its picture twice in one event (the position's, then the selection's): the status
    // asked for at the first setting, not yet taken, serves the second.
    if (unresolved_ && !picture.SourcePath().isEmpty() && picture.SourcePath() == picture_.SourcePath()) {
        picture_ = picture;
        return;
    }
    PictureService::ShowOn(screen());
    if (sizing_ == ImageSizing::Natural) {
        QSize fullSize;
        const QImage image = picture.ImageFor(DecodeBound(), &fullSize);
        if (image.isNull())
            return;
        picture_ = picture;
        show(image, fullSize);
        return;
    }
    // The file's status is asked for now and the picture taken when it is needed: by the frame
    // that paints it, or after it, so that the caller's work and the frame's start hide the status
    // call's hand-over. Measured: a step through the X server shows in 0.73 ms so, in 0.84 ms with
    // the picture taken here at once.
    picture_ = picture;
    askedStatus_ = picture.SourcePath().isEmpty() ? nullptr : AskPictureFileStatus(picture.SourcePath());
    unresolved_ = true;
    // The frame is asked for before anything else the event asks, so that it paints first.
    update();
    if (!resolvePosted_)
        QCoreApplication::postEvent(this, new QEvent(ResolveEvent), Qt::LowEventPriority);
    resolvePosted_ = true;
}

void Image::resolve()
{
    if (!unresolved_)
        return;
    unresolved_ = false;
    const std::shared_ptr<PictureFileStatusCall> asked = std::move(askedStatus_);
    showIfReady(asked);
}

void Image::showIfReady(const std::shared_ptr<PictureFileStatusCall>& asked)
{
    QSize fullSize;
    QImage image;
    if (picture_.ImageUnlessUnderWay(DecodeBound(), &image, &fullSize, asked))
        show(image, fullSize);
    else
        pending_ = true;
}

bool Image::event(QEvent* event)
{
    if (event->type() != ResolveEvent)
        return QWidget::event(event);
    resolvePosted_ = false;
    resolve();
    return true;
}

bool Image::PictureIsPending()
{
    resolve();
    return pending_;
}

void Image::showWhenDecoded()
{
    if (pending_ && !unresolved_)
        showIfReady(nullptr);
}

void Image::finishPending()
{
    resolve();
    if (!pending_)
        return;
    QSize fullSize;
    const QImage image = picture_.ImageFor(DecodeBound(), &fullSize);
    show(image, fullSize);
}

bool Image::ShowsPicture()
{
    finishPending();
    return !shown_.isNull();
}

void Image::show(const QImage& image, const QSize& fullSize)
{
    pending_ = false;
    shown_ = image;
    shownUndecodable_ = image.isNull() && picture_.HasSource() && sizing_ == ImageSizing::Stretch;
    fullSize_ = fullSize;
    scaledCache_ = QPixmap();
    if (sizing_ == ImageSizing::Natural) {
        const QSizeF natural = shown_.deviceIndependentSize();
        width_ = float(PixelsToTwips(natural.width()));
        height_ = float(PixelsToTwips(natural.height()));
        placeWidget();
    }
    markOpaqueWhereCovered();
    if (!paintingWhole_)
        update();
    // Without a screen reader listening, the event would only make the interface it names.
    if (QAccessible::isActive()) {
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }
}

QString Image::ShownFileName() const
{
    return DisplayName(LastComponent(picture_.SourcePath()));
}

const QImage& Image::ShownImage()
{
    finishPending();
    coverFrame();
    return shown_;
}

QRectF Image::target() const
{
    // The fractional rectangle inside the whole pixels the widget covers.
    const double x = TwipsToPixels(left_), y = TwipsToPixels(top_);
    return QRectF(x - qFloor(x), y - qFloor(y), TwipsToPixels(width_), TwipsToPixels(height_));
}

QSize Image::deviceSize() const
{
    const QRectF rect = target();
    const qreal ratio = devicePixelRatioF();
    return QSize(qMax(1, qRound(rect.width() * ratio)), qMax(1, qRound(rect.height() * ratio)));
}

QSize Image::DecodeBound() const
{
    // A stretched picture is drawn at exactly this size, so a decode to it needs no second scaling.
    return sizing_ == ImageSizing::Stretch ? deviceSize() : QSize();
}

void Image::coverFrame()
{
    // The frame is checked when the picture is needed, so a zoom that sets the width and then the
    // height decodes once, and only when the frame outgrew a reduced decode.
    if (sizing_ != ImageSizing::Stretch || pending_ || shown_.isNull() || !fullSize_.isValid())
        return;
    const QSize needed = DecodeBound().boundedTo(fullSize_);
    if (shown_.width() >= needed.width() && shown_.height() >= needed.height())
        return;
    QSize fullSize;
    const QImage image = picture_.ImageFor(DecodeBound(), &fullSize);
    if (image.isNull())
        return;
    shown_ = image;
    fullSize_ = fullSize;
    scaledCache_ = QPixmap();
}

QImage Image::printedImage(const QSize& bound) const
{
    if (!fullSize_.isValid() || shown_.size() == fullSize_)
        return shown_;
    const QImage image = picture_.ImageFor(bound);
    return image.isNull() ? shown_ : image;
}

QBrush Image::frameBackground() const
{
    for (const QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget->autoFillBackground() || widget->isWindow())
            return widget->palette().brush(widget->backgroundRole());
    }
    return palette().brush(QPalette::Window);
}

void Image::placeWidget()
{
    // The widget covers whole pixels around the fractional rectangle, which paintEvent draws exactly.
    const double x = TwipsToPixels(left_), y = TwipsToPixels(top_);
    const double right = x + TwipsToPixels(width_), bottom = y + TwipsToPixels(height_);
    const int left = qFloor(x), top = qFloor(y);
    setGeometry(left, top, qMax(0, qCeil(right) - left), qMax(0, qCeil(bottom) - top));
    scaledCache_ = QPixmap();
    markOpaqueWhereCovered();
    update();
}

void Image::markOpaqueWhereCovered()
{
    // A stretched picture without transparency that covers every pixel of the widget hides the
    // frame under it, which then is not painted first. The picture is drawn at whole pixels, as
    // the raster engine rounds its corner.
    bool covered = false;
    if (sizing_ == ImageSizing::Stretch && !shown_.isNull() && !shown_.hasAlphaChannel() && devicePixelRatioF() == 1.0) {
        const QPointF corner = target().topLeft();
        covered = QRect(QPoint(qRound(corner.x()), qRound(corner.y())), deviceSize()).contains(rect());
    }
    setAttribute(Qt::WA_OpaquePaintEvent, covered);
}

void Image::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Printed pages are in sRGB, whatever the screen's colours, and have the picture set last,
    // however long its decode takes.
    const bool printing = painter.paintEngine()->type() != QPaintEngine::Raster;
    // Under a widget marked opaque, the frame was not painted for this paint.
    const bool frameLeftUnpainted = !printing && testAttribute(Qt::WA_OpaquePaintEvent);
    if (printing) {
        finishPending();
    } else {
        // A picture taken for a frame that draws the whole image on screen needs no frame of its own.
        const QScopedValueRollback<bool> whole(paintingWhole_, event->region().contains(rect()));
        resolve();
        // With nothing shown yet there is no picture to keep meanwhile: the first one is waited for.
        if (pending_ && shown_.isNull() && !shownUndecodable_)
            finishPending();
    }
    coverFrame();
    // For the frames after this one, should the screen's pixel ratio have changed.
    markOpaqueWhereCovered();
    // A picture taken here that leaves the frame to show (a refusal, clear parts) would otherwise let
    // the picture before show through.
    if (frameLeftUnpainted && !testAttribute(Qt::WA_OpaquePaintEvent))
        painter.fillRect(rect(), frameBackground());
    if (shown_.isNull()) {
        if (shownUndecodable_) {
            QWidget* frame = parentWidget();
            const QRect visible = frame ? QRect(mapFromParent(QPoint(0, 0)), frame->size()) : rect();
            painter.drawText(visible.intersected(rect()), Qt::AlignCenter, UndecodableText());
        }
        return;
    }
    if (sizing_ == ImageSizing::Natural) {
        painter.drawImage(QPointF(0, 0), printing ? ForPrinting(shown_) : shown_);
        return;
    }
    if (printing) {
        // A printer takes the picture at the resolution it prints at, not the screen's scaled copy.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target(), ForPrinting(printedImage(painter.deviceTransform().mapRect(target()).size().toSize())));
        return;
    }
    // The picture service hands over pictures at the frame's size in the screen's format: drawing
    // one is a plain copy. Only a picture smaller than the frame is enlarged here, once per size.
    const QSize device = deviceSize();
    if (shown_.size() == device) {
        QImage drawn = shown_;
        drawn.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(target().topLeft(), drawn);
        return;
    }
    if (scaledCache_.isNull() || scaledCache_.size() != device) {
        scaledCache_ = QPixmap::fromImage(shown_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaledCache_.setDevicePixelRatio(devicePixelRatioF());
    }
    painter.drawPixmap(target().topLeft(), scaledCache_);
}

} // namespace rt

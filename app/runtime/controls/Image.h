#pragma once

#include "app/picture/Picture.h"

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <memory>

namespace rt {

class PictureFileStatusCall;

enum class ImageSizing { Natural, Stretch };

// An image control. Stretching, it draws its picture over its own rectangle, whose place and size
// are kept in single-precision twips as written, fractions included; otherwise it takes the natural
// size of its picture from its top-left corner.
class Image : public QWidget
{
    Q_OBJECT

public:
    Image(QWidget* parent, double left, double top, double width, double height, ImageSizing sizing);

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void SetLeft(float twips);
    void SetTop(float twips);
    void SetWidth(float twips);
    void SetHeight(float twips);
    void Refresh()
    {
        resolve();
        repaint();
    }

    // A stretched image that cannot decode its file shows a short line in its place; an image of
    // natural size keeps the picture it had. A stretched image takes its picture when the event
    // that set it ends, or sooner where it is needed, with the file as it was when it was set; one
    // whose picture a worker is decoding goes on showing the one before until that decode is done,
    // so that steps faster than decodes never wait for pictures they pass.
    void SetPicture(const Picture& picture);
    const Picture& CurrentPicture() const { return picture_; }
    bool ShowsPicture();
    // Whether the picture set last is still being decoded, and the one before still shown.
    bool PictureIsPending();
    // The decoded picture as drawn, at device pixels. A frame that outgrew a reduced decode has the
    // picture decoded again to its new size first.
    const QImage& ShownImage();
    // The name of the file the picture came from, empty for a built-in one.
    QString ShownFileName() const;
    void SetAccessibleName(const QString& name) { setAccessibleName(name); }
    // What a screen reader is told the picture shows, in place of its file's name.
    void SetAccessibleDescription(const QString& text) { setAccessibleDescription(text); }
    // The size, in device pixels, at which the picture is decoded: the frame's when stretching, the
    // file's own (an empty size) otherwise.
    QSize DecodeBound() const;

    static QString UndecodableText();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF target() const;
    QSize deviceSize() const;
    void coverFrame();
    // The picture to print over `bound` device pixels: the screen's decode unless that was reduced.
    QImage printedImage(const QSize& bound) const;
    void placeWidget();
    // What the frame under the image is filled with.
    QBrush frameBackground() const;
    void markOpaqueWhereCovered();
    // Takes the picture set last: shown at once when it is ready, else pending.
    void resolve();
    // Shows the picture set last when it can be had without waiting for a worker; else it stays
    // pending. `asked` is the file's status, when it was asked for already.
    void showIfReady(const std::shared_ptr<PictureFileStatusCall>& asked);
    void show(const QImage& image, const QSize& fullSize);
    void showWhenDecoded();
    // Waits for the picture set last, when it is still being decoded.
    void finishPending();

    ImageSizing sizing_;
    float left_, top_, width_, height_;
    Picture picture_;
    QImage shown_;
    // The size of the file's own picture, when the file can be decoded again at another size.
    QSize fullSize_;
    QPixmap scaledCache_;
    bool pending_ = false;
    // The picture set last is yet to be taken, with the status asked for its file.
    bool unresolved_ = false;
    bool resolvePosted_ = false;
    bool paintingWhole_ = false;
    std::shared_ptr<PictureFileStatusCall> askedStatus_;
    // Whether the line that stands for a picture that cannot be decoded is shown.
    bool shownUndecodable_ = false;
};

} // namespace rt

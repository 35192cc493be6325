#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace rt {

class PictureFileStatusCall;

// A picture as windows, backgrounds and image controls hold it: the file it came from, and a decode
// of that file made at the size where it is drawn.
class Picture
{
public:
    Picture() = default;
    static Picture FromFile(const QString& fullPath);
    static Picture FromImage(const QImage& image);
    // The picture to stand in when the file cannot be decoded: a built-in resource, decoded only
    // then, so that a good file costs one decode.
    Picture OrElse(const QString& builtInResource) const;

    bool HasSource() const { return !path_.isEmpty() || !image_.isNull(); }
    QString SourcePath() const { return path_; }

    // The picture decoded large enough to cover `bound` device pixels in both directions, but never
    // larger than the file's own picture; an empty bound asks for the full size. A null image means
    // the file could not be decoded. `fullSize` receives the size of the file's own picture, invalid
    // when there is no file to decode again at another size.
    QImage ImageFor(const QSize& bound = QSize(), QSize* fullSize = nullptr) const;
    // As ImageFor, unless a worker is decoding the file: false then, without waiting. The picture
    // service tells when that decode has ended.
    // The file's status is the one `asked` for, when given.
    bool ImageUnlessUnderWay(const QSize& bound, QImage* image, QSize* fullSize,
                             const std::shared_ptr<PictureFileStatusCall>& asked = {}) const;

private:
    QImage orFallback(const QImage& decoded, const QSize& decodedFrom, QSize* fullSize) const;

    QString path_;
    QImage image_;
    QString fallback_;
};

// The picture service: decodes the file at `fullPath`.
Picture LoadPicture(const QString& fullPath);

} // namespace rt

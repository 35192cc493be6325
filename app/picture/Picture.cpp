#include "app/picture/Picture.h"

#include "app/picture/PictureService.h"

namespace rt {

Picture Picture::FromFile(const QString& fullPath)
{
    Picture picture;
    picture.path_ = fullPath;
    return picture;
}

Picture Picture::FromImage(const QImage& image)
{
    Picture picture;
    picture.image_ = image;
    return picture;
}

Picture Picture::OrElse(const QString& builtInResource) const
{
    Picture picture = *this;
    picture.fallback_ = builtInResource;
    return picture;
}

QImage Picture::ImageFor(const QSize& bound, QSize* fullSize) const
{
    if (fullSize)
        *fullSize = QSize();
    // With no source this returns a null image, without trying the fallback.
    if (!image_.isNull() || path_.isEmpty())
        return image_;
    QSize decodedFrom;
    const QImage decoded = PictureService::Decode(path_, bound, &decodedFrom);
    return orFallback(decoded, decodedFrom, fullSize);
}

bool Picture::ImageUnlessUnderWay(const QSize& bound, QImage* image, QSize* fullSize,
                                  const std::shared_ptr<PictureFileStatusCall>& asked) const
{
    *fullSize = QSize();
    if (!image_.isNull() || path_.isEmpty()) {
        *image = image_;
        return true;
    }
    QImage decoded;
    QSize decodedFrom;
    // On false `image` is left untouched, though `fullSize` is already reset.
    if (!PictureService::DecodeUnlessUnderWay(path_, bound, &decoded, &decodedFrom, asked))
        return false;
    *image = orFallback(decoded, decodedFrom, fullSize);
    return true;
}

QImage Picture::orFallback(const QImage& decoded, const QSize& decodedFrom, QSize* fullSize) const
{
    if (decoded.isNull())
        return fallback_.isEmpty() ? QImage() : QImage(fallback_);
    if (fullSize)
        *fullSize = decodedFrom;
    return decoded;
}

Picture LoadPicture(const QString& fullPath)
{
    return Picture::FromFile(fullPath);
}

} // namespace rt

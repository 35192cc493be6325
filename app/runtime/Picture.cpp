/*
 * Puts off decoding: a Picture made from a path reads nothing until ImageFor, which hands the path
 * to PictureService::Decode and uses the fallback if that fails. Decode picks the largest image of
 * an icon and lets the reader scale down as far as the result still covers the bound. No decode is
 * stored, so each ImageFor call on a path reads the file again.
 */
#include "Picture.h"

#include <QImageReader>
#include <QtPlugin>

// PCX, which Qt does not read, comes from our own image-format plugin.
Q_IMPORT_PLUGIN(PcxPlugin)
#include <QtMath>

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

Picture Picture::OrElse(const QImage& fallback) const
{
    Picture picture = *this;
    picture.fallback_ = fallback;
    return picture;
}

QImage Picture::ImageFor(const QSize& bound, bool* reduced) const
{
    if (reduced)
        *reduced = false;
    // A held image is returned at its own size, whatever the bound.
    if (!image_.isNull() || path_.isEmpty())
        return image_;
    const QImage decoded = PictureService::Decode(path_, bound, reduced);
    return decoded.isNull() ? fallback_ : decoded;
}

Picture LoadPicture(const QString& fullPath)
{
    return Picture::FromFile(fullPath);
}

namespace PictureService {
namespace {

// An icon file holds several images; the largest one is the one worth showing.
void jumpToLargestImage(QImageReader& reader)
{
    const int count = reader.imageCount();
    if (count <= 1)
        return;
    int best = 0;
    qint64 bestArea = -1;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        const qint64 area = qint64(size.width()) * size.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    // The loop has left the reader at the last image it reached.
    reader.jumpToImage(best);
}

} // namespace

QImage Decode(const QString& fullPath, const QSize& bound, bool* reduced)
{
    if (reduced)
        *reduced = false;
    QImageReader reader(fullPath);
    reader.setAutoTransform(true);
    if (reader.format() == "ico" || reader.format() == "cur")
        jumpToLargestImage(reader);
    const QSize full = reader.size();
    if (bound.isValid() && full.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // size() is the stored size, while the bound is meant for the turned picture, so a quarter
        // turn swaps the sides for the comparison.
        QSize oriented = full;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            oriented.transpose();
        // The larger ratio covers the bound both ways: 4000x3000 for 1000x600 gives 0.25 and 0.2,
        // so 1000x750 is decoded.
        const double factor = qMax(double(bound.width()) / oriented.width(),
                                   double(bound.height()) / oriented.height());
        if (factor < 1.0) {
            // Scaled from `full`, not `oriented`, because the reader scales before it turns.
            QSize scaled(qMax(1, qCeil(full.width() * factor)), qMax(1, qCeil(full.height() * factor)));
            reader.setScaledSize(scaled);
            if (reduced)
                *reduced = true;
        }
    }
    return reader.read();
}

} // namespace PictureService
} // namespace rt

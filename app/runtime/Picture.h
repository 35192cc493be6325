#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace rt {

// A picture as windows, backgrounds and image controls hold it: the file it came from, and a decode
// of that file made at the size where it is drawn.
class Picture
{
public:
    Picture() = default;
    static Picture FromFile(const QString& fullPath);
    static Picture FromImage(const QImage& image);
    // The picture to stand in when the file cannot be decoded.
    Picture OrElse(const QImage& fallback) const;

    bool HasSource() const { return !path_.isEmpty() || !image_.isNull(); }
    QString SourcePath() const { return path_; }

    // The picture decoded large enough to be drawn over `bound` device pixels without upscaling;
    // an empty bound asks for the full size. A null image means the file could not be decoded.
    // `reduced` tells whether the decode is smaller than the file's own picture.
    QImage ImageFor(const QSize& bound = QSize(), bool* reduced = nullptr) const;

private:
    QString path_;
    QImage image_;
    QImage fallback_;
};

// The picture service: decodes the file at `fullPath`.
Picture LoadPicture(const QString& fullPath);

namespace PictureService {
QImage Decode(const QString& fullPath, const QSize& bound, bool* reduced = nullptr);
}

} // namespace rt

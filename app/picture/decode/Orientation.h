#pragma once

#include <QImage>
#include <QImageIOHandler>

namespace rt {

// The turn that shows upright a picture stored with the EXIF orientation `orientation` (1 to 8;
// anything else is taken as upright), in Qt's terms.
QImageIOHandler::Transformations OrientationTransformation(int orientation);

// `image` turned as `how` says, as Qt's reader turns a picture.
QImage Transformed(const QImage& image, QImageIOHandler::Transformations how);

} // namespace rt

/*
 * Maps an EXIF orientation to Qt's transformation flags and applies such flags to a decoded image.
 */
#include "app/picture/decode/Orientation.h"

#include <QTransform>

namespace rt {

QImageIOHandler::Transformations OrientationTransformation(int orientation)
{
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

QImage Transformed(const QImage& image, QImageIOHandler::Transformations how)
{
    if (image.isNull() || how == QImageIOHandler::TransformationNone)
        return image;
    // Rotate270 is the mirror, flip and Rotate90 bits together, so the steps below would also give
    // it, as 180 then 90 degrees; this takes one turn.
    if (how == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    // Mirroring must come before the turn: orientation 5 flips, then turns 90 degrees clockwise,
    // while the reverse order would give orientation 7's result.
    QImage result = image.mirrored(how & QImageIOHandler::TransformationMirror, how & QImageIOHandler::TransformationFlip);
    if (how & QImageIOHandler::TransformationRotate90)
        result = result.transformed(QTransform().rotate(90));
    return result;
}

} // namespace rt

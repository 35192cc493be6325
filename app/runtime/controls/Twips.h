#pragma once

#include <QRect>
#include <QRectF>
#include <QWidget>

namespace rt {

// Positions and sizes are kept in twips; Qt works in logical pixels and scales those on HiDPI screens.
constexpr double TwipsPerPixel = 15.0;

constexpr double TwipsToPixels(double twips) { return twips / TwipsPerPixel; }
constexpr double PixelsToTwips(double pixels) { return pixels * TwipsPerPixel; }

inline int TwipsToWholePixels(double twips) { return qRound(TwipsToPixels(twips)); }

inline QRect TwipsRect(double left, double top, double width, double height)
{
    return QRect(TwipsToWholePixels(left), TwipsToWholePixels(top), TwipsToWholePixels(width),
                 TwipsToWholePixels(height));
}

inline void Place(QWidget* widget, double left, double top, double width, double height)
{
    widget->setGeometry(TwipsRect(left, top, width, height));
}

} // namespace rt

#pragma once

#include <QByteArray>
#include <QImage>

class QScreen;

namespace rt {

// The ICC profile the desktop publishes for `screen`: on X11 the root window's `_ICC_PROFILE`
// property for the first screen and `_ICC_PROFILE_n` for the n-th after it, as colour-managed X11
// programs read them. Empty where none is published (Xvfb, other platforms): the screen is sRGB.
QByteArray DisplayProfile(const QScreen* screen);

// The profile decoded pictures are converted to: that of the screen they are shown on. Safe to read
// from any thread.
QByteArray ShownProfile();
// Makes `screen` the one pictures are shown on; true when that changes the profile they need. On
// X11 the profile is read again only for another screen or after the root window's properties
// changed, which the event loop tells.
bool ShowOnScreen(const QScreen* screen);

// A picture converted for the screen, in sRGB again, as printed pages are.
QImage ForPrinting(const QImage& shown);

} // namespace rt

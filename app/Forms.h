#pragma once

#include "app/runtime/controls/Window.h"

class Form1;
class Form2;
class Form3;
class Form4;
class Form5;
class Form6;

// The one instance of each window, created when first shown and again after each unload. Each form's
// own file defines its accessor and instantiates its instance, so a caller needs only this header.
extern template class rt::WindowInstance<::Form1>;
extern template class rt::WindowInstance<::Form2>;
extern template class rt::WindowInstance<::Form3>;
extern template class rt::WindowInstance<::Form4>;
extern template class rt::WindowInstance<::Form5>;
extern template class rt::WindowInstance<::Form6>;

namespace Forms {
rt::WindowInstance<::Form1>& Form1();
rt::WindowInstance<::Form2>& Form2();
rt::WindowInstance<::Form3>& Form3();
rt::WindowInstance<::Form4>& Form4();
rt::WindowInstance<::Form5>& Form5();
rt::WindowInstance<::Form6>& Form6();

// Has the splash's picture decoded on a worker while Qt starts, before the application exists.
void DecodeSplashPictureAhead();
} // namespace Forms

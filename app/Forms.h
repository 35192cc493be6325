#pragma once

#include "app/runtime/Window.h"

class Form1;
class Form2;
class Form3;
class Form4;
class Form5;
class Form6;

// The one instance of each window, created when first shown and again after each unload.
namespace Forms {
rt::FormSlot<::Form1>& Form1();
rt::FormSlot<::Form2>& Form2();
rt::FormSlot<::Form3>& Form3();
rt::FormSlot<::Form4>& Form4();
rt::FormSlot<::Form5>& Form5();
rt::FormSlot<::Form6>& Form6();
} // namespace Forms

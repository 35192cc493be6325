/*
 * Hands out one shared holder for each window class through an accessor named after the class.
 * Callers in the whole program reach the same holder, since it is a static local of the template.
 */
#include "app/Forms.h"

#include "main_window/Form1.h"
#include "windows/Form2.h"
#include "windows/Form3.h"
#include "windows/Form4.h"
#include "windows/Form5.h"
#include "windows/Form6.h"

namespace Forms {
namespace {

template <class T>
rt::WindowInstance<T>& instanceOf()
{
    // Built at the first call for this T, so it does not depend on the order in which other files'
    // globals are initialised.
    static rt::WindowInstance<T> instance;
    return instance;
}

} // namespace

rt::WindowInstance<::Form1>& Form1() { return instanceOf<::Form1>(); }
rt::WindowInstance<::Form2>& Form2() { return instanceOf<::Form2>(); }
rt::WindowInstance<::Form3>& Form3() { return instanceOf<::Form3>(); }
rt::WindowInstance<::Form4>& Form4() { return instanceOf<::Form4>(); }
rt::WindowInstance<::Form5>& Form5() { return instanceOf<::Form5>(); }
rt::WindowInstance<::Form6>& Form6() { return instanceOf<::Form6>(); }

} // namespace Forms

#include "app/Forms.h"

#include "main_window/Form1.h"
#include "windows/Form2.h"
#include "windows/Form3.h"
#include "windows/Form4.h"
#include "windows/Form5.h"
#include "windows/Form6.h"

namespace Forms {

rt::WindowInstance<::Form1>& Form1()
{
    static rt::WindowInstance<::Form1> instance;
    return instance;
}

rt::WindowInstance<::Form2>& Form2()
{
    static rt::WindowInstance<::Form2> instance;
    return instance;
}

rt::WindowInstance<::Form3>& Form3()
{
    static rt::WindowInstance<::Form3> instance;
    return instance;
}

rt::WindowInstance<::Form4>& Form4()
{
    static rt::WindowInstance<::Form4> instance;
    return instance;
}

rt::WindowInstance<::Form5>& Form5()
{
    static rt::WindowInstance<::Form5> instance;
    return instance;
}

rt::WindowInstance<::Form6>& Form6()
{
    static rt::WindowInstance<::Form6> instance;
    return instance;
}

} // namespace Forms

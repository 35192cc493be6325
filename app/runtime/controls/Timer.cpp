#include "app/runtime/controls/Timer.h"


namespace rt {

namespace {
bool ticksHeld = false;
} // namespace

void HoldTimerTicksForTesting(bool held)
{
    ticksHeld = held;
}

Timer::Timer(QObject* owner, int intervalMs, TimerState state)
    : QObject(owner), interval_(intervalMs), enabled_(state == TimerState::Enabled)
{
    // Coarse timers may move each tick by up to 5 %; the old timers fired at their interval.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!stopped_ && !ticksHeld)
            emit Tick();
    });
    restart();
}

void Timer::SetInterval(int intervalMs)
{
    interval_ = intervalMs;
    restart();
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restart();
}

void Timer::Stop()
{
    stopped_ = true;
    timer_.stop();
}

void Timer::TickForTesting()
{
    if (IsCounting())
        emit Tick();
}

void Timer::restart()
{
    // A QTimer with interval 0 would fire at every pass of the event loop.
    if (stopped_ || !enabled_ || interval_ <= 0) {
        timer_.stop();
        return;
    }
    timer_.start(interval_);
}

} // namespace rt

#pragma once

#include <QObject>
#include <QTimer>

namespace rt {

enum class TimerState { Disabled, Enabled };

// A timer with the old platform's rules: it ticks every Interval ms while enabled, an interval of 0
// never ticks, and a new interval or a fresh enable starts the count afresh.
class Timer : public QObject
{
    Q_OBJECT

public:
    explicit Timer(QObject* owner, int intervalMs = 0, TimerState state = TimerState::Enabled);

    int Interval() const { return interval_; }
    void SetInterval(int intervalMs);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // The owning window goes: no tick comes after this.
    void Stop();

    bool IsCounting() const { return timer_.isActive(); }
    // One tick as the counting timer would give it; a timer that is not counting gives none.
    void TickForTesting();

signals:
    void Tick();

private:
    void restart();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
    bool stopped_ = false;
};

// While held, counting timers keep counting but their own ticks are dropped, so that a test
// gives each tick itself with Timer::TickForTesting().
void HoldTimerTicksForTesting(bool held);

} // namespace rt

#pragma once

#include <QtGlobal>
#include <atomic>

namespace rt {

// What a piece of work running on a worker thread reports to the thread that waits for it, and the
// waiter's request to stop.
class WorkProgress
{
public:
    void SetTotal(qint64 total) { total_ = total; }
    void SetDone(qint64 done) { done_ = done; }
    qint64 Total() const { return total_; }
    qint64 Done() const { return done_; }

    void Cancel() { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_; }

private:
    std::atomic<qint64> total_{0};
    std::atomic<qint64> done_{0};
    std::atomic<bool> cancelled_{false};
};

} // namespace rt

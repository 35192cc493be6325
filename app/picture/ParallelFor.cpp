#include "app/picture/ParallelFor.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace rt {
namespace {

// What the calling thread and its helpers share; a helper that the pool starts after the last
// call was taken finds nothing to do, and holds this alone.
struct Calls
{
    Calls(int count, const std::function<void(int)>& work) : count(count), work(work) {}

    const int count;
    // Only read by a thread that took a call, which the caller waits for.
    const std::function<void(int)>& work;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable allReturned;
    int returned = 0;
    std::exception_ptr thrown;
};

void takeCalls(Calls& calls)
{
    int taken = 0;
    std::exception_ptr thrown;
    for (int i = calls.next.fetch_add(1); i < calls.count; i = calls.next.fetch_add(1)) {
        ++taken;
        try {
            calls.work(i);
        } catch (...) {
            if (!thrown)
                thrown = std::current_exception();
        }
    }
    if (taken == 0)
        return;
    const std::lock_guard<std::mutex> lock(calls.mutex);
    if (thrown && !calls.thrown)
        calls.thrown = thrown;
    calls.returned += taken;
    if (calls.returned == calls.count)
        calls.allReturned.notify_all();
}

} // namespace

void ParallelFor(int count, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    const auto calls = std::make_shared<Calls>(count, work);
    // More helpers than the pool has threads would only queue behind the others and find nothing.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int helpers = std::min(count - 1, pool->maxThreadCount());
    for (int helper = 0; helper < helpers; ++helper)
        pool->start([calls] { takeCalls(*calls); });
    takeCalls(*calls);
    std::unique_lock<std::mutex> lock(calls->mutex);
    calls->allReturned.wait(lock, [&] { return calls->returned == count; });
    if (calls->thrown)
        std::rethrow_exception(calls->thrown);
}

int ParallelForThreads()
{
    return QThreadPool::globalInstance()->maxThreadCount() + 1;
}

} // namespace rt

#pragma once

#include <functional>

namespace rt {

// Runs work(i) for every i from 0 below `count`, shared between the calling thread and the global
// thread pool, and returns once every call has returned; the first exception a call threw is then
// thrown here. The calling thread takes calls itself until none is left, so a caller that is a pool
// thread of its own never waits for a thread that the pool has yet to start.
void ParallelFor(int count, const std::function<void(int)>& work);

// How many threads ParallelFor runs calls on at most: the caller and the pool's, which are few
// whatever the number of cores. Work is split in as many shares.
int ParallelForThreads();

} // namespace rt

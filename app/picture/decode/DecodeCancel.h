#pragma once

#include <atomic>

namespace rt {

// Whether the decode running on this thread is no longer wanted. Decoders that can stop part-way
// look between rows, and give no picture.
bool DecodeCancelled();

// Makes `flag` the one DecodeCancelled reads on this thread while the scope lasts.
class DecodeCancelScope
{
public:
    explicit DecodeCancelScope(const std::atomic<bool>* flag);
    ~DecodeCancelScope();
    DecodeCancelScope(const DecodeCancelScope&) = delete;
    DecodeCancelScope& operator=(const DecodeCancelScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

} // namespace rt

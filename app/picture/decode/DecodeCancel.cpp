/*
 * Each thread has its own flag pointer, null meaning not cancelled; nested scopes put back the
 * previous one, so flags must outlive them.
 */
#include "app/picture/decode/DecodeCancel.h"

namespace rt {
namespace {

thread_local const std::atomic<bool>* currentFlag = nullptr;

} // namespace

bool DecodeCancelled()
{
    return currentFlag && currentFlag->load(std::memory_order_relaxed);
}

DecodeCancelScope::DecodeCancelScope(const std::atomic<bool>* flag) : previous_(currentFlag)
{
    currentFlag = flag;
}

DecodeCancelScope::~DecodeCancelScope()
{
    currentFlag = previous_;
}

} // namespace rt

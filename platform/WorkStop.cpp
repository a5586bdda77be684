#include "platform/WorkStop.h"

namespace {

thread_local const std::atomic<bool>* t_pStop = nullptr;

} // namespace

CWorkStop::CWorkStop(const std::atomic<bool>& stop) : m_pOuter(t_pStop)
{
    t_pStop = &stop;
}

CWorkStop::~CWorkStop()
{
    t_pStop = m_pOuter;
}

// Only a flag's becoming set matters, and only soon, not at once: what the
// stopped work made is dropped under the lock of whoever set it.
bool CWorkStop::Requested()
{
    const std::atomic<bool>* stop = t_pStop;
    return stop && stop->load(std::memory_order_relaxed);
}

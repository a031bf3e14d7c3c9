// The lock word: the same on every system, over the per-OS waits on shared words.
#include "os/shared_sync.h"

namespace {

// A waiter looks at the holder again this often, so that a holder that ended while it
// held the lock is noticed although nobody wakes the waiter.
constexpr int32_t kRecheckMs = 20;

} // namespace

void CSharedWordLock::Attach(int32_t* holder, int32_t* waiters)
{
    m_holder = holder;
    m_waiters = waiters;
    m_self = GetOwnProcessId();
}

void CSharedWordLock::Acquire()
{
    for (;;) {
        int32_t holder = LoadShared(*m_holder);
        if (holder == 0) {
            if (CompareExchangeShared(*m_holder, 0, m_self))
                return;
            continue;
        }
        // Another thread of this process holds it, or a copy that still runs: wait. A
        // holder that ended loses the lock; what it was doing under it is lost, and every
        // structure the lock guards is one that the next holder checks anyway.
        if (holder != m_self && !IsProcessRunning(holder)) {
            if (CompareExchangeShared(*m_holder, holder, m_self))
                return;
            continue;
        }
        FetchAddShared(*m_waiters, 1);
        WaitForSharedWord(m_holder, holder, kRecheckMs);
        FetchAddShared(*m_waiters, -1);
    }
}

void CSharedWordLock::Release()
{
    StoreShared(*m_holder, 0);
    if (LoadShared(*m_waiters) > 0)
        WakeSharedWord(m_holder);
}

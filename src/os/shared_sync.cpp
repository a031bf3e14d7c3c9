// The lock word: the same on every system, over the per-OS waits on shared words.
#include "os/shared_sync.h"

#include <chrono>

namespace {

// A waiter looks at the holder again this often, so that a holder that ended while it
// held the lock is noticed although nobody wakes the waiter.
constexpr int32_t kRecheckMs = 20;

// Copies hold the lock for a few system calls. A running process seen holding it this
// long is no copy at work: some process wrote its id (or this copy's) into the block, and
// waiting for it would hang every later copy.
constexpr int64_t kLongestHoldMs = 1000;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CSharedWordLock::Attach(int32_t* holder, int32_t* waiters)
{
    m_holder = holder;
    m_waiters = waiters;
    m_self = GetOwnProcessId();
}

void CSharedWordLock::Acquire()
{
    m_local.Acquire();
    int32_t watched = 0;
    int64_t watchedSince = 0;
    for (;;) {
        int32_t holder = LoadShared(*m_holder);
        if (holder == 0) {
            if (CompareExchangeShared(*m_holder, 0, m_self))
                return;
            continue;
        }
        // A copy that still runs: wait. A holder that ended, or that has held it for too
        // long, loses the lock; what it was doing under it is lost, and every structure the
        // lock guards is one that the next holder checks anyway. This process's own id was
        // written by someone else (no other thread of ours is in here) and times out alike.
        bool stale = holder != m_self && !IsProcessRunning(holder);
        if (!stale) {
            int64_t now = NowMs();
            if (holder != watched) {
                watched = holder;
                watchedSince = now;
            }
            stale = now - watchedSince >= kLongestHoldMs;
        }
        if (stale) {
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
    m_local.Release();
}

// What running copies of one program need from the system to coordinate through the block
// of memory they share: whether another copy still runs, a handle that tells when it has
// ended, a lock any copy can take, and the objects through which copies wake each other.
//
// Sections: processes - words in shared memory - the lock word - the registry's signals.
#pragma once

#include "os/lock.h"

#include <cstdint>

// ---- Processes ----------------------------------------------------------------------

int32_t GetOwnProcessId();
// True when pid names a process that has not ended. Ids <= 0 name none; a process that
// has ended but not yet been reaped (Linux) or is still held open (Windows) has ended.
bool IsProcessRunning(int32_t pid);

// A handle on another process, to learn when it ends (and, on Windows, to take copies of
// its handles): a process handle with synchronize, query and duplicate rights, or a
// pidfd on Linux.
class CProcessHandle {
public:
    CProcessHandle() = default;
    CProcessHandle(const CProcessHandle&) = delete;
    CProcessHandle& operator=(const CProcessHandle&) = delete;
    virtual ~CProcessHandle();

    bool Open(int32_t pid);
    void Close();
    bool IsHeld() const { return m_handle != -1; }
    // True once the process has ended (its exit code no longer reads as still active).
    bool HasEnded() const;
    intptr_t Value() const { return m_handle; }

private:
    intptr_t m_handle = -1;   // HANDLE on Windows, pidfd on Linux
};

// ---- Words in shared memory ---------------------------------------------------------
// Plain aligned 32-bit fields that other processes read and write at any time.

inline int32_t LoadShared(const int32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
inline uint32_t LoadShared(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
inline void StoreShared(int32_t& word, int32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
inline void StoreShared(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
// Adds delta and returns the value before.
inline int32_t FetchAddShared(int32_t& word, int32_t delta)
{
    // Wraps around like the unsigned counter it is, instead of overflowing.
    return int32_t(__atomic_fetch_add(reinterpret_cast<uint32_t*>(&word), uint32_t(delta), __ATOMIC_ACQ_REL));
}
inline bool CompareExchangeShared(int32_t& word, int32_t expected, int32_t desired)
{
    return __atomic_compare_exchange_n(&word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Blocks until *word may no longer hold value, or at most timeoutMs (Linux: a futex
// shared between processes; Windows has no wait on an address across processes, so it
// sleeps briefly). Callers always look at the word again.
void WaitForSharedWord(int32_t* word, int32_t value, int32_t timeoutMs);
// Wakes the callers of WaitForSharedWord on word in every process.
void WakeSharedWord(int32_t* word);

// ---- The lock word ------------------------------------------------------------------

// A lock that every copy can take, kept in two words of the shared block: the process id
// of the holder (0 when free) and the number of threads waiting. Zero-filled memory is a
// free lock, so a fresh block needs no set-up. A holder that ended without releasing it,
// or a running one seen holding it for over a second, loses it to the next taker. Not
// recursive: a thread that holds it must not take it again. Acquire and Release are called
// on the same thread.
class CSharedWordLock {
public:
    CSharedWordLock() = default;
    CSharedWordLock(const CSharedWordLock&) = delete;
    CSharedWordLock& operator=(const CSharedWordLock&) = delete;
    virtual ~CSharedWordLock() = default;

    void Attach(int32_t* holder, int32_t* waiters);
    bool IsAttached() const { return m_holder != nullptr; }
    void Acquire();
    void Release();

private:
    int32_t* m_holder = nullptr;
    int32_t* m_waiters = nullptr;
    int32_t m_self = 0;
    // Threads of this process take the word one at a time, so a thread that finds this
    // process's id in it knows that no thread of its own wrote it.
    CLock m_local;
};

class CSharedWordLockGuard {
public:
    explicit CSharedWordLockGuard(CSharedWordLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    CSharedWordLockGuard(const CSharedWordLockGuard&) = delete;
    CSharedWordLockGuard& operator=(const CSharedWordLockGuard&) = delete;
    ~CSharedWordLockGuard() { m_lock.Release(); }

private:
    CSharedWordLock& m_lock;
};

// ---- The registry's signals ---------------------------------------------------------

// This process's hold on the two objects through which the copies exclude each other
// from the message slot and wake each other. Windows: an unnamed mutex and an unnamed
// manual-reset event, created by an owner copy and duplicated out of its process by the
// others. Linux: both live in the block itself (the lock word serves as the mutex, the
// pulse count is a futex), so every copy always has them.
class CSharedSignals {
public:
    CSharedSignals();
    CSharedSignals(const CSharedSignals&) = delete;
    CSharedSignals& operator=(const CSharedSignals&) = delete;
    virtual ~CSharedSignals();

    // The block's pulse count and lock, where the Linux objects live.
    void Attach(int32_t* pulseCount, CSharedWordLock* lock);

    bool HasMutex() const;
    bool HasEvent() const;
    // A fresh pair (mutex not owned, event not signalled) in place of any held; false
    // when the system refuses one of them.
    bool Create();
    // Takes this process's own copies of the owner's objects from the values the owner
    // published, each only when none is held yet; a copy that fails stays missing.
    void Duplicate(const CProcessHandle& owner, uint32_t mutexValue, uint32_t eventValue);
    // The values of the objects held, as others can duplicate them (0: none; Linux: 0).
    uint32_t MutexValue() const;
    uint32_t EventValue() const;
    // Releases the objects held and stops everything Wait started.
    void Close();

    // Without a mutex the caller gets no exclusion: it uses the lock word instead.
    void AcquireMutex();
    void ReleaseMutex();

    // Releases every thread of every copy that waits in Wait (the caller has already
    // added 1 to the pulse count).
    void Pulse();
    // The owner's process, whose end also ends a Wait; null for none. The handle must stay
    // open until the next SetOwner.
    void SetOwner(const CProcessHandle* owner);
    // Returns once the pulse count differs from seen, the owner's process has ended or
    // Interrupt was called. It never busy-waits, also when an object is missing; a wake-up
    // that the system loses is made up for within a short while.
    void Wait(int32_t seen);
    // Makes the current and every later Wait of this process return at once.
    void Interrupt();

private:
    int32_t* m_pulseCount = nullptr;
    CSharedWordLock* m_lock = nullptr;
    const CProcessHandle* m_owner = nullptr;
    intptr_t m_mutex = 0;       // Windows: mutex handle
    intptr_t m_event = 0;       // Windows: event handle
    intptr_t m_stop = 0;        // Windows: this process's own stop event
    void* m_watch = nullptr;    // Linux: the thread that turns the owner's end into a pulse
    int32_t m_interrupted = 0;
};

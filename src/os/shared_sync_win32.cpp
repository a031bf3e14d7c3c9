// Windows: process handles, and the registry's unnamed mutex and manual-reset event,
// which the owner copy creates and every other copy duplicates out of the owner's process
// by the handle values published in the block.
#include "os/shared_sync.h"

#include <windows.h>

namespace {

// PulseEvent releases only the threads that wait at that moment: a waiter that has just
// found the pulse count unchanged and not yet begun to wait misses it. Waits therefore
// look at the count again this often.
constexpr DWORD kMissedPulseMs = 100;

HANDLE AsHandle(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

// Handle values are 32-bit in every process, also in 64-bit ones, which is what lets a
// 32-bit field carry them; they are sign-extended to full width.
HANDLE FromPublished(uint32_t value)
{
    return reinterpret_cast<HANDLE>(intptr_t(int32_t(value)));
}

uint32_t ToPublished(intptr_t handle)
{
    return uint32_t(uintptr_t(handle));
}

} // namespace

// ---- Processes ----------------------------------------------------------------------

int32_t GetOwnProcessId()
{
    return int32_t(GetCurrentProcessId());
}

bool IsProcessRunning(int32_t pid)
{
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_DUP_HANDLE, FALSE, DWORD(pid));
    if (!process)
        return false;
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

CProcessHandle::~CProcessHandle()
{
    Close();
}

bool CProcessHandle::Open(int32_t pid)
{
    Close();
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_DUP_HANDLE, FALSE, DWORD(pid));
    if (!process)
        return false;
    m_handle = reinterpret_cast<intptr_t>(process);
    return true;
}

void CProcessHandle::Close()
{
    if (m_handle != -1)
        CloseHandle(AsHandle(m_handle));
    m_handle = -1;
}

bool CProcessHandle::HasEnded() const
{
    DWORD code = 0;
    return m_handle != -1 && GetExitCodeProcess(AsHandle(m_handle), &code) && code != STILL_ACTIVE;
}

// ---- Words in shared memory ---------------------------------------------------------

void WaitForSharedWord(int32_t*, int32_t, int32_t timeoutMs)
{
    Sleep(timeoutMs > 0 ? 1 : 0);
}

void WakeSharedWord(int32_t*)
{
}

// ---- The registry's signals ---------------------------------------------------------

CSharedSignals::CSharedSignals()
{
    m_stop = reinterpret_cast<intptr_t>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

CSharedSignals::~CSharedSignals()
{
    Close();
    if (m_stop)
        CloseHandle(AsHandle(m_stop));
}

void CSharedSignals::Attach(int32_t* pulseCount, CSharedWordLock* lock)
{
    m_pulseCount = pulseCount;
    m_lock = lock;
}

bool CSharedSignals::HasMutex() const
{
    return m_mutex != 0;
}

bool CSharedSignals::HasEvent() const
{
    return m_event != 0;
}

bool CSharedSignals::Create()
{
    Close();
    m_mutex = reinterpret_cast<intptr_t>(CreateMutexA(nullptr, FALSE, nullptr));
    m_event = reinterpret_cast<intptr_t>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    return m_mutex && m_event;
}

void CSharedSignals::Duplicate(const CProcessHandle& owner, uint32_t mutexValue, uint32_t eventValue)
{
    if (!owner.IsHeld())
        return;
    auto take = [&](uint32_t value, intptr_t& into) {
        HANDLE copy = nullptr;
        if (!into && value &&
            DuplicateHandle(AsHandle(owner.Value()), FromPublished(value), GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
            into = reinterpret_cast<intptr_t>(copy);
    };
    take(mutexValue, m_mutex);
    take(eventValue, m_event);
}

uint32_t CSharedSignals::MutexValue() const
{
    return ToPublished(m_mutex);
}

uint32_t CSharedSignals::EventValue() const
{
    return ToPublished(m_event);
}

void CSharedSignals::Close()
{
    if (m_mutex)
        CloseHandle(AsHandle(m_mutex));
    if (m_event)
        CloseHandle(AsHandle(m_event));
    m_mutex = 0;
    m_event = 0;
    m_owner = nullptr;
}

void CSharedSignals::AcquireMutex()
{
    // An abandoned mutex (its holder ended) is acquired all the same.
    if (m_mutex)
        WaitForSingleObject(AsHandle(m_mutex), INFINITE);
    else if (m_lock)
        m_lock->Acquire();
}

void CSharedSignals::ReleaseMutex()
{
    if (m_mutex)
        ::ReleaseMutex(AsHandle(m_mutex));
    else if (m_lock)
        m_lock->Release();
}

void CSharedSignals::Pulse()
{
    if (m_event)
        PulseEvent(AsHandle(m_event));
}

void CSharedSignals::SetOwner(const CProcessHandle* owner)
{
    m_owner = owner && owner->IsHeld() ? owner : nullptr;
}

void CSharedSignals::Wait(int32_t seen)
{
    if (!m_pulseCount)
        return;
    HANDLE handles[3];
    DWORD count = 0;
    if (m_stop)
        handles[count++] = AsHandle(m_stop);
    if (m_event)
        handles[count++] = AsHandle(m_event);
    if (m_owner)
        handles[count++] = AsHandle(m_owner->Value());
    while (!__atomic_load_n(&m_interrupted, __ATOMIC_ACQUIRE) && LoadShared(*m_pulseCount) == seen) {
        DWORD result = count ? WaitForMultipleObjects(count, handles, FALSE, kMissedPulseMs) : WAIT_FAILED;
        if (result == WAIT_TIMEOUT)
            continue;
        if (result == WAIT_FAILED)
            Sleep(kMissedPulseMs);   // a handle the system no longer accepts: never spin
        else
            return;                  // pulsed, stopped, or the owner ended
    }
}

void CSharedSignals::Interrupt()
{
    __atomic_store_n(&m_interrupted, 1, __ATOMIC_RELEASE);
    if (m_stop)
        SetEvent(AsHandle(m_stop));
}

#include "os/instance_lock.h"

#include <windows.h>

CInstanceLock::~CInstanceLock()
{
    // Static storage: this runs as the process ends, when the system would abandon the
    // mutex anyway.
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

CInstanceLock::Result CInstanceLock::Acquire(const char* name, int32_t waitMs)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) {
        m_error = GetLastError();
        return kFailed;
    }
    m_handle = reinterpret_cast<intptr_t>(mutex);
    // WAIT_ABANDONED (the holder ended without releasing it) and anything else but a
    // time-out count as acquired.
    return WaitForSingleObject(mutex, DWORD(waitMs)) == WAIT_TIMEOUT ? kHeldElsewhere : kAcquired;
}

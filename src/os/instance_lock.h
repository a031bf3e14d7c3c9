// The lock that keeps a second copy of a program from running: a named mutex (Windows),
// an flock()ed file of the same name in the user's runtime folder (Linux). The system
// releases it when the process ends, however it ends.
#pragma once

#include <cstdint>

class CInstanceLock {
public:
    enum Result { kAcquired, kHeldElsewhere, kFailed };

    CInstanceLock() = default;
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;
    virtual ~CInstanceLock();

    // Creates or opens the lock called name and waits up to waitMs for it. kFailed when
    // it can be neither created nor opened (Error() then tells the system's code); on
    // Linux also when the file exists but belongs to another user or others may open it.
    // Windows: the name must hold no "\"; Linux: a "/" in it becomes "." like the rest.
    Result Acquire(const char* name, int32_t waitMs);
    uint32_t Error() const { return m_error; }

private:
    intptr_t m_handle = -1;   // mutex handle (Windows) or descriptor (Linux)
    uint32_t m_error = 0;
};

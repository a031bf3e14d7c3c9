// Linux: pidfds tell when another copy ends, futexes on words of the shared block wait
// and wake across processes. The registry's mutex is the block's lock word and its event
// is the futex on the pulse count, so nothing has to be handed from copy to copy.
//
// A futex cannot be waited on together with a pidfd, so a waiting copy runs a small
// watcher thread that blocks on the owner's pidfd and turns the owner's end into a pulse.
#include "os/shared_sync.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace {

int OpenPidfd(int32_t pid)
{
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// A pidfd turns readable when its process ends (before anyone reaps it).
bool PidfdHasEnded(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

long Futex(int32_t* word, int op, int32_t value, const timespec* timeout)
{
    // Not FUTEX_PRIVATE_FLAG: the word is shared with other processes.
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

} // namespace

// ---- Processes ----------------------------------------------------------------------

int32_t GetOwnProcessId()
{
    return int32_t(getpid());
}

bool IsProcessRunning(int32_t pid)
{
    if (pid <= 0)
        return false;   // kill() would read 0 and -1 as whole process groups
    int fd = OpenPidfd(pid);
    if (fd >= 0) {
        bool ended = PidfdHasEnded(fd);
        close(fd);
        return !ended;
    }
    if (errno == ESRCH)
        return false;
    // A kernel without pidfds: kill() cannot tell a process that ended but was not yet
    // reaped from a running one.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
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
    int fd = OpenPidfd(pid);
    if (fd < 0)
        return false;
    m_handle = fd;
    return true;
}

void CProcessHandle::Close()
{
    if (m_handle != -1)
        close(int(m_handle));
    m_handle = -1;
}

bool CProcessHandle::HasEnded() const
{
    return m_handle != -1 && PidfdHasEnded(int(m_handle));
}

// ---- Words in shared memory ---------------------------------------------------------

void WaitForSharedWord(int32_t* word, int32_t value, int32_t timeoutMs)
{
    timespec timeout{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    Futex(word, FUTEX_WAIT, value, &timeout);
}

void WakeSharedWord(int32_t* word)
{
    Futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}

// ---- The registry's signals ---------------------------------------------------------

namespace {

// The watcher: blocks on the owner's pidfd (a duplicate of its own) and on an eventfd
// through which the registry retargets or stops it.
struct OwnerWatch {
    pthread_t thread;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int wake = -1;
    int target = -1;        // the owner's pidfd, -1 for none or once its end was reported
    bool stop = false;
    int32_t* pulseCount = nullptr;
};

void Poke(OwnerWatch* watch)
{
    uint64_t one = 1;
    while (write(watch->wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void* WatchOwner(void* raw)
{
    auto* watch = static_cast<OwnerWatch*>(raw);
    for (;;) {
        pthread_mutex_lock(&watch->lock);
        bool stop = watch->stop;
        int target = watch->target;
        pthread_mutex_unlock(&watch->lock);
        if (stop)
            return nullptr;
        pollfd fds[2] = {{watch->wake, POLLIN, 0}, {target, POLLIN, 0}};
        if (poll(fds, target >= 0 ? 2 : 1, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            (void)!read(watch->wake, &count, sizeof count);
            continue;
        }
        if (target >= 0 && fds[1].revents) {
            // Reported once: a pidfd stays readable for good.
            pthread_mutex_lock(&watch->lock);
            if (watch->target == target) {
                close(target);
                watch->target = -1;
            }
            pthread_mutex_unlock(&watch->lock);
            FetchAddShared(*watch->pulseCount, 1);
            WakeSharedWord(watch->pulseCount);
        }
    }
}

} // namespace

CSharedSignals::CSharedSignals() = default;

CSharedSignals::~CSharedSignals()
{
    Close();
}

void CSharedSignals::Attach(int32_t* pulseCount, CSharedWordLock* lock)
{
    m_pulseCount = pulseCount;
    m_lock = lock;
}

bool CSharedSignals::HasMutex() const
{
    return m_lock != nullptr;
}

bool CSharedSignals::HasEvent() const
{
    return m_pulseCount != nullptr;
}

bool CSharedSignals::Create()
{
    return HasMutex() && HasEvent();
}

void CSharedSignals::Duplicate(const CProcessHandle&, uint32_t, uint32_t)
{
}

uint32_t CSharedSignals::MutexValue() const
{
    return 0;
}

uint32_t CSharedSignals::EventValue() const
{
    return 0;
}

void CSharedSignals::Close()
{
    auto* watch = static_cast<OwnerWatch*>(m_watch);
    if (watch) {
        pthread_mutex_lock(&watch->lock);
        watch->stop = true;
        pthread_mutex_unlock(&watch->lock);
        Poke(watch);
        pthread_join(watch->thread, nullptr);
        if (watch->target >= 0)
            close(watch->target);
        close(watch->wake);
        pthread_mutex_destroy(&watch->lock);
        delete watch;
        m_watch = nullptr;
    }
    m_owner = nullptr;
}

void CSharedSignals::AcquireMutex()
{
    if (m_lock)
        m_lock->Acquire();
}

void CSharedSignals::ReleaseMutex()
{
    if (m_lock)
        m_lock->Release();
}

void CSharedSignals::Pulse()
{
    if (m_pulseCount)
        WakeSharedWord(m_pulseCount);
}

void CSharedSignals::SetOwner(const CProcessHandle* owner)
{
    m_owner = owner && owner->IsHeld() ? owner : nullptr;
    auto* watch = static_cast<OwnerWatch*>(m_watch);
    if (!watch)
        return;   // Wait hands the owner over when it starts the watcher
    int target = m_owner ? fcntl(int(m_owner->Value()), F_DUPFD_CLOEXEC, 0) : -1;
    pthread_mutex_lock(&watch->lock);
    if (watch->target >= 0)
        close(watch->target);
    watch->target = target;
    pthread_mutex_unlock(&watch->lock);
    Poke(watch);
}

void CSharedSignals::Wait(int32_t seen)
{
    if (!m_pulseCount)
        return;
    if (!m_watch && m_owner) {
        auto* watch = new OwnerWatch;
        watch->pulseCount = m_pulseCount;
        watch->wake = eventfd(0, EFD_CLOEXEC);
        watch->target = fcntl(int(m_owner->Value()), F_DUPFD_CLOEXEC, 0);
        // The watcher takes no signals: they belong to the threads that handle them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool started = watch->wake >= 0 && pthread_create(&watch->thread, nullptr, WatchOwner, watch) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (started) {
            m_watch = watch;
        } else {
            if (watch->wake >= 0)
                close(watch->wake);
            if (watch->target >= 0)
                close(watch->target);
            delete watch;
        }
    }
    while (!__atomic_load_n(&m_interrupted, __ATOMIC_ACQUIRE) && LoadShared(*m_pulseCount) == seen)
        Futex(m_pulseCount, FUTEX_WAIT, seen, nullptr);
}

void CSharedSignals::Interrupt()
{
    __atomic_store_n(&m_interrupted, 1, __ATOMIC_RELEASE);
    // Only a changed count keeps a waiter that is just about to sleep from sleeping, so
    // this is a pulse: the other copies take one extra look at the slot.
    if (m_pulseCount) {
        FetchAddShared(*m_pulseCount, 1);
        WakeSharedWord(m_pulseCount);
    }
}

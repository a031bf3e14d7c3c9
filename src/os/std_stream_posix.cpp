// Linux: the standard streams are descriptors 1 and 2; taking one over is dup2, and the
// C library's stdout and stderr follow by themselves. A child target is /bin/sh -c.
#include "os/std_stream.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int DescriptorOf(StdStream stream) { return stream == StdStream::kOutput ? 1 : 2; }
std::FILE* FileOf(StdStream stream) { return stream == StdStream::kOutput ? stdout : stderr; }

// A pipe whose reader has gone would otherwise end the process at the next write.
void IgnoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool SpawnShell(const char* command, int input, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The child's input is the pipe; its output goes nowhere, and it must not hold on to
    // descriptors 1 and 2, which may already be another target's pipe.
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char shell[] = "sh";
    char option[] = "-c";
    char* argv[] = {shell, option, const_cast<char*>(command), nullptr};
    int result = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

void SleepMilliseconds(long ms)
{
    timespec pause{0, ms * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

} // namespace

COutputChannel::~COutputChannel()
{
    Close(0);
}

bool COutputChannel::OpenFile(const char* path)
{
    Close(0);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    m_handle = fd;
    return true;
}

bool COutputChannel::StartChild(const char* command)
{
    Close(0);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    IgnoreBrokenPipes();
    pid_t pid = -1;
    bool started = SpawnShell(command, ends[0], pid);
    close(ends[0]);
    if (!started) {
        close(ends[1]);
        return false;
    }
    m_handle = ends[1];
    m_child = pid;
    return true;
}

void COutputChannel::Close(int32_t waitMs)
{
    if (m_handle != -1)
        close(int(m_handle));
    m_handle = -1;
    if (m_child == -1)
        return;
    pid_t pid = pid_t(m_child);
    m_child = -1;
    const long step = 2;
    for (long waited = 0;; waited += step) {
        int status = 0;
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR) || waited >= waitMs)
            return;
        SleepMilliseconds(step);
    }
}

CStdStreamOverride::~CStdStreamOverride()
{
    Restore();
}

bool CStdStreamOverride::Install(StdStream stream, intptr_t handle, bool buffered)
{
    if (m_installed)
        return false;
    const int fd = DescriptorOf(stream);
    std::FILE* file = FileOf(stream);
    std::fflush(file);
    int saved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (dup2(int(handle), fd) < 0) {
        if (saved >= 0)
            close(saved);
        return false;
    }
    m_stream = stream;
    m_savedHandle = saved;
    m_installed = true;
    std::setvbuf(file, nullptr, buffered ? _IOFBF : _IONBF, BUFSIZ);
    return true;
}

void CStdStreamOverride::Restore()
{
    if (!m_installed)
        return;
    const int fd = DescriptorOf(m_stream);
    std::fflush(FileOf(m_stream));
    int previous = int(m_savedHandle);
    // A stream that was closed before gets /dev/null, so that the descriptor number is
    // not handed to the next file the process opens.
    if (previous < 0)
        previous = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (previous >= 0) {
        dup2(previous, fd);
        close(previous);
    }
    m_savedHandle = -1;
    m_installed = false;
}

bool WriteToHandle(intptr_t handle, const void* data, int32_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t written = write(int(handle), p, size_t(n));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        n -= int32_t(written);
    }
    return true;
}

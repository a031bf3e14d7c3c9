#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Forks and runs program with standard output and error on the descriptors given.
pid_t Spawn(const std::string& program, const ChildOptions& options, int outFd, int errFd)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (const auto& [name, value] : options.environment) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : options.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

int ExitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildResult RunChild(const std::string& program, const ChildOptions& options)
{
    ChildResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    pid_t pid = Spawn(program, options, outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(options.timeoutSeconds);
    bool terminated = options.terminateAfterMs < 0;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto now = std::chrono::steady_clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int wait = int(left.count());
        if (!terminated) {
            auto untilSignal = std::chrono::duration_cast<std::chrono::milliseconds>(
                start + std::chrono::milliseconds(options.terminateAfterMs) - now);
            if (untilSignal.count() <= 0) {
                kill(pid, SIGTERM);
                terminated = true;
            } else if (untilSignal.count() < wait) {
                wait = int(untilSignal.count());
            }
        }
        if (poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!result.timedOut)
        result.exitCode = ExitCodeOf(status);
    return result;
}

CRunningChild::CRunningChild(const std::string& program, const ChildOptions& options)
    : m_timeoutSeconds(options.timeoutSeconds)
{
    char outName[] = "/tmp/tovarin-child-out-XXXXXX";
    char errName[] = "/tmp/tovarin-child-err-XXXXXX";
    int out = mkostemp(outName, O_CLOEXEC);
    int err = mkostemp(errName, O_CLOEXEC);
    if (out >= 0 && err >= 0) {
        m_outPath = outName;
        m_errPath = errName;
        pid_t pid = Spawn(program, options, out, err);
        m_pid = pid > 0 ? int(pid) : -1;
    }
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
}

CRunningChild::~CRunningChild()
{
    if (m_pid > 0 && !m_reaped)
        Kill();
    Collect(false);
}

bool CRunningChild::IsStarted() const
{
    return m_pid > 0;
}

void CRunningChild::Kill()
{
    if (m_pid <= 0 || m_reaped)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reaped = true;
    m_exitCode = ExitCodeOf(status);
}

ChildResult CRunningChild::Wait()
{
    bool timedOut = false;
    if (m_pid <= 0)
        return ChildResult();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeoutSeconds);
    while (!m_reaped) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            m_exitCode = ExitCodeOf(status);
        } else if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            Kill();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return Collect(timedOut);
}

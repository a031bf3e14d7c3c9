// Runs a program as a child process for end-to-end tests: its arguments, extra
// environment, standard output and standard error captured, exit code, time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ChildResult {
    int exitCode = -1;       // -1 when the child could not be started or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::vector<std::string> arguments;                         // after the program name
    std::vector<std::pair<std::string, std::string>> environment; // set (empty value: removed)
    std::string workingDirectory;                               // empty: the test's own
    int timeoutSeconds = 60;
    int terminateAfterMs = -1;   // Linux: send SIGTERM this long after the start (-1: never)
    bool verbatim = false;       // Windows: arguments enter the command line as written,
                                 // unquoted (to give the program quotes of its own)
};

ChildResult RunChild(const std::string& program, const ChildOptions& options);

// A child that runs while the test goes on, for tests of several processes at once. Its
// output goes to files (no pipe can fill up and stall it); the destructor kills a child
// that is still running.
class CRunningChild {
public:
    CRunningChild(const std::string& program, const ChildOptions& options);
    CRunningChild(const CRunningChild&) = delete;
    CRunningChild& operator=(const CRunningChild&) = delete;
    virtual ~CRunningChild();

    bool IsStarted() const;
    int Pid() const { return m_pid; }
    // Ends it at once (SIGKILL, TerminateProcess) and reaps it.
    void Kill();
    // Waits for the end, at most the options' time limit from now (then kills it), and
    // returns its exit code and output.
    ChildResult Wait();

private:
    // The result once the child has ended: its exit code and what it wrote; the output
    // files are gone afterwards.
    ChildResult Collect(bool timedOut);

    int m_pid = -1;
    void* m_process = nullptr;   // Windows: the process handle
    int m_timeoutSeconds = 60;
    bool m_reaped = false;
    int m_exitCode = -1;
    std::string m_outPath;
    std::string m_errPath;
};

#include "child_process.h"

#include <windows.h>

#include <thread>

namespace {

std::string Quote(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

void Drain(HANDLE pipe, std::string* into)
{
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        into->append(buffer, n);
}

// Starts program with its standard output and error on the handles given (inheritable);
// the child gets this process's environment with the changes applied.
bool Spawn(const std::string& program, const ChildOptions& options, HANDLE out, HANDLE err, PROCESS_INFORMATION* process)
{
    std::string commandLine = Quote(program);
    for (const std::string& a : options.arguments)
        commandLine += " " + (options.verbatim ? a : Quote(a));
    std::vector<std::pair<std::string, std::string>> saved;
    for (const auto& [name, value] : options.environment) {
        char old[32768];
        DWORD n = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
        saved.emplace_back(name, n ? std::string(old, n) : std::string());
        SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    *process = PROCESS_INFORMATION{};
    BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                                  &startup, process);
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    return started != 0;
}

HANDLE CreateOutputFile(std::string& path)
{
    char folder[MAX_PATH], name[MAX_PATH];
    if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "tvc", 0, name))
        return INVALID_HANDLE_VALUE;
    path = name;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       CREATE_ALWAYS, 0, nullptr);
}

} // namespace

ChildResult RunChild(const std::string& program, const ChildOptions& options)
{
    ChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return result;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    PROCESS_INFORMATION process;
    bool started = Spawn(program, options, outWrite, errWrite, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        std::thread outReader(Drain, outRead, &result.out);
        std::thread errReader(Drain, errRead, &result.err);
        if (WaitForSingleObject(process.hProcess, DWORD(options.timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 1);
        }
        outReader.join();
        errReader.join();
        DWORD code = 0;
        if (!result.timedOut && GetExitCodeProcess(process.hProcess, &code))
            result.exitCode = int(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

CRunningChild::CRunningChild(const std::string& program, const ChildOptions& options)
    : m_timeoutSeconds(options.timeoutSeconds)
{
    HANDLE out = CreateOutputFile(m_outPath);
    HANDLE err = CreateOutputFile(m_errPath);
    PROCESS_INFORMATION process;
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && Spawn(program, options, out, err, &process)) {
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_pid = int(process.dwProcessId);
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
}

CRunningChild::~CRunningChild()
{
    if (m_process && !m_reaped)
        Kill();
    if (m_process)
        CloseHandle(m_process);
    Collect(false);
}

bool CRunningChild::IsStarted() const
{
    return m_process != nullptr;
}

void CRunningChild::Kill()
{
    if (!m_process || m_reaped)
        return;
    TerminateProcess(m_process, 137);
    WaitForSingleObject(m_process, INFINITE);
    m_reaped = true;
    m_exitCode = 137;
}

ChildResult CRunningChild::Wait()
{
    bool timedOut = false;
    if (!m_process)
        return ChildResult();
    if (!m_reaped) {
        if (WaitForSingleObject(m_process, DWORD(m_timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
            timedOut = true;
            Kill();
        } else {
            DWORD code = 0;
            GetExitCodeProcess(m_process, &code);
            m_exitCode = int(code);
            m_reaped = true;
        }
    }
    return Collect(timedOut);
}

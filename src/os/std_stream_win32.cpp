// Windows: a standard stream is the process's standard handle plus the C library's
// descriptor 1 or 2 behind stdout and stderr; a GUI program starts with neither, so both
// are pointed at the target. A child target is CreateProcessA with a pipe as its input.
#include "os/std_stream.h"

#include "os/process.h"
#include "text/text_buffer.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

namespace {

DWORD StdHandleId(StdStream stream) { return stream == StdStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE; }
int DescriptorOf(StdStream stream) { return stream == StdStream::kOutput ? 1 : 2; }
std::FILE* FileOf(StdStream stream) { return stream == StdStream::kOutput ? stdout : stderr; }

// Text mode, append, write only.
constexpr int kDescriptorFlags = _O_TEXT | _O_APPEND | _O_WRONLY;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsAbsolutePath(const char* path)
{
    return (path[0] && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path[0] == '\\' || path[0] == '/';
}

// The program a command line names, as a full file name: a bare name from the program's
// own folder or an absolute folder on PATH, a relative name from the program's folder.
// CreateProcess given no application name would look in the current folder second, where
// whoever chose that folder could have left a program of the same name.
bool ResolveCommandProgram(const char* command, CTextBuffer& program)
{
    while (*command == ' ' || *command == '\t')
        ++command;
    const char* start = command;
    const char* end;
    if (*command == '"') {
        end = std::strchr(++start, '"');
        if (!end)
            end = start + std::strlen(start);
    } else {
        end = start + std::strcspn(start, " \t");
    }
    CTextBuffer name(start, int32_t(end - start));
    if (name.IsEmpty())
        return false;
    CTextBuffer exe = GetExecutablePath();
    int32_t slash = exe.Length();
    while (slash > 0 && exe.Data()[slash - 1] != '\\' && exe.Data()[slash - 1] != '/')
        --slash;
    CTextBuffer folder = exe.Left(slash);
    CTextBuffer searched = folder;
    if (std::strpbrk(name.Data(), "\\/:")) {
        if (!IsAbsolutePath(name.Data())) {
            CTextBuffer joined = folder;
            joined.Append(name);
            name = joined;
        }
    } else {
        // PATH entries that are relative (or empty) would mean the current folder again.
        CTextBuffer path;
        DWORD length = GetEnvironmentVariableA("PATH", nullptr, 0);
        if (length > 0 && path.Resize(int32_t(length)))
            path.Resize(int32_t(GetEnvironmentVariableA("PATH", path.Data(), length)));
        for (const char* entry = path.Data(); entry && *entry;) {
            const char* next = std::strchr(entry, ';');
            CTextBuffer item(entry, next ? int32_t(next - entry) : int32_t(std::strlen(entry)));
            if (IsAbsolutePath(item.Data())) {
                searched.Append(';');
                searched.Append(item);
            }
            entry = next ? next + 1 : nullptr;
        }
    }
    char found[MAX_PATH];
    DWORD n = SearchPathA(searched.Data(), name.Data(), ".exe", MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return false;
    return program.Assign(found);
}

} // namespace

COutputChannel::~COutputChannel()
{
    Close(0);
}

bool COutputChannel::OpenFile(const char* path)
{
    Close(0);
    // Append access without the right to write at a position: every write goes to the
    // end of the file, so two handles on one file (two targets differing in letter case,
    // two copies of the program) add to it instead of overwriting each other.
    const DWORD access = FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | STANDARD_RIGHTS_WRITE | SYNCHRONIZE;
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    SetFilePointer(file, 0, nullptr, FILE_END);
    m_handle = reinterpret_cast<intptr_t>(file);
    return true;
}

namespace {

// The attribute-list API of Vista on, looked up at run time so that the stub still starts
// where it does not exist.
using InitializeListProc = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
using UpdateListProc = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
using DeleteListProc = void(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);

template <typename Proc>
Proc FindKernelProc(const char* name)
{
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

// Starts program with the pipe's read end as its standard input and no standard output or
// error. Where the system takes a list of the handles to inherit, the child inherits the
// read end alone; where it has no such list, or refuses it, every inheritable handle of
// this process goes with it, as CreateProcess has always done.
bool CreateChildReading(const CTextBuffer& program, CTextBuffer& line, HANDLE readEnd, PROCESS_INFORMATION& process)
{
    static const auto s_initialize = FindKernelProc<InitializeListProc>("InitializeProcThreadAttributeList");
    static const auto s_update = FindKernelProc<UpdateListProc>("UpdateProcThreadAttribute");
    static const auto s_delete = FindKernelProc<DeleteListProc>("DeleteProcThreadAttributeList");
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = readEnd;
    startup.StartupInfo.wShowWindow = 0;
    SIZE_T size = 0;
    CTextBuffer storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    if (s_initialize && s_update && s_delete) {
        s_initialize(nullptr, 1, 0, &size);
        if (size > 0 && storage.Resize(int32_t(size)) &&
            s_initialize(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.Data()), 1, 0, &size))
            list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.Data());
    }
    // The list holds exactly the handles the child gets: a null standard handle is none.
    bool listed = list && s_update(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &readEnd, sizeof readEnd, nullptr,
                                   nullptr);
    BOOL started = FALSE;
    if (listed) {
        startup.lpAttributeList = list;
        started = CreateProcessA(program.Data(), line.Data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &process);
    }
    DWORD error = GetLastError();
    if (list)
        s_delete(list);
    if (!started && (!listed || error == ERROR_INVALID_PARAMETER)) {
        startup.StartupInfo.cb = sizeof startup.StartupInfo;
        started = CreateProcessA(program.Data(), line.Data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup.StartupInfo, &process);
    }
    return started != FALSE;
}

} // namespace

bool COutputChannel::StartChild(const char* command)
{
    Close(0);
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return false;
    // CreateProcessA may write into the command line.
    CTextBuffer line(command);
    CTextBuffer program;
    PROCESS_INFORMATION process{};
    // The read end alone is inheritable, and only for the call: the write end the child
    // must never hold, or it would never see the end of its input.
    bool started = ResolveCommandProgram(command, program) &&
                   SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
                   CreateChildReading(program, line, readEnd, process);
    // Without a reader of ours, a write after the child has gone fails instead of
    // filling the pipe and waiting for ever.
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        return false;
    }
    CloseHandle(process.hThread);
    m_handle = reinterpret_cast<intptr_t>(writeEnd);
    m_child = reinterpret_cast<intptr_t>(process.hProcess);
    return true;
}

void COutputChannel::Close(int32_t waitMs)
{
    if (m_handle != -1)
        CloseHandle(AsHandle(m_handle));
    m_handle = -1;
    if (m_child == -1)
        return;
    WaitForSingleObject(AsHandle(m_child), DWORD(waitMs));
    CloseHandle(AsHandle(m_child));
    m_child = -1;
}

CStdStreamOverride::~CStdStreamOverride()
{
    Restore();
}

bool CStdStreamOverride::Install(StdStream stream, intptr_t handle, bool buffered)
{
    if (m_installed)
        return false;
    const DWORD id = StdHandleId(stream);
    const int fd = DescriptorOf(stream);
    std::FILE* file = FileOf(stream);
    std::fflush(file);
    m_stream = stream;
    m_savedHandle = reinterpret_cast<intptr_t>(GetStdHandle(id));
    m_installed = true;
    SetStdHandle(id, AsHandle(handle));
    bool taken = GetStdHandle(id) == AsHandle(handle);

    // The C library's descriptor gets a duplicate of its own that no child process
    // inherits: a child target started later would otherwise keep this pipe open.
    m_savedDescriptor = _get_osfhandle(fd) != -1 ? _dup(fd) : -1;
    HANDLE copy;
    if (DuplicateHandle(GetCurrentProcess(), AsHandle(handle), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        int k = _open_osfhandle(reinterpret_cast<intptr_t>(copy), kDescriptorFlags);
        if (k < 0) {
            CloseHandle(copy);
        } else if (k != fd) {
            _dup2(k, fd);
            _close(k);
        }
        intptr_t installed = _get_osfhandle(fd);
        if (installed != -1)
            SetHandleInformation(AsHandle(installed), HANDLE_FLAG_INHERIT, 0);
    }
    std::setvbuf(file, nullptr, buffered ? _IOFBF : _IONBF, BUFSIZ);
    return taken;
}

void CStdStreamOverride::Restore()
{
    if (!m_installed)
        return;
    const int fd = DescriptorOf(m_stream);
    std::fflush(FileOf(m_stream));
    if (m_savedDescriptor >= 0) {
        _dup2(m_savedDescriptor, fd);
        _close(m_savedDescriptor);
    } else {
        _close(fd);
    }
    m_savedDescriptor = -1;
    SetStdHandle(StdHandleId(m_stream), AsHandle(m_savedHandle));
    m_savedHandle = -1;
    m_installed = false;
}

bool WriteToHandle(intptr_t handle, const void* data, int32_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle), p, DWORD(n), &written, nullptr) || written == 0)
            return false;
        p += written;
        n -= int32_t(written);
    }
    return true;
}

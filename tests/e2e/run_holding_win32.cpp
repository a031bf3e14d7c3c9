// A starter for the Windows redirection tests: opens the file named first through an
// inheritable handle, names the handle's value in TOVARIN_TEST_HELD_HANDLE and the file in
// TOVARIN_TEST_HELD_FILE, and runs the program named second with the arguments after it,
// passing every inheritable handle on. The program it starts thereby holds a handle that
// no child of that program should get. Ends with the program's exit code.
#include <windows.h>

#include <cstdint>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE held = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 3;
    SetEnvironmentVariableA("TOVARIN_TEST_HELD_HANDLE", std::to_string(uintptr_t(held)).c_str());
    SetEnvironmentVariableA("TOVARIN_TEST_HELD_FILE", argv[1]);
    std::string line;
    for (int i = 2; i < argc; ++i)
        line += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[2], &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 4;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    return int(code);
}

// Under Wine a Windows program can start a Unix program, but cannot wait for it or learn
// its exit code: import writes under a temporary name, the file is renamed when complete,
// and this side waits for the final name to appear.
#include "screenshot.h"

#include <windows.h>

#include <filesystem>

namespace {

// The Unix form of a Windows path, through Wine's own translation.
std::string UnixPath(const std::string& path)
{
    using Translate = char*(__cdecl*)(const wchar_t*);
    auto translate = reinterpret_cast<Translate>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!translate)
        return std::string();
    std::wstring wide = std::filesystem::path(path).wstring();
    char* unix = translate(wide.c_str());
    std::string result = unix ? unix : "";
    if (unix)
        HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

} // namespace

bool TakeScreenshot(const std::string& path, RgbImage& screen)
{
    std::filesystem::remove(path);
    std::string partial = path + ".partial";
    std::string unixFinal = UnixPath(path);
    std::string unixPartial = UnixPath(partial);
    if (unixFinal.empty() || unixPartial.empty())
        return false;
    std::string command = "/bin/sh -c \"/usr/bin/import -silent -window root -depth 8 ppm:'" + unixPartial +
                          "' && /bin/mv '" + unixPartial + "' '" + unixFinal + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i)
        Sleep(100);
    return ReadPpm(path, screen);
}

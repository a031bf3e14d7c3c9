// A redirection target for the Windows tests: copies its standard input into the file
// named by its argument, waits a moment after the end of it, then adds "end of input".
// The pause shows whether the launcher waited for its child before it ended. Started
// under run_holding, it also adds "holds the launcher's handle" when the handle value
// that names holds the file it names in this process too: inherited from the launcher.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool HoldsTheLaunchersHandle()
{
    const char* value = std::getenv("TOVARIN_TEST_HELD_HANDLE");
    const char* path = std::getenv("TOVARIN_TEST_HELD_FILE");
    if (!value || !path)
        return false;
    HANDLE held = reinterpret_cast<HANDLE>(std::strtoull(value, nullptr, 10));
    HANDLE own = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // A handle of this process's own that happens to have the value names another file.
    bool same = own != INVALID_HANDLE_VALUE && GetFileInformationByHandle(held, &a) &&
                GetFileInformationByHandle(own, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    if (own != INVALID_HANDLE_VALUE)
        CloseHandle(own);
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0)
        std::fwrite(buffer, 1, n, out);
    Sleep(300);
    std::fputs("end of input\n", out);
    if (HoldsTheLaunchersHandle())
        std::fputs("holds the launcher's handle\n", out);
    std::fclose(out);
    return 0;
}

// A redirection target for the Windows tests: copies its standard input into the file
// named by its argument, waits a moment after the end of it, then adds "end of input".
// The pause shows whether the launcher waited for its child before it ended.
#include <windows.h>

#include <cstdio>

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
    std::fclose(out);
    return 0;
}

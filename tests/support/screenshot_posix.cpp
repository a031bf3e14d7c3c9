#include "screenshot.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool TakeScreenshot(const std::string& path, RgbImage& screen)
{
    std::string target = "ppm:" + path;
    const char* argv[] = {"/usr/bin/import", "-silent", "-window", "root", "-depth", "8", target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    return ReadPpm(path, screen);
}

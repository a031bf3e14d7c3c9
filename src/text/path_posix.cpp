#include "text/path.h"

#include <unistd.h>

const PathSyntax kHostPathSyntax = PathSyntax::kPosix;

bool FileExists(const char* path)
{
    return path && access(path, R_OK) == 0;
}

bool PathExists(const char* path)
{
    return path && access(path, F_OK) == 0;
}

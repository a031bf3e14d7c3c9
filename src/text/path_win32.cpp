#include "text/path.h"

#include <io.h>

const PathSyntax kHostPathSyntax = PathSyntax::kWindows;

bool FileExists(const char* path)
{
    return path && _access(path, 4) == 0;
}

bool PathExists(const char* path)
{
    return path && _access(path, 0) == 0;
}

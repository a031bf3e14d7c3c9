#include "os/library.h"

#include "os/process.h"

#include <cstdlib>

bool LoadLibraryWithFolderOnPath(CLibrary& library, const char* path, const CTextRef& folder)
{
    if (library.Load(path))
        return true;
    const char* current = std::getenv("PATH");
    CTextBuffer assignment("PATH=");
    assignment.Append(current ? current : "");
    assignment.Append(kPathListSeparator);
    assignment.Append(folder);
    PutEnvironment(assignment.Data());
    return library.Load(path);
}

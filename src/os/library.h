// Loading a shared library at run time and finding its exports (the JVM library and the
// runtime's splash library).
#pragma once

#include "text/text_buffer.h"

class CLibrary {
public:
    CLibrary() = default;
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;
    virtual ~CLibrary();

    bool Load(const char* path);
    // The address of an exported symbol, or null.
    void* FindSymbol(const char* name) const;
    void Free();
    // Leaves the library loaded for the rest of the process and forgets it.
    void KeepLoaded() { m_handle = nullptr; }
    bool IsLoaded() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;   // HMODULE or dlopen handle
};

// Loads path; when that fails, appends folder to PATH and tries once more: a library that
// loads its siblings by bare name finds them there. The PATH change stays for the process
// and its children.
bool LoadLibraryWithFolderOnPath(CLibrary& library, const char* path, const CTextRef& folder);

// The system's description of why the last Load failed, as the system words it
// (FormatMessageA of the last error on Windows, where "%1" stands for the file;
// dlerror() on Linux).
CTextBuffer DescribeLibraryLoadError();

// Makes folder part of the search for libraries that are later loaded by bare name, for
// the whole process (a runtime's own libraries load their siblings that way). Windows
// only: the Linux runtimes load their libraries by full path.
void AddLibrarySearchFolder(const char* folder);

// Keeps Windows from showing dialogs of its own for critical errors and files that
// cannot be opened while a library loads; nothing elsewhere.
void SuppressSystemErrorDialogs();

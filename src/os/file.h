// Read-only access to files by position: any number of threads may read one file at once
// (the payload, the configuration block, a configuration file). Nothing maps a whole file:
// a 32-bit program may be larger than its free address space.
#pragma once

#include <cstdint>

class CReadOnlyFile {
public:
    CReadOnlyFile() = default;
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;
    virtual ~CReadOnlyFile();

    // Opens an existing file for reading; others may read and write it meanwhile (the
    // executable is open while it runs).
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_handle != -1; }

    // Up to n bytes from position on: the count (fewer only at the end of the file), or
    // -1 on failure (a folder, for one, opens on Linux but cannot be read).
    int32_t ReadAt(int64_t position, void* buffer, int32_t n) const;
    // Size in bytes, or -1.
    int64_t Size() const;

private:
    intptr_t m_handle = -1;   // HANDLE on Windows, descriptor on Linux
};

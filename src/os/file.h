// Read-only access to files: sequential reads with seeking, and positioned reads that
// any number of threads may make at once (the payload, the configuration block). Nothing
// maps a whole file: a 32-bit program may be larger than its free address space.
#pragma once

#include <cstdint>

class CReadOnlyFile {
public:
    enum Origin { kBegin, kCurrent, kEnd };

    CReadOnlyFile() = default;
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;
    virtual ~CReadOnlyFile();

    // Opens an existing file for reading; others may read and write it meanwhile (the
    // executable is open while it runs).
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_handle != -1; }

    // Bytes read (fewer at the end of the file), or -1 on failure.
    int32_t Read(void* buffer, int32_t n);
    bool Seek(int64_t distance, Origin origin);
    // Up to n bytes from position on, leaving the sequential position alone: the count
    // (fewer only at the end of the file), or -1 on failure. Safe from several threads.
    int32_t ReadAt(int64_t position, void* buffer, int32_t n) const;
    // Size in bytes, or -1.
    int64_t Size() const;

private:
    intptr_t m_handle = -1;   // HANDLE on Windows, descriptor on Linux
};

#include "os/file.h"

#include <windows.h>

CReadOnlyFile::~CReadOnlyFile()
{
    Close();
}

bool CReadOnlyFile::Open(const char* path)
{
    Close();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_handle = reinterpret_cast<intptr_t>(file);
    return true;
}

void CReadOnlyFile::Close()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

int32_t CReadOnlyFile::ReadAt(int64_t position, void* buffer, int32_t n) const
{
    if (m_handle == -1 || n < 0 || position < 0)
        return -1;
    int32_t total = 0;
    while (total < n) {
        // Each read names its own offset, so threads need no lock around it; the file
        // pointer it moves is never used.
        uint64_t at = uint64_t(position) + uint64_t(total);
        OVERLAPPED where = {};
        where.Offset = DWORD(at);
        where.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), static_cast<char*>(buffer) + total, DWORD(n - total),
                      &got, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (got == 0)
            break;
        total += int32_t(got);
    }
    return total;
}

int64_t CReadOnlyFile::Size() const
{
    LARGE_INTEGER size;
    return m_handle != -1 && GetFileSizeEx(reinterpret_cast<HANDLE>(m_handle), &size) ? int64_t(size.QuadPart) : -1;
}

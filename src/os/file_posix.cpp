#include "os/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CReadOnlyFile::~CReadOnlyFile()
{
    Close();
}

bool CReadOnlyFile::Open(const char* path)
{
    Close();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    m_handle = fd;
    return true;
}

void CReadOnlyFile::Close()
{
    if (m_handle != -1)
        close(int(m_handle));
    m_handle = -1;
}

int32_t CReadOnlyFile::ReadAt(int64_t position, void* buffer, int32_t n) const
{
    if (m_handle == -1 || n < 0 || position < 0)
        return -1;
    int32_t total = 0;
    while (total < n) {
        ssize_t got = pread(int(m_handle), static_cast<char*>(buffer) + total, size_t(n - total),
                            off_t(position + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += int32_t(got);
    }
    return total;
}

int64_t CReadOnlyFile::Size() const
{
    struct stat info;
    return m_handle != -1 && fstat(int(m_handle), &info) == 0 ? int64_t(info.st_size) : -1;
}

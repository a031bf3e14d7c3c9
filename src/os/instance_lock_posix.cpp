// The lock file lives in $XDG_RUNTIME_DIR when that is a folder of this user's that only
// this user may enter, else in a folder of the same kind made for it under /tmp. The file
// is this user's own: created here, or an existing one owned by the user and closed to
// everybody else; anything else is refused rather than trusted.
#include "os/instance_lock.h"

#include "os/name_hash.h"
#include "text/text_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kRetryMs = 10;
// File names have at most 255 bytes; longer names keep their end and gain a hash.
constexpr int32_t kMaxNameBytes = 200;

// "/" would name a folder: it becomes "." as the other separators did.
CTextBuffer FileNameFor(const char* name)
{
    CTextBuffer file(name);
    for (int32_t i = 0; i < file.Length(); ++i)
        if (file.Data()[i] == '/')
            file.Data()[i] = '.';
    if (file.Length() <= kMaxNameBytes)
        return file;
    CTextBuffer shortened;
    shortened.AppendDecimal(int64_t(HashName(name) >> 1));
    shortened.Append(file.Data() + file.Length() - kMaxNameBytes / 2, kMaxNameBytes / 2);
    return shortened;
}

bool IsPrivateFolder(const char* path)
{
    struct stat info;
    return path[0] == '/' && lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

CTextBuffer LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && IsPrivateFolder(runtime))
        return CTextBuffer(runtime);
    CTextBuffer folder("/tmp/tovarin-");
    folder.AppendDecimal(int64_t(geteuid()));
    mkdir(folder.Data(), 0700);
    return IsPrivateFolder(folder.Data()) ? folder : CTextBuffer();
}

int OpenOwnFile(const char* path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

} // namespace

CInstanceLock::~CInstanceLock()
{
    // Static storage: this runs as the process ends, when the lock goes anyway.
    if (m_handle != -1)
        close(int(m_handle));
}

CInstanceLock::Result CInstanceLock::Acquire(const char* name, int32_t waitMs)
{
    CTextBuffer path = LockFolder();
    CTextBuffer file = FileNameFor(name);
    if (path.IsEmpty() || file.IsEmpty() || file.Compare(".") == 0 || file.Compare("..") == 0) {
        m_error = EACCES;
        return kFailed;
    }
    path.Append('/');
    path.Append(file);
    int fd = OpenOwnFile(path.Data());
    if (fd < 0) {
        m_error = uint32_t(errno);
        return kFailed;
    }
    m_handle = fd;
    for (int32_t waited = 0;; waited += kRetryMs) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return kAcquired;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = uint32_t(errno);
            return kFailed;
        }
        if (waited >= waitMs)
            return kHeldElsewhere;
        usleep(kRetryMs * 1000);
    }
}

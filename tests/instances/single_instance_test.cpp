// The single-instance lock and its name.
#include "copies.h"

#include "instances/single_instance.h"
#include "os/instance_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace copies;

TEST(SingleInstance, LockNames)
{
    struct Case { const char* appId; const char* exe; const char* name; };
    const Case cases[] = {
        {"", "C:\\Apps\\Tool.exe", "C..Apps.Tool.exe.qvx.mutex"},
        {"Vendor\\App", "C:\\Apps\\Tool.exe", "Vendor.App.qvx.mutex"},
        {"Global\\Name:1", "", "Global.Name.1.qvx.mutex"},
        {"", "/opt/tool/bin/tool", "/opt/tool/bin/tool.qvx.mutex"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(InstanceLockName(c.appId, c.exe).Data()), c.name) << c.appId << c.exe;
}

// Another process's lock is held until that process ends, however it ends. A "/" in the
// name (any executable path on Linux) stays inside the lock folder.
TEST(SingleInstance, LockHeldUntilItsHolderEnds)
{
    RunCopyIfChild();
    CCopies copies;
    const std::string name = "tovarin/test:" + std::to_string(GetOwnProcessId()) + ".qvx.mutex";
    CRunningChild& holder = copies.StartAndAwaitMark("lock:" + name + " mark:locked await:end", "locked");
    {
        CInstanceLock lock;
        EXPECT_EQ(lock.Acquire(name.c_str(), 100), CInstanceLock::kHeldElsewhere);
    }
    holder.Kill();
    CInstanceLock lock;
    EXPECT_EQ(lock.Acquire(name.c_str(), 100), CInstanceLock::kAcquired);
}

#ifndef _WIN32
// A lock file somebody else could have made (here: one that others may open) is refused,
// as are lock folders open to others.
TEST(SingleInstance, ForeignLockFilesAreRefused)
{
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("tovarin-runtime-" + std::to_string(GetOwnProcessId()));
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    int fd = open((runtime / "open.qvx.mutex").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0644);
    close(fd);
    CInstanceLock refused;
    EXPECT_EQ(refused.Acquire("open.qvx.mutex", 100), CInstanceLock::kFailed);
    EXPECT_EQ(refused.Error(), uint32_t(EACCES));

    CInstanceLock own;
    EXPECT_EQ(own.Acquire("own.qvx.mutex", 100), CInstanceLock::kAcquired);
    struct stat info;
    ASSERT_EQ(stat((runtime / "own.qvx.mutex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A runtime folder others may enter is passed over for one of the user's own in /tmp.
    chmod(runtime.c_str(), 0755);
    CInstanceLock elsewhere;
    EXPECT_EQ(elsewhere.Acquire("open.qvx.mutex", 100), CInstanceLock::kAcquired);

    if (saved)
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}
#endif

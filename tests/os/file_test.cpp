#include "os/file.h"
#include "os/lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string WriteProbe(const char* name, const std::string& bytes)
{
    std::FILE* f = std::fopen(name, "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return name;
}

} // namespace

TEST(ReadOnlyFile, ReadsByPositionAndSizes)
{
    std::string path = WriteProbe("tovarin_os_probe.bin", "0123456789");
    CReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(file.Size(), 10);
    char buffer[16] = {};
    EXPECT_EQ(file.ReadAt(6, buffer, 8), 4) << "short read at the end";
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.ReadAt(2, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "23");
    EXPECT_EQ(file.ReadAt(10, buffer, 4), 0);
    EXPECT_EQ(file.ReadAt(-1, buffer, 4), -1);
    file.Close();
    EXPECT_EQ(file.ReadAt(0, buffer, 1), -1);
    EXPECT_FALSE(file.Open("tovarin_no_such_file.bin"));
    std::remove(path.c_str());
}

TEST(Lock, GuardAcquiresAndReleases)
{
    CLock lock;
    { CLockGuard guard(lock); }
    CLockGuard again(lock);   // would hang if the first guard had not released it
}

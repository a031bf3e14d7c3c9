#include "os/std_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

#ifdef _WIN32
const char* const kEndsAtOnce = "cmd /c exit 0";
#else
const char* const kEndsAtOnce = "exit 0";
#endif

std::string FileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Standard error taken over twice, the outer override standing in for whatever the
// process started with: each restore sends the C library's stream back to the handle
// before it, and what the stream still held goes to the target it was written for.
TEST(StdStreamOverride, RestoreGivesBackWhatInstallReplaced)
{
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        const char* const first = "override_first.log";
        const char* const second = "override_second.log";
        std::remove(first);
        std::remove(second);
        COutputChannel a, b;
        ASSERT_TRUE(a.OpenFile(first));
        ASSERT_TRUE(b.OpenFile(second));
        {
            CStdStreamOverride outer, inner;
            outer.Install(StdStream::kError, a.Handle(), buffered);
            std::fputs("1 ", stderr);
            inner.Install(StdStream::kError, b.Handle(), buffered);
            EXPECT_TRUE(inner.IsInstalled());
            std::fputs("2 ", stderr);
            inner.Restore();
            EXPECT_FALSE(inner.IsInstalled());
            std::fputs("3 ", stderr);
            outer.Restore();
        }
        a.Close(0);
        b.Close(0);
        EXPECT_EQ(FileText(first), "1 3 ");
        EXPECT_EQ(FileText(second), "2 ");
        std::remove(first);
        std::remove(second);
    }
}

TEST(OutputChannel, WritesToAChildThatHasEndedFail)
{
    // Without a reader the pipe breaks: writes fail instead of ending this process with
    // a signal or waiting for ever once the pipe is full.
    COutputChannel channel;
    ASSERT_TRUE(channel.StartChild(kEndsAtOnce));
    EXPECT_TRUE(channel.IsPipe());
    const std::string chunk(4096, 'x');
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool failed = false;
    while (!failed && std::chrono::steady_clock::now() < deadline)
        failed = !WriteToHandle(channel.Handle(), chunk.data(), int32_t(chunk.size()));
    EXPECT_TRUE(failed);
    channel.Close(5000);
    EXPECT_EQ(channel.Handle(), -1);
}

TEST(OutputChannel, FileThatCannotBeOpened)
{
    COutputChannel channel;
    EXPECT_FALSE(channel.OpenFile("no such folder of tovarin/out.log"));
    EXPECT_EQ(channel.Handle(), -1);
    EXPECT_FALSE(channel.IsPipe());
}

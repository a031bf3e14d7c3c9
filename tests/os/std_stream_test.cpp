#include "os/std_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

#ifdef _WIN32
const char* const kEndsAtOnce = "cmd /c exit 0";
#else
const char* const kEndsAtOnce = "exit 0";
#endif

} // namespace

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

// The line filter that stands between the VM and the standard streams while it starts:
// what it drops, what it passes on whole, and that it gives the streams back.
#include "os/output_filter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Points standard error at a temporary file for the life of the object.
class CapturedStderr {
public:
    CapturedStderr()
    {
        char name[] = "/tmp/tovarin-filter-XXXXXX";
        m_file = mkstemp(name);
        unlink(name);
        m_saved = dup(2);
        dup2(m_file, 2);
    }
    ~CapturedStderr()
    {
        dup2(m_saved, 2);
        close(m_saved);
        close(m_file);
    }
    std::string Text() const
    {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            ssize_t n = pread(m_file, buffer, sizeof buffer, at);
            if (n <= 0)
                return text;
            text.append(buffer, size_t(n));
            at += n;
        }
    }

private:
    int m_file = -1;
    int m_saved = -1;
};

void Write(const std::string& text)
{
    ASSERT_EQ(write(2, text.data(), text.size()), ssize_t(text.size()));
}

} // namespace

TEST(OutputFilter, DropsOnlyWholeLinesHoldingTheText)
{
    CapturedStderr captured;
    COutputFilter filter;
    ASSERT_TRUE(filter.Start("NOTICE"));
    std::string longLine(10000, 'x');
    longLine += " NOTICE\n";
    Write("first\nVM warning: NOTICE here\nsec");
    Write("ond\n");
    Write(longLine);   // too long to be a notice: passed on, in pieces, whole
    Write("no newline at the end");
    filter.Stop();
    Write(" - after\n");   // the stream is back
    EXPECT_EQ(captured.Text(), "first\nsecond\n" + longLine + "no newline at the end - after\n");
}

TEST(OutputFilter, StopWithoutStartAndTwiceIsHarmless)
{
    COutputFilter idle;
    idle.Stop();
    CapturedStderr captured;
    COutputFilter filter;
    ASSERT_TRUE(filter.Start("NOTICE"));
    Write("kept\n");
    filter.Stop();
    filter.Stop();
    EXPECT_EQ(captured.Text(), "kept\n");
}

// What both systems share of running children: collecting a finished child's output.
#include "child_process.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string TakeFile(std::string& path)
{
    if (path.empty())
        return std::string();
    std::ostringstream text;
    {
        std::ifstream in(path, std::ios::binary);
        text << in.rdbuf();
    }
    std::remove(path.c_str());
    path.clear();
    return text.str();
}

} // namespace

ChildResult CRunningChild::Collect(bool timedOut)
{
    ChildResult result;
    result.timedOut = timedOut;
    if (!timedOut)
        result.exitCode = m_exitCode;
    result.out = TakeFile(m_outPath);
    result.err = TakeFile(m_errPath);
    return result;
}

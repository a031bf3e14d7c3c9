// What the redirection tests of both systems share: the two ways Java's output reaches a
// target, probe.Write's bulk text, and runs in the test's own folder.
#pragma once

#include "e2e_fixture.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct StreamMode {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    int bulkLines;   // more than a pipe holds natively; the Java side writes a byte per
                     // call, which Wine makes slow
};
inline const StreamMode kStreamModes[] = {
    {"native", {}, 3000},
    {"Java-side stream", {{"_TOVARIN_JAVA_STREAMS_", "1"}}, 100},
};

// probe.Write's "bulk:n": n numbered lines of 64 characters.
inline std::string BulkText(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        std::string line = std::to_string(i) + " ";
        while (line.size() < 64)
            line += char('a' + line.size() % 26);
        text += line + "\n";
    }
    return text;
}

class RedirectFixture : public FinishedProgramTest {
protected:
    ChildResult RunIn(const std::string& program, const StreamMode& mode, std::vector<std::string> arguments)
    {
        ChildOptions options;
        options.arguments = std::move(arguments);
        options.environment = mode.environment;
        options.workingDirectory = m_dir.string();
        options.timeoutSeconds = 120;
        return Run(program, options);
    }

    // A file of the test's folder, without CRs.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return WithoutCr(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    void Remove(const std::string& name) const { std::filesystem::remove(m_dir / name); }
};

// Paths in finished Windows programs under Wine, against the real Windows runtime:
// wildcard arguments taken from the command line the launcher splits itself (a quoted
// pattern stays literal in mode "true"), and a class from a library folder's jar, the
// class path joined by ";".
#include "e2e_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kRuntime = TOVARIN_WINDOWS_JRE;
const std::string kJars = TOVARIN_BRIDGE_JARS;

using Lines = std::vector<std::string>;

// actual is the groups in order, each group's names in the system's order of its folder.
void ExpectGroups(const Lines& actual, const std::vector<Lines>& groups, const std::string& what)
{
    size_t at = 0;
    for (const Lines& group : groups) {
        ASSERT_LE(at + group.size(), actual.size()) << what;
        Lines part(actual.begin() + long(at), actual.begin() + long(at + group.size()));
        Lines expected = group;
        std::sort(part.begin(), part.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(part, expected) << what << ", from line " << at;
        at += group.size();
    }
    EXPECT_EQ(at, actual.size()) << what;
}

class WindowsPathsTest : public FinishedProgramTest {
protected:
    std::string PackNamed(const std::string& config, const std::string& name, std::vector<PackInput> inputs)
    {
        return Pack(config + "jvmdll " + kRuntime + "/bin/server/jvm.dll\n", name, inputs);
    }
    void Touch(const std::string& relative)
    {
        std::filesystem::path path = m_dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << relative;
    }
};

} // namespace

TEST_F(WindowsPathsTest, WildcardArgumentsFromTheCommandLine)
{
    for (const char* file : {"tree/a.txt", "tree/b.TXT", "tree/c.csv", "tree/data/x.csv", "tree/data/y.csv",
                             "tree/t1/a", "tree/t1/b", "tree/t2/c"})
        Touch(file);
    // As typed at a Windows prompt: the quotes reach the launcher.
    const std::vector<std::string> typed = {"*.txt", "\"*.csv\"", "none*.zz", "data\\*.csv", "\"a\"\"b\""};
    struct Case { const char* mode; std::vector<Lines> groups; };
    const Case cases[] = {
        {"true", {{"count=7"}, {"a.txt", "b.TXT"}, {"*.csv"}, {"none*.zz"}, {"data\\x.csv", "data\\y.csv"}, {"ab"}}},
        {"all", {{"count=7"}, {"a.txt", "b.TXT"}, {"c.csv"}, {"none*.zz"}, {"data\\x.csv", "data\\y.csv"}, {"ab"}}},
    };
    for (const Case& c : cases) {
        std::string program = PackNamed("mainclass probe.Echo\nwildcard " + std::string(c.mode) + "\n",
                                         std::string(c.mode) + ".exe", {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
        ChildOptions options;
        options.arguments = typed;
        options.verbatim = true;
        options.workingDirectory = (m_dir / "tree").string();
        ChildResult r = Run(program, options);
        EXPECT_EQ(r.exitCode, 0) << c.mode << "\n" << r.err;
        Lines lines = SplitLines(r.out);
        for (std::string& line : lines)
            if (line.size() > 1 && line.front() == '[' && line.back() == ']')
                line = line.substr(1, line.size() - 2);
        ExpectGroups(lines, c.groups, std::string("mode ") + c.mode);
    }
}

TEST_F(WindowsPathsTest, LibraryJarOnTheClassPath)
{
    std::filesystem::create_directories(m_dir / "disklibs");
    std::filesystem::copy_file(kJars + "/inner.jar", m_dir / "disklibs/inner.jar");
    std::string program = PackNamed("mainclass bridge.Probe\nlibs disklibs\nclasspath extra.jar\n", "app.exe",
                                    {{PackInput::kFile, "app.jar", kJars + "/app.jar"}});
    ChildOptions options;
    options.arguments = {"source", "deep.Deep", "property", "qvx.class.path", "property", "java.class.path"};
    options.environment = {{"CLASSPATH", ""}, {"CLASS_PATH", ""}};
    ChildResult r = Run(program, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Lines lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out << r.err;
    // The executable's folder as the system reports it, with its own separators.
    std::string folder = program.substr(0, program.find_last_of("\\/") + 1);
    EXPECT_EQ(lines[0].rfind("source deep.Deep file:/", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("/disklibs/inner.jar"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "property qvx.class.path=;" + folder + "extra.jar;" + folder + "disklibs/inner.jar");
    EXPECT_EQ(lines[2], "property java.class.path=" + program);
}

// Wildcard expansion against a small tree of files: the path matcher, and the argument
// lists of both sources (a command line split by the launcher, and argv).
#include "core/argument_expander.h"

#include "os/process.h"
#include "text/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The tree, made fresh for each test; the test runs inside it, so relative patterns see it.
class WildcardTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() /
                 ("tovarin-wildcard-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (const char* file : {"a.txt", "b.TXT", "c.csv", ".hidden", "d1", "data/x.csv", "data/y.csv", "data/z.txt",
                                 "src/p/main.c", "src/q/other.c", "src/r/main.c", "src/file.c", "t1/a", "t1/b", "t2/c"}) {
            std::filesystem::path path = m_root / file;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << file;
        }
        std::filesystem::create_directories(m_root / "d2");
        m_previous = GetCurrentFolderPath().Data();
        ASSERT_TRUE(SetCurrentFolder(m_root.string().c_str()));
    }
    void TearDown() override
    {
        SetCurrentFolder(m_previous.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    static Names Expand(const std::string& pattern)
    {
        CTextList list;
        ExpandWildcardPath(pattern.c_str(), list);
        Names names;
        for (int32_t k = 0; k < list.Count(); ++k)
            names.push_back(list.StringAt(k));
        return names;
    }

    static Names Sorted(Names names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_root;
    std::string m_previous;
};

// The arguments the expander ends with.
Names Arguments(CArgumentExpander& expander)
{
    CPointerArray vector;
    int32_t count = expander.TakeArgumentVector(vector);
    EXPECT_EQ(count, vector.Count());
    return Names(vector.Items(), vector.Items() + vector.Count());
}

// actual is groups[0], groups[1], ... in this order, each group's names in any order (the
// system's order of a folder's entries is its own).
void ExpectGroups(const Names& actual, const std::vector<Names>& groups, const std::string& what)
{
    size_t at = 0;
    for (const Names& group : groups) {
        ASSERT_LE(at + group.size(), actual.size()) << what;
        Names part(actual.begin() + long(at), actual.begin() + long(at + group.size()));
        std::sort(part.begin(), part.end());
        Names expected = group;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(part, expected) << what << ", group from " << at;
        at += group.size();
    }
    EXPECT_EQ(at, actual.size()) << what;
}

} // namespace

TEST_F(WildcardTree, ExpandWildcardPathTable)
{
    const bool windows = kHostPathSyntax == PathSyntax::kWindows;
    std::string root = m_root.string() + "/";
    struct Case { const char* name; std::string pattern; Names expected; };
    const Case cases[] = {
        {"star with extension, any case", "*.txt", {"a.txt", "b.TXT"}},
        {"pattern in capitals", "*.TXT", {"a.txt", "b.TXT"}},
        {"question mark", "?.csv", {"c.csv"}},
        {"a file and a folder", "d?", {"d1", "d2"}},
        {"folder part kept as written", "data/*.csv", {"data/x.csv", "data/y.csv"}},
        {"middle component: folders holding the rest", "src/*/main.c", {"src/p/main.c", "src/r/main.c"}},
        {"never . or ..", ".*", {".hidden"}},
        {"nothing matches", "none*", {}},
        {"no wildcard, exists", "c.csv", {"c.csv"}},
        {"no wildcard, missing", "missing.csv", {}},
        {"absolute pattern", root + "d?", {root + "d1", root + "d2"}},
        {"folder that does not exist", "nowhere/*", {}},
        // "\" separates only on Windows; on Linux it is part of one name, which no entry has.
        {"backslash", "data\\*.csv", windows ? Names{"data\\x.csv", "data\\y.csv"} : Names{}},
        // The Windows search takes "*.*" for every name; the Linux rule wants a dot.
        {"star dot star", "*.*",
         windows ? Names{".hidden", "a.txt", "b.TXT", "c.csv", "d1", "d2", "data", "src", "t1", "t2"}
                 : Names{".hidden", "a.txt", "b.TXT", "c.csv"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(Expand(c.pattern)), Sorted(c.expected)) << c.name;
}

TEST_F(WildcardTree, SeveralWildcardComponentsDepthFirst)
{
    Names names = Expand("t*/*");
    ASSERT_EQ(Sorted(names), (Names{"t1/a", "t1/b", "t2/c"}));
    // Each folder's matches come together: a folder is finished before the next begins.
    bool t1First = names[0].rfind("t1/", 0) == 0;
    ExpectGroups(names, t1First ? std::vector<Names>{{"t1/a", "t1/b"}, {"t2/c"}}
                                : std::vector<Names>{{"t2/c"}, {"t1/a", "t1/b"}},
                 "t*/*");
}

TEST_F(WildcardTree, CommandLineSplitByTheLauncher)
{
    const char* line = "prog *.txt \"*.csv\" none*.zz \"a\"\"b\" plain";
    CArgumentExpander unquotedOnly;
    unquotedOnly.ExpandArgumentsFrom(line, 0, nullptr, 1);
    ExpectGroups(Arguments(unquotedOnly), {{"prog"}, {"a.txt", "b.TXT"}, {"*.csv"}, {"none*.zz"}, {"ab"}, {"plain"}},
                 "mode 1");

    CArgumentExpander all;
    all.ExpandArgumentsFrom(line, 0, nullptr, 2);
    ExpectGroups(Arguments(all), {{"prog"}, {"a.txt", "b.TXT"}, {"c.csv"}, {"none*.zz"}, {"ab"}, {"plain"}}, "mode 2");
}

TEST_F(WildcardTree, ArgumentsSplitByAShell)
{
    char prog[] = "prog", pattern[] = "*.txt", plain[] = "x", none[] = "none*";
    char* argv[] = {prog, pattern, plain, none, nullptr};
    CArgumentExpander unchanged;
    unchanged.ExpandArgumentsFrom(nullptr, 4, argv, 1);
    EXPECT_EQ(Arguments(unchanged), (Names{"prog", "*.txt", "x", "none*"})) << "the shell expanded what it meant to";

    CArgumentExpander all;
    all.ExpandArgumentsFrom(nullptr, 4, argv, 2);
    ExpectGroups(Arguments(all), {{"prog"}, {"a.txt", "b.TXT"}, {"x"}, {"none*"}}, "mode 2");
}

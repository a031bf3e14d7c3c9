#include "text/path.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

TEST(NormalizeDotSegments, Table)
{
    struct Case { const char* name; const char* in; const char* out; };
    const Case cases[] = {
        {"dot step", "a\\.\\b", "a\\b"},
        {"repeated dot steps", "a\\.\\.\\b", "a\\b"},
        {"name and parent step", "x\\name\\..\\y", "x\\y"},
        {"after bang removed alone", "app.jar!\\..\\c", "app.jar!c"},
        {"after colon removed alone", "qvx:\\..\\a.png", "qvx:a.png"},
        {"leading parent step", "\\..\\a\\b", "a\\b"},
        {"parent step at the very end", "x\\name\\..\\", "x\\"},
        {"two climbs", "a\\b\\c\\..\\..\\d", "a\\d"},
        {"nothing to do", "a\\b..\\c", "a\\b..\\c"},
        {"relative first name", "name\\..\\z", "z"},
    };
    for (const Case& c : cases) {
        CTextBuffer path(c.in);
        NormalizeDotSegments(path);
        EXPECT_STREQ(path.Data(), c.out) << c.name;
        EXPECT_EQ(path.Length(), int32_t(std::string(c.out).size())) << c.name;
    }
}

TEST(FileExists, ReadableFilesOnly)
{
    const char* name = "tovarin_file_exists_probe.txt";
    std::remove(name);
    EXPECT_FALSE(FileExists(name));
    EXPECT_FALSE(FileExists(nullptr));
    std::FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(FileExists(name));
    std::remove(name);
}

TEST(LocateWildcardComponent, Table)
{
    struct Case {
        const char* name;
        const char* path;
        PathSyntax syntax;
        bool found;
        int32_t prefixLength;
        int32_t componentEnd;
    };
    const PathSyntax kWin = PathSyntax::kWindows, kPosix = PathSyntax::kPosix;
    const Case cases[] = {
        {"no wildcard", "a/b/c.txt", kWin, false, 0, 0},
        {"last component", "data/*.csv", kPosix, true, 5, 10},
        {"no folder part", "*.txt", kPosix, true, 0, 5},
        {"question mark", "a?c", kWin, true, 0, 3},
        {"backslash separates on Windows", "data\\*.csv", kWin, true, 5, 10},
        {"backslash is a name character on Linux", "data\\*.csv", kPosix, true, 0, 10},
        {"middle component, rest follows", "src/*/main.c", kPosix, true, 4, 5},
        {"middle component after backslashes", "C:\\src\\m?\\main.c", kWin, true, 7, 9},
        {"first wildcard decides", "a*/b*/c", kWin, true, 0, 2},
        {"mixed separators on Windows", "a/b\\c*d/e", kWin, true, 4, 7},
        {"drive without separator", "C:*.txt", kWin, true, 0, 7},
        {"root", "/*", kPosix, true, 1, 2},
    };
    for (const Case& c : cases) {
        int32_t prefixLength = -1, componentEnd = -1;
        bool found = LocateWildcardComponent(CTextRef(c.path), c.syntax, prefixLength, componentEnd);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found && found) {
            EXPECT_EQ(prefixLength, c.prefixLength) << c.name;
            EXPECT_EQ(componentEnd, c.componentEnd) << c.name;
        }
    }
}

TEST(MatchWildcardName, Table)
{
    struct Case { const char* pattern; const char* name; bool match; };
    const Case cases[] = {
        {"*", "anything.txt", true},
        {"*", ".hidden", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.TXT", true},
        {"*.TXT", "b.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"??", "ab", true},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "xxbxxa", false},
        {"*ab", "aab", true},
        {"a*", "a", true},
        {"a**b", "ab", true},
        {"[ab].txt", "[ab].txt", true},
        {"[ab].txt", "a.txt", false},
        {"\\*.txt", "a.txt", false},
        {"", "", true},
        {"", "a", false},
        {"x", "", false},
        {"*.jar", "lib.jar", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcardName(c.pattern, c.name), c.match) << "'" << c.pattern << "' vs '" << c.name << "'";
}

TEST(MatchWildcardName, CharactersNotBytes)
{
    // In a UTF-8 locale "?" takes one accented letter (two bytes) and letter case is
    // ignored beyond ASCII; bytes that are no character only ever match themselves.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "en_US.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale";
    EXPECT_TRUE(MatchWildcardName("caf?", "caf\xC3\xA9"));
    EXPECT_TRUE(MatchWildcardName("CAF\xC3\x89*", "caf\xC3\xA9.txt"));
    EXPECT_FALSE(MatchWildcardName("caf??", "caf\xC3\xA9"));
    EXPECT_TRUE(MatchWildcardName("?\xFF", "a\xFF"));
    EXPECT_FALSE(MatchWildcardName("\xFE", "\xFF"));
    std::setlocale(LC_CTYPE, saved.c_str());
}

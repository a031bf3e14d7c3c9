// Java names to entry names, entry paths to "qvx:" URL texts and back, and the
// percent decoding of the last candidate.
#include "archive/resource_names.h"

#include "fake_jni.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Copies the view by its stated length, not up to a zero byte, so expected texts with an embedded
// zero byte compare in full.
std::string Text(const CTextRef& t)
{
    return std::string(t.Data(), size_t(t.Length()));
}

// Like Text, but for 16-bit unit views, so URL texts compare as std::u16string with any zero units
// kept.
std::u16string Units(const CWideTextRef& t)
{
    return std::u16string(t.Data(), size_t(t.Length()));
}

// Switches the C library's character conversions for one test.
class CLocaleScope {
public:
    // Tries each name in turn and keeps the first one setlocale accepts for LC_CTYPE. If none is
    // accepted, m_active stays null and the test skips itself. Several spellings are needed
    // because Windows and POSIX name the same code page differently.
    explicit CLocaleScope(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            if (std::setlocale(LC_CTYPE, name)) {
                m_active = name;
                return;
            }
        }
    }
    // Always goes back to the "C" locale rather than to whatever was active before, so later tests
    // run with the default conversions.
    ~CLocaleScope() { std::setlocale(LC_CTYPE, "C"); }
    const char* Active() const { return m_active; }

private:
    // Holds one of the caller's names; with string literals the pointer stays valid for as long as
    // the scope lives.
    const char* m_active = nullptr;
};

} // namespace

TEST(NameForms, AsciiNamesHaveOneForm)
{
    struct Case {
        const char* name;
        std::u16string units;
        int32_t length;
        const char* form;
    };
    // A length of -1 stands for the whole string. The third case passes all 7 units yet expects
    // "abc", so conversion stops at the first zero unit even when the length reaches past it.
    const Case cases[] = {
        {"resource path", u"com/acme/a.png", -1, "com/acme/a.png"},
        {"cut at the length", u"com/acme/a.png", 3, "com"},
        {"cut at the first 0 unit", std::u16string(u"abc\0def", 7), 7, "abc"},
        {"empty", u"", 0, ""},
    };
    for (const Case& c : cases) {
        JavaNameForms forms = MakeNameForms(c.units.c_str(), c.length < 0 ? int32_t(c.units.size()) : c.length);
        EXPECT_EQ(Text(forms.ansi), c.form) << c.name;
        EXPECT_EQ(Text(forms.utf8), c.form) << c.name;
        // For pure ASCII the ANSI and UTF-8 bytes are identical, so differ is false.
        EXPECT_FALSE(forms.differ) << c.name;
    }
}

TEST(NameForms, NonAsciiNameHasTwoFormsInAWesternCodePage)
{
    CLocaleScope locale({".1252", "English_United States.1252", "en_US.ISO-8859-1", "en_US.iso88591"});
    if (!locale.Active())
        GTEST_SKIP() << "no Western single-byte locale on this machine";
    // The 8 units are "caf", é and ".txt". The ANSI form writes é as the single byte 0xE9, and the
    // UTF-8 form as the two bytes 0xC3 0xA9, so the forms differ.
    JavaNameForms forms = MakeNameForms(u"caf\u00e9.txt", 8);
    EXPECT_EQ(Text(forms.ansi), "caf\xE9.txt") << locale.Active();
    EXPECT_EQ(Text(forms.utf8), "caf\xC3\xA9.txt") << locale.Active();
    EXPECT_TRUE(forms.differ) << locale.Active();

    UrlCandidates url;
    std::u16string text = u"qvx:img/caf\u00e9.png";
    // The URL route also turns '/' into '\\' and gives both byte forms, just as MakeNameForms
    // does.
    ASSERT_TRUE(UrlEntryNames(text.c_str(), int32_t(text.size()), url));
    ASSERT_EQ(url.count, 2) << "the ANSI form first, then the UTF-8 form";
    EXPECT_EQ(Text(url.names[0]), "img\\caf\xE9.png");
    EXPECT_EQ(Text(url.names[1]), "img\\caf\xC3\xA9.png");

    // In the other direction, with fromUtf8 false, the path bytes are read in the active code
    // page: 0xE9 becomes é and '\\' becomes '/'.
    EXPECT_EQ(Units(MakeResourceUrlText(CTextRef("img\\caf\xE9.png"), false)), u"qvx:img/caf\u00e9.png");
}

TEST(NameForms, UnitsComeFromTheJavaString)
{
    CFakeJni jni;
    // These overloads read the units out of a Java string. A null jstring gives empty forms
    // instead of a failure.
    JavaNameForms forms = MakeNameForms(jni.Env(), jni.String(u"com.acme.Main"));
    EXPECT_EQ(Text(forms.ansi), "com.acme.Main");
    EXPECT_FALSE(forms.differ);
    EXPECT_EQ(Text(MakeNameForms(jni.Env(), nullptr).ansi), "");
    UrlCandidates url;
    EXPECT_TRUE(UrlEntryNames(jni.Env(), jni.String(u"qvx:a+b.txt"), url));
    // "a+b.txt" gives two candidates: the text as written, and its decoding with '+' read as a
    // blank.
    EXPECT_EQ(url.count, 2);
}

TEST(EntryNames, ClassAndResourceNamesUseBackslashes)
{
    struct Case {
        const char* name;
        const char* form;
        bool isClass;
        const char* entry;
    };
    // For classes, dots become '\\' and ".class" is added, and the '$' of a nested class is kept.
    // For resources, '/' becomes '\\', "." steps are dropped, and ".." removes the step before it.
    const Case cases[] = {
        {"class in a package", "com.acme.Main", true, "com\\acme\\Main.class"},
        {"class in the default package", "Main", true, "Main.class"},
        {"nested class", "com.acme.Main$1", true, "com\\acme\\Main$1.class"},
        {"plain resource", "com/acme/a.png", false, "com\\acme\\a.png"},
        {"current-folder step", "img/./a.png", false, "img\\a.png"},
        {"parent step", "img/x/../a.png", false, "img\\a.png"},
        {"resource at the top", "a.png", false, "a.png"},
    };
    for (const Case& c : cases) {
        CTextBuffer entry = c.isClass ? ClassEntryName(CTextRef(c.form)) : ResourceEntryName(CTextRef(c.form));
        EXPECT_EQ(Text(entry), c.entry) << c.name;
    }
}

TEST(ResourceUrls, EntryPathsBecomeQvxUrlTexts)
{
    struct Case {
        const char* name;
        const char* path;
        bool fromUtf8;
        std::u16string url;
    };
    // With fromUtf8 false the path bytes are read in the active code page; with it true they are
    // read as UTF-8. In the last case 0xC3 0xA9 becomes é and the blank becomes %20.
    const Case cases[] = {
        {"payload entry", "com\\acme\\logo.png", false, u"qvx:com/acme/logo.png"},
        {"nested jar entry", "libs\\x.jar!com\\acme\\logo.png", false, u"qvx:libs/x.jar!com/acme/logo.png"},
        {"already with slashes", "libs/x.jar!com/acme/logo.png", false, u"qvx:libs/x.jar!com/acme/logo.png"},
        // What a URI cannot hold is escaped, so toURI() takes the URL; '+' too, since the
        // lookup's decoding would read it as a blank.
        {"blank and fragment mark", "my file#1.txt", false, u"qvx:my%20file%231.txt"},
        {"query mark, percent, plus", "a?b%c+d.txt", false, u"qvx:a%3Fb%25c%2Bd.txt"},
        {"brackets and the like", "[x]{y}|<z>^`\"", false, u"qvx:%5Bx%5D%7By%7D%7C%3Cz%3E%5E%60%22"},
        {"control character", "a\tb", false, u"qvx:a%09b"},
        {"URI-legal marks stay", "a;b=c&d$e@f'(g)*,!~_-.txt", false, u"qvx:a;b=c&d$e@f'(g)*,!~_-.txt"},
        {"found through the UTF-8 form", "caf\xC3\xA9 1.txt", true, u"qvx:caf\u00e9%201.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Units(MakeResourceUrlText(CTextRef(c.path), c.fromUtf8)), c.url) << c.name;
}

TEST(ResourceUrls, EscapedUrlTextsFindTheirEntries)
{
    // Every URL the launcher makes leads back to the entry it was made from.
    const char* const paths[] = {"my file#1.txt", "a+b c.txt", "100%.txt", "x.jar!dir x/a?b.txt", "50%25.txt"};
    for (const char* path : paths) {
        CWideTextBuffer url = MakeResourceUrlText(CTextRef(path), false);
        UrlCandidates out;
        ASSERT_TRUE(UrlEntryNames(url.Data(), url.Length(), out)) << path;
        std::string expected(path);
        // Entry names use backslashes. For "x.jar!dir x/a?b.txt" the expected name is "x.jar!dir
        // x\\a?b.txt".
        for (char& c : expected)
            c = c == '/' ? '\\' : c;
        bool found = false;
        // Any candidate may match. "100%.txt" becomes "qvx:100%25.txt", whose raw candidate is
        // "100%25.txt", so only the decoded candidate "100%.txt" finds it.
        for (int32_t i = 0; i < out.count; ++i)
            found = found || Text(out.names[i]) == expected;
        EXPECT_TRUE(found) << path;
    }
}

TEST(ResourceUrls, UrlTextsGiveEntryNamesToTry)
{
    struct Case {
        std::u16string url;
        bool launcherUrl;
        std::vector<std::string> names;
    };
    // The scheme is matched without regard to case. The text as written comes first, and in these
    // cases a decoded name follows only when decoding changes it ("qvx:100%" keeps its lone '%'
    // and gives one name). A ".." at the top is dropped. Inside a nested jar, the path after '!'
    // is normalised on its own. Texts without "qvx:" give no names, while "qvx:" alone gives one
    // empty name.
    const Case cases[] = {
        {u"qvx:com/a.png", true, {"com\\a.png"}},
        {u"QVX:com/a.png", true, {"com\\a.png"}},
        {u"qvx:libs/x.jar!com/a.png", true, {"libs\\x.jar!com\\a.png"}},
        {u"qvx:my%20file.txt", true, {"my%20file.txt", "my file.txt"}},
        {u"qvx:a+b.txt", true, {"a+b.txt", "a b.txt"}},
        {u"qvx:100%", true, {"100%"}},
        {u"qvx:/../a.png", true, {"a.png"}},
        {u"qvx:libs/x.jar!/../a.png", true, {"libs\\x.jar!a.png"}},
        {u"qvx:img/./a/../b.png", true, {"img\\b.png"}},
        // The decoded name is normalised like the others.
        {u"qvx:a%2F..%2Fb.txt", true, {"a%2F..%2Fb.txt", "b.txt"}},
        {u"qvx:x.jar!a%2F..%2F..%2Fb.txt", true, {"x.jar!a%2F..%2F..%2Fb.txt", "x.jar!..\\b.txt"}},
        {u"qvx:", true, {""}},
        {u"jar:file:/x.jar!/a.png", false, {}},
        {u"qv:a.png", false, {}},
        {u"", false, {}},
    };
    for (const Case& c : cases) {
        // Each unit is narrowed to a char; that is enough for labelling these ASCII texts.
        std::string label(c.url.begin(), c.url.end());
        UrlCandidates out;
        EXPECT_EQ(UrlEntryNames(c.url.c_str(), int32_t(c.url.size()), out), c.launcherUrl) << label;
        std::vector<std::string> names;
        for (int32_t i = 0; i < out.count; ++i)
            names.push_back(Text(out.names[i]));
        // When the text is refused, the candidate list must be empty whatever c.names holds.
        EXPECT_EQ(names, c.launcherUrl ? c.names : std::vector<std::string>()) << label;
    }
}

TEST(ResourceUrls, UrlTextKeepsItsNormalisedAnsiForm)
{
    UrlCandidates out;
    std::u16string url = u"qvx:com/acme/../Main.CLASS";
    ASSERT_TRUE(UrlEntryNames(url.c_str(), int32_t(url.size()), out));
    // ansiForm keeps the "qvx:" prefix and the case of the text, with ".." resolved and
    // backslashes: "qvx:com/acme/../Main.CLASS" gives "qvx:com\\Main.CLASS".
    EXPECT_EQ(Text(out.ansiForm), "qvx:com\\Main.CLASS");
}

TEST(ResourceUrls, ClassFilesAreRecognisedAfterDecoding)
{
    struct Case {
        std::u16string url;
        bool classFile;
    };
    // The extension is judged on the decoded candidate and without regard to case. ".clas%73"
    // decodes to ".class". "%2573" decodes once, to "%73", so it names no class file. "%00" leaves
    // a zero byte after ".class". "p%2Fx%2F..%2FMain.class" is normalised after decoding.
    const Case cases[] = {
        {u"qvx:app.jar!p/Main.class", true},
        {u"qvx:app.jar!p/Main.CLASS", true},
        {u"qvx:app.jar!p/Main.clas%73", true},
        {u"qvx:app.jar!p/Main%2Eclass", true},
        {u"qvx:app.jar!p/Main.cl%61ss", true},
        {u"qvx:app.jar!p%2Fx%2F..%2FMain.class", true},
        {u"qvx:app.jar!p/Main.class.txt", false},
        {u"qvx:app.jar!p/Main.clas", false},
        {u"qvx:app.jar!p/Main.class%00", false},
        {u"qvx:p/Main.clas%2573", false},
    };
    for (const Case& c : cases) {
        std::string label(c.url.begin(), c.url.end());
        UrlCandidates out;
        ASSERT_TRUE(UrlEntryNames(c.url.c_str(), int32_t(c.url.size()), out)) << label;
        EXPECT_EQ(NamesClassFile(out), c.classFile) << label;
    }
}

// A class file of one class: magic, version, a constant pool holding a long (two slots)
// before the class and its name, then access flags and this_class. Enough for the name.
std::string ClassFile(const std::string& name)
{
    // Writes a 16-bit value high byte first, as the class file format stores it.
    auto u16 = [](size_t v) { return std::string{char(v >> 8), char(v & 0xff)}; };
    std::string pool;
    pool += '\x05' + std::string(8, '\x01');          // #1-#2 a long
    pool += '\x01' + u16(name.size()) + name;         // #3 the name
    pool += '\x07' + u16(3);                          // #4 the class
    // The header is magic, minor 0, major 61, and a pool count of 5 (the long takes slots #1 and
    // #2). After the pool come access flags 0x21, this_class #4, super_class 0 and an interfaces
    // count of 0. The low byte of this_class therefore sits 5 bytes before the end.
    return "\xCA\xFE\xBA\xBE" + u16(0) + u16(61) + u16(5) + pool + u16(0x21) + u16(4) + u16(0) + u16(0);
}

TEST(ClassFileEntries, OnlyAClassFileNamingAnotherClassIsData)
{
    struct Case {
        const char* entry;
        std::string bytes;
        bool itsClass;
    };
    const std::string valid = ClassFile("com/acme/Main");
    std::string thisIsUtf8 = valid;
    thisIsUtf8[thisIsUtf8.size() - 5] = 3;   // this_class names the Utf8 constant
    std::string pastThePool = valid;
    // Slot 5 lies past the four slots the pool count allows.
    pastThePool[thisIsUtf8.size() - 5] = 5;
    std::string secondSlot = valid;
    // Slot 2 is the second half of the long, which holds no constant of its own.
    secondSlot[thisIsUtf8.size() - 5] = 2;
    std::string longName = valid;
    // Byte 20 is the high byte of the name's length (4 magic, 4 version, 2 count, 9 for the long,
    // 1 tag), so the length becomes at least 0x7F00.
    longName[20] = '\x7f';   // the name's length runs past the end
    // True keeps the name rule for the entry. False means the bytes name a different class than
    // the entry's path does. Paths match across '/' and '\\' and regardless of case, after the
    // nested jar prefix and after "META-INF\\versions\\<n>\\", but not after that prefix when the
    // number is missing.
    const Case cases[] = {
        {"com\\acme\\Main.class", valid, true},
        {"libs\\x.jar!com\\acme\\Main.class", valid, true},
        {"libs\\x.jar!COM/Acme/main.CLASS", valid, true},
        {"x.jar!META-INF\\versions\\11\\com\\acme\\Main.class", valid, true},
        {"Lib\\site$py.class", ClassFile("site$py"), false},
        {"libs\\jython.jar!Lib\\json\\__init__$py.class", ClassFile("json$py"), false},
        {"copies\\com\\acme\\Main.class", valid, false},
        {"com\\acme\\Main.class", ClassFile("com/acme/Other"), false},
        {"x.jar!META-INF\\versions\\com\\acme\\Main.class", valid, false},
        // Not readable as a class file, or not judged: the rule stays.
        {"com\\acme\\Main.class", "", true},
        {"com\\acme\\Main.class", "\xCA\xFE\xBA\xBE", true},
        {"a\\B.class", "not a class file at all", true},
        {"a\\B.class", thisIsUtf8, true},
        {"a\\B.class", pastThePool, true},
        {"a\\B.class", secondSlot, true},
        {"a\\B.class", longName, true},
        {"a\\Caf\xE9.class", ClassFile("b/Caf\xC3\xA9"), true},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(IsClassFileOfEntry(c.entry, data, c.bytes.size()), c.itsClass) << c.entry;
    }
    // Cut anywhere, the file is no class file: never read past the end.
    for (size_t n = 0; n < valid.size() - 4; ++n) {
        std::string cut = valid.substr(0, n);
        EXPECT_TRUE(IsClassFileOfEntry("a\\B.class", reinterpret_cast<const unsigned char*>(cut.data()), n)) << n;
    }
}

TEST(PercentDecoding, DecodesPlusAndEscapes)
{
    struct Case {
        const char* text;
        std::string decoded;
    };
    // '+' becomes a blank and "%%" a single '%'. Hex digits of either case are decoded. Escapes
    // that are cut short or hold a non-hex digit stay as written. "%%41" gives "%41", so the "%%"
    // pair is taken first. "%00" yields a real zero byte, which is why that expected string
    // carries its length.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"my%20file", "my file"},
        {"a+b", "a b"},
        {"%%", "%"},
        {"100%%", "100%"},
        {"%41%62%7e%7E", "Ab~~"},
        {"%4", "%4"},
        {"%", "%"},
        {"%zz", "%zz"},
        {"%4g", "%4g"},
        {"%%41", "%41"},
        {"a%00b", std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(PercentDecode(CTextRef(c.text))), c.decoded) << c.text;
}

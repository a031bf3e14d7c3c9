// Java strings from UTF-8, ANSI and UTF-16 text: characters outside the Basic Multilingual
// Plane and NUL arrive whole, never as the JNI's modified UTF-8 would misread them.
#include "vm/java_string.h"

#include "fake_jni.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

TEST(JavaStrings, FromUtf8)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string units;
        const char* call;
    };
    const std::vector<Case> cases = {
        {"ascii", "x=abc", u"x=abc", "modified UTF-8"},
        {"empty", "", u"", "modified UTF-8"},
        {"emoji and accent", "a\xF0\x9F\x98\x80" "b\xC3\xA9", u"a\U0001F600b\u00E9", "units"},
        {"invalid bytes", "a\xFF" "b", u"a?b", "units"},
        {"modified UTF-8 NUL is no UTF-8", "a\xC0\x80", u"a?", "units"},
        {"stops at a zero byte", std::string("ab\0cd", 5), u"ab", "units"},
    };
    for (const Case& c : cases) {
        CFakeJni jni;
        jstring s = NewJavaStringFromUtf8(jni.Env(), CTextRef(c.utf8.data(), int32_t(c.utf8.size())));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(CFakeJni::Units(s), c.units) << c.name;
        EXPECT_EQ(jni.lastStringCall, c.call) << c.name;
    }
}

TEST(JavaStrings, FromAnsiAndUnits)
{
    CFakeJni jni;
    // The code page's form of the word: UTF-8 on Linux, Windows-1252 under Wine.
    const char* cafe = nullptr;
    if (std::setlocale(LC_CTYPE, "C.UTF-8"))
        cafe = "caf\xC3\xA9";
    else if (std::setlocale(LC_CTYPE, ".1252"))
        cafe = "caf\xE9";
    else
        GTEST_SKIP() << "no locale with the letters used";
    jstring accent = NewJavaStringFromAnsi(jni.Env(), CTextRef(cafe));
    std::setlocale(LC_CTYPE, "C");
    ASSERT_NE(accent, nullptr);
    EXPECT_EQ(CFakeJni::Units(accent), u"caf\u00E9");
    EXPECT_EQ(jni.lastStringCall, "units");

    jstring plain = NewJavaStringFromAnsi(jni.Env(), CTextRef(nullptr));
    ASSERT_NE(plain, nullptr) << "a missing argument is an empty string";
    EXPECT_EQ(CFakeJni::Units(plain), u"");

    // UTF-16 units go over as they are, a NUL unit included.
    const char16_t units[] = {u'a', 0, 0xD83D, 0xDE00};
    jstring whole = NewJavaString(jni.Env(), CWideTextRef(units, 4));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(CFakeJni::Units(whole), std::u16string(units, 4));
    CWideTextBuffer back = JavaStringUnits(jni.Env(), whole);
    EXPECT_EQ(std::u16string(back.Data(), size_t(back.Length())), std::u16string(units, 4));

    jni.failAllocation = true;
    EXPECT_EQ(NewJavaStringFromUtf8(jni.Env(), CTextRef("\xC3\xA9")), nullptr);
}

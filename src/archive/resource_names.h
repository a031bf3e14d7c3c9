// The text rules between Java names ('com.acme.Main', 'img/logo.png'), archive entry
// names ('com\acme\Main.class', 'libs\x.jar!img\logo.png') and the launcher's "qvx:"
// URL texts. Pure functions over buffers; only the jstring overloads touch JNI.
#pragma once

#include "text/text_buffer.h"
#include "vm/jvm.h"

#include <cstddef>
#include <cstdint>

// The two byte forms of one Java name. The ANSI form is tried first, the UTF-8 form only
// when the forms differ, so an archive may store non-ASCII names either way.
struct JavaNameForms {
    CTextBuffer ansi;
    CTextBuffer utf8;
    bool differ = false;
};

// Forms of the UTF-16 units up to length or the first 0 unit, whichever comes first.
JavaNameForms MakeNameForms(const char16_t* units, int32_t length);
JavaNameForms MakeNameForms(JNIEnv* env, jstring name);

// 'com.acme.Main' gives 'com\acme\Main.class'.
CTextBuffer ClassEntryName(const CTextRef& form);
// '/' to '\', then "\.\" and "name\..\" steps removed: 'img/x/../a.png' gives 'img\a.png'.
CTextBuffer ResourceEntryName(const CTextRef& form);

// "qvx:" + the entry path with '\' as '/', decoded from UTF-8 when the path was found
// through the UTF-8 form, from the ANSI code page otherwise, and escaped so the text is a
// legal URI ('my file.txt' gives 'qvx:my%20file.txt'); the lookup decodes it again.
CWideTextBuffer MakeResourceUrlText(const CTextRef& entryPath, bool fromUtf8);

// What UrlEntryNames makes of a URL text: the normalised ANSI form of the whole text and
// up to three entry names to try in order.
struct UrlCandidates {
    CTextBuffer ansiForm;
    int32_t count = 0;
    CTextBuffer names[3];
};

// False when the text is no launcher URL (it does not begin with "qvx:" in any case).
bool UrlEntryNames(const char16_t* units, int32_t length, UrlCandidates& out);
bool UrlEntryNames(JNIEnv* env, jstring url, UrlCandidates& out);

// True when any candidate names a class file (".class" in any case). Judged on the
// candidates, so a percent-encoded suffix counts once decoded.
bool NamesClassFile(const UrlCandidates& candidates);

// Whether the bytes of the class file entry entryName (a candidate as UrlEntryNames gives
// it, 'libs\x.jar!com\acme\Main.class') declare the class that name stands for: the
// class the loader would define from that entry. Letter case is ignored and a
// multi-release jar's 'META-INF\versions\N\' in front of the name counts as absent.
// Bytes that are no readable class file, and names outside ASCII, which the two byte
// forms may spell differently, count as its class too: only a class file that positively
// names another class ('Lib\site$py.class' declaring site$py, a compiled
// script an interpreter loads itself) is data rather than a class of the program.
bool IsClassFileOfEntry(const CTextRef& entryName, const unsigned char* data, size_t size);

// '+' gives ' ', "%%" gives '%', '%' and two hexadecimal digits give that byte; any
// other '%' stays as it is.
CTextBuffer PercentDecode(const CTextRef& text);

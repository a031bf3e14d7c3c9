// Java names, entry names and "qvx:" URL texts.
#include "archive/resource_names.h"

#include "text/path.h"
#include "vm/java_string.h"

#include <algorithm>

namespace {

void ReplaceAll(CTextBuffer& text, char from, char to)
{
    std::replace(text.Data(), text.Data() + text.Length(), from, to);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- Class files, read only as far as the name of the class they declare ----------

uint32_t ReadU16(const unsigned char* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

// The size of the constant pool entry at pos, its tag included; 0 for an unknown tag or
// an entry that runs past the end.
size_t ConstantSize(const unsigned char* data, size_t size, size_t pos)
{
    if (pos >= size)
        return 0;
    size_t n = 0;
    switch (data[pos]) {
    case 1:   // Utf8: length and bytes
        n = size - pos >= 3 ? 3 + ReadU16(data + pos + 1) : 0;
        break;
    case 7: case 8: case 16: case 19: case 20:   // one index
        n = 3;
        break;
    case 15:   // method handle: kind and index
        n = 4;
        break;
    case 3: case 4: case 9: case 10: case 11: case 12: case 17: case 18:
        n = 5;
        break;
    case 5: case 6:   // long and double take two slots
        n = 9;
        break;
    default:
        return 0;
    }
    return n <= size - pos ? n : 0;
}

// Where constant pool entry index (1-based) begins, or with index equal to the pool's
// count, where the pool ends. False when the pool cannot be read that far or index names
// no entry (0, the second slot of a long, beyond the count).
bool ConstantPosition(const unsigned char* data, size_t size, uint32_t index, size_t& pos)
{
    const uint32_t count = ReadU16(data + 8);
    if (index == 0 || index > count)
        return false;
    pos = 10;
    for (uint32_t i = 1; i < index;) {
        size_t n = ConstantSize(data, size, pos);
        if (n == 0)
            return false;
        i += data[pos] == 5 || data[pos] == 6 ? 2 : 1;
        pos += n;
        if (i > index)
            return false;
    }
    return index == count || ConstantSize(data, size, pos) != 0;
}

// The internal name ('com/acme/Main') of the class a class file declares.
bool DeclaredClassName(const unsigned char* data, size_t size, CTextRef& name)
{
    if (size < 10 || ReadU16(data) != 0xCAFE || ReadU16(data + 2) != 0xBABE)
        return false;
    size_t end = 0, at = 0;
    if (!ConstantPosition(data, size, ReadU16(data + 8), end) || size - end < 4)
        return false;
    const uint32_t thisClass = ReadU16(data + end + 2);
    if (thisClass >= ReadU16(data + 8) || !ConstantPosition(data, size, thisClass, at) || data[at] != 7)
        return false;
    const uint32_t nameIndex = ReadU16(data + at + 1);
    if (nameIndex >= ReadU16(data + 8) || !ConstantPosition(data, size, nameIndex, at) || data[at] != 1)
        return false;
    name = CTextRef(reinterpret_cast<const char*>(data + at + 3), int32_t(ReadU16(data + at + 1)));
    return true;
}

bool IsAscii(const CTextRef& text)
{
    for (int32_t i = 0; i < text.Length(); ++i)
        if (static_cast<unsigned char>(text.Data()[i]) >= 0x80)
            return false;
    return true;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// 'com\acme\Main' and 'com/acme/Main' are the same name in any letter case.
bool SameClassName(const CTextRef& path, const CTextRef& name)
{
    if (path.Length() != name.Length())
        return false;
    for (int32_t i = 0; i < path.Length(); ++i) {
        char a = path.Data()[i] == '\\' ? '/' : LowerAscii(path.Data()[i]);
        char b = name.Data()[i] == '\\' ? '/' : LowerAscii(name.Data()[i]);
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

JavaNameForms MakeNameForms(const char16_t* units, int32_t length)
{
    JavaNameForms forms;
    // A terminated copy: the UTF-8 conversion runs up to the first 0 unit.
    CWideTextBuffer name(units, units ? length : 0);
    forms.ansi.AssignAnsiFromWide(name.Data(), name.Length());
    forms.utf8.AssignUtf8FromWide(name.Data(), name.Length());
    forms.differ = forms.ansi.Compare(forms.utf8) != 0;
    return forms;
}

JavaNameForms MakeNameForms(JNIEnv* env, jstring name)
{
    CWideTextBuffer units = JavaStringUnits(env, name);
    return MakeNameForms(units.Data(), units.Length());
}

CTextBuffer ClassEntryName(const CTextRef& form)
{
    CTextBuffer name(form);
    ReplaceAll(name, '.', '\\');
    name.Append(".class");
    return name;
}

CTextBuffer ResourceEntryName(const CTextRef& form)
{
    CTextBuffer name(form);
    ReplaceAll(name, '/', '\\');
    NormalizeDotSegments(name);
    return name;
}

namespace {

bool EscapedInUrl(char16_t c)
{
    // What a URI may not hold, what would end the path early ('#', '?'), the escape
    // character itself, and '+', which the lookup's decoding would take for a blank.
    // Characters beyond ASCII stay: a URI takes them as they are, as File.toURI does.
    if (c < 0x20 || c == 0x7f)
        return true;
    for (const char* p = " \"#%+<>?[\\]^`{|}"; *p; ++p)
        if (c == char16_t(*p))
            return true;
    return false;
}

} // namespace

CWideTextBuffer MakeResourceUrlText(const CTextRef& entryPath, bool fromUtf8)
{
    CTextBuffer path(entryPath);
    ReplaceAll(path, '\\', '/');
    // Escaped after decoding: in a double-byte code page a trail byte can look like '['.
    CWideTextBuffer decoded;
    if (fromUtf8)
        decoded.AssignFromUtf8(path.Data(), path.Length());
    else
        decoded.AssignFromAnsi(path.Data(), path.Length());
    static const char kHex[] = "0123456789ABCDEF";
    CWideTextBuffer url;
    url.Reserve(decoded.Length() + 8);
    for (char16_t c : {u'q', u'v', u'x', u':'})
        url.Append(c);
    for (int32_t i = 0; i < decoded.Length(); ++i) {
        char16_t c = decoded.Data()[i];
        if (EscapedInUrl(c)) {
            url.Append(u'%');
            url.Append(char16_t(kHex[c >> 4]));
            url.Append(char16_t(kHex[c & 15]));
        } else {
            url.Append(c);
        }
    }
    return url;
}

bool UrlEntryNames(const char16_t* units, int32_t length, UrlCandidates& out)
{
    JavaNameForms forms = MakeNameForms(units, length);
    for (CTextBuffer* form : {&forms.ansi, &forms.utf8}) {
        ReplaceAll(*form, '/', '\\');
        NormalizeDotSegments(*form);
    }
    out.count = 0;
    out.ansiForm = forms.ansi;
    if (forms.ansi.Left(4).CompareNoCase("qvx:") != 0)
        return false;
    out.names[out.count++] = forms.ansi.Mid(4);
    if (forms.differ)
        out.names[out.count++] = forms.utf8.Mid(4);
    CTextBuffer decoded = PercentDecode(out.names[0]);
    if (decoded.Compare(out.names[0]) != 0) {
        // Escapes may hide separators and dot steps: the decoded name gets the same
        // treatment as the others, so every candidate is a name in its final form.
        ReplaceAll(decoded, '/', '\\');
        NormalizeDotSegments(decoded);
        out.names[out.count++] = static_cast<CTextBuffer&&>(decoded);
    }
    return true;
}

bool NamesClassFile(const UrlCandidates& candidates)
{
    static const char kSuffix[] = ".class";
    const int32_t n = sizeof kSuffix - 1;
    for (int32_t k = 0; k < candidates.count; ++k) {
        const CTextBuffer& name = candidates.names[k];
        if (name.Length() >= n && name.Right(n).CompareNoCase(kSuffix) == 0)
            return true;
    }
    return false;
}

bool IsClassFileOfEntry(const CTextRef& entryName, const unsigned char* data, size_t size)
{
    CTextRef declared;
    if (!data || !DeclaredClassName(data, size, declared))
        return true;
    // The name inside its archive, without ".class".
    CTextRef path = entryName;
    for (int32_t i = path.Length(); i > 0; --i) {
        if (path.Data()[i - 1] == '!') {
            path = CTextRef(path.Data() + i, path.Length() - i);
            break;
        }
    }
    if (path.Length() >= 6)
        path = CTextRef(path.Data(), path.Length() - 6);
    if (!IsAscii(path) || !IsAscii(declared))
        return true;
    // A versioned copy in a multi-release jar declares the class of the name after
    // 'META-INF\versions\N\'.
    static const char kVersions[] = "meta-inf/versions/";
    const int32_t n = sizeof kVersions - 1;
    if (path.Length() > n && SameClassName(CTextRef(path.Data(), n), CTextRef(kVersions, n))) {
        int32_t i = n;
        while (i < path.Length() && path.Data()[i] >= '0' && path.Data()[i] <= '9')
            ++i;
        if (i > n && i < path.Length() && (path.Data()[i] == '\\' || path.Data()[i] == '/')) {
            CTextRef unversioned(path.Data() + i + 1, path.Length() - i - 1);
            if (SameClassName(unversioned, declared))
                return true;
        }
    }
    return SameClassName(path, declared);
}

bool UrlEntryNames(JNIEnv* env, jstring url, UrlCandidates& out)
{
    CWideTextBuffer units = JavaStringUnits(env, url);
    return UrlEntryNames(units.Data(), units.Length(), out);
}

CTextBuffer PercentDecode(const CTextRef& text)
{
    CTextBuffer out;
    out.Reserve(text.Length() + 1);
    const char* s = text.Data();
    int32_t n = text.Length();
    for (int32_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '+') {
            out.Append(' ');
        } else if (c == '%' && i + 1 < n && s[i + 1] == '%') {
            out.Append('%');
            ++i;
        } else if (c == '%' && i + 2 < n && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.Append(char(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.Append(c);
        }
    }
    return out;
}

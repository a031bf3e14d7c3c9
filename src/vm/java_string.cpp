// Every Java string the launcher makes goes through here (see java_string.h).
#include "vm/java_string.h"

namespace {

// True when every byte is a non-zero ASCII byte: then UTF-8, modified UTF-8 and every
// ANSI code page the launcher meets read the bytes alike.
bool IsPlainAscii(const CTextRef& text)
{
    for (int32_t i = 0; i < text.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(text.Data()[i]);
        if (c == 0 || c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

jstring NewJavaString(JNIEnv* env, const CWideTextRef& units)
{
    return env->NewString(reinterpret_cast<const jchar*>(units.Data()), jsize(units.Length()));
}

jstring NewJavaStringFromUtf8(JNIEnv* env, const CTextRef& utf8)
{
    if (IsPlainAscii(utf8))
        return env->NewStringUTF(CTextBuffer(utf8).Data());
    CWideTextBuffer units;
    units.AssignFromUtf8(utf8.Data(), utf8.Length());
    return NewJavaString(env, units);
}

jstring NewJavaStringFromAnsi(JNIEnv* env, const CTextRef& ansi)
{
    if (IsPlainAscii(ansi))
        return env->NewStringUTF(CTextBuffer(ansi).Data());
    CWideTextBuffer units;
    units.AssignFromAnsi(ansi.Data(), ansi.Length());
    return NewJavaString(env, units);
}

CWideTextBuffer JavaStringUnits(JNIEnv* env, jstring text)
{
    CWideTextBuffer units;
    if (!text)
        return units;
    jsize length = env->GetStringLength(text);
    if (length > 0 && units.Resize(length))
        env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.Data()));
    return units;
}

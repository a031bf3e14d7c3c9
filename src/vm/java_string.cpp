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

using Decoder = bool (CWideTextBuffer::*)(const char* bytes, int32_t n);

jstring NewJavaStringFrom(JNIEnv* env, const CTextRef& text, Decoder decode)
{
    if (IsPlainAscii(text))
        return env->NewStringUTF(CTextBuffer(text).Data());
    CWideTextBuffer units;
    (units.*decode)(text.Data(), text.Length());
    return NewJavaString(env, units);
}

} // namespace

jstring NewJavaString(JNIEnv* env, const CWideTextRef& units)
{
    return env->NewString(reinterpret_cast<const jchar*>(units.Data()), jsize(units.Length()));
}

jstring NewJavaStringFromUtf8(JNIEnv* env, const CTextRef& utf8)
{
    return NewJavaStringFrom(env, utf8, &CWideTextBuffer::AssignFromUtf8);
}

jstring NewJavaStringFromAnsi(JNIEnv* env, const CTextRef& ansi)
{
    return NewJavaStringFrom(env, ansi, &CWideTextBuffer::AssignFromAnsi);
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

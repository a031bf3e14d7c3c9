// Java strings from the launcher's text. The JNI's "UTF" calls take modified UTF-8, which
// differs from UTF-8 for NUL and for every character outside the Basic Multilingual Plane,
// so a string is built from UTF-16 units unless its bytes are plain ASCII (where the two
// forms agree). One function per encoding the launcher holds text in.
#pragma once

#include "text/text_buffer.h"
#include "vm/jvm.h"

// The units as they stand, NUL units included; null (with the VM's error pending) when
// the string cannot be made.
jstring NewJavaString(JNIEnv* env, const CWideTextRef& units);
// UTF-8 text (configuration values such as "property" lines), decoded as AssignFromUtf8 does.
jstring NewJavaStringFromUtf8(JNIEnv* env, const CTextRef& utf8);
// Text in the process's ANSI code page (converted configuration values, arguments).
jstring NewJavaStringFromAnsi(JNIEnv* env, const CTextRef& ansi);

// The string's UTF-16 units, copied out, so that no JNI pointer has to be released; empty
// for a null string.
CWideTextBuffer JavaStringUnits(JNIEnv* env, jstring text);

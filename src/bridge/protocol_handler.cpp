#include "bridge/protocol_handler.h"

#include "text/text_buffer.h"
#include "vm/java_string.h"
#include "vm/main_invocation.h"

void RegisterProtocolHandler(JNIEnv* env)
{
    jclass system = env->FindClass("java/lang/System");
    jmethodID getProperty =
        system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;") : nullptr;
    jmethodID setProperty =
        getProperty ? env->GetStaticMethodID(system, "setProperty",
                                             "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
                    : nullptr;
    jstring name = setProperty ? env->NewStringUTF("java.protocol.handler.pkgs") : nullptr;
    if (name) {
        CWideTextBuffer packages(u"com.mirathel");
        auto old = static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, name));
        if (old && !env->ExceptionCheck()) {
            CWideTextBuffer earlier = JavaStringUnits(env, old);
            if (earlier.Length() > 0) {
                packages.Append(u'|');
                packages.Append(earlier);
            }
        }
        ClearPendingException(env, true);
        jstring value = NewJavaString(env, packages);
        if (value) {
            jobject previous = env->CallStaticObjectMethod(system, setProperty, name, value);
            if (previous)
                env->DeleteLocalRef(previous);
            env->DeleteLocalRef(value);
        }
        if (old)
            env->DeleteLocalRef(old);
        env->DeleteLocalRef(name);
    }
    ClearPendingException(env, true);
    if (system)
        env->DeleteLocalRef(system);
}

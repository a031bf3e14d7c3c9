// Natives of com.mirathel.qvx.TovarinClassLoader and com.mirathel.qvx.Handler: classes
// and resources straight out of the payload, resources as "qvx:" URLs.
//
// Every sequence of JNI calls leaves no exception pending unless it is meant for the Java
// caller (a class the VM rejects), and deletes the local references it made, so loading
// tens of thousands of classes cannot exhaust a native frame's reference table.
#include "archive/payload_archive.h"
#include "archive/resource_names.h"
#include "bridge/native_binding.h"
#include "config/launch_config.h"
#include "vm/java_string.h"
#include "vm/jvm.h"
#include "vm/main_invocation.h"

#include <atomic>
#include <cstring>

namespace {

// ---- Classes and methods looked up once, kept for the life of the process ---------

// A global class reference made on first use; a racing second thread's duplicate is
// dropped again.
jclass GlobalClass(JNIEnv* env, std::atomic<jclass>& slot, const char* name)
{
    jclass cls = slot.load(std::memory_order_acquire);
    if (cls)
        return cls;
    jclass local = env->FindClass(name);
    if (!local)
        return nullptr;
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    jclass expected = nullptr;
    if (!slot.compare_exchange_strong(expected, global, std::memory_order_acq_rel)) {
        env->DeleteGlobalRef(global);
        return expected;
    }
    return global;
}

std::atomic<jclass> s_urlClass{nullptr};
std::atomic<jclass> s_urlClassLoader{nullptr};
std::atomic<jclass> s_vectorClass{nullptr};
std::atomic<jobject> s_handler{nullptr};

// Whether class files may be read as resource data; read once.
enum class Compatible { kUnknown, kNo, kYes };
std::atomic<Compatible> s_compatible{Compatible::kUnknown};

bool ServesClassFiles()
{
    Compatible value = s_compatible.load(std::memory_order_acquire);
    if (value == Compatible::kUnknown) {
        bool yes = g_config && g_config->GetValue("compatible", true, true).CompareNoCase("true") == 0;
        value = yes ? Compatible::kYes : Compatible::kNo;
        s_compatible.store(value, std::memory_order_release);
    }
    return value == Compatible::kYes;
}

void ReportException(JNIEnv* env)
{
    ClearPendingException(env, true);
}

// The Java feature release of the running VM, which picks the versioned entries of
// multi-release jars: the class file version it reads, less 44 ("52.0" is 8, "61.0" 17).
int32_t RuntimeRelease(JNIEnv* env)
{
    int32_t release = CPayloadArchive::kBaseRelease;
    jclass system = env->FindClass("java/lang/System");
    jmethodID get = system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                           : nullptr;
    jstring key = get ? env->NewStringUTF("java.class.version") : nullptr;
    auto value = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, key)) : nullptr;
    if (value && !env->ExceptionCheck()) {
        CWideTextBuffer units = JavaStringUnits(env, value);
        int32_t major = 0;
        for (int32_t i = 0; i < units.Length() && units.Data()[i] >= u'0' && units.Data()[i] <= u'9' && major < 100000; ++i)
            major = major * 10 + (units.Data()[i] - u'0');
        if (major - 44 > release)
            release = major - 44;
    }
    ClearPendingException(env, false);
    if (value)
        env->DeleteLocalRef(value);
    if (key)
        env->DeleteLocalRef(key);
    if (system)
        env->DeleteLocalRef(system);
    return release;
}

// Every native opens the payload first; the first one learns the VM's release for it.
void OpenPayload(JNIEnv* env)
{
    if (!g_payloadArchive->IsOpen())
        g_payloadArchive->EnsureOpen(RuntimeRelease(env));
}

// ---- URLs ----------------------------------------------------------------------------

jobject Handler(JNIEnv* env)
{
    jobject handler = s_handler.load(std::memory_order_acquire);
    if (handler)
        return handler;
    jclass cls = env->FindClass("com/mirathel/qvx/Handler");
    jmethodID init = cls ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
    jobject local = init ? env->NewObject(cls, init) : nullptr;
    if (cls)
        env->DeleteLocalRef(cls);
    if (!local) {
        ReportException(env);
        return nullptr;
    }
    // Two threads making the first URL at once may each make a handler; either serves.
    jobject global = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    jobject expected = nullptr;
    if (!s_handler.compare_exchange_strong(expected, global, std::memory_order_acq_rel)) {
        env->DeleteGlobalRef(global);
        return expected;
    }
    return global;
}

// A java.net.URL for an entry path ('\' already turned into '/'), or null.
jobject MakeResourceUrl(JNIEnv* env, const CTextBuffer& entryPath, bool fromUtf8)
{
    jobject handler = Handler(env);
    jclass urlClass = handler ? GlobalClass(env, s_urlClass, "java/net/URL") : nullptr;
    jmethodID init = urlClass ? env->GetMethodID(urlClass, "<init>",
                                                 "(Ljava/net/URL;Ljava/lang/String;Ljava/net/URLStreamHandler;)V")
                              : nullptr;
    if (!init) {
        ReportException(env);
        return nullptr;
    }
    jstring spec = NewJavaString(env, MakeResourceUrlText(entryPath, fromUtf8));
    jobject url = spec ? env->NewObject(urlClass, init, nullptr, spec, handler) : nullptr;
    if (spec)
        env->DeleteLocalRef(spec);
    if (!url)
        ReportException(env);
    return url;
}

void SlashSeparators(CTextBuffer& path)
{
    for (int32_t i = 0; i < path.Length(); ++i)
        if (path.Data()[i] == '\\')
            path.Data()[i] = '/';
}

// Entry names for a resource name: the ANSI form and, when it differs, the UTF-8 form.
struct ResourceNames {
    CTextBuffer ansi;
    CTextBuffer utf8;
    bool differ;
};

ResourceNames MakeResourceNames(JNIEnv* env, jstring name)
{
    JavaNameForms forms = MakeNameForms(env, name);
    ResourceNames names{ResourceEntryName(forms.ansi), CTextBuffer(), forms.differ};
    if (forms.differ)
        names.utf8 = ResourceEntryName(forms.utf8);
    return names;
}

jobject CallSuper(JNIEnv* env, jobject loader, jstring name, const char* method, const char* signature)
{
    jclass urlClassLoader = GlobalClass(env, s_urlClassLoader, "java/net/URLClassLoader");
    jmethodID find = urlClassLoader ? env->GetMethodID(urlClassLoader, method, signature) : nullptr;
    if (!find)
        return nullptr;
    // An IOException of the class path search reaches the Java caller as thrown.
    return env->CallNonvirtualObjectMethod(loader, urlClassLoader, find, name);
}

// ---- Classes -------------------------------------------------------------------------

// Defines the class from the payload's bytes through the loader's defineFromArchive, which
// gives it the code source and package of the archive the bytes came from; null when the
// payload has no such class. searchNested lets a name reach the payload's first-level jars.
jclass DefineFromPayload(JNIEnv* env, jobject loader, jstring name, bool searchNested)
{
    jclass loaderClass = env->GetObjectClass(loader);
    jmethodID define = env->GetMethodID(loaderClass, "defineFromArchive",
                                        "(Ljava/lang/String;[BLjava/lang/String;)Ljava/lang/Class;");
    env->DeleteLocalRef(loaderClass);
    if (!define) {
        ClearPendingException(env, false);
        return nullptr;
    }
    OpenPayload(env);
    JavaNameForms forms = MakeNameForms(env, name);
    CTextBuffer archive;
    bool fromUtf8 = false;
    jbyteArray bytes = g_payloadArchive->LoadEntryData(env, ClassEntryName(forms.ansi), searchNested, &archive);
    if (!bytes && forms.differ && !env->ExceptionCheck()) {
        bytes = g_payloadArchive->LoadEntryData(env, ClassEntryName(forms.utf8), searchNested, &archive);
        fromUtf8 = true;
    }
    if (!bytes)
        return nullptr;   // an allocation failure stays pending for the caller
    jstring location = NewJavaString(env, MakeResourceUrlText(archive, fromUtf8));
    // A class the VM rejects leaves its error pending: the Java side wraps it.
    auto cls = location ? static_cast<jclass>(env->CallObjectMethod(loader, define, name, bytes, location)) : nullptr;
    if (location)
        env->DeleteLocalRef(location);
    env->DeleteLocalRef(bytes);
    return cls;
}

// ---- Resource lists ------------------------------------------------------------------

struct PathList {
    CTextList paths;
};

void CollectPath(void* context, const CTextBuffer& path)
{
    static_cast<PathList*>(context)->paths.AddString(path);
}

void AddUrls(JNIEnv* env, jobject vector, jmethodID add, PathList& list, bool fromUtf8)
{
    for (int32_t k = 0; k < list.paths.Count(); ++k) {
        CTextBuffer path(list.paths.StringAt(k));
        SlashSeparators(path);
        jobject url = MakeResourceUrl(env, path, fromUtf8);
        env->CallBooleanMethod(vector, add, url);
        ClearPendingException(env, true);
        if (url)
            env->DeleteLocalRef(url);
    }
}

// The name of the folder entry a name without its trailing separator may stand for
// ('a\b' for 'a\b\'), as a jar's lookup tries it; false for names that cannot be one.
bool FolderEntryName(const CTextRef& name, CTextBuffer& folder)
{
    if (name.IsEmpty() || name.Data()[name.Length() - 1] == '\\' || name.Data()[name.Length() - 1] == '!')
        return false;
    folder = CTextBuffer(name);
    return folder.Append('\\');
}

// Whether the class file entry found under name, holding bytes (read here when null), is
// a class of the program whose bytes are not served: unless "compatible" says otherwise,
// a class file is an empty entry, but one that declares another class than its name
// stands for (a compiled script that an interpreter loads itself, as Jython keeps its
// library) is data like any other file.
bool WithholdsClassFile(const CTextRef& name, const CTextBuffer* bytes)
{
    if (ServesClassFiles())
        return false;
    CTextBuffer read;
    if (!bytes) {
        if (!g_payloadArchive->ReadEntryData(name, false, read))
            return true;
        bytes = &read;
    }
    return IsClassFileOfEntry(name, reinterpret_cast<const unsigned char*>(bytes->Data()), size_t(bytes->Length()));
}

// The entry a "qvx:" URL text names, through its candidates in order, each as it is and
// then as a folder; withheld tells that it is a class file the program does not serve.
bool LocateUrlEntry(JNIEnv* env, jstring resource, PayloadEntry& entry, bool& withheld)
{
    OpenPayload(env);
    UrlCandidates candidates;
    if (!UrlEntryNames(env, resource, candidates))
        return false;
    // Judged on the decoded candidates: an escape must not smuggle a class file out.
    withheld = !ServesClassFiles() && NamesClassFile(candidates);
    for (int32_t k = 0; k < candidates.count; ++k) {
        if (g_payloadArchive->LocateEntry(candidates.names[k], false, entry)) {
            withheld = withheld && WithholdsClassFile(candidates.names[k], nullptr);
            return true;
        }
    }
    CTextBuffer folder;
    for (int32_t k = 0; k < candidates.count; ++k)
        if (FolderEntryName(candidates.names[k], folder) && g_payloadArchive->LocateEntry(folder, false, entry))
            return true;
    return false;
}

// The archive a "qvx:" URL text names: the payload for "qvx:", a nested jar for
// 'qvx:libs/x.jar' (and 'qvx:a.jar!b.jar' one level further down); null for any other.
const CPayloadArchive* ArchiveOfUrl(const UrlCandidates& candidates)
{
    for (int32_t k = 0; k < candidates.count; ++k) {
        const CPayloadArchive* archive = g_payloadArchive;
        CTextRef rest = candidates.names[k];
        while (archive && !rest.IsEmpty()) {
            int32_t bang = 0;
            while (bang < rest.Length() && rest.Data()[bang] != '!')
                ++bang;
            CTextBuffer head(CTextRef(rest.Data(), bang));
            const CPayloadArchive* next = nullptr;
            for (int32_t i = 0; i < archive->NestedCount() && !next; ++i)
                if (CTextBuffer(archive->NestedName(i)).Compare(head) == 0)
                    next = archive->Nested(i);
            archive = next;
            rest = bang < rest.Length() ? CTextRef(rest.Data() + bang + 1, rest.Length() - bang - 1) : CTextRef();
        }
        if (archive)
            return archive;
    }
    return nullptr;
}

bool IsUtf8(const CTextRef& text)
{
    CWideTextBuffer decoded;
    decoded.AssignFromUtf8(text.Data(), text.Length());
    CTextBuffer again;
    again.AssignUtf8FromWide(decoded.Data(), decoded.Length());
    return again.Compare(text) == 0;
}

} // namespace

extern "C" {

JNIEXPORT jclass JNICALL Java_com_mirathel_qvx_TovarinClassLoader_defineClass(JNIEnv* env, jobject loader, jstring name)
{
    return DefineFromPayload(env, loader, name, true);
}

// Bound only for a loader class that declares findClass native: the payload's own
// entries, without its nested jars.
JNIEXPORT jclass JNICALL Java_com_mirathel_qvx_TovarinClassLoader_findClass(JNIEnv* env, jobject loader, jstring name)
{
    return DefineFromPayload(env, loader, name, false);
}

JNIEXPORT jobject JNICALL Java_com_mirathel_qvx_TovarinClassLoader_findResource(JNIEnv* env, jobject loader, jstring name)
{
    OpenPayload(env);
    ResourceNames names = MakeResourceNames(env, name);
    CTextBuffer path;
    bool fromUtf8 = false;
    bool found = g_payloadArchive->FindEntry(names.ansi, path);
    if (!found && names.differ)
        found = fromUtf8 = g_payloadArchive->FindEntry(names.utf8, path);
    // A folder asked for without its slash, as a jar answers it; the URL keeps the name
    // as asked.
    CTextBuffer folder;
    if (!found && FolderEntryName(names.ansi, folder)) {
        found = g_payloadArchive->FindEntry(folder, path);
        if (!found && names.differ && FolderEntryName(names.utf8, folder))
            found = fromUtf8 = g_payloadArchive->FindEntry(folder, path);
        if (found)
            path.Resize(path.Length() - 1);
    }
    if (!found)
        return CallSuper(env, loader, name, "findResource", "(Ljava/lang/String;)Ljava/net/URL;");
    SlashSeparators(path);
    return MakeResourceUrl(env, path, fromUtf8);
}

JNIEXPORT jobject JNICALL Java_com_mirathel_qvx_TovarinClassLoader_findResources(JNIEnv* env, jobject loader,
                                                                                jstring name)
{
    OpenPayload(env);
    jclass vectorClass = GlobalClass(env, s_vectorClass, "java/util/Vector");
    jmethodID init = vectorClass ? env->GetMethodID(vectorClass, "<init>", "()V") : nullptr;
    jmethodID add = init ? env->GetMethodID(vectorClass, "add", "(Ljava/lang/Object;)Z") : nullptr;
    jmethodID elements = add ? env->GetMethodID(vectorClass, "elements", "()Ljava/util/Enumeration;") : nullptr;
    jobject vector = elements ? env->NewObject(vectorClass, init) : nullptr;
    if (!vector) {
        ReportException(env);
        return nullptr;
    }
    ResourceNames names = MakeResourceNames(env, name);
    PathList ansi, utf8;
    CTextBuffer unused;
    g_payloadArchive->FindEntry(names.ansi, unused, CTextRef(), CollectPath, &ansi);
    if (names.differ)
        g_payloadArchive->FindEntry(names.utf8, unused, CTextRef(), CollectPath, &utf8);
    CTextBuffer folder;
    if (ansi.paths.Count() == 0 && utf8.paths.Count() == 0 && FolderEntryName(names.ansi, folder)) {
        g_payloadArchive->FindEntry(folder, unused, CTextRef(), CollectPath, &ansi);
        for (int32_t k = 0; k < ansi.paths.Count(); ++k)
            ansi.paths.StringAt(k)[std::strlen(ansi.paths.StringAt(k)) - 1] = 0;
    }
    AddUrls(env, vector, add, ansi, false);
    AddUrls(env, vector, add, utf8, true);

    jobject more = CallSuper(env, loader, name, "findResources", "(Ljava/lang/String;)Ljava/util/Enumeration;");
    if (env->ExceptionCheck()) {
        env->DeleteLocalRef(vector);
        return nullptr;   // the class path's IOException reaches the caller
    }
    if (more) {
        jclass enumeration = env->GetObjectClass(more);
        jmethodID hasMore = env->GetMethodID(enumeration, "hasMoreElements", "()Z");
        jmethodID next = env->GetMethodID(enumeration, "nextElement", "()Ljava/lang/Object;");
        while (hasMore && next && env->CallBooleanMethod(more, hasMore) && !env->ExceptionCheck()) {
            jobject element = env->CallObjectMethod(more, next);
            if (env->ExceptionCheck())
                break;
            env->CallBooleanMethod(vector, add, element);
            if (element)
                env->DeleteLocalRef(element);
        }
        ClearPendingException(env, true);
        env->DeleteLocalRef(enumeration);
        env->DeleteLocalRef(more);
    }
    jobject result = env->CallObjectMethod(vector, elements);
    if (!result)
        ReportException(env);
    env->DeleteLocalRef(vector);
    return result;
}

JNIEXPORT jbyteArray JNICALL Java_com_mirathel_qvx_Handler_loadResourceData(JNIEnv* env, jobject, jstring resource)
{
    OpenPayload(env);
    UrlCandidates candidates;
    if (!UrlEntryNames(env, resource, candidates))
        return nullptr;
    // Judged on the decoded candidates: an escape must not smuggle a class file out.
    if (!ServesClassFiles() && NamesClassFile(candidates)) {
        for (int32_t k = 0; k < candidates.count; ++k) {
            CTextBuffer bytes;
            if (!g_payloadArchive->ReadEntryData(candidates.names[k], false, bytes))
                continue;
            if (WithholdsClassFile(candidates.names[k], &bytes))
                return env->NewByteArray(0);
            jbyteArray data = env->NewByteArray(bytes.Length());
            if (data)
                env->SetByteArrayRegion(data, 0, bytes.Length(), reinterpret_cast<const jbyte*>(bytes.Data()));
            return data;
        }
        return env->NewByteArray(0);
    }
    for (int32_t k = 0; k < candidates.count; ++k) {
        jbyteArray data = g_payloadArchive->LoadEntryData(env, candidates.names[k], false);
        if (data || env->ExceptionCheck())
            return data;
    }
    CTextBuffer folder;
    for (int32_t k = 0; k < candidates.count; ++k) {
        jbyteArray data = FolderEntryName(candidates.names[k], folder)
                              ? g_payloadArchive->LoadEntryData(env, folder, false)
                              : nullptr;
        if (data || env->ExceptionCheck())
            return data;
    }
    return nullptr;
}

// Every entry name of the archive a "qvx:" URL text names ("qvx:" the payload,
// 'qvx:libs/x.jar' a nested jar), with '/' separators; null when there is no such archive.
JNIEXPORT jobjectArray JNICALL Java_com_mirathel_qvx_Handler_listEntries(JNIEnv* env, jobject, jstring archiveUrl)
{
    OpenPayload(env);
    UrlCandidates candidates;
    const CPayloadArchive* archive = UrlEntryNames(env, archiveUrl, candidates) ? ArchiveOfUrl(candidates) : nullptr;
    jclass stringClass = archive ? env->FindClass("java/lang/String") : nullptr;
    jobjectArray names = stringClass ? env->NewObjectArray(archive->EntryCount(), stringClass, nullptr) : nullptr;
    if (stringClass)
        env->DeleteLocalRef(stringClass);
    for (int32_t i = 0; names && i < archive->EntryCount(); ++i) {
        CTextBuffer name(archive->EntryName(i));
        SlashSeparators(name);
        jstring text = IsUtf8(name) ? NewJavaStringFromUtf8(env, name) : NewJavaStringFromAnsi(env, name);
        if (!text)
            return nullptr;   // the pending OutOfMemoryError reaches the caller
        env->SetObjectArrayElement(names, i, text);
        env->DeleteLocalRef(text);
    }
    return names;
}

JNIEXPORT jlongArray JNICALL Java_com_mirathel_qvx_Handler_describeResource(JNIEnv* env, jobject, jstring resource)
{
    PayloadEntry entry;
    bool withheld = false;
    if (!LocateUrlEntry(env, resource, entry, withheld))
        return nullptr;
    const CZipEntry& e = entry.archive->EntryAt(entry.index);
    // The order Handler expects: size, stored size, method, CRC-32, DOS date and time,
    // extra-field time. A withheld class file is an empty entry that keeps its time.
    const jlong facts[] = {
        withheld ? 0 : jlong(e.uncompressedSize),
        withheld ? 0 : jlong(e.compressedSize),
        withheld ? 0 : jlong(e.method),
        withheld ? 0 : jlong(e.crc32),
        jlong(uint32_t(e.date) << 16 | e.time),
        ExtendedModificationTime(e),
    };
    const jsize count = jsize(sizeof facts / sizeof facts[0]);
    jlongArray array = env->NewLongArray(count);
    if (array)
        env->SetLongArrayRegion(array, 0, count, facts);
    return array;
}

JNIEXPORT jint JNICALL Java_com_mirathel_qvx_Handler_readRawData(JNIEnv* env, jobject, jstring resource,
                                                                 jlong position, jbyteArray buffer, jint offset,
                                                                 jint length)
{
    if (!buffer || offset < 0 || length < 0 || length > env->GetArrayLength(buffer) - offset || position < 0)
        return -1;
    PayloadEntry entry;
    bool withheld = false;
    if (!LocateUrlEntry(env, resource, entry, withheld) || withheld)
        return -1;
    if (position >= jlong(entry.archive->EntryAt(entry.index).compressedSize) || length == 0)
        return 0;
    // Read into a buffer of our own, then copy over: the array is not pinned across a file read.
    CTextBuffer piece;
    if (!piece.Resize(length))
        return -1;
    int32_t n = entry.archive->ReadRawEntryData(entry.index, uint32_t(position), piece.Data(), length);
    if (n > 0)
        env->SetByteArrayRegion(buffer, offset, n, reinterpret_cast<const jbyte*>(piece.Data()));
    return n;
}

} // extern "C"

// ---- Binding ------------------------------------------------------------------------

namespace {

const NativeMethodEntry kLoaderMethods[] = {
    {"defineClass", "(Ljava/lang/String;)Ljava/lang/Class;",
     NativeFunction(&Java_com_mirathel_qvx_TovarinClassLoader_defineClass)},
    {"findClass", "(Ljava/lang/String;)Ljava/lang/Class;",
     NativeFunction(&Java_com_mirathel_qvx_TovarinClassLoader_findClass)},
    {"findResource", "(Ljava/lang/String;)Ljava/net/URL;",
     NativeFunction(&Java_com_mirathel_qvx_TovarinClassLoader_findResource)},
    {"findResources", "(Ljava/lang/String;)Ljava/util/Enumeration;",
     NativeFunction(&Java_com_mirathel_qvx_TovarinClassLoader_findResources)},
};

const NativeMethodEntry kHandlerMethods[] = {
    {"loadResourceData", "(Ljava/lang/String;)[B", NativeFunction(&Java_com_mirathel_qvx_Handler_loadResourceData)},
    {"describeResource", "(Ljava/lang/String;)[J", NativeFunction(&Java_com_mirathel_qvx_Handler_describeResource)},
    {"readRawData", "(Ljava/lang/String;J[BII)I", NativeFunction(&Java_com_mirathel_qvx_Handler_readRawData)},
    {"listEntries", "(Ljava/lang/String;)[Ljava/lang/String;",
     NativeFunction(&Java_com_mirathel_qvx_Handler_listEntries)},
};

} // namespace

extern const NativeClassTable kLoaderNatives =
    MakeNativeClassTable("com/mirathel/qvx/TovarinClassLoader", kLoaderMethods);
extern const NativeClassTable kHandlerNatives = MakeNativeClassTable("com/mirathel/qvx/Handler", kHandlerMethods);

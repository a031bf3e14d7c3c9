// Loading the JVM library, creating and destroying the VM, and its version.
#include "vm/java_host.h"

#include "jre/java_version.h"
#include "os/output_filter.h"
#include "os/process.h"
#include "text/path.h"
#include "vm/main_invocation.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CJavaHost* g_javaHost = nullptr;

namespace {

std::atomic<JavaVM*> s_gateVm{nullptr};
std::atomic<CJavaHost::ExitHandler> s_exitHandler{nullptr};
std::atomic<int32_t> s_gateUsers{0};
constexpr int32_t kGateWaitMs = 2000;
constexpr int32_t kGatePollMs = 10;

// The host whose VM is being created; the VM's exit and abort hooks carry no context.
std::atomic<CJavaHost*> s_creating{nullptr};

// The VM's notice that setting "java.system.class.loader" disables the archived
// application classes: the launcher always sets it, so the user cannot act on it.
const char kLoaderNotice[] =
    "Archived non-system classes are disabled because the java.system.class.loader property is specified";

bool NamesSystemLoader(const JavaVMOption* options, int32_t count)
{
    static const char kProperty[] = "-Djava.system.class.loader=";
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(options[i].optionString, kProperty, sizeof kProperty - 1) == 0)
            return true;
    return false;
}

// The folder above the library's: the runtime's bin folder for a library in bin\server.
CTextBuffer RuntimeFolderOf(const char* libraryPath)
{
    CTextBuffer folder(libraryPath);
    folder.Resize(FolderPartLength(folder));
    folder.Append("..");
    return folder;
}

} // namespace

CJavaHost::CJavaHost() = default;

CJavaHost::~CJavaHost()
{
    Shutdown();
}

void CJavaHost::AddOption(const char* option)
{
    m_options.AddString(option);
}

void CJavaHost::ReportLibraryLoadError(const char* libraryPath)
{
    CTextBuffer text = DescribeLibraryLoadError();
    for (int32_t p = 0; p + 1 < text.Length();) {
        if (text.Data()[p] == '%' && text.Data()[p + 1] == '1') {
            text.Erase(p, 2);
            int32_t n = int32_t(std::strlen(libraryPath));
            if (char* gap = text.InsertGap(p, n))
                std::memcpy(gap, libraryPath, size_t(n));
            p += n;
        } else {
            ++p;
        }
    }
    text.Append('\n');
    std::fputs(text.Data(), stderr);
    std::fflush(stderr);
}

bool CJavaHost::LoadJvmLibrary(CLibrary& library, const char* libraryPath)
{
    CTextBuffer runtimeFolder = RuntimeFolderOf(libraryPath);
    // The runtime's own libraries load their siblings (zip.dll) by bare name, which finds
    // them only beside the program, in the system folders or on PATH: java.exe gets away
    // with it because it lives in that folder, a launcher elsewhere does not.
    char fullFolder[1024];
    int32_t n = GetFullPath(runtimeFolder.Data(), fullFolder, sizeof fullFolder);
    if (n > 0 && n < int32_t(sizeof fullFolder))
        AddLibrarySearchFolder(fullFolder);
    return LoadLibraryWithFolderOnPath(library, libraryPath, runtimeFolder);
}

int CJavaHost::CreateVm(const char* libraryPath)
{
    SuppressSystemErrorDialogs();
    if (!LoadJvmLibrary(m_library, libraryPath)) {
        ReportLibraryLoadError(libraryPath);
        m_options.Clear();
        return 2;
    }
    auto create = reinterpret_cast<CreateJavaVmProc>(m_library.FindSymbol("JNI_CreateJavaVM"));
    if (!create)
        create = reinterpret_cast<CreateJavaVmProc>(m_library.FindSymbol("JNI_CreateJavaVM_Impl"));
    if (!create) {
        m_options.Clear();
        return 2;
    }
    int result = CallCreate(create);
    m_options.Clear();
    return result;
}

int CJavaHost::CallCreate(CreateJavaVmProc create)
{
    // The options, then the two hooks through which a VM that gives up during its
    // creation would otherwise end the process behind the launcher's back.
    int32_t count = m_options.Count();
    auto* options = static_cast<JavaVMOption*>(std::calloc(size_t(count) + 2, sizeof(JavaVMOption)));
    if (!options)
        return 4;
    for (int32_t i = 0; i < count; ++i)
        options[i].optionString = m_options.StringAt(i);
    options[count].optionString = const_cast<char*>("exit");
    options[count].extraInfo = reinterpret_cast<void*>(&CJavaHost::OnVmExit);
    options[count + 1].optionString = const_cast<char*>("abort");
    options[count + 1].extraInfo = reinterpret_cast<void*>(&CJavaHost::OnVmAbort);
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_2;
    args.nOptions = count + 2;
    args.options = options;
    args.ignoreUnrecognized = JNI_TRUE;

    // Only a VM told of a system class loader prints the notice: without one (the fast
    // start) the streams are left alone, which saves a pipe and a thread per start.
    COutputFilter filter;
    m_creationFilter = &filter;
    if (NamesSystemLoader(options, count))
        filter.Start(kLoaderNotice);
    s_creating.store(this);
    jint rc = create(&m_vm, reinterpret_cast<void**>(&m_env), &args);
    s_creating.store(nullptr);
    filter.Stop();
    m_creationFilter = nullptr;
    std::free(options);
    if (rc != 0) {
        m_vm = nullptr;
        m_env = nullptr;
        return 4;
    }
    s_gateVm.store(m_vm);
    return 0;
}

void CJavaHost::SetExitHandler(ExitHandler handler)
{
    s_exitHandler.store(handler);
}

void JNICALL CJavaHost::OnVmExit(jint)
{
    if (CJavaHost* host = s_creating.load())
        host->EndFailedStart();
    // Once the VM runs, System.exit ends the process with its own status: returning lets
    // the VM do that.
    if (ExitHandler handler = s_exitHandler.exchange(nullptr))
        handler();
}

void JNICALL CJavaHost::OnVmAbort()
{
    // After the start this is a crash, which the VM reports and ends itself.
    if (CJavaHost* host = s_creating.load())
        host->EndFailedStart();
}

void CJavaHost::EndFailedStart()
{
    s_creating.store(nullptr);
    // The VM's own explanation comes first, then the launcher's message.
    if (m_creationFilter)
        m_creationFilter->Stop();
    std::fflush(stderr);
    if (m_startFailureReport)
        m_startFailureReport(4);
    std::exit(4);
}

bool CJavaHost::QueryJavaVersion(CTextBuffer& version)
{
    JNIEnv* env = m_env;
    if (!env)
        return false;
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        ClearPendingException(env, false);
        return false;
    }
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    if (!getProperty) {
        ClearPendingException(env, false);
        env->DeleteLocalRef(system);
        return false;
    }
    jstring name = env->NewStringUTF("java.version");
    auto value = static_cast<jstring>(name ? env->CallStaticObjectMethod(system, getProperty, name) : nullptr);
    version.Clear();
    if (value && !env->ExceptionCheck()) {
        const jchar* chars = env->GetStringChars(value, nullptr);
        if (chars) {
            jsize length = env->GetStringLength(value);
            jsize n = 0;
            while (n < length && chars[n])
                ++n;
            version.AssignAnsiFromWide(reinterpret_cast<const char16_t*>(chars), n);
            env->ReleaseStringChars(value, chars);
        }
    }
    ClearPendingException(env, false);
    if (value)
        env->DeleteLocalRef(value);
    if (name)
        env->DeleteLocalRef(name);
    env->DeleteLocalRef(system);
    return true;
}

int CJavaHost::CheckJavaVersion(const char* version, const char* minimum, const char* maximum)
{
    return CheckJavaVersionBounds(version, minimum, maximum);
}

JavaVM* EnterVm()
{
    s_gateUsers.fetch_add(1);
    JavaVM* vm = s_gateVm.load();
    if (!vm)
        s_gateUsers.fetch_sub(1);
    return vm;
}

void LeaveVm()
{
    s_gateUsers.fetch_sub(1);
}

void CJavaHost::Shutdown()
{
    bool inUse = false;
    if (m_vm) {
        m_vm->DetachCurrentThread();
        // Threads in the gate go on using the VM while DestroyJavaVM waits for the
        // application's last threads; once it has returned, nobody new gets in.
        m_vm->DestroyJavaVM();
        s_gateVm.store(nullptr);
        for (int32_t waited = 0; s_gateUsers.load() > 0 && waited < kGateWaitMs; waited += kGatePollMs)
            SleepMilliseconds(kGatePollMs);
        inUse = s_gateUsers.load() > 0;
        m_vm = nullptr;
        m_env = nullptr;
    }
    if (!inUse)
        m_library.Free();
}

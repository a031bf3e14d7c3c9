// The one Java VM hosted inside the launcher's process: its option list, the JVM
// library, the VM and the JNIEnv of the thread that created it.
#pragma once

#include "os/library.h"
#include "text/text_buffer.h"
#include "vm/jvm.h"

class COutputFilter;

class CJavaHost {
public:
    CJavaHost();
    CJavaHost(const CJavaHost&) = delete;
    CJavaHost& operator=(const CJavaHost&) = delete;
    virtual ~CJavaHost();

    void AddOption(const char* option);
    // Called with result 4 when the VM gives up while it is being created in a way that
    // would end the process (a heap it cannot reserve, a system class loader it cannot
    // find): the user learns why before the process ends with that result.
    using FailureReport = void (*)(int result);
    void SetStartFailureReport(FailureReport report) { m_startFailureReport = report; }
    // Called on the VM's own thread when the running application ends the process
    // (System.exit, Runtime.halt), just before the VM ends it: on Windows the VM's C
    // library ends the process without the launcher's end-of-process work, so whatever
    // must happen before the process ends happens here too. Once per process.
    using ExitHandler = void (*)();
    static void SetExitHandler(ExitHandler handler);
    // 0 on success, 2 when the library does not load or lacks the entry point, 4 when
    // the VM refuses to start. The option list is emptied whatever the outcome. A VM that
    // ends the process during its creation ends it with 4, after the report above.
    int CreateVm(const char* libraryPath);
    // Loads the JVM library at libraryPath into library, with the runtime's folders
    // joining the search for the libraries it loads in turn. False when it does not load.
    static bool LoadJvmLibrary(CLibrary& library, const char* libraryPath);
    // Writes the system's reason why the library did not load to standard error, with
    // "%1" replaced by the path.
    static void ReportLibraryLoadError(const char* libraryPath);
    // The "java.version" property; false when System.getProperty cannot be found.
    bool QueryJavaVersion(CTextBuffer& version);
    // 0 within the bounds, 6 below the minimum, 12 above the maximum.
    static int CheckJavaVersion(const char* version, const char* minimum, const char* maximum);
    // Detaches the calling thread, destroys the VM (waiting for non-daemon threads) and
    // unloads the library; idempotent.
    void Shutdown();

    JNIEnv* Env() const { return m_env; }
    JavaVM* Vm() const { return m_vm; }
    const CTextList& Options() const { return m_options; }

private:
    static void JNICALL OnVmExit(jint status);
    static void JNICALL OnVmAbort();
    void EndFailedStart();
    int CallCreate(CreateJavaVmProc create);

    CTextList m_options;
    FailureReport m_startFailureReport = nullptr;
    COutputFilter* m_creationFilter = nullptr;   // while the VM is being created
    CLibrary m_library;
    JavaVM* m_vm = nullptr;
    JNIEnv* m_env = nullptr;
};

extern CJavaHost* g_javaHost;

// The gate for threads of the launcher's own that attach themselves to the VM whenever
// they need it (the instance receiver): EnterVm gives the VM, or null before it exists
// and once it has been destroyed; each non-null result is paired with one LeaveVm.
// Shutdown waits a while for such threads to leave and, should one never leave (stuck
// inside the ended VM), keeps the library loaded under it.
JavaVM* EnterVm();
void LeaveVm();

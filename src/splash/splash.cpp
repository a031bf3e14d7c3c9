#include "splash/splash.h"

#include "jre/jre_locator.h"
#include "text/path.h"

CTextBuffer FindRuntimeSplashLibrary()
{
    // This is the runtime search's first caller, before the launch applies the "export"
    // values, so they cannot change which runtime is found.
    CTextBuffer library = CJreLocator::FindJvmLibrary();
    if (library.IsEmpty())
        return CTextBuffer();
    library.Resize(FolderPartLength(library));
    library.Append("../");
    library.Append(NativeRuntimeLayout().splashLibraryName);
    return FileExists(library.Data()) ? library : CTextBuffer();
}

// Placeholders: no splash is shown yet.
void StartRuntimeSplash(const CTextBuffer&)
{
}

bool ShowBuiltInSplash(const CTextBuffer&)
{
    return false;
}

void* GetSplashWindowHandle()
{
    return nullptr;
}

void ScheduleSplashClose(int)
{
}

void RegisterSplashCloseOnWindow(JNIEnv*)
{
}

// The image for the runtime's splash library, on Windows: raw data resource 100.
#include "splash/splash.h"

#include <windows.h>

// Windows programs carry the image as a resource; the name is only for Linux programs.
const char kSplashImageEntry[] = "";

bool LoadSplashImage(CTextBuffer& image)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    DWORD size = info ? SizeofResource(module, info) : 0;
    HGLOBAL loaded = size ? LoadResource(module, info) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size > 0x7FFFFFFF)
        return false;
    return image.Assign(static_cast<const char*>(bytes), int32_t(size));
}

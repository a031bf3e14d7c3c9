// Linux programs have no built-in splash window: the picture a Linux program shows while
// its VM starts comes from the runtime's splash library alone. Without that library the
// program starts without a splash, and the Java side's SplashScreen finds none.
#include "splash/splash.h"

std::atomic<CSplashWindow*> g_splash{nullptr};

CSplashBitmap& CSplashBitmap::operator=(CSplashBitmap&& other) noexcept
{
    m_handle = other.m_handle;
    other.m_handle = nullptr;
    return *this;
}

CSplashBitmap::~CSplashBitmap() = default;

CSplashBitmap LoadSplashBitmap()
{
    return CSplashBitmap();
}

CSplashWindow* ShowBuiltInSplash(CSplashBitmap, const CTextBuffer&)
{
    return nullptr;
}

void SetAutoClose(CSplashWindow*, int32_t)
{
}

void* GetSplashWindowHandle(CSplashWindow*)
{
    return nullptr;
}

void CloseSplash(CSplashWindow*)
{
}

void ScheduleSplashClose(CSplashWindow*, int32_t, bool)
{
}

// The two kinds of splash: the Java runtime's splash library, and the built-in window that
// shows the executable's own bitmap (Windows only). Whatever goes wrong with either, the
// application starts as it would without a splash.
//
// Sections: the runtime's splash library - the built-in window.
#pragma once

#include "text/text_buffer.h"
#include "vm/jvm.h"

#include <atomic>
#include <cstdint>

// ---- The runtime's splash library ---------------------------------------------------

// Path of the runtime's splash library beside the JVM library, or empty text. Runs the
// runtime search the first time.
CTextBuffer FindRuntimeSplashLibrary();
// The splash library of the runtime whose JVM library is jvmLibrary: the folder above the
// library's (the runtime's bin folder on Windows, lib on Linux), if the file is there.
CTextBuffer RuntimeSplashLibraryFor(const CTextRef& jvmLibrary);

// Loads the library (for good) and gives it the image: the file named by "splash" when it
// exists, else the executable's own splash image. Nothing is shown when the library does
// not load, lacks SplashInit, or finds no display.
void StartRuntimeSplash(const CTextBuffer& libraryPath);

// The executable's own image for the runtime's splash library: raw data resource 100 on
// Windows, the payload entry kSplashImageEntry on Linux. False when there is none.
bool LoadSplashImage(CTextBuffer& image);
// Where a Linux program carries that image in its payload.
extern const char kSplashImageEntry[];

// Closes the splash when the application's first window opens.
void RegisterSplashCloseOnWindow(JNIEnv* env);

// ---- The built-in window ------------------------------------------------------------

// Owns the executable's splash bitmap (a GDI bitmap) until a splash takes it over.
class CSplashBitmap {
public:
    CSplashBitmap() = default;
    explicit CSplashBitmap(void* handle) : m_handle(handle) {}
    CSplashBitmap(const CSplashBitmap&) = delete;
    CSplashBitmap& operator=(const CSplashBitmap&) = delete;
    CSplashBitmap(CSplashBitmap&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    CSplashBitmap& operator=(CSplashBitmap&& other) noexcept;
    virtual ~CSplashBitmap();

    void* Handle() const { return m_handle; }
    bool IsLoaded() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;
};

// Bitmap resource 100 of the executable; none on Linux, where there is no built-in window.
CSplashBitmap LoadSplashBitmap();

class CSplashWindow;

// The built-in splash while its thread runs, else null. Only the splash thread writes it.
// Other threads pass it to the operations below, which look again under the splash's own
// lock before they touch anything: the splash thread releases the object as soon as its
// window has closed, so a pointer read a moment earlier may already be stale.
extern std::atomic<CSplashWindow*> g_splash;

// Shows the bitmap centred on the primary screen, in a window of a thread of its own, and
// returns once the window is up (or after 30 seconds). An empty title gives a tool window
// without a taskbar button. The result may already be released when the caller looks at
// it: compare it with g_splash, never use it.
CSplashWindow* ShowBuiltInSplash(CSplashBitmap bitmap, const CTextBuffer& title);

// Closes the splash after ms milliseconds, replacing any earlier delay; a negative delay
// only cancels the pending closing. Either way the close-scheduled mark is set. Nothing
// happens when the splash has no window (any more).
void SetAutoClose(CSplashWindow* splash, int32_t ms);
// The window handle, or null once the window has gone.
void* GetSplashWindowHandle(CSplashWindow* splash);
// Closes the window now.
void CloseSplash(CSplashWindow* splash);

// The launch routine's schedule: when nobody has set the close-scheduled mark, SetAutoClose
// with ms; clearMark then clears it again, so that the application and the next step can
// still decide. Checked and applied under the splash's lock, so a Java thread scheduling
// at the same moment either comes first and wins, or comes later and overrides.
void ScheduleSplashClose(CSplashWindow* splash, int32_t ms, bool clearMark);

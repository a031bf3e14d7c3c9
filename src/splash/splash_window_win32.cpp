// The built-in splash: a borderless window, centred on the primary screen, that shows the
// executable's bitmap from a thread of its own while the VM starts. A timer, a key or a
// request from another thread closes it; mouse clicks do not.
//
// Every request from another thread reaches the window as a posted message: a window's
// timers can only be set by the thread that owns it, and a thread blocked on the splash
// lock must never be what a sent message waits for.
#include "splash/splash.h"

#include "os/lock.h"

#include <windows.h>
#include <process.h>

#include <utility>

std::atomic<CSplashWindow*> g_splash{nullptr};

namespace {

const char kClassName[] = "QVXSPLASH";
const UINT_PTR kCloseTimer = 1;
// SetAutoClose's request: wParam holds the delay in milliseconds as a signed value.
const UINT kApplyAutoClose = WM_USER + 1;
const DWORD kReadyTimeout = 30000;

// Guards g_splash, each splash's frame pointer and the frame's window handle whenever
// another thread reads them.
CLock s_splashLock;

// A Win32 kernel handle with one owner.
class CKernelHandle {
public:
    explicit CKernelHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    CKernelHandle(const CKernelHandle&) = delete;
    CKernelHandle& operator=(const CKernelHandle&) = delete;
    CKernelHandle(CKernelHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    virtual ~CKernelHandle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }

    HANDLE Get() const { return m_handle; }
    // A second handle to the same object, with an owner of its own.
    CKernelHandle Duplicate() const
    {
        HANDLE copy = nullptr;
        HANDLE process = GetCurrentProcess();
        if (!m_handle || !DuplicateHandle(process, m_handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            copy = nullptr;
        return CKernelHandle(copy);
    }

private:
    HANDLE m_handle;
};

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// ---- The bitmap ---------------------------------------------------------------------

CSplashBitmap& CSplashBitmap::operator=(CSplashBitmap&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            DeleteObject(static_cast<HBITMAP>(m_handle));
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

CSplashBitmap::~CSplashBitmap()
{
    if (m_handle)
        DeleteObject(static_cast<HBITMAP>(m_handle));
}

CSplashBitmap LoadSplashBitmap()
{
    return CSplashBitmap(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
}

// ---- The window ---------------------------------------------------------------------

// The window itself; its handle is null when creation failed and again once the window
// has been destroyed.
class CSplashFrame {
public:
    CSplashFrame() = default;
    CSplashFrame(const CSplashFrame&) = delete;
    CSplashFrame& operator=(const CSplashFrame&) = delete;
    virtual ~CSplashFrame() = default;

    // Creates and shows the window for bitmap on the calling thread.
    void Create(HBITMAP bitmap, const CTextBuffer& title);

    HWND m_window = nullptr;
};

class CSplashWindow {
public:
    CSplashWindow(CSplashBitmap bitmap, const CTextBuffer& title, CKernelHandle ready)
        : m_ready(std::move(ready)), m_bitmap(std::move(bitmap)), m_title(title)
    {
    }
    CSplashWindow(const CSplashWindow&) = delete;
    CSplashWindow& operator=(const CSplashWindow&) = delete;
    virtual ~CSplashWindow() { delete m_frame; }

    // Runs first on the splash thread: publishes the splash, creates its window, lets
    // the starting thread go on. False when there is no window.
    virtual bool StartWindow();

    CKernelHandle m_ready;
    CSplashFrame* m_frame = nullptr;
    CSplashBitmap m_bitmap;
    CTextBuffer m_title;
    int32_t m_closeScheduled = 0;   // 0 or 1; under the splash lock
};

namespace {

bool RegisterSplashClass(HINSTANCE module)
{
    WNDCLASSA existing;
    if (GetClassInfoA(module, kClassName, &existing))
        return true;
    WNDCLASSA splashClass{};
    splashClass.style = 0;
    splashClass.lpfnWndProc = SplashWindowProc;
    splashClass.hInstance = module;
    splashClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    splashClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    splashClass.lpszClassName = kClassName;
    return RegisterClassA(&splashClass) != 0;
}

// The live window of splash, or null; the caller holds the splash lock.
HWND LockedWindow(CSplashWindow* splash)
{
    if (!splash || splash != g_splash.load(std::memory_order_acquire) || !splash->m_frame)
        return nullptr;
    return splash->m_frame->m_window;
}

// SetAutoClose for a live window; the caller holds the splash lock.
void LockedSetAutoClose(CSplashWindow* splash, HWND window, int32_t ms)
{
    splash->m_closeScheduled = 1;
    PostMessageA(window, kApplyAutoClose, WPARAM(INT_PTR(ms)), 0);
}

void PaintSplash(HWND window)
{
    // Only the splash thread paints, and g_splash is its own splash until it ends.
    CSplashWindow* splash = g_splash.load(std::memory_order_acquire);
    PAINTSTRUCT paint;
    HDC target = BeginPaint(window, &paint);
    if (splash && target) {
        HDC source = CreateCompatibleDC(target);
        if (source) {
            HGDIOBJ previous = SelectObject(source, static_cast<HBITMAP>(splash->m_bitmap.Handle()));
            RECT client;
            GetClientRect(window, &client);
            BitBlt(target, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
            SelectObject(source, previous);
            DeleteDC(source);
        }
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        PaintSplash(window);
        return 0;
    case WM_KEYDOWN:
    case WM_TIMER:
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case kApplyAutoClose: {
        auto ms = int32_t(INT_PTR(wParam));
        KillTimer(window, kCloseTimer);
        if (ms >= 0)
            SetTimer(window, kCloseTimer, UINT(ms), nullptr);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_SYSKEYDOWN:
        return 0;
    case WM_DESTROY:
        if (CSplashWindow* splash = g_splash.load(std::memory_order_acquire)) {
            CLockGuard guard(s_splashLock);
            if (splash->m_frame)
                splash->m_frame->m_window = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void __cdecl RunSplashThread(void* argument)
{
    auto* splash = static_cast<CSplashWindow*>(argument);
    if (splash->StartWindow()) {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    {
        // From here on no other thread reaches the splash; one that holds the lock now
        // finishes first.
        CLockGuard guard(s_splashLock);
        g_splash.store(nullptr, std::memory_order_release);
    }
    Sleep(0);
    delete splash;
}

} // namespace

void CSplashFrame::Create(HBITMAP bitmap, const CTextBuffer& title)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    if (!RegisterSplashClass(module))
        return;
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    BITMAP size{};
    GetObjectA(bitmap, sizeof size, &size);
    DWORD extendedStyle = title.IsEmpty() ? WS_EX_TOOLWINDOW : 0;
    m_window = CreateWindowExA(extendedStyle, kClassName, title.Data(), WS_POPUP | WS_VISIBLE,
                               (screenWidth - size.bmWidth) / 2, (screenHeight - size.bmHeight) / 2, size.bmWidth,
                               size.bmHeight, nullptr, nullptr, module, nullptr);
    if (m_window) {
        ShowWindow(m_window, SW_SHOW);
        UpdateWindow(m_window);
    }
}

bool CSplashWindow::StartWindow()
{
    g_splash.store(this, std::memory_order_release);
    // Created without the lock held: creating a window may send messages to other
    // threads' windows, and those threads may be waiting for the lock.
    auto* frame = new CSplashFrame;
    frame->Create(static_cast<HBITMAP>(m_bitmap.Handle()), m_title);
    {
        CLockGuard guard(s_splashLock);
        m_frame = frame;
    }
    SetEvent(m_ready.Get());
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    return frame->m_window != nullptr;
}

CSplashWindow* ShowBuiltInSplash(CSplashBitmap bitmap, const CTextBuffer& title)
{
    if (!bitmap.IsLoaded())
        return nullptr;
    // The splash thread closes the event's handle when it ends, which may be before this
    // thread waits on it; this thread waits on a handle of its own.
    CKernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CKernelHandle readyHere = ready.Duplicate();
    if (!readyHere.Get())
        return nullptr;
    auto* splash = new CSplashWindow(std::move(bitmap), title, std::move(ready));
    if (_beginthread(RunSplashThread, 0, splash) == uintptr_t(-1)) {
        delete splash;
        return nullptr;
    }
    WaitForSingleObject(readyHere.Get(), kReadyTimeout);
    return splash;
}

void SetAutoClose(CSplashWindow* splash, int32_t ms)
{
    CLockGuard guard(s_splashLock);
    if (HWND window = LockedWindow(splash))
        LockedSetAutoClose(splash, window, ms);
}

void* GetSplashWindowHandle(CSplashWindow* splash)
{
    CLockGuard guard(s_splashLock);
    return LockedWindow(splash);
}

void CloseSplash(CSplashWindow* splash)
{
    CLockGuard guard(s_splashLock);
    if (HWND window = LockedWindow(splash))
        PostMessageA(window, WM_CLOSE, 0, 0);
}

void ScheduleSplashClose(CSplashWindow* splash, int32_t ms, bool clearMark)
{
    CLockGuard guard(s_splashLock);
    HWND window = LockedWindow(splash);
    if (!window || splash->m_closeScheduled != 0)
        return;
    LockedSetAutoClose(splash, window, ms);
    if (clearMark)
        splash->m_closeScheduled = 0;
}

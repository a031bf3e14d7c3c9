// The built-in splash window, shown by this process from its own bitmap resource on the
// virtual display the test runs in: where it stands, how each request closes it or keeps
// it, and that the operations stay harmless while and after the splash thread ends.
#include "splash/splash.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

HWND Window()
{
    return static_cast<HWND>(GetSplashWindowHandle(g_splash));
}

// Waits for the built-in splash to be gone (its thread has released it). Wine without a
// window manager takes two seconds to destroy a window.
bool Ends(int ms = 8000)
{
    for (int waited = 0; g_splash.load() && waited < ms; waited += 20)
        Sleep(20);
    return g_splash.load() == nullptr;
}

class SplashWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseSplash(g_splash);
        EXPECT_TRUE(Ends()) << "every test leaves no splash behind";
    }

    static CSplashWindow* Show(const char* title = "")
    {
        CSplashBitmap bitmap = LoadSplashBitmap();
        EXPECT_TRUE(bitmap.IsLoaded()) << "bitmap resource 100 of the test program";
        return ShowBuiltInSplash(std::move(bitmap), CTextBuffer(title));
    }
};

} // namespace

TEST_F(SplashWindowTest, CentredToolWindowOrTitledWindow)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    for (const char* title : {"", "Splash Title"}) {
        CSplashWindow* splash = Show(title);
        ASSERT_NE(splash, nullptr);
        EXPECT_EQ(splash, g_splash.load()) << "published once the window is up";
        HWND window = Window();
        ASSERT_NE(window, nullptr) << title;
        char className[32] = {};
        GetClassNameA(window, className, sizeof className);
        EXPECT_STREQ(className, "QVXSPLASH");
        char text[64] = {};
        GetWindowTextA(window, text, sizeof text);
        EXPECT_STREQ(text, title);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), LONG(WS_POPUP));
        EXPECT_EQ((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0, *title == 0)
            << "no taskbar button without a title";
        RECT rect;
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, (screenWidth - 400) / 2);
        EXPECT_EQ(rect.top, (screenHeight - 300) / 2);
        EXPECT_EQ(rect.right - rect.left, 400);
        EXPECT_EQ(rect.bottom - rect.top, 300);

        CloseSplash(splash);
        EXPECT_TRUE(Ends()) << title;
        EXPECT_FALSE(IsWindow(window));
        // The object is gone: the stale pointer must not be used by any of these.
        EXPECT_EQ(GetSplashWindowHandle(splash), nullptr);
        SetAutoClose(splash, 0);
        CloseSplash(splash);
        ScheduleSplashClose(splash, 0, true);
    }
}

TEST_F(SplashWindowTest, ABitmapLargerThanTheScreenStartsAboveAndLeftOfIt)
{
    HDC screen = GetDC(nullptr);
    const int width = GetSystemMetrics(SM_CXSCREEN) + 201;
    const int height = GetSystemMetrics(SM_CYSCREEN) + 101;
    CSplashBitmap big(CreateCompatibleBitmap(screen, width, height));
    ReleaseDC(nullptr, screen);
    ASSERT_NE(ShowBuiltInSplash(std::move(big), CTextBuffer("")), nullptr);
    RECT rect{};
    GetWindowRect(Window(), &rect);
    EXPECT_EQ(rect.left, -100) << "(screen - width) / 2, truncated toward zero";
    EXPECT_EQ(rect.top, -50);
}

TEST_F(SplashWindowTest, AutoCloseDelays)
{
    // A negative delay cancels the pending closing; 0 closes at the next timer message.
    Show();
    SetAutoClose(g_splash, 300);
    SetAutoClose(g_splash, -1);
    Sleep(900);
    EXPECT_NE(Window(), nullptr) << "cancelled";
    SetAutoClose(g_splash, 0);
    EXPECT_TRUE(Ends());

    // Of two delays in a row only the later counts.
    Show();
    SetAutoClose(g_splash, 100);
    SetAutoClose(g_splash, 60000);
    Sleep(700);
    EXPECT_NE(Window(), nullptr) << "the first timer was replaced";
    SetAutoClose(g_splash, 200);
    EXPECT_TRUE(Ends());
}

TEST_F(SplashWindowTest, TheLaunchSchedulesOnlyWhatNobodyElseHas)
{
    // Before main: the schedule applies and the mark is cleared again, so the step after
    // main schedules once more and its delay replaces the first.
    Show();
    ScheduleSplashClose(g_splash, 100, true);
    ScheduleSplashClose(g_splash, 60000, false);
    Sleep(700);
    EXPECT_NE(Window(), nullptr) << "the second schedule replaced the first";
    // Once the mark is set, the launch leaves the splash to whoever set it.
    ScheduleSplashClose(g_splash, 0, false);
    Sleep(500);
    EXPECT_NE(Window(), nullptr);
    SetAutoClose(g_splash, 0);
    EXPECT_TRUE(Ends());

    // The application cancelled the closing: the launch does not schedule it again.
    Show();
    SetAutoClose(g_splash, -1);
    ScheduleSplashClose(g_splash, 0, true);
    Sleep(500);
    EXPECT_NE(Window(), nullptr);
}

TEST_F(SplashWindowTest, KeysCloseItClicksAndSystemKeysDoNot)
{
    Show();
    HWND window = Window();
    for (UINT message : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_NCLBUTTONDOWN, WM_SYSKEYDOWN})
        PostMessageA(window, message, message == WM_SYSKEYDOWN ? VK_F4 : 0, 0);
    Sleep(500);
    EXPECT_TRUE(IsWindow(window)) << "clicks and Alt+F4 do nothing";
    PostMessageA(window, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(Ends()) << "any ordinary key closes it";
}

TEST_F(SplashWindowTest, TheSplashEndsWhileOtherThreadsKeepUsingIt)
{
    // Threads keep reaching the splash through g_splash, as Java threads and the launch
    // may, while it closes and its thread releases it: every call must see either the
    // live splash or none.
    Show();
    std::atomic<bool> stop{false};
    std::atomic<long> sawWindow{0}, sawNone{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i)
        users.emplace_back([&] {
            while (!stop.load()) {
                SetAutoClose(g_splash, 60000);
                ScheduleSplashClose(g_splash, 60000, true);
                (GetSplashWindowHandle(g_splash) ? sawWindow : sawNone)++;
                Sleep(1);   // the window's message queue must keep room for the closing
            }
        });
    Sleep(200);
    CloseSplash(g_splash);
    EXPECT_TRUE(Ends());
    Sleep(200);
    stop = true;
    for (std::thread& user : users)
        user.join();
    EXPECT_GT(sawWindow.load(), 0);
    EXPECT_GT(sawNone.load(), 0);
}

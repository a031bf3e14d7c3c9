// Splash screens of Windows programs under Wine, on the virtual display the test runs in
// (tests/support/with_display.sh), against the real Windows runtime. The built-in window
// is what a program gets from a runtime without the splash library (a copy of the real
// one, made of links, without bin/splashscreen.dll); with the real runtime the runtime's
// library shows the "splash" file or the program's own image. The probe probe.Splash
// works the splash from the application's side and meets the test through files.
#include "splash_fixture.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kRuntime = TOVARIN_WINDOWS_JRE;
const std::string kNoSplashRuntime = TOVARIN_RUNTIME_WITHOUT_SPLASH;
const std::string kBrokenSplashRuntime = TOVARIN_RUNTIME_BROKEN_SPLASH;
// The splash pictures a program carries: bitmap 100 alone, or also raw data 100.
enum class Pictures { kBitmap, kBitmapAndImage };

HWND SplashWindow()
{
    return FindWindowA("QVXSPLASH", nullptr);
}

BOOL CALLBACK FindVisibleBox(HWND window, LPARAM found)
{
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Waits up to ms for what the condition looks for.
template <class Condition>
bool WaitUntil(Condition condition, int ms = 60000)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition())
            return true;
        Sleep(50);
    }
    return condition();
}

void SendKey(WORD key)
{
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void ClickAt(int x, int y, DWORD down, DWORD up)
{
    SetCursorPos(x, y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = down;
    inputs[1].mi.dwFlags = up;
    SendInput(2, inputs, sizeof(INPUT));
}

class WindowsSplashTest : public SplashProgramTest {
protected:
    void TearDown() override
    {
        // Wine destroys windows slowly without a window manager; the next test must not
        // see this one's.
        WaitUntil([] { return SplashWindow() == nullptr; }, 10000);
        SplashProgramTest::TearDown();
    }

    // A Windows program of the runtime given, carrying the pictures given.
    std::string PackWindows(Pictures pictures, const std::string& runtime, const std::string& config,
                            const std::string& name)
    {
        return PackSplash(TOVARIN_STUB, "jvmdll " + runtime + "/bin/server/jvm.dll\n" + config, name,
                          Images() + "/bitmap.bmp",
                          pictures == Pictures::kBitmapAndImage ? Images() + "/resource.png" : "");
    }

    // The program's run, in the background while the test works its window.
    struct Background {
        std::thread thread;
        ChildResult result;
    };
    void Start(Background& run, const std::string& program, const std::vector<std::string>& steps)
    {
        ChildOptions options;
        options.arguments = steps;
        run.thread = std::thread([&run, program, options] { run.result = Run(program, options); });
    }

    ChildResult RunSteps(const std::string& program, const std::vector<std::string>& steps)
    {
        ChildOptions options;
        options.arguments = steps;
        return Run(program, options);
    }
};

} // namespace

TEST_F(WindowsSplashTest, BuiltInSplashCentredWithItsBitmapUntilTheLaunchsTimer)
{
    std::string program = PackWindows(Pictures::kBitmap, kNoSplashRuntime, "", "timer.exe");
    Background run;
    Start(run, program, {"window", "sleep:700", "window", "closed", "get"});
    ASSERT_TRUE(WaitUntil([] { return SplashWindow() != nullptr; })) << "no built-in splash";
    HWND window = SplashWindow();
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 300) / 2);
    EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0) << "no title: no taskbar button";
    ExpectCentred(Picture("bitmap"), "the bitmap");
    run.thread.join();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    // Up while main starts and a little later, closed by the launch's timer (1750 ms)
    // while main still runs; asked for only then, the application finds no splash.
    EXPECT_EQ(WithoutCr(run.result.out), "window=yes\nwindow=yes\nwindow=no\nget=null\n");
}

TEST_F(WindowsSplashTest, WithATitleAKeyClosesItAndClicksDoNot)
{
    // Closing on the first window keeps the launch's timer out of the way (30 seconds).
    std::string program = PackWindows(Pictures::kBitmap, kNoSplashRuntime,
                                     "splashtitle Splash Title\nsplashcloseonwindow true\n", "title.exe");
    Background run;
    Start(run, program, {"signal:" + Marker("main"), "wait:" + Marker("go"), "window"});
    ASSERT_TRUE(WaitUntil([] { return SplashWindow() != nullptr; })) << "no built-in splash";
    HWND window = SplashWindow();
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Splash Title");
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0) << "a title: a taskbar button";
    ExpectCentred(Picture("bitmap"), "the bitmap");
    EXPECT_TRUE(WaitForMarker("main"));

    RECT rect{};
    GetWindowRect(window, &rect);
    const int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
    ClickAt(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ClickAt(x, y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    ClickAt(x, y, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP);
    Sleep(1000);
    EXPECT_TRUE(IsWindow(window) && IsWindowVisible(window)) << "clicks do not close the splash";

    SetForegroundWindow(window);
    Sleep(200);
    SendKey(VK_SPACE);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }, 10000)) << "a key closes the splash";
    Signal("go");
    run.thread.join();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(WithoutCr(run.result.out), "window=no\n");
}

TEST_F(WindowsSplashTest, TheApplicationClosesOrSchedulesTheBuiltInSplash)
{
    struct Case { const char* name; const char* config; std::vector<std::string> steps; const char* out; };
    const Case cases[] = {
        // The launch's timer (1750 ms) would have closed it during the sleep.
        {"cancel, then schedule", "",
         {"get", "window", "autoclose:-1", "sleep:2500", "window", "autoclose:300", "closed"},
         "get=splash\nwindow=yes\nwindow=yes\nwindow=no\n"},
        {"close", "", {"close", "closed"}, "window=no\n"},
        {"the first window closes it", "splashcloseonwindow true\n", {"window", "frame", "closed", "exit"},
         "window=yes\nframe\nwindow=no\n"},
    };
    for (const Case& c : cases) {
        std::string program =
            PackWindows(Pictures::kBitmap, kNoSplashRuntime, c.config, "case" + std::to_string(&c - cases) + ".exe");
        ChildResult r = RunSteps(program, c.steps);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(WithoutCr(r.out), c.out) << c.name;
        WaitUntil([] { return SplashWindow() == nullptr; }, 10000);
    }
}

TEST_F(WindowsSplashTest, AnErrorBoxIsOwnedByTheSplash)
{
    struct Case { const char* name; std::string runtime; const char* config; int exitCode; };
    const Case cases[] = {
        // No runtime: the box comes before any schedule of the splash.
        {"no runtime", "Z:/nonexistent", "jre_order c\n", 1},
        // The schedule after main runs out while the box is up: the box stays.
        {"no main class", kNoSplashRuntime, "mainclass probe.Missing\n", 7},
    };
    for (const Case& c : cases) {
        std::string program =
            PackWindows(Pictures::kBitmap, c.runtime, c.config, "box" + std::to_string(&c - cases) + ".exe");
        Background run;
        Start(run, program, {});
        HWND box = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return !EnumWindows(FindVisibleBox, LPARAM(&box)) && box; })) << c.name;
        HWND splash = SplashWindow();
        EXPECT_NE(splash, nullptr) << c.name;
        if (c.exitCode == 1) {
            EXPECT_EQ(GetWindow(box, GW_OWNER), splash) << c.name;
        } else {
            // Long enough for the splash to close and Wine to destroy it.
            Sleep(3000);
        }
        EXPECT_TRUE(box && IsWindowVisible(box)) << c.name << ": the box waits for the user";
        if (box)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        run.thread.join();
        EXPECT_EQ(run.result.exitCode, c.exitCode) << c.name << "\n" << run.result.err;
    }
}

TEST_F(WindowsSplashTest, TheRuntimesLibraryShowsTheSplashFileOrTheProgramsImage)
{
    struct Case { const char* name; std::string config; const char* picture; std::vector<std::string> steps; const char* out; };
    const Case cases[] = {
        {"the splash file, closed by the application", "splash " + Images() + "/file.png\n", "file",
         {"get", "awt", "close", "awt"}, "get=splash\nawt=visible\nawt=none\n"},
        {"the program's image, closed when scheduled", "", "resource",
         {"autoclose:400", "autoclose:-1", "sleep:1200", "awt", "autoclose:300", "sleep:1500", "awt"},
         "awt=visible\nawt=none\n"},
        {"the program's image, closed by the first window", "splashcloseonwindow true\n", "resource",
         {"frame", "sleep:1000", "awt", "exit"}, "frame\nawt=none\n"},
    };
    for (const Case& c : cases) {
        std::string program =
            PackWindows(Pictures::kBitmapAndImage, kRuntime, c.config, "runtime" + std::to_string(&c - cases) + ".exe");
        ChildResult r = RunWatched(program, c.steps, c.picture, c.name, [&] {
            EXPECT_EQ(SplashWindow(), nullptr) << c.name << ": the runtime's library, not the built-in window";
        });
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(WithoutCr(r.out), c.out) << c.name;
    }
}

TEST_F(WindowsSplashTest, NothingToShowStartsTheProgramAsWithout)
{
    struct Case { const char* name; Pictures pictures; std::string runtime; std::string config; };
    const Case cases[] = {
        // The runtime's library is chosen, so the bitmap is not used either.
        {"runtime library, no image", Pictures::kBitmap, kRuntime, ""},
        {"not an image", Pictures::kBitmap, kRuntime, "splash " + Images() + "/broken.png\n"},
        {"a splash library that will not load", Pictures::kBitmapAndImage, kBrokenSplashRuntime,
         "splash " + Images() + "/file.png\n"},
    };
    for (const Case& c : cases) {
        std::string program = PackWindows(c.pictures, c.runtime, c.config, "none" + std::to_string(&c - cases) + ".exe");
        ChildResult r = RunSteps(program, {"get", "window"});
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(WithoutCr(r.out), "get=null\nwindow=no\n") << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

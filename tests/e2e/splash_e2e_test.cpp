// Splash screens of Linux programs against the real JVM, on the virtual display the test
// runs in (tests/support/with_display.sh): the runtime's splash library shows the image
// the "splash" key names or the one in the payload, centred, with its exact pixels; the
// application closes it, schedules its closing, or opens a window that closes it; and a
// program whose splash cannot be shown starts as if it had none. The probe probe.Splash
// signals through files when the test should look and waits for the test to go on.
#include "e2e_fixture.h"
#include "screenshot.h"

#include "splash/splash.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

const std::string kImages = TOVARIN_SPLASH_IMAGES;

class SplashTest : public FinishedProgramTest {
protected:
    // The program's run, in the background while the test watches the screen.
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

    std::string PackSplash(const std::string& config, const std::string& name,
                           std::vector<PackInput> inputs = {})
    {
        inputs.insert(inputs.begin(), {PackInput::kFolder, "", TOVARIN_PROBE_CLASSES});
        return Pack("mainclass probe.Splash\n" + config, name, inputs);
    }

    std::string Marker(const std::string& name) const { return (m_dir / name).string(); }
    void Signal(const std::string& name) const { std::ofstream(m_dir / name) << "go"; }
    bool WaitFor(const std::string& name, int seconds = 60) const
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (std::filesystem::exists(m_dir / name))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static RgbImage Picture(const std::string& name)
    {
        RgbImage picture;
        EXPECT_TRUE(ReadPpm(kImages + "/" + name + ".ppm", picture)) << name;
        return picture;
    }

    // Looks at the screen until the picture is there (or gone), for a few seconds: the
    // splash library maps and unmaps its window from a thread of its own.
    bool Showing(const RgbImage& picture, bool wanted, RgbImage& screen, int& left, int& top)
    {
        for (int attempt = 0; attempt < 12; ++attempt) {
            if (!TakeScreenshot(Marker("screen.ppm"), screen)) {
                ADD_FAILURE() << "import could not take the screen";
                return !wanted;
            }
            if (FindPicture(screen, picture, left, top) == wanted)
                return wanted;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return !wanted;
    }

    // The picture appears exactly centred on the screen, every pixel as made.
    void ExpectCentred(const RgbImage& picture, const char* what)
    {
        RgbImage screen;
        int left = -1, top = -1;
        ASSERT_TRUE(Showing(picture, true, screen, left, top)) << what << " is not on the screen";
        EXPECT_EQ(left, (screen.width - picture.width) / 2) << what;
        EXPECT_EQ(top, (screen.height - picture.height) / 2) << what;
    }

    void ExpectGone(const RgbImage& picture, const char* what)
    {
        RgbImage screen;
        int left = -1, top = -1;
        EXPECT_FALSE(Showing(picture, false, screen, left, top)) << what << " is still on the screen";
    }
};

} // namespace

TEST_F(SplashTest, TheSplashFileIsShownCentredAndTheApplicationClosesIt)
{
    std::string program = PackSplash("splash " + kImages + "/file.png\n", "file");
    Background run;
    Start(run, program, {"get", "awt", "signal:" + Marker("shown"), "wait:" + Marker("go"), "close", "awt",
                         "signal:" + Marker("closed"), "wait:" + Marker("end")});
    RgbImage picture = Picture("file");
    if (WaitFor("shown"))
        ExpectCentred(picture, "the splash file");
    Signal("go");
    if (WaitFor("closed"))
        ExpectGone(picture, "the closed splash");
    Signal("end");
    run.thread.join();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.out, "get=splash\nawt=visible\nawt=none\n");
}

TEST_F(SplashTest, ThePayloadImageStandsInForAMissingFileAndClosesWhenScheduled)
{
    std::string program = PackSplash("splash " + (m_dir / "missing.png").string() + "\n", "payload",
                                     {{PackInput::kFile, kSplashImageEntry, kImages + "/resource.png"}});
    Background run;
    // A cancelled closing keeps the splash; a scheduled one closes it.
    Start(run, program, {"signal:" + Marker("shown"), "wait:" + Marker("go"), "autoclose:400", "autoclose:-1",
                         "sleep:1200", "awt", "autoclose:300", "sleep:1500", "awt", "signal:" + Marker("closed"),
                         "wait:" + Marker("end")});
    RgbImage picture = Picture("resource");
    if (WaitFor("shown"))
        ExpectCentred(picture, "the payload's image");
    Signal("go");
    if (WaitFor("closed"))
        ExpectGone(picture, "the splash closed by its schedule");
    Signal("end");
    run.thread.join();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.out, "awt=visible\nawt=none\n");
}

TEST_F(SplashTest, TheApplicationsFirstWindowClosesIt)
{
    std::string program = PackSplash("splash " + kImages + "/file.png\nsplashcloseonwindow true\n", "window");
    Background run;
    Start(run, program, {"signal:" + Marker("shown"), "wait:" + Marker("go"), "frame", "sleep:1000", "awt",
                         "signal:" + Marker("closed"), "wait:" + Marker("end"), "exit"});
    RgbImage picture = Picture("file");
    if (WaitFor("shown"))
        ExpectCentred(picture, "the splash file");
    Signal("go");
    if (WaitFor("closed"))
        ExpectGone(picture, "the splash after the first window");
    Signal("end");
    run.thread.join();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.out, "frame\nawt=none\n");
}

TEST_F(SplashTest, ASplashThatCannotBeShownLeavesTheProgramAsWithout)
{
    // A runtime whose splash library is no library; its JVM library is the real one (a
    // link to the file: through a linked folder, "server/.." would lead to the real lib).
    std::filesystem::path fake = m_dir / "fake-runtime";
    std::filesystem::create_directories(fake / "lib/server");
    std::filesystem::create_symlink(std::filesystem::path(JdkHome()) / "lib/server/libjvm.so",
                                    fake / "lib/server/libjvm.so");
    std::ofstream(fake / "lib/libsplashscreen.so") << "not a library";

    const std::string image = "splash " + kImages + "/file.png\n";
    struct Case { const char* name; std::string config; bool display; const char* out; };
    const Case cases[] = {
        {"no display", image, false, "get=null\nawt=headless\n"},
        {"not an image", "splash " + kImages + "/broken.png\n", true, "get=null\nawt=none\n"},
        {"no image at all", "", true, "get=null\nawt=none\n"},
        {"a splash library that will not load", image + "jvmdll " + (fake / "lib/server/libjvm.so").string() + "\n",
         true, "get=null\nawt=none\n"},
    };
    for (const Case& c : cases) {
        ChildOptions options;
        options.arguments = {"get", "awt"};
        if (!c.display)
            options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        ChildResult r = Run(PackSplash(c.config, "case" + std::to_string(&c - cases)), options);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// Splash screens of Linux programs against the real JVM, on the virtual display the test
// runs in (tests/support/with_display.sh): the runtime's splash library shows the image
// the "splash" key names or the one in the payload, centred, with its exact pixels; the
// application closes it, schedules its closing, or opens a window that closes it; and a
// program whose splash cannot be shown starts as if it had none.
#include "splash_fixture.h"

#include "splash/splash.h"

#include <string>
#include <vector>

namespace {

class SplashTest : public SplashProgramTest {
protected:
    std::string PackSplash(const std::string& config, const std::string& name, std::vector<PackInput> inputs = {})
    {
        inputs.insert(inputs.begin(), {PackInput::kFolder, "", TOVARIN_PROBE_CLASSES});
        return Pack("mainclass probe.Splash\n" + config, name, inputs);
    }
};

} // namespace

TEST_F(SplashTest, TheRuntimesLibraryShowsTheImageAndTheApplicationClosesIt)
{
    struct Case {
        const char* name;
        std::string config;
        bool payloadImage;
        const char* picture;
        std::vector<std::string> steps;
        const char* out;
    };
    ASSERT_TRUE(std::filesystem::exists(JdkHome() + "/lib/libsplashscreen.so"))
        << JdkHome() << " has no splash library (Debian: openjdk-17-jre)";
    const Case cases[] = {
        {"the splash file, closed by the application", "splash " + Images() + "/file.png\n", false, "file",
         {"get", "awt", "close", "awt"}, "get=splash\nawt=visible\nawt=none\n"},
        // A cancelled closing keeps the splash; a scheduled one closes it.
        {"the payload's image for a missing file, closed when scheduled",
         "splash " + (m_dir / "missing.png").string() + "\n", true, "resource",
         {"autoclose:400", "autoclose:-1", "sleep:1200", "awt", "autoclose:300", "sleep:1500", "awt"},
         "awt=visible\nawt=none\n"},
        {"closed by the application's first window", "splash " + Images() + "/file.png\nsplashcloseonwindow true\n",
         false, "file", {"frame", "sleep:1000", "awt", "exit"}, "frame\nawt=none\n"},
    };
    for (const Case& c : cases) {
        std::vector<PackInput> inputs;
        if (c.payloadImage)
            inputs.push_back({PackInput::kFile, kSplashImageEntry, Images() + "/resource.png"});
        std::string program = PackSplash(c.config, "case" + std::to_string(&c - cases), inputs);
        ChildResult r = RunWatched(program, c.steps, c.picture, c.name, [] {});
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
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

    const std::string image = "splash " + Images() + "/file.png\n";
    struct Case { const char* name; std::string config; bool display; const char* out; };
    const Case cases[] = {
        {"no display", image, false, "get=null\nawt=headless\n"},
        {"not an image", "splash " + Images() + "/broken.png\n", true, "get=null\nawt=none\n"},
        {"no image at all", "", true, "get=null\nawt=none\n"},
        {"a splash library that will not load", image + "jvmdll " + (fake / "lib/server/libjvm.so").string() + "\n",
         true, "get=null\nawt=none\n"},
    };
    for (const Case& c : cases) {
        ChildOptions options;
        options.arguments = {"get", "awt"};
        if (!c.display)
            options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        ChildResult r = Run(PackSplash(c.config, "none" + std::to_string(&c - cases)), options);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

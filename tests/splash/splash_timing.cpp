// How long the start-up's splash step keeps the main thread, measured in a fresh process
// (bench/splash_benchmark.sh runs it many times): the runtime's splash library given an
// image, split into loading the JVM library (which the launch would do anyway, a moment
// later) and the rest; or, on Windows, the built-in window until it is up.
// usage: splash_timing runtime JVM_LIBRARY SPLASH_LIBRARY [IMAGE_FILE]
//        splash_timing builtin
// Prints the milliseconds of each part on one line, as name=value. The image is the
// program's own (this program's resource on Windows) when no file is given.
#include "config/launch_config.h"
#include "splash/splash.h"
#include "vm/java_host.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "builtin") {
        auto start = std::chrono::steady_clock::now();
        ShowBuiltInSplash(LoadSplashBitmap(), CTextBuffer(""));
        std::printf("built-in-window=%.2f\n", MillisecondsSince(start));
        return g_splash.load() ? 0 : 1;
    }
    if (mode != "runtime" || argc < 4) {
        std::fprintf(stderr, "usage: splash_timing runtime JVM_LIBRARY SPLASH_LIBRARY [IMAGE_FILE] | builtin\n");
        return 2;
    }
    std::string lines = std::string("jre_order c\r\njvmdll ") + argv[2] + "\r\n";
    if (argc > 4)
        lines += std::string("splash ") + argv[4] + "\r\n";
    CLaunchConfig config(false);
    config.Assign(lines.c_str());
    g_config = &config;

    auto start = std::chrono::steady_clock::now();
    CLibrary jvm;
    bool loaded = CJavaHost::LoadJvmLibrary(jvm, argv[2]);
    double jvmMs = MillisecondsSince(start);
    jvm.KeepLoaded();
    start = std::chrono::steady_clock::now();
    StartRuntimeSplash(CTextBuffer(argv[3]));
    double splashMs = MillisecondsSince(start);
    std::printf("jvm-library=%.2f splash-library-and-image=%.2f\n", jvmMs, splashMs);
    std::fflush(stdout);
    // The library's thread is still creating its window: ending the process now would
    // tear its X library down under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_config = nullptr;
    return loaded ? 0 : 1;
}

// Both class paths of one configuration, joined for each system: ";" on Windows, ":" on
// Linux, while the configuration's own lists stay ";"-separated everywhere.
#include "jre/class_path.h"

#include "config/environment.h"
#include "config/launch_config.h"
#include "os/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(BuildClassPath, JoinedForEachSystem)
{
    fs::path root = fs::temp_directory_path() /
                    ("tovarin-classpath-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root / "lib");
    std::ofstream(root / "lib" / "x.jar") << "x";
    std::ofstream(root / "app") << "not a program";
    std::ofstream(root / "app.cfg") << "classpath a.jar;;b.jar\nlibs lib\njava_classpath c.jar\n";
    std::string exe = (root / "app").string();
    // Drops the trailing "app" so entries resolve against the folder, e.g. "/tmp/x/app" becomes
    // "/tmp/x/".
    std::string folder = exe.substr(0, exe.size() - 3);
    CLaunchConfig config(false);
    config.LoadFrom(exe.c_str(), 0);
    // The environment's class path variables would join the launcher class path.
    std::string saved[2];
    const char* variables[] = {"CLASSPATH", "CLASS_PATH"};
    for (int k = 0; k < 2; ++k) {
        const char* value = FindEnvironmentValue(variables[k]);
        saved[k] = value ? value : "";
        SetEnvironmentValue(variables[k], nullptr);
    }

    for (char separator : {';', ':'}) {
        std::string s(1, separator);
        // The expected launcher path opens with a separator and lists a.jar, b.jar, then the jar
        // found under lib; the empty ";;" entry adds nothing.
        EXPECT_EQ(BuildClassPath(config, ClassPathKind::kLauncher, separator).Data(),
                  s + folder + "a.jar" + s + folder + "b.jar" + s + folder + "lib/x.jar")
            << separator;
        // The VM path begins with the executable itself, followed by c.jar.
        EXPECT_EQ(BuildClassPath(config, ClassPathKind::kVm, separator).Data(), exe + s + folder + "c.jar")
            << separator;
    }
    // A variable that was empty before is left unset rather than set to an empty value.
    for (int k = 0; k < 2; ++k)
        if (!saved[k].empty())
            SetEnvironmentValue(variables[k], saved[k].c_str());
    fs::remove_all(root);
}

// Real applications from the distribution, nested in one program as a user would pack
// them, asked to do one small thing. The jars come from the packages scripts/setup.sh
// installs; a machine without them skips.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace {

class ApplicationTest : public FinishedProgramTest {
protected:
    // The jars at the given paths as libs/<file name>, or an empty list when one is missing.
    static std::vector<PackInput> Jars(const std::vector<std::string>& paths)
    {
        std::vector<PackInput> inputs;
        for (const std::string& path : paths) {
            if (!std::filesystem::exists(path))
                return {};
            std::string name = std::filesystem::path(path).filename().string();
            inputs.push_back({PackInput::kFile, "libs/" + name, std::filesystem::canonical(path).string()});
        }
        return inputs;
    }
};

} // namespace

TEST_F(ApplicationTest, ClojureStartsFromItsCompiledNamespaces)
{
    // Clojure loads a namespace from its compiled class only when the class is newer than
    // the source beside it; with a connection that reports no time it compiles
    // clojure.core again at every start, in a class loader of its own. Here the functions
    // of clojure.core must come from the jar's class files, through the launcher's loader.
    std::vector<PackInput> jars = Jars({"/usr/share/java/clojure.jar", "/usr/share/java/spec.alpha.jar",
                                        "/usr/share/java/core.specs.alpha.jar"});
    if (jars.empty())
        GTEST_SKIP() << "Clojure's jars are not installed (package libclojure-java)";
    std::string program = Pack("mainclass clojure.main\n", "clojure", jars);
    ChildOptions options;
    options.arguments = {"-e", "(println (+ 1 2) (.getName (class (.getClassLoader (class first))))"
                               " (str (.getLocation (.getCodeSource (.getProtectionDomain (class first))))))"};
    ChildResult r = Run(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3 com.mirathel.qvx.TovarinClassLoader qvx:libs/clojure.jar\n") << r.err;
}

// Real applications from the distribution, nested in one program as a user would pack
// them, asked to do one small thing. The jars come from the packages scripts/setup.sh
// installs; a machine without them skips.
#include "e2e_fixture.h"

#include <cstdio>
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

TEST_F(ApplicationTest, AnswersAsOnJavaClassPath)
{
    // Each row runs twice, nested in a program and on `java -cp` with the same jars, and
    // must print the same answer with the same exit code.
    const std::string urls = std::string(TOVARIN_BRIDGE_JARS) + "/urls.jar";
    std::vector<std::string> jython = {"/usr/share/java/jython.jar"};
    for (const char* name : {"antlr3-runtime", "asm", "asm-commons", "asm-util", "commons-compress", "guava", "icu4j",
                             "jffi", "jnr-constants", "jnr-ffi", "jnr-netdb", "jnr-posix", "netty-buffer",
                             "netty-codec", "netty-common", "netty-handler", "netty-resolver", "netty-transport"})
        if (std::filesystem::exists(std::string("/usr/share/java/") + name + ".jar"))
            jython.push_back(std::string("/usr/share/java/") + name + ".jar");
    struct Row {
        const char* name;
        std::vector<std::string> jars;
        std::vector<std::string> arguments;   // the main class first
        std::string out;
        int exitCode;
        std::string config = "";   // for the program only
    };
    // Jython finds its Lib only in a jar it can open as a file, from a "jar:file:" URL of
    // its own classes (then it also skips its scan of every class the VM has): nested, it
    // is told where its Lib lies and skips the scan as it would on `java -cp`. Its
    // compiled modules (Lib/json/__init__$py.class declares json$py) are served as data.
    const std::string jythonSettings = "property python.path=__pyclasspath__/Lib\n"
                                       "property python.cachedir.skip=true\n";
    const Row rows[] = {
        {"relative URL at a jar's root", {urls}, {"urls.UrlProbe", "relative"}, "other at the root\n", 0},
        {"'/name' against a resource in a folder", {urls}, {"urls.UrlProbe", "root"}, "root\n", 0},
        {"'..' and '.' steps", {urls}, {"urls.UrlProbe", "parent"}, "child deeper\n", 0},
        {"toURI of a name with a blank", {urls}, {"urls.UrlProbe", "blank"}, "true true with a blank\n", 0},
        {"folder without its slash", {urls}, {"urls.UrlProbe", "folder"}, "found true\n", 0},
        {"a resource folder as a Path", {urls}, {"urls.UrlProbe", "files"},
         "true deeper,inner.txt 6 inner walk 4 glob 2 true false true\n", 0},
        {"the code source as a Path", {urls}, {"urls.UrlProbe", "codesource"},
         "true " + std::to_string(std::filesystem::file_size(urls)) + " urls.jar\n", 0},
        {"JarURLConnection", {urls}, {"urls.UrlProbe", "jarconnection"}, "sub/child.txt 6 url probe true true false\n", 0},
        {"Jetty's class path resource", {urls, "/usr/share/java/jetty9-util.jar"}, {"urls.UrlProbe", "jetty"},
         "true <p>web</p>\n", 0},
        {"Jython with its Lib in the jar", jython,
         {"org.python.util.jython", "-c", "import json; print json.dumps({'a': [1, 2]})"}, "{\"a\": [1, 2]}\n", 0,
         jythonSettings},
        {"main throws", {urls}, {"urls.UrlProbe", "throw"}, "", 1},
    };
    for (const Row& row : rows) {
        std::vector<PackInput> jars = Jars(row.jars);
        if (jars.empty()) {
            std::printf("skipped (jars not installed): %s\n", row.name);
            continue;
        }
        std::string config = "mainclass " + row.arguments[0] + "\n" + row.config;
        std::string program = Pack(config, "row" + std::to_string(&row - rows), jars);
        ChildOptions options;
        // Jython keeps a package cache under the home folder: one of the test's own.
        options.environment = {{"HOME", m_dir.string()}};
        options.arguments.assign(row.arguments.begin() + 1, row.arguments.end());
        ChildResult packed = Run(program, options);

        std::string classPath;
        for (const std::string& jar : row.jars)
            classPath += (classPath.empty() ? "" : ":") + jar;
        options.arguments = {"-cp", classPath};
        options.arguments.insert(options.arguments.end(), row.arguments.begin(), row.arguments.end());
        ChildResult plain = Run(JdkHome() + "/bin/java", options);

        // The table, for a reader who runs the test by hand.
        auto shown = [](const ChildResult& r) {
            std::string text = r.out.empty() ? "(nothing)" : r.out;
            if (text.back() == '\n')
                text.pop_back();
            return text + ", exit " + std::to_string(r.exitCode);
        };
        std::printf("%-40s | java -cp: %-50s | program: %s\n", row.name, shown(plain).c_str(), shown(packed).c_str());
        EXPECT_EQ(plain.out, row.out) << row.name << " (java -cp)\n" << plain.err;
        EXPECT_EQ(plain.exitCode, row.exitCode) << row.name << " (java -cp)\n" << plain.err;
        EXPECT_EQ(packed.out, row.out) << row.name << "\n" << packed.err;
        EXPECT_EQ(packed.exitCode, row.exitCode) << row.name << "\n" << packed.err;
    }
}

// Paths that the configuration and the command line name, with the real JVM: the two
// class paths as the VM receives them, a library folder's jar behind the payload, and
// wildcard arguments in the modes "all" and "true".
#include "e2e_fixture.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string kJars = TOVARIN_BRIDGE_JARS;

class PathsTest : public FinishedProgramTest {
protected:
    void SetUp() override
    {
        FinishedProgramTest::SetUp();
        m_exeFolder = m_dir.string() + "/";
    }

    std::string PackProbes(const std::string& config, const std::string& name)
    {
        return Pack(config, name, {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
    }

    void Touch(const std::string& relative, const std::string& text = "")
    {
        std::filesystem::path path = m_dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // Runs probe.Props for both class paths; the user's own class path variables are
    // removed unless the case sets them.
    std::vector<std::string> ClassPaths(const std::string& program, ChildOptions options)
    {
        options.arguments = {"java.class.path", "qvx.class.path"};
        options.environment.insert(options.environment.begin(), {{"CLASSPATH", ""}, {"CLASS_PATH", ""}});
        ChildResult r = Run(program, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return SplitLines(r.out);
    }

    std::string m_exeFolder;
};

} // namespace

TEST_F(PathsTest, ClassPathTable)
{
    const std::string e = m_exeFolder;
    for (const char* file : {"jars/a.jar", "jars/b.JAR", "jars/c.txt", "lib/A.JAR", "lib/b.zip", "lib/notes.txt",
                             "lib/sub/c.jar", "lib/x.jar/d.jar", "work/rel.jar", "looped/e.jar"})
        Touch(file);
    // A link back to the folder being scanned is not followed round again.
    std::filesystem::create_directory_symlink(m_dir / "looped", m_dir / "looped/again");
    const std::string work = m_exeFolder + "work";

    struct Case {
        const char* name;
        std::string config;
        std::string cwd;                                          // empty: the exe folder
        std::vector<std::pair<std::string, std::string>> environment;
        std::string vmTail;                                       // after the executable
        std::string launcher;
    };
    const std::vector<Case> cases = {
        {"no keys", "", "", {}, "", ""},
        {"two segments and an empty one", "classpath a.jar;;b.jar\n", "", {}, "", ":" + e + "a.jar:" + e + "b.jar"},
        {"relative segment found in the current folder, else the executable's", "classpath rel.jar;gone.jar\n", work,
         {}, "", ":" + work + "/rel.jar:" + e + "gone.jar"},
        {"a variable holding ';' stays one entry", "classpath %TWO%\n", "", {{"TWO", "x.jar;y.jar"}}, "",
         ":" + e + "x.jar;y.jar"},
        {"wildcard segment, names as matched", "classpath jars/*.jar\n", "", {}, "", ":jars/a.jar:jars/b.JAR"},
        {"wildcard without matches adds nothing", "classpath jars/*.none\n", "", {}, "", ""},
        {"library folder: archives in any case, subfolders where met", "libs lib\n", "", {}, "",
         ":" + e + "lib/A.JAR:" + e + "lib/b.zip:" + e + "lib/sub/c.jar:" + e + "lib/x.jar/d.jar"},
        {"a libs value is one folder name", "libs lib;jars\n", "", {}, "", ""},
        {"an empty libs value names no folder", "libs\n", "", {}, "", ""},
        {"CLASSPATH, then CLASS_PATH, after the keys", "classpath a.jar\n", "",
         {{"CLASSPATH", "/p1:/p2"}, {"CLASS_PATH", "/p3"}}, "", ":" + e + "a.jar:/p1:/p2:/p3"},
        {"the same jar twice", "classpath lib/sub/c.jar\nlibs lib/sub\n", "", {}, "",
         ":" + e + "lib/sub/c.jar:" + e + "lib/sub/c.jar"},
        {"every value of a key, in line order", "classpath a.jar\nclasspath b.jar\n", "", {}, "",
         ":" + e + "a.jar:" + e + "b.jar"},
        {"the VM class path", "java_classpath jars/a.jar\njava_libs lib/sub\n", "", {},
         ":" + e + "jars/a.jar:" + e + "lib/sub/c.jar", ""},
        {"a link back into a scanned folder", "libs looped\n", "", {}, "", ":" + e + "looped/e.jar"},
    };
    for (const Case& c : cases) {
        std::string program = PackProbes("mainclass probe.Props\n" + c.config, "case" + std::to_string(&c - cases.data()));
        ChildOptions options;
        options.workingDirectory = c.cwd.empty() ? m_dir.string() : c.cwd;
        options.environment = c.environment;
        std::vector<std::string> lines = ClassPaths(program, options);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], "java.class.path=" + program + c.vmTail) << c.name;
        EXPECT_EQ(lines[1], "qvx.class.path=" + c.launcher) << c.name;
    }
}

TEST_F(PathsTest, LibraryJarsComeAfterThePayload)
{
    // deep.Deep exists only inside a jar nested two levels deep in the payload, which the
    // payload does not serve; the copy of its jar in the library folder does. shared.txt
    // is in the payload and in a library jar: the payload's copies come first.
    std::filesystem::create_directories(m_dir / "disklibs");
    std::filesystem::copy_file(kJars + "/inner.jar", m_dir / "disklibs/inner.jar");
    std::filesystem::copy_file(kJars + "/a.jar", m_dir / "disklibs/a.jar");
    Touch("shared.txt", "from the payload\n");
    std::string program = Pack("mainclass bridge.Probe\nlibs disklibs\n", "app",
                               {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                                {PackInput::kFile, "libs/a.jar", kJars + "/a.jar"},
                                {PackInput::kFile, "shared.txt", (m_dir / "shared.txt").string()}});
    ChildOptions options;
    options.arguments = {"source", "deep.Deep", "class", "libonly.Lib", "resources", "shared.txt",
                         "resource", "shared.txt"};
    options.environment = {{"CLASSPATH", ""}, {"CLASS_PATH", ""}};
    ChildResult r = Run(program, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string disk = m_exeFolder + "disklibs/";
    const std::string jarUrl = "jar:file:" + program + "!/shared.txt";
    EXPECT_EQ(SplitLines(r.out), (std::vector<std::string>{
                                     "source deep.Deep file:" + disk + "inner.jar",
                                     "class libonly.Lib from libs/a.jar",
                                     "resources shared.txt " + jarUrl + " qvx:shared.txt qvx:app.jar!shared.txt "
                                         "qvx:libs/a.jar!shared.txt jar:file:" + disk + "a.jar!/shared.txt",
                                     "resource shared.txt " + jarUrl + " [17] from the payload",
                                 }))
        << r.err;
}

TEST_F(PathsTest, WildcardArguments)
{
    for (const char* file : {"a.txt", "b.TXT", ".hidden", "d1", "t1/a", "t1/b", "t2/c", "src/p/main.c",
                             "src/q/other.c", "src/r/main.c", "src/file.c"})
        Touch(std::string("tree/") + file);
    std::filesystem::create_directories(m_dir / "tree/d2");
    struct Case { const char* name; const char* mode; std::vector<std::string> arguments; std::string out; };
    const Case cases[] = {
        {"several patterns; one without matches passed on", "all", {"*.txt", "d?", "none*.zz", "plain"},
         "count=7\n[*.txt]\n[a.txt]\n[b.TXT]\n[d1]\n[d2]\n[none*.zz]\n[plain]\n"},
        {"several wildcard components, depth first", "ALL", {"t*/*", "src/*/main.c"},
         "count=6\n[*.txt]\n[t1/a]\n[t1/b]\n[t2/c]\n[src/p/main.c]\n[src/r/main.c]\n"},
        {"never . or ..", "all", {".*", "t1/.*"}, "count=3\n[*.txt]\n[.hidden]\n[t1/.*]\n"},
        // The shell has expanded what it meant to; "true" leaves the rest alone.
        {"mode true", "true", {"*.txt", "d?"}, "count=3\n[*.txt]\n[*.txt]\n[d?]\n"},
        {"no mode", "yes", {"*.txt"}, "count=2\n[*.txt]\n[*.txt]\n"},
    };
    for (const Case& c : cases) {
        // The configured "argv" value is never expanded.
        std::string program = PackProbes("mainclass probe.Echo\nargv *.txt\nwildcard " + std::string(c.mode) + "\n",
                                         "case" + std::to_string(&c - cases));
        ChildOptions options;
        options.arguments = c.arguments;
        options.workingDirectory = (m_dir / "tree").string();
        ChildResult r = Run(program, options);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

TEST_F(PathsTest, FolderThatCannotBeRead)
{
    Touch("locked/x.jar");
    std::filesystem::permissions(m_dir / "locked", std::filesystem::perms::none);
    std::string program = PackProbes("mainclass probe.Props\nwildcard all\nclasspath locked/*.jar\nlibs locked\n", "app");
    ChildOptions options;
    options.workingDirectory = m_dir.string();
    options.arguments = {"qvx.class.path", "locked/*"};
    options.environment = {{"CLASSPATH", ""}, {"CLASS_PATH", ""}};
    options.timeoutSeconds = 30;
    std::string run = program;
    if (geteuid() == 0) {
        // Permissions do not hold the superuser back: read as nobody.
        if (!std::filesystem::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv";
        options.arguments.insert(options.arguments.begin(),
                                 {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        run = "/usr/bin/setpriv";
    }
    ChildResult r = Run(run, options);
    std::filesystem::permissions(m_dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "qvx.class.path=\nlocked/*=<null>\n") << r.err;
}

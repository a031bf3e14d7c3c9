// Finished Windows programs against a real Windows Java runtime (a jlink image with
// compressed modules), under Wine: found as the "jre" folder beside the program or named
// by "jvmdll", running classes from nested jars, passing arguments, ending in each way a
// real VM can end. Without a display Wine's boxes return at once, so nothing waits.
#include "e2e_fixture.h"
#include "registry_fixture.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kRuntime = TOVARIN_WINDOWS_JRE;
const std::string kJars = TOVARIN_BRIDGE_JARS;

class WindowsRuntimeTest : public FinishedProgramTest {
protected:
    void TearDown() override
    {
        for (const std::filesystem::path& p : m_beside)
            std::filesystem::remove(p);
        FinishedProgramTest::TearDown();
    }

    // A program whose runtime is named by "jvmdll".
    std::string PackNamed(const std::string& config, const std::string& name,
                          const std::vector<PackInput>& inputs = {})
    {
        return Pack(config + "jvmdll " + kRuntime + "/bin/server/jvm.dll\n", name, ProbesPlus(inputs));
    }

    // A program in the folder that holds the runtime as "jre", finding it there itself.
    std::string PackBeside(const std::string& config, const std::string& name)
    {
        std::string made = Pack(config + "jre_order b\n", name, ProbesPlus({}));
        std::filesystem::path target = std::filesystem::path(TOVARIN_RUNTIME_BESIDE) /
                                       (m_dir.filename().string() + "-" + name);
        std::filesystem::rename(made, target);
        m_beside.push_back(target);
        return target.string();
    }

    static std::vector<PackInput> ProbesPlus(std::vector<PackInput> inputs)
    {
        inputs.insert(inputs.begin(), {PackInput::kFolder, "", TOVARIN_PROBE_CLASSES});
        return inputs;
    }

    std::vector<std::filesystem::path> m_beside;
};

} // namespace

TEST_F(WindowsRuntimeTest, RuntimeBesideOrNamedRunsMainWithItsArguments)
{
    ChildOptions options;
    options.arguments = {"with blank", "", "x"};
    const std::string programs[] = {
        PackBeside("mainclass probe.Echo\nargv first\n", "beside.exe"),
        PackNamed("mainclass probe.Echo\nargv first\n", "named.exe"),
    };
    for (const std::string& program : programs) {
        ChildResult r = Run(program, options);
        EXPECT_EQ(r.exitCode, 0) << program << "\n" << r.err;
        EXPECT_EQ(WithoutCr(r.out), "count=4\n[first]\n[with blank]\n[]\n[x]\n") << program;
        EXPECT_EQ(r.err, "") << program << ": a normal start writes nothing the application did not";
    }
}

TEST_F(WindowsRuntimeTest, ClassesAndResourcesFromStoredAndDeflatedNestedJars)
{
    for (bool deflate : {false, true}) {
        std::filesystem::path config = m_dir / "nested.txt";
        std::ofstream(config) << "mainclass bridge.Probe\njvmdll " << kRuntime << "/bin/server/jvm.dll\n";
        PackOptions pack;
        pack.stubPath = TOVARIN_STUB;
        pack.outputPath = (m_dir / (deflate ? "deflated.exe" : "stored.exe")).string();
        pack.configPath = config.string();
        pack.supportClassesDir = TOVARIN_SUPPORT_CLASSES;
        pack.deflateJars = deflate;
        pack.inputs = {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                       {PackInput::kFile, "libs/a.jar", kJars + "/a.jar"}};
        ASSERT_TRUE(PackProgram(pack).ok);
        ChildOptions options;
        options.arguments = {"class", "nested.alpha.Twice", "class", "libonly.Lib", "resource", "deep.txt",
                             "url", "qvx:libs/a.jar!shared.txt"};
        ChildResult r = Run(pack.outputPath, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(WithoutCr(r.out), "class nested.alpha.Twice from app.jar\n"
                                    "class libonly.Lib from libs/a.jar\n"
                                    "resource deep.txt qvx:libs/a.jar!inner.jar!deep.txt [10] deep data\n"
                                    "url qvx:libs/a.jar!shared.txt [11] from a.jar\n")
            << (deflate ? "deflated" : "stored") << "\n" << r.err;
    }
}

TEST_F(WindowsRuntimeTest, PayloadAnswersAsJarsDo)
{
    // Connection facts against the JDK's own reading of the same jar, a large deflated entry
    // read in pieces, a missing entry, code source and package of a class found in
    // a.jar!inner.jar and in b.jar, a multi-release jar (release 17), an emoji property.
    const std::string timeJar = kJars + "/time.jar", bigJar = kJars + "/big.jar";
    std::string program = PackNamed("mainclass bridge.Probe\nproperty x=a\xF0\x9F\x98\x80" "b\xC3\xA9\n",
                                    "answers.exe",
                                    {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                                     {PackInput::kFile, "libs/a.jar", kJars + "/a.jar"},
                                     {PackInput::kFile, "libs/b.jar", kJars + "/b.jar"},
                                     {PackInput::kFile, "libs/mr.jar", kJars + "/mr.jar"},
                                     {PackInput::kFile, "libs/time.jar", timeJar},
                                     {PackInput::kFile, "libs/big.jar", bigJar}});
    ChildOptions options;
    options.arguments = {"connection", "stamp.txt|" + timeJar, "stream", "big.txt|" + bigJar + "|1000",
                         "url", "qvx:app.jar!no-such-entry", "class", "twin.Twin", "package", "twin.Twin",
                         "codesource", "twin.Twin", "class", "mr.Version", "chars", "property:x"};
    ChildResult r = Run(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string out = WithoutCr(r.out);
    EXPECT_NE(out.find("connection stamp.txt length=8/8/8 modified="), std::string::npos) << out;
    EXPECT_NE(out.find(" jdk-time=same jdk-size=same type=text/plain\n"), std::string::npos) << out;
    size_t rest = out.find("stream big.txt");
    ASSERT_NE(rest, std::string::npos) << out;
    EXPECT_EQ(out.substr(rest), "stream big.txt bytes=4194304 available=4194304 same as the jar\n"
                                "url qvx:app.jar!no-such-entry FileNotFoundException, length -1, modified 0\n"
                                "class twin.Twin from libs/b.jar\n"
                                "package twin title=b lib version=7 spec=null\n"
                                "codesource twin.Twin qvx:libs/b.jar\n"
                                "class mr.Version from 9\n"
                                "chars 61 1f600 62 e9\n");
}

TEST_F(WindowsRuntimeTest, NoJarCopyStaysInTheTemporaryFolder)
{
    // A library that asks a connection for a nested jar's JarFile gets a copy of the jar in
    // the temporary folder. Windows deletes no file that the VM still holds open, as the
    // JarFile is when the VM's exit hooks run: the copy must go when it closes instead.
    std::filesystem::path temp = m_dir / "temp";
    std::filesystem::create_directories(temp);
    std::string program = PackNamed("mainclass urls.UrlProbe\noption -Djava.io.tmpdir=" + temp.generic_string() + "\n",
                                    "copies.exe", {{PackInput::kFile, "libs/urls.jar", kJars + "/urls.jar"}});
    ChildOptions options;
    options.arguments = {"jarconnection"};
    ChildResult r = Run(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutCr(r.out).rfind("sub/child.txt 6 url probe true true ", 0), 0u) << r.out << r.err;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(temp))
        EXPECT_NE(e.path().filename().string().rfind("qvx", 0), 0u) << "left behind: " << e.path().string();
}

TEST_F(WindowsRuntimeTest, HowMainEnds)
{
    ChildResult exited = Run(PackNamed("mainclass probe.Exit\nargv 3\n", "exit.exe"));
    EXPECT_EQ(exited.exitCode, 3) << exited.err;

    ChildResult thrown = Run(PackNamed("mainclass probe.Throw\n", "throw.exe"));
    EXPECT_EQ(thrown.exitCode, 1) << thrown.err;
    EXPECT_NE(thrown.err.find("java.lang.IllegalStateException: thrown by probe.Throw"), std::string::npos)
        << thrown.err;
}

TEST_F(WindowsRuntimeTest, FailureResultsWithARealVm)
{
    struct Case { const char* name; std::string config; int exitCode; };
    const Case cases[] = {
        {"VM gives up while starting", "mainclass probe.Echo\noption -Xmx1m\noption -Xms64m\n", 4},
        {"below the minimum", "mainclass probe.Echo\nminjre 99.1\n", 6},
        {"main class missing", "mainclass probe.Missing\n", 7},
        {"no static main", "mainclass probe.NoMain\n", 8},
        {"above the maximum", "mainclass probe.Echo\nminjre 1.6\nmaxjre 1.7\n", 12},
    };
    for (const Case& c : cases) {
        ChildResult r = Run(PackNamed(c.config, "case" + std::to_string(&c - cases) + ".exe"));
        EXPECT_FALSE(r.timedOut) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    }
}

// ---- The runtime as users install it ---------------------------------------------------

namespace {

// The keys the vendors' installers write, each pointing at the real runtime in turn.
struct InstalledKey {
    const char* vendor;
    const char* key;
    const char* value;
    const char* order;   // the source that reads it
};
const InstalledKey kInstalledKeys[] = {
    {"Eclipse Temurin", "SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.17.10\\hotspot\\MSI", "Path", "v"},
    {"Eclipse Foundation", "SOFTWARE\\Eclipse Foundation\\JDK\\17.0.17.10\\hotspot\\MSI", "Path", "v"},
    {"Azul Zulu", "SOFTWARE\\Azul Systems\\Zulu\\zulu-17", "InstallationPath", "v"},
    {"Microsoft", "SOFTWARE\\Microsoft\\JDK\\17.0.17.10\\hotspot\\MSI", "Path", "v"},
    {"BellSoft Liberica", "SOFTWARE\\BellSoft\\Liberica\\jdk-17", "InstallationPath", "v"},
    {"Amazon Corretto", "SOFTWARE\\Amazon\\Amazon Corretto\\17.0.17.10\\MSI", "INSTALLDIR", "v"},
    {"Oracle JDK 9+", "SOFTWARE\\JavaSoft\\JDK\\17", "JavaHome", "j"},
};
const char* const kInstalledRoots[] = {
    "SOFTWARE\\Eclipse Adoptium", "SOFTWARE\\Eclipse Foundation", "SOFTWARE\\Azul Systems\\Zulu",
    "SOFTWARE\\Microsoft\\JDK", "SOFTWARE\\BellSoft\\Liberica", "SOFTWARE\\Amazon\\Amazon Corretto",
    "SOFTWARE\\JavaSoft\\JDK"};

class InstalledRuntimeTest : public WindowsRuntimeTest {
protected:
    void SetUp() override
    {
        WindowsRuntimeTest::SetUp();
        ClearKeys();
    }
    void TearDown() override
    {
        ClearKeys();
        WindowsRuntimeTest::TearDown();
    }
    static void ClearKeys()
    {
        for (const char* root : kInstalledRoots)
            DeleteMachineRegistryKey(root);
    }

    // A runtime that must never be loaded: a release file saying what it is, and a
    // library that is none.
    std::string FakeRuntime(const std::string& name, const std::string& release)
    {
        std::filesystem::path home = m_dir / name;
        std::filesystem::create_directories(home / "bin" / "server");
        std::ofstream(home / "bin" / "server" / "jvm.dll") << "not a library";
        std::ofstream(home / "release") << release;
        return home.string();
    }

    // Nothing but the sources a case names: no variables, no runtime on PATH.
    static ChildOptions Plain()
    {
        ChildOptions options;
        options.environment = {{"JAVA_HOME", ""}, {"JRE_HOME", ""}, {"PATH", "C:\\windows\\system32;C:\\windows"}};
        return options;
    }
};

} // namespace

TEST_F(InstalledRuntimeTest, EachVendorsKeysFindTheRuntime)
{
    for (const InstalledKey& k : kInstalledKeys) {
        ClearKeys();
        ASSERT_TRUE(WriteMachineRegistryString(k.key, k.value, kRuntime)) << k.vendor;
        if (std::string(k.order) == "j") {
            ASSERT_TRUE(WriteMachineRegistryString("SOFTWARE\\JavaSoft\\JDK", "CurrentVersion", "17"));
        }
        std::string program = Pack(std::string("mainclass probe.Echo\njre_order ") + k.order + "\n",
                                   std::string("vendor") + k.order + std::to_string(&k - kInstalledKeys) + ".exe",
                                   {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
        ChildResult r = Run(program, Plain());
        EXPECT_EQ(r.exitCode, 0) << k.vendor << "\n" << r.err;
        EXPECT_EQ(WithoutCr(r.out), "count=0\n") << k.vendor;
    }
}

TEST_F(InstalledRuntimeTest, JavaOnPathAlone)
{
    ChildOptions options = Plain();
    options.environment.back().second = "C:\\windows\\system32;" + kRuntime + "\\bin";
    std::string program = Pack("mainclass probe.Echo\njre_order p\n", "path.exe",
                               {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
    ChildResult r = Run(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutCr(r.out), "count=0\n");
}

// Runtimes that cannot serve the program are passed over before loading (their library
// would end the start with message 2): a Java 8 beside the program under minjre 11, and a
// newer runtime built for 32-bit Windows. The trace file names both.
TEST_F(InstalledRuntimeTest, UnfitRuntimesArePassedOver)
{
    std::string java8 = FakeRuntime("java8", "JAVA_VERSION=\"1.8.0_392\"\r\n");
    std::string x86 = FakeRuntime("x86", "JAVA_VERSION=\"21.0.2\"\r\nOS_ARCH=\"x86\"\r\n");
    ASSERT_TRUE(WriteMachineRegistryString("SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.2.13\\hotspot\\MSI", "Path", x86));
    ASSERT_TRUE(WriteMachineRegistryString("SOFTWARE\\Azul Systems\\Zulu\\zulu-17", "InstallationPath", kRuntime));
    std::string trace = (m_dir / "trace.txt").string();
    ChildOptions options = Plain();
    options.environment.push_back({"_TOVARIN_DEBUG_RUNTIME_", trace});
    std::string program = Pack("mainclass probe.Echo\njre_order bv\nminjre 11\njre " + java8 + "\n", "unfit.exe",
                               {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
    ChildResult r = Run(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutCr(r.out), "count=0\n");
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("version 1.8.0_392 is below minjre"), std::string::npos) << text;
    EXPECT_NE(text.find("wrong architecture: x86"), std::string::npos) << text;
    EXPECT_NE(text.find("chosen: "), std::string::npos) << text;
}

// Started from a folder holding jre\bin\server\jvm.dll (a Downloads folder), a program
// with nothing beside it does not load that library.
TEST_F(InstalledRuntimeTest, NothingFromTheCurrentFolder)
{
    FakeRuntime("downloads\\jre", "");
    std::filesystem::create_directories(m_dir / "program");
    std::string program = Pack("mainclass probe.Echo\njre_order bc\njvmdll jre\\bin\\server\\jvm.dll\n", "cwd.exe",
                               {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
    std::filesystem::rename(program, m_dir / "program" / "cwd.exe");
    ChildOptions options = Plain();
    options.workingDirectory = (m_dir / "downloads").string();
    ChildResult r = Run((m_dir / "program" / "cwd.exe").string(), options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
}

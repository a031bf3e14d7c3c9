// Classes and resources straight out of the payload: programs whose main class lives in
// a nested jar, asked about classes, packages, resources and qvx URLs by bridge.Probe.
#include "e2e_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kJars = TOVARIN_BRIDGE_JARS;

class BridgeTest : public FinishedProgramTest {
protected:
    // app.jar and libs/a.jar in the payload (stored, as the build tool stores jars), and a
    // top-level shared.txt that the VM's own loader sees too.
    std::string PackApp(const std::string& extraConfig = "", const std::string& name = "app")
    {
        std::filesystem::path top = m_dir / "shared.txt";
        std::ofstream(top) << "from the payload\n";
        return Pack("mainclass bridge.Probe\n" + extraConfig, name,
                    {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                     {PackInput::kFile, "libs/a.jar", kJars + "/a.jar"},
                     {PackInput::kFile, "shared.txt", top.string()}});
    }

    // One output line per question (pairs of what and name).
    // configuredPairs: questions that "argv" lines add in front.
    std::vector<std::string> Ask(const std::string& program, const std::vector<std::string>& questions,
                                 ChildOptions options = {}, size_t configuredPairs = 0)
    {
        options.arguments = questions;
        ChildResult r = Run(program, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.out.substr(start, end - start));
        EXPECT_EQ(lines.size(), configuredPairs + questions.size() / 2) << r.out << r.err;
        return lines;
    }
};

} // namespace

TEST_F(BridgeTest, ClassesFromNestedJars)
{
    std::vector<std::string> lines = Ask(PackApp(), {
        "class", "nested.alpha.Twice",
        "class", "libonly.Lib",
        "class", "deep.Deep",
        "class", "nested.Caf\xC3\xA9",
        "class", "nested.Empty",
        "package", "nested.alpha.Twice",
        "package", "libonly.Lib",
    });
    const std::vector<std::string> expected = {
        "class nested.alpha.Twice from app.jar",
        "class libonly.Lib from libs/a.jar",
        "class deep.Deep not found, cause none",
        "class nested.Caf\xC3\xA9 from app.jar, named in UTF-8",
        "class nested.Empty not found, cause java.lang.ClassFormatError",
        "package nested.alpha title=probe app version=2.5 spec=probe spec",
        "package libonly title=null version=null spec=null",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "question " << i;
}

TEST_F(BridgeTest, ResourcesAndTheirUrls)
{
    std::string program = PackApp();
    std::string jarUrl = "jar:file:" + program + "!/shared.txt";
    std::vector<std::string> lines = Ask(program, {
        "resource", "my file.txt",
        "resource", "deep.txt",
        "url", "qvx:libs/a.jar!inner.jar!deep.txt",
        "url", "qvx:libs/a.jar!shared.txt",
        "url", "qvx:app.jar!my%20file.txt",
        "url", "qvx:app.jar!no-such-entry",
        "resources", "shared.txt",
        "resource", "bridge/Probe.class",
        "url", "qvx:app.jar!bridge/Probe.clas%73",
        "resource", "copies/Probe.class",
        "type", "logo.png",
        "property", "java.protocol.handler.pkgs",
    });
    const std::string copySize = std::to_string(std::filesystem::file_size(kJars + "/app/copies/Probe.class"));
    const std::vector<std::string> expected = {
        "resource my file.txt qvx:app.jar!my%20file.txt [25] a file name with a space",
        // Found by the search of every nested jar, second level included.
        "resource deep.txt qvx:libs/a.jar!inner.jar!deep.txt [10] deep data",
        "url qvx:libs/a.jar!inner.jar!deep.txt [10] deep data",
        "url qvx:libs/a.jar!shared.txt [11] from a.jar",
        "url qvx:app.jar!my%20file.txt [25] a file name with a space",
        "url qvx:app.jar!no-such-entry FileNotFoundException, length -1, modified 0",
        "resources shared.txt " + jarUrl + " qvx:shared.txt qvx:app.jar!shared.txt qvx:libs/a.jar!shared.txt",
        "resource bridge/Probe.class qvx:app.jar!bridge/Probe.class [0]",
        // An escape does not get a class file past the rule.
        "url qvx:app.jar!bridge/Probe.clas%73 [0]",
        // A class file that declares another class than its name is data, served whole.
        "resource copies/Probe.class qvx:app.jar!copies/Probe.class [" + copySize + "] binary",
        "type logo.png image/png",
        "property java.protocol.handler.pkgs=com.mirathel",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "question " << i;

    // Its connection tells the same size as the jar does; a class's own file tells 0.
    lines = Ask(program, {"connection", "copies/Probe.class|" + kJars + "/app.jar",
                          "connection", "bridge/Probe.class|" + kJars + "/app.jar"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("connection copies/Probe.class length=" + copySize + "/" + copySize + "/" + copySize, 0),
              0u) << lines[0];
    EXPECT_NE(lines[0].find(" jdk-size=same "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("connection bridge/Probe.class length=0/0/0 ", 0), 0u) << lines[1];
}

TEST_F(BridgeTest, SettingsThatChangeTheAnswers)
{
    // "compatible" serves class files as data; an earlier handler package stays behind ours.
    std::vector<std::string> lines = Ask(PackApp("compatible TRUE\nproperty java.protocol.handler.pkgs=org.example\n"), {
        "resource", "bridge/Probe.class",
        "property", "java.protocol.handler.pkgs",
        "url", "qvx:app.jar!bridge/Probe.clas%73",
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("resource bridge/Probe.class qvx:app.jar!bridge/Probe.class [", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("] binary"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "property java.protocol.handler.pkgs=com.mirathel|org.example");
    EXPECT_NE(lines[2].find("] binary"), std::string::npos) << lines[2];
}

TEST_F(BridgeTest, LauncherClassPathComesLast)
{
    // A loader made after the properties are set sees "qvx.class.path" as the property
    // gives it: its folder is searched after the payload, for resources and classes alike.
    // Empty elements are skipped and a missing folder holds nothing.
    std::filesystem::path folder = m_dir / "classpath";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "shared.txt") << "from the class path\n";
    std::string classPath = ":" + (m_dir / "missing").string() + "::" + folder.string() + ":";
    std::string program = PackApp("assystemclassloader false\nproperty qvx.class.path=" + classPath + "\n");
    std::string jarUrl = "jar:file:" + program + "!/shared.txt";
    std::string fileUrl = "file:" + folder.string() + "/shared.txt";
    std::vector<std::string> lines = Ask(program, {"resources", "shared.txt", "resource", "shared.txt"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "resources shared.txt " + jarUrl + " qvx:shared.txt qvx:app.jar!shared.txt "
                        "qvx:libs/a.jar!shared.txt " + fileUrl);
    EXPECT_EQ(lines[1], "resource shared.txt " + jarUrl + " [17] from the payload") << "the parent answers first";
}

TEST_F(BridgeTest, SixteenThreadsAtOnce)
{
    std::vector<PackInput> inputs = {{PackInput::kFile, "app.jar", kJars + "/app.jar"}};
    for (int k = 0; k < 4; ++k)
        inputs.push_back({PackInput::kFile, "libs/many" + std::to_string(k) + ".jar",
                          kJars + "/many" + std::to_string(k) + ".jar"});
    ChildResult r = Run(Pack("mainclass bridge.Stress\n", "stress", inputs));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "failures=0\n") << r.err;
}

TEST_F(BridgeTest, ConnectionsAnswerAsJarConnectionsDo)
{
    // Entry times as the JDK reads them: a DOS time in the local zone, an extended
    // timestamp as it stands. Sizes come from the directory; nothing is read.
    std::string program = Pack("mainclass bridge.Probe\n", "app",
                               {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                                {PackInput::kFile, "libs/time.jar", kJars + "/time.jar"}});
    const std::string timeJar = kJars + "/time.jar";
    struct Zone {
        const char* tz;
        const char* stamp;   // 2021-03-04 05:06:08 local, in ms
    };
    const Zone zones[] = {{"UTC", "1614834368000"}, {"Asia/Tokyo", "1614801968000"}};
    for (const Zone& zone : zones) {
        ChildOptions options;
        options.environment = {{"TZ", zone.tz}};
        std::vector<std::string> lines = Ask(program, {
            "connection", "stamp.txt|" + timeJar,
            "connection", "extended.txt|" + timeJar,
        }, options);
        ASSERT_EQ(lines.size(), 2u) << zone.tz;
        const std::string s = zone.stamp;
        EXPECT_EQ(lines[0], "connection stamp.txt length=8/8/8 modified=" + s + " date=" + s + " header-date=" + s +
                                " jdk-time=same jdk-size=same type=text/plain") << zone.tz;
        EXPECT_EQ(lines[1], "connection extended.txt length=9/9/9 modified=1600000000000 date=1600000000000 "
                            "header-date=1600000000000 jdk-time=same jdk-size=same type=text/plain") << zone.tz;
    }
}

TEST_F(BridgeTest, LargeEntriesStreamInPieces)
{
    // big.txt (4 MiB) read 1000 bytes at a time; huge.txt (48 MiB) under a 32 MiB heap, which
    // an entry read whole into one array cannot pass. Small entries go through the cache
    // unless the connection says otherwise.
    const std::string bigJar = kJars + "/big.jar";
    std::string program = Pack("mainclass bridge.Probe\noption -Xmx32m\n", "app",
                               {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                                {PackInput::kFile, "libs/big.jar", bigJar}});
    std::vector<std::string> lines = Ask(program, {
        "stream", "big.txt|" + bigJar + "|1000",
        "stream", "huge.txt|" + bigJar + "|8192",
        "stream", "big.txt|" + bigJar + "|1",
        "cache", "shared.txt",
    });
    const std::vector<std::string> expected = {
        "stream big.txt bytes=4194304 available=4194304 same as the jar",
        "stream huge.txt bytes=50331648 available=50331648 same as the jar",
        "stream big.txt bytes=4194304 available=4194304 same as the jar",
        "cache shared.txt without=false with=true",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "question " << i;
}

TEST_F(BridgeTest, ClassesCarryTheCodeSourceOfTheirArchive)
{
    // twin.Twin lies in libs/a.jar!inner.jar and in libs/b.jar: the class and its package
    // both come from b.jar. One protection domain per archive.
    std::string program = Pack("mainclass bridge.Probe\n", "app",
                               {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                                {PackInput::kFile, "libs/a.jar", kJars + "/a.jar"},
                                {PackInput::kFile, "libs/b.jar", kJars + "/b.jar"}});
    std::vector<std::string> lines = Ask(program, {
        "class", "twin.Twin",
        "package", "twin.Twin",
        "codesource", "twin.Twin",
        "codesource", "nested.alpha.Twice",
        "codesource", "libonly.Lib",
        "domains", "nested.alpha.Twice,nested.Caf\xC3\xA9",
        "domains", "nested.alpha.Twice,libonly.Lib",
        "package", "nested.alpha.Twice",
    });
    const std::vector<std::string> expected = {
        "class twin.Twin from libs/b.jar",
        "package twin title=b lib version=7 spec=null",
        "codesource twin.Twin qvx:libs/b.jar",
        "codesource nested.alpha.Twice qvx:app.jar",
        "codesource libonly.Lib qvx:libs/a.jar",
        "domains nested.alpha.Twice,nested.Caf\xC3\xA9 shared",
        "domains nested.alpha.Twice,libonly.Lib separate",
        "package nested.alpha title=probe app version=2.5 spec=probe spec",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "question " << i;
}

TEST_F(BridgeTest, MultiReleaseJarsFollowTheRunningVm)
{
    // Versioned copies for 9, 21 and 99: the highest one the VM's release reaches wins in
    // a multi-release jar, the base copy in a plain jar with the same layout. The release
    // comes from the JDK's own "release" file (JAVA_VERSION="17.0.15", "1.8.0_402").
    std::ifstream releaseFile(JdkHome() + "/release");
    std::string text((std::istreambuf_iterator<char>(releaseFile)), std::istreambuf_iterator<char>());
    size_t at = text.find("JAVA_VERSION=\"");
    ASSERT_NE(at, std::string::npos) << JdkHome();
    at += 14;
    if (text.compare(at, 2, "1.") == 0)
        at += 2;
    int release = std::atoi(text.c_str() + at);
    std::string v = release >= 99 ? "99" : release >= 21 ? "21" : release >= 9 ? "9" : "base";

    std::string program = Pack("mainclass bridge.Probe\n", "app",
                               {{PackInput::kFile, "app.jar", kJars + "/app.jar"},
                                {PackInput::kFile, "libs/mr.jar", kJars + "/mr.jar"},
                                {PackInput::kFile, "libs/plainmr.jar", kJars + "/plainmr.jar"}});
    std::vector<std::string> lines = Ask(program, {
        "class", "mr.Version",
        "resource", "mr/which.txt",
        "resource", "plain/which.txt",
    });
    const std::string versioned = v == "base" ? "" : "META-INF/versions/" + v + "/";
    const std::vector<std::string> expected = {
        "class mr.Version from " + v,
        "resource mr/which.txt qvx:libs/mr.jar!" + versioned + "mr/which.txt [" + std::to_string(v.size() + 1) + "] " + v,
        "resource plain/which.txt qvx:libs/plainmr.jar!plain/which.txt [5] base",
    };
    ASSERT_EQ(lines.size(), expected.size()) << "release " << release;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "release " << release << ", question " << i;
}

TEST_F(BridgeTest, TextReachesJavaWhole)
{
    // A property, an "argv" line and a command-line argument with a character outside the
    // Basic Multilingual Plane, an accent and (in the property) an '=' in the value.
    std::string program = PackApp("property x=a\xF0\x9F\x98\x80" "b\xC3\xA9=\n"
                                   "property \xC3\xA9\xF0\x9F\x98\x80=v\n"
                                   "argv chars a\xF0\x9F\x98\x80" "b\n");
    ChildOptions options;
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    std::vector<std::string> lines = Ask(program, {
        "chars", "property:x",
        "chars", "property:\xC3\xA9\xF0\x9F\x98\x80",
        "chars", "\xF0\x9F\x98\x80!",
    }, options, 1);
    const std::vector<std::string> expected = {
        "chars 61 1f600 62",
        "chars 61 1f600 62 e9 3d",
        "chars 76",
        "chars 1f600 21",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "question " << i;
}

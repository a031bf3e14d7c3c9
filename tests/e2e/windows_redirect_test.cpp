// Redirection in finished Windows programs under Wine, against the real Windows runtime:
// files and child processes as targets, Java's System.out and System.err reaching them
// natively and through the Java-side stream, the C library's own standard streams, and
// targets that fail.
#include "redirect_fixture.h"

#include <string>
#include <vector>

namespace {

const std::string kRuntime = TOVARIN_WINDOWS_JRE;

class WindowsRedirectTest : public RedirectFixture {
protected:
    std::string PackWrite(const std::string& config, const std::string& name)
    {
        return Pack("mainclass probe.Write\njvmdll " + kRuntime + "/bin/server/jvm.dll\n" + config, name,
                    {{PackInput::kFolder, "", TOVARIN_PROBE_CLASSES}});
    }
};

} // namespace

TEST_F(WindowsRedirectTest, FilesAppendedAndShared)
{
    // One file appended to; one file for both streams; two texts differing in letter case
    // naming one file, opened twice: every line arrives, none overwrites another.
    struct Case { const char* name; std::string config; std::string before; std::string file; std::string expected; };
    const Case cases[] = {
        {"appends", "stdout out.log\n", "earlier\n", "out.log", "earlier\none\nthree\n"},
        {"one file for both", "stdout all.log\nstderr all.log\n", "", "all.log", "one\ntwo\nthree\nfour\n"},
        {"two targets, one file", "stdout case.log\nstderr CASE.log\n", "", "case.log", "one\ntwo\nthree\nfour\n"},
    };
    for (const Case& c : cases) {
        std::string program = PackWrite(c.config, "case" + std::to_string(&c - cases) + ".exe");
        for (const StreamMode& mode : kStreamModes) {
            Remove(c.file);
            if (!c.before.empty())
                std::ofstream(m_dir / c.file, std::ios::binary) << c.before;
            ChildResult r = RunIn(program, mode, {"out:one", "err:two", "out:three", "err:four"});
            EXPECT_EQ(r.exitCode, 0) << c.name << ", " << mode.name << "\n" << r.err;
            EXPECT_EQ(Read(c.file), c.expected) << c.name << ", " << mode.name;
            EXPECT_EQ(r.out, "") << c.name << ", " << mode.name;
        }
    }
}

TEST_F(WindowsRedirectTest, ChildProcessSeesTheEndOfItsInput)
{
    const std::string child = "|" + std::string(TOVARIN_COPY_INPUT) + " child.txt";
    std::string program = PackWrite("stdout " + child + "\nstderr " + child + "\n", "app.exe");
    for (const StreamMode& mode : kStreamModes) {
        const std::string expected = "first\nsecond\n" + BulkText(mode.bulkLines) + "last\nend of input\n";
        for (const char* ending : {"", "exit:7"}) {
            Remove("child.txt");
            std::vector<std::string> arguments = {"out:first", "err:second", "bulk:" + std::to_string(mode.bulkLines),
                                                  "out:last"};
            if (*ending)
                arguments.push_back(ending);
            ChildResult r = RunIn(program, mode, arguments);
            EXPECT_FALSE(r.timedOut) << mode.name;
            EXPECT_EQ(r.exitCode, *ending ? 7 : 0) << mode.name << "\n" << r.err;
            EXPECT_EQ(Read("child.txt"), expected) << mode.name << " " << ending;
            EXPECT_EQ(r.out, "") << mode.name;
        }
    }
}

TEST_F(WindowsRedirectTest, CommandChildInheritsItsInputAlone)
{
    // The launcher is started holding an inheritable handle of its starter's; its command
    // target, started with the pipe's read end as the one handle to inherit, sees the end
    // of its input and does not hold that handle, whether main returns or System.exit
    // ends the program.
    for (const char* ending : {"", "exit:7"}) {
        const std::string output = *ending ? "child-exit.txt" : "child.txt";
        std::string program = PackWrite("stdout |" + std::string(TOVARIN_COPY_INPUT) + " " + output + "\n",
                                        *ending ? "exit.exe" : "app.exe");
        ChildOptions options;
        options.arguments = {(m_dir / "held.txt").string(), program, "out:one"};
        if (*ending)
            options.arguments.push_back(ending);
        options.workingDirectory = m_dir.string();
        options.timeoutSeconds = 120;
        ChildResult r = Run(TOVARIN_RUN_HOLDING, options);
        EXPECT_EQ(r.exitCode, *ending ? 7 : 0) << r.err;
        EXPECT_EQ(Read(output), "one\nend of input\n") << ending;
    }
}

TEST_F(WindowsRedirectTest, CommandProgramNeverComesFromTheCurrentFolder)
{
    // The program lies in bin, the current folder is the test's: a program named like the
    // command in the current folder is not started, the same one beside the program is.
    std::filesystem::create_directories(m_dir / "bin");
    std::string program = PackWrite("stdout |tovarin-named-tool.exe planted.txt\n", "bin/app.exe");
    std::filesystem::copy_file(TOVARIN_COPY_INPUT, m_dir / "tovarin-named-tool.exe");
    const StreamMode& mode = kStreamModes[0];
    ChildResult r = RunIn(program, mode, {"out:one"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "planted.txt"));

    std::filesystem::copy_file(TOVARIN_COPY_INPUT, m_dir / "bin" / "tovarin-named-tool.exe");
    r = RunIn(program, mode, {"out:one"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Read("planted.txt"), "one\nend of input\n");
}

TEST_F(WindowsRedirectTest, TargetsThatFail)
{
    // A folder that does not exist and a program that does not exist leave standard output
    // where it was; a child that ends at once breaks its pipe. Standard error loses nothing.
    struct Case { const char* name; std::string stdoutTarget; bool outputVisible; };
    const Case cases[] = {
        {"missing folder", (m_dir / "no such folder/out.log").string(), true},
        {"missing program", "|no-such-program-of-tovarin.exe", true},
        {"child ends at once", "|cmd /c exit 0", false},
    };
    for (const Case& c : cases) {
        std::string program = PackWrite("stdout " + c.stdoutTarget + "\nstderr err.log\n",
                                         "case" + std::to_string(&c - cases) + ".exe");
        for (const StreamMode& mode : kStreamModes) {
            // Ending through System.exit once is enough for the slow Java side.
            for (const char* ending : {"exit:5", ""}) {
                if (&mode != kStreamModes && !*ending)
                    continue;
                Remove("err.log");
                std::vector<std::string> arguments = {"err:before", "out:visible", "bulk:500", "err:after"};
                if (*ending)
                    arguments.push_back(ending);
                ChildResult r = RunIn(program, mode, arguments);
                EXPECT_FALSE(r.timedOut) << c.name << ", " << mode.name;
                EXPECT_EQ(r.exitCode, *ending ? 5 : 0) << c.name << ", " << mode.name << "\n" << r.err;
                EXPECT_EQ(Read("err.log"), "before\nafter\n") << c.name << ", " << mode.name;
                EXPECT_EQ(WithoutCr(r.out), c.outputVisible ? "visible\n" + BulkText(500) : "") << c.name << ", "
                                                                                             << mode.name;
            }
        }
    }
}

TEST_F(WindowsRedirectTest, TheLaunchersOwnLines)
{
    // The system's reason why a library will not load goes through the C library's
    // stderr, which follows the redirection too.
    std::ofstream(m_dir / "jvm.dll") << "not a library";
    std::string program = Pack("mainclass probe.Write\njvmdll " + (m_dir / "jvm.dll").string() + "\nstderr err.log\n",
                               "bad.exe", {});
    ChildResult r = RunIn(program, kStreamModes[0], {});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(Read("err.log").find("jvm.dll"), std::string::npos) << Read("err.log");
}

// Running copies of finished programs against a real Java runtime: the Instances
// interface, which copies share a registry, the single-instance guard. Each copy runs
// copies.Main (from a jar nested in the payload) with a list of actions, coordinating
// through marks in the test's folder. The same tests run on the host and, with the
// Windows runtime, under Wine.
#include "e2e_fixture.h"

#include "os/name_hash.h"
#include "os/process.h"
#include "os/shared_sync.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char kExe[] = ".exe";
#else
const char kExe[] = "";
#endif

std::vector<std::string> Lines(const std::string& out, const std::string& key)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, key.size() + 1, key + " ") == 0)
            lines.push_back(line.substr(key.size() + 1));
    }
    return lines;
}

std::vector<long> Numbers(const std::string& text)
{
    std::vector<long> numbers;
    std::istringstream in(text);
    long n;
    while (in >> n)
        numbers.push_back(n);
    return numbers;
}

class InstancesTest : public FinishedProgramTest {
protected:
    // The runtime's JVM library: the Windows runtime under Wine, else the JDK of the run.
    static std::string TestJvm()
    {
#ifdef _WIN32
        return std::string(TOVARIN_WINDOWS_JRE) + "/bin/server/jvm.dll";
#else
        return Jvm();
#endif
    }

    // A program running copies.Main; extra configuration lines as given.
    std::string PackCopies(const std::string& config, const std::string& name)
    {
        return Pack("mainclass copies.Main\njvmdll " + TestJvm() +
                        "\noption -Xmx48m\noption -XX:+UseSerialGC\noption -XX:TieredStopAtLevel=1\n" + config,
                    name + kExe, {{PackInput::kFile, "copies.jar", TOVARIN_COPIES_JAR}});
    }

    // The program copied into a folder of its own (a second file with the same bytes).
    std::string CopyTo(const std::string& program, const std::string& folder)
    {
        std::filesystem::path target = m_dir / folder / std::filesystem::path(program).filename();
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(program, target);
        return target.string();
    }

    CRunningChild& Start(const std::string& program, const std::vector<std::string>& actions, int timeoutSeconds = 180)
    {
        ChildOptions options;
        options.arguments = {Folder()};
        options.arguments.insert(options.arguments.end(), actions.begin(), actions.end());
        options.environment = {{"JAVA_TOOL_OPTIONS", ""}, {"_JAVA_OPTIONS", ""}};
#ifndef _WIN32
        // The single-instance locks go to a runtime folder of the test's own.
        std::filesystem::path runtime = m_dir / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        options.environment.push_back({"XDG_RUNTIME_DIR", runtime.string()});
#endif
        options.timeoutSeconds = timeoutSeconds;
        m_children.push_back(std::make_unique<CRunningChild>(program, options));
        EXPECT_TRUE(m_children.back()->IsStarted());
        return *m_children.back();
    }

    ChildResult RunToEnd(const std::string& program, const std::vector<std::string>& actions)
    {
        return Start(program, actions).Wait();
    }

    // A program without "appid" and one with an id of its own (prefix and a unique part),
    // each also copied into another folder, and one copy of each running until "end".
    struct Placed {
        std::string plain, plainElsewhere, named, namedElsewhere;
        CRunningChild* plainHolder;
        CRunningChild* namedHolder;
    };
    Placed PlaceAndHold(const std::string& config, const std::string& appIdPrefix)
    {
        Placed p;
        const std::string appId = appIdPrefix + std::to_string(GetOwnProcessId()) + "-" + std::to_string(std::rand());
        p.plain = PackCopies(config, "plain");
        p.plainElsewhere = CopyTo(p.plain, "elsewhere");
        p.named = PackCopies(config + "appid " + appId + "\n", "named");
        p.namedElsewhere = CopyTo(p.named, "elsewhere");
        p.plainHolder = &Start(p.plain, {"mark:plain", "await:end"});
        p.namedHolder = &Start(p.named, {"mark:named", "await:end"});
        EXPECT_TRUE(WaitForMarks("plain", 1));
        EXPECT_TRUE(WaitForMarks("named", 1));
        return p;
    }

    std::string Folder() const { return (m_dir / "marks").string(); }

    // Whether the copy with that process id has made the mark NAME.
    bool HasMark(const std::string& name, long pid) const
    {
        return std::filesystem::exists(std::filesystem::path(Folder()) / (name + "." + std::to_string(pid)));
    }

    void Mark(const std::string& name)
    {
        std::filesystem::create_directories(Folder());
        std::ofstream(std::filesystem::path(Folder()) / name) << "go";
    }

    // Waits until count copies have made the mark NAME.
    bool WaitForMarks(const std::string& name, size_t count, int timeoutMs = 120000)
    {
        std::filesystem::create_directories(Folder());
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            size_t found = 0;
            for (const auto& entry : std::filesystem::directory_iterator(Folder()))
                found += entry.path().filename().string().compare(0, name.size() + 1, name + ".") == 0;
            if (found >= count)
                return true;
            SleepMilliseconds(20);
        }
        return false;
    }

    void SetUp() override
    {
        FinishedProgramTest::SetUp();
        std::filesystem::create_directories(Folder());
    }

    void TearDown() override
    {
        m_children.clear();
        FinishedProgramTest::TearDown();
    }

    std::vector<std::unique_ptr<CRunningChild>> m_children;
};

} // namespace

// Two copies in the "custom" mode: each knows the first and itself, both list the same
// two, and objects (of a class only the program's own loader knows) reach the owner by
// every way of addressing it, the owner's own included.
TEST_F(InstancesTest, CustomCopiesFindAndReachEachOther)
{
    std::string program = PackCopies("singleinstance Custom\n", "custom");
    CRunningChild& first = Start(program, {"receive", "mark:ready", "await:go", "ids", "list", "send:owner:1:10",
                                           "expect:4", "flush"});
    ASSERT_TRUE(WaitForMarks("ready", 1));
    CRunningChild& second = Start(program, {"mark:ready", "await:go", "ids", "list", "send:owner:1:2000",
                                            "send:0:1:10", "unserialisable", "send:first:1:10", "flush"});
    ASSERT_TRUE(WaitForMarks("ready", 2));
    Mark("go");

    ChildResult a = first.Wait();
    ChildResult b = second.Wait();
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const std::string firstId = std::to_string(first.Pid());
    const std::string secondId = std::to_string(second.Pid());
    EXPECT_EQ(Lines(a.out, "ids"), (std::vector<std::string>{firstId + " " + firstId}));
    EXPECT_EQ(Lines(b.out, "ids"), (std::vector<std::string>{firstId + " " + secondId}));
    EXPECT_EQ(Lines(a.out, "list"), (std::vector<std::string>{firstId + " " + secondId}));
    EXPECT_EQ(Lines(b.out, "list"), (std::vector<std::string>{firstId + " " + secondId}));

    std::multiset<std::string> got;
    for (const std::string& line : Lines(a.out, "got"))
        got.insert(line);
    const std::string loader = " true com.mirathel.qvx.TovarinClassLoader true";
    EXPECT_EQ(got, (std::multiset<std::string>{firstId + " " + firstId + " 0" + loader,
                                               secondId + " " + secondId + " 0" + loader,
                                               secondId + " " + secondId + " 0" + loader,
                                               secondId + " " + secondId + " 0" + loader}))
        << a.out;
    // An object that cannot be serialised is reported and not sent; the copy goes on.
    EXPECT_NE(b.err.find("java.io.NotSerializableException: java.lang.Object"), std::string::npos) << b.err;
    EXPECT_EQ(Lines(b.out, "unserialisable"), (std::vector<std::string>{"sent"})) << b.out;
}

// Without "custom" the copies are still listed, but nothing is sent or answered.
TEST_F(InstancesTest, OtherModesListButDoNotSend)
{
    std::string program = PackCopies("singleinstance other\n", "plain");
    CRunningChild& first = Start(program, {"mark:ready", "await:end"});
    ASSERT_TRUE(WaitForMarks("ready", 1));
    ChildResult r = RunToEnd(program, {"receive", "ids", "list", "send:first:1:10", "send:" +
                                       std::to_string(first.Pid()) + ":1:10", "flush"});
    Mark("end");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Lines(r.out, "ids"), (std::vector<std::string>{"-1 -1"}));
    std::vector<std::string> list = Lines(r.out, "list");
    ASSERT_EQ(list.size(), 1u);
    std::vector<long> ids = Numbers(list[0]);
    ASSERT_EQ(ids.size(), 2u) << list[0];
    EXPECT_EQ(ids[0], first.Pid());
    std::vector<std::string> flushed = Lines(r.out, "flushed");
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_LT(std::stol(flushed[0]), 1000) << "flush returns at once";
    EXPECT_EQ(first.Wait().exitCode, 0);
}

// Ten copies send a hundred objects each to the first: a thousand arrive, none twice,
// each sender's in the order sent.
TEST_F(InstancesTest, TenCopiesSendAHundredObjectsEach)
{
#ifdef _WIN32
    const int kSenders = 3, kObjects = 40;   // Wine starts Java slowly
#else
    const int kSenders = 10, kObjects = 100;
#endif
    const int total = kSenders * kObjects;
    std::string program = PackCopies("singleinstance custom\n", "ten");
    CRunningChild& owner = Start(program, {"receive", "mark:ready", "expect:" + std::to_string(total)});
    ASSERT_TRUE(WaitForMarks("ready", 1));
    std::vector<CRunningChild*> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(&Start(program, {"mark:registered", "await:go", "send:owner:" + std::to_string(kObjects) +
                                           ":1000", "flush", "await:end"}));
    ASSERT_TRUE(WaitForMarks("registered", size_t(kSenders)));
    Mark("go");
    ChildResult r = owner.Wait();
    Mark("end");
    for (CRunningChild* sender : senders)
        EXPECT_EQ(sender->Wait().exitCode, 0);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> got = Lines(r.out, "got");
    EXPECT_EQ(got.size(), size_t(total));
    std::map<long, long> next;
    std::set<long> senderIds;
    for (CRunningChild* sender : senders)
        senderIds.insert(sender->Pid());
    for (const std::string& line : got) {
        std::istringstream in(line);
        long from, origin, sequence;
        std::string whole;
        in >> from >> origin >> sequence >> whole;
        EXPECT_EQ(from, origin);
        EXPECT_EQ(whole, "true") << line;
        EXPECT_EQ(senderIds.count(from), 1u) << line;
        EXPECT_EQ(sequence, next[from]) << line;
        next[from] = sequence + 1;
    }
}

// Copies started all at once (fifty; twenty under Wine, where each start is slow): once
// all run, every one lists all of them, each once and in the same order, and they agree
// on the first, which heads the list and is the only one that is the first to itself.
TEST_F(InstancesTest, ManyCopiesStartedAtOnceAgreeOnTheFirst)
{
#ifdef _WIN32
    const int kCopies = 20;
#else
    const int kCopies = 50;
#endif
    std::string program = PackCopies("singleinstance custom\n", "many");
    std::vector<CRunningChild*> copies;
    for (int i = 0; i < kCopies; ++i)
        copies.push_back(&Start(program, {"listed:" + std::to_string(kCopies), "ids", "list", "mark:listed", "await:end"}));
    // The copies stay until all have looked, so that every list can be complete.
    ASSERT_TRUE(WaitForMarks("listed", size_t(kCopies)));
    Mark("end");

    std::set<long> all;
    for (CRunningChild* copy : copies)
        all.insert(copy->Pid());
    std::vector<long> firstList;
    std::set<long> firsts;
    int firstToItself = 0;
    for (CRunningChild* copy : copies) {
        ChildResult r = copy->Wait();
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        std::vector<std::string> ids = Lines(r.out, "ids");
        std::vector<std::string> list = Lines(r.out, "list");
        ASSERT_EQ(ids.size(), 1u) << r.out;
        ASSERT_EQ(list.size(), 1u) << r.out;
        std::vector<long> both = Numbers(ids[0]);
        std::vector<long> listed = Numbers(list[0]);
        ASSERT_EQ(both.size(), 2u) << ids[0];
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(both[1], copy->Pid());
        EXPECT_EQ(listed.size(), all.size()) << list[0];
        EXPECT_EQ(std::set<long>(listed.begin(), listed.end()), all) << list[0];
        if (firstList.empty())
            firstList = listed;
        EXPECT_EQ(listed, firstList) << "every copy lists them in the same order";
        EXPECT_EQ(both[0], listed[0]) << "the first heads the list";
        firsts.insert(both[0]);
        firstToItself += both[0] == both[1];
    }
    EXPECT_EQ(firsts.size(), 1u) << "all agree on the first";
    EXPECT_EQ(firstToItself, 1);
}

// A killed copy never leaves the registry itself: the others' next listing drops it and
// keeps the rest in their order.
TEST_F(InstancesTest, AKilledCopyLeavesTheList)
{
    std::string program = PackCopies("singleinstance custom\n", "killed");
    std::vector<CRunningChild*> copies;
    // One after the other, so that the list order is the start order.
    for (size_t i = 0; i < 4; ++i) {
        copies.push_back(&Start(program, {"mark:ready", "listed:4", "list", "mark:listed", "await:killed", "list",
                                          "mark:relisted", "await:end"}));
        ASSERT_TRUE(WaitForMarks("ready", i + 1));
    }
    ASSERT_TRUE(WaitForMarks("listed", 4));
    CRunningChild* victim = copies[2];
    victim->Kill();
    Mark("killed");
    ASSERT_TRUE(WaitForMarks("relisted", 3));
    Mark("end");

    const std::vector<long> before = {copies[0]->Pid(), copies[1]->Pid(), copies[2]->Pid(), copies[3]->Pid()};
    const std::vector<long> after = {copies[0]->Pid(), copies[1]->Pid(), copies[3]->Pid()};
    for (CRunningChild* copy : copies) {
        if (copy == victim)
            continue;
        ChildResult r = copy->Wait();
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        std::vector<std::string> lists = Lines(r.out, "list");
        ASSERT_EQ(lists.size(), 2u) << r.out;
        EXPECT_EQ(Numbers(lists[0]), before) << lists[0];
        EXPECT_EQ(Numbers(lists[1]), after) << lists[1];
    }
}

// The first copy is killed while a second one waits for objects: the second, whose wait
// watches the first, takes over by itself, and what a copy started afterwards sends to
// the first reaches it.
TEST_F(InstancesTest, ACopyTakesOverFromAKilledFirstAndReceives)
{
    std::string program = PackCopies("singleinstance custom\n", "takeover");
    CRunningChild& first = Start(program, {"mark:ready", "await:end"});
    ASSERT_TRUE(WaitForMarks("ready", 1));
    CRunningChild& second = Start(program, {"receive", "ids", "mark:waiting", "owning", "ids", "mark:owning",
                                            "expect:3"});
    ASSERT_TRUE(WaitForMarks("waiting", 1));
    first.Kill();
    // Nothing else wakes the second copy: no copy starts before it has taken over.
    ASSERT_TRUE(WaitForMarks("owning", 1));
    CRunningChild& third = Start(program, {"ids", "list", "send:owner:3:2000", "flush"});

    ChildResult c = third.Wait();
    ChildResult b = second.Wait();
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const std::string firstId = std::to_string(first.Pid());
    const std::string secondId = std::to_string(second.Pid());
    const std::string thirdId = std::to_string(third.Pid());
    EXPECT_EQ(Lines(b.out, "ids"), (std::vector<std::string>{firstId + " " + secondId, secondId + " " + secondId}));
    EXPECT_EQ(Lines(c.out, "ids"), (std::vector<std::string>{secondId + " " + thirdId}));
    EXPECT_EQ(Lines(c.out, "list"), (std::vector<std::string>{secondId + " " + thirdId}));
    const std::string loader = " true com.mirathel.qvx.TovarinClassLoader true";
    EXPECT_EQ(Lines(b.out, "got"), (std::vector<std::string>{thirdId + " " + thirdId + " 0" + loader,
                                                            thirdId + " " + thirdId + " 1" + loader,
                                                            thirdId + " " + thirdId + " 2" + loader}))
        << b.out << b.err;
}

// Objects from other copies are read only through a receiver the application has set. A
// Trap leaves a mark wherever it is read: the first copy, without a receiver, takes one and
// never reads it, not even once it sets a receiver later; the same object sent to a copy
// with a receiver is read and delivered.
TEST_F(InstancesTest, ObjectsAreReadOnlyThroughTheApplicationsReceiver)
{
    std::string program = PackCopies("singleinstance custom\n", "trap");
    CRunningChild& bare = Start(program, {"mark:ready", "await:armed", "receive", "mark:receiving", "expect:1",
                                          "mark:got", "await:end"});
    ASSERT_TRUE(WaitForMarks("ready", 1));
    CRunningChild& receiving = Start(program, {"receive", "mark:ready", "expect:1", "mark:received", "await:end"});
    ASSERT_TRUE(WaitForMarks("ready", 2));
    const std::string bareId = std::to_string(bare.Pid());
    // One sender, one slot: the trap for the other copy goes only once the first copy has
    // taken the note, which it takes only once it is done with its trap. So when the other
    // copy has its trap, the first has finished with its own.
    CRunningChild& sender = Start(program, {"trap:" + bareId, "send:" + bareId + ":1:10",
                                            "trap:" + std::to_string(receiving.Pid()), "flush", "await:again",
                                            "send:" + bareId + ":1:10", "flush"});
    ASSERT_TRUE(WaitForMarks("received", 1));
    EXPECT_TRUE(HasMark("opened", receiving.Pid()));
    EXPECT_FALSE(HasMark("opened", bare.Pid()));
    // Now with a receiver, the first copy gets the next note, and nothing from before.
    Mark("armed");
    ASSERT_TRUE(WaitForMarks("receiving", 1));
    Mark("again");
    ASSERT_TRUE(WaitForMarks("got", 1));
    Mark("end");

    ChildResult s = sender.Wait();
    ChildResult b = bare.Wait();
    ChildResult r = receiving.Wait();
    ASSERT_EQ(s.exitCode, 0) << s.out << s.err;
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(HasMark("opened", bare.Pid()));
    const std::string senderId = std::to_string(sender.Pid());
    EXPECT_EQ(Lines(b.out, "got"),
              (std::vector<std::string>{senderId + " " + senderId + " 0 true com.mirathel.qvx.TovarinClassLoader true"}))
        << b.out << b.err;
    EXPECT_EQ(Lines(r.out, "got"), (std::vector<std::string>{senderId + " trap"})) << r.out << r.err;
}

// Objects from other copies are read through a filter: a class the receiver's filter
// refuses is never read (its readObject never runs), nor arrays nested deeper than the
// limit or longer than it, with or without a class filter; the allowed object after them
// arrives.
TEST_F(InstancesTest, ReceivedObjectsAreFiltered)
{
    // The sender serialises an array of 16 MiB: more heap than the other tests give.
    std::string program = PackCopies("singleinstance custom\noption -Xmx160m\n", "filtered");
    struct Case { const char* receiver; bool trap; };
    const Case cases[] = {{"receivefiltered:!copies.Trap", true}, {"receive", false}};
    for (const Case& c : cases) {
        // Marks of the cases before stay: each case waits for one more.
        const size_t marks = size_t(&c - cases) + 1;
        const std::string end = "end" + std::to_string(marks);
        CRunningChild& receiving = Start(program, {c.receiver, "mark:ready", "expect:1", "mark:received", "await:" + end});
        ASSERT_TRUE(WaitForMarks("ready", marks)) << c.receiver;
        const std::string id = std::to_string(receiving.Pid());
        std::vector<std::string> actions = {"deep:" + id + ":1000", "send:" + id + ":1:10", "flush"};
#ifndef _WIN32
        // 16 MiB through the 1-KB slot: a moment on Linux, minutes under Wine; the filter
        // is the same Java code on both.
        actions.insert(actions.begin() + 1, "wide:" + id + ":16777217");
#endif
        if (c.trap)
            actions.insert(actions.begin(), "trap:" + id);
        CRunningChild& sender = Start(program, actions);
        ASSERT_TRUE(WaitForMarks("received", marks)) << c.receiver;
        ChildResult s = sender.Wait();
        Mark(end);
        ChildResult r = receiving.Wait();
        ASSERT_EQ(s.exitCode, 0) << c.receiver << s.out << s.err;
        ASSERT_EQ(r.exitCode, 0) << c.receiver << r.out << r.err;
        EXPECT_FALSE(HasMark("opened", receiving.Pid())) << c.receiver;
        const std::string senderId = std::to_string(sender.Pid());
        EXPECT_EQ(Lines(r.out, "got"), (std::vector<std::string>{senderId + " " + senderId +
                                                                   " 0 true com.mirathel.qvx.TovarinClassLoader true"}))
            << c.receiver << r.out << r.err;
    }
}

// Which copies share a registry and the single-instance lock: the same file, or the
// same "appid" wherever the files lie; never two files without an "appid".
TEST_F(InstancesTest, SharingFollowsTheAppIdOrTheFile)
{
    const Placed p = PlaceAndHold("", "Tovarin\\Test ");
    struct Case { const char* name; std::string program; size_t listed; };
    const Case cases[] = {
        {"the same file", p.plain, 2},
        {"a copy of the file elsewhere", p.plainElsewhere, 1},
        {"the same appid elsewhere", p.namedElsewhere, 2},
    };
    for (const Case& c : cases) {
        ChildResult r = RunToEnd(c.program, {"list"});
        ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
        std::vector<std::string> list = Lines(r.out, "list");
        ASSERT_EQ(list.size(), 1u) << c.name;
        EXPECT_EQ(Numbers(list[0]).size(), c.listed) << c.name << ": " << list[0];
    }
    Mark("end");
    EXPECT_EQ(p.plainHolder->Wait().exitCode, 0);
    EXPECT_EQ(p.namedHolder->Wait().exitCode, 0);
}

// "singleinstance" "true": a second copy of the same file, or of the same "appid" from
// another folder, ends with 11 and message 13 before the application starts; a copy of
// the file elsewhere without "appid" runs; once the first has ended, the next one runs.
TEST_F(InstancesTest, SingleInstanceRefusesASecondCopy)
{
    const Placed p = PlaceAndHold("singleinstance TRUE\n", "Tovarin:Single ");
    struct Case { const char* name; std::string program; int exitCode; };
    const Case cases[] = {
        {"the same file", p.plain, 11},
        {"the same appid elsewhere", p.namedElsewhere, 11},
        {"a copy of the file elsewhere", p.plainElsewhere, 0},
    };
    for (const Case& c : cases) {
        ChildResult r = RunToEnd(c.program, {"ids"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
        if (c.exitCode == 11) {
            EXPECT_EQ(r.out, "") << c.name << ": the application never started";
#ifndef _WIN32
            EXPECT_EQ(r.err, "Error: There is already an instance of this program running.\n") << c.name;
#endif
        } else {
            EXPECT_EQ(Lines(r.out, "ids"), (std::vector<std::string>{"-1 -1"})) << c.name;
        }
    }
    Mark("end");
    EXPECT_EQ(p.plainHolder->Wait().exitCode, 0);
    EXPECT_EQ(p.namedHolder->Wait().exitCode, 0);
    EXPECT_EQ(RunToEnd(p.namedElsewhere, {"ids"}).exitCode, 0) << "the lock went with its holder";
}

#ifndef _WIN32
// A registry block that belongs to somebody else (here: one that others may open) is not
// used; the copy runs on a block of its own.
TEST_F(InstancesTest, ForeignBlocksAreRefusedAndTheCopyRunsAlone)
{
    const std::string appId = "Tovarin.Foreign." + std::to_string(GetOwnProcessId()) + "-" + std::to_string(std::rand());
    std::string program = PackCopies("singleinstance custom\nappid " + appId + "\n", "foreign");
    char real[4096];
    ASSERT_NE(realpath(program.c_str(), real), nullptr);
    std::vector<std::string> objects;
    for (const auto& [kind, name] : {std::pair<std::string, std::string>{"mapping", appId + ".qvx.mapping"},
                                     std::pair<std::string, std::string>{"section", real}}) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(HashName(name.c_str())));
        objects.push_back("/tovarin." + std::to_string(geteuid()) + "." + kind + "." + hex);
        int fd = shm_open(objects.back().c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << objects.back();
        fchmod(fd, 0644);
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        close(fd);
    }
    CRunningChild& first = Start(program, {"mark:ready", "await:go", "ids", "list"});
    ASSERT_TRUE(WaitForMarks("ready", 1));
    ChildResult second = RunToEnd(program, {"ids", "list"});
    Mark("go");
    ChildResult r = first.Wait();
    for (const std::string& object : objects)
        shm_unlink(object.c_str());
    for (const auto& [result, pid] : {std::make_pair(r, first.Pid()), std::make_pair(second, -1)}) {
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> ids = Lines(result.out, "ids");
        ASSERT_EQ(ids.size(), 1u) << result.out;
        std::vector<long> both = Numbers(ids[0]);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0], both[1]) << "each copy owns a block of its own";
        if (pid > 0) {
            EXPECT_EQ(both[1], pid);
        }
        EXPECT_EQ(Lines(result.out, "list"), (std::vector<std::string>{std::to_string(both[1])}));
    }
}

// A lock file that is not the user's own is not trusted: the copy reports the error and is
// refused as if another copy ran.
TEST_F(InstancesTest, ForeignLockFileRefusesTheCopy)
{
    std::string program = PackCopies("singleinstance true\nappid Tovarin.Locked\n", "locked");
    std::filesystem::path runtime = m_dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::ofstream(runtime / "Tovarin.Locked.qvx.mutex") << "";
    std::filesystem::permissions(runtime / "Tovarin.Locked.qvx.mutex", std::filesystem::perms::owner_read |
                                                                         std::filesystem::perms::owner_write |
                                                                         std::filesystem::perms::others_read);
    ChildResult r = RunToEnd(program, {"ids"});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_EQ(r.out, "CreateMutex error: 13\n");
    EXPECT_EQ(r.err, "Error: There is already an instance of this program running.\n");
}
#endif

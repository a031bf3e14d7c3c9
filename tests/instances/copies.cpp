#include "copies.h"

#include "os/instance_lock.h"
#include "os/shared_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace copies {

namespace {

const char kActions[] = "TOVARIN_TEST_ACTIONS";
const char kBlock[] = "TOVARIN_TEST_BLOCK";
const char kDir[] = "TOVARIN_TEST_DIR";
constexpr int kChildWaitMs = 120000;

unsigned char PatternByte(int32_t sequence, int32_t i)
{
    return static_cast<unsigned char>(sequence * 7 + i * 13 + (i >> 8));
}

void PutInt(std::string& bytes, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += char(uint32_t(value) >> (8 * i));
}

int32_t GetInt(const unsigned char* bytes)
{
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

std::mutex s_reportMutex;

void Report(const std::string& line)
{
    std::lock_guard<std::mutex> guard(s_reportMutex);
    std::fputs(("@" + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

[[noreturn]] void EndChild(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace

std::string MakeMessage(int32_t origin, int32_t sequence, int32_t length)
{
    std::string bytes;
    PutInt(bytes, origin);
    PutInt(bytes, sequence);
    bytes.resize(size_t(length < 8 ? 8 : length));
    for (int32_t i = 8; i < int32_t(bytes.size()); ++i)
        bytes[size_t(i)] = char(PatternByte(sequence, i));
    return bytes;
}

bool ReadMessage(const unsigned char* bytes, int32_t length, int32_t* origin, int32_t* sequence)
{
    if (length < 8)
        return false;
    *origin = GetInt(bytes);
    *sequence = GetInt(bytes + 4);
    for (int32_t i = 8; i < length; ++i)
        if (bytes[i] != PatternByte(*sequence, i))
            return false;
    return true;
}

void CRecorder::OnMessage(int32_t sender, int32_t length, const unsigned char* bytes)
{
    Received r{sender, 0, 0, length, false};
    r.whole = ReadMessage(bytes, length, &r.origin, &r.sequence);
    if (m_report)
        Report("got " + std::to_string(sender) + " " + std::to_string(r.origin) + " " + std::to_string(r.sequence) +
               " " + std::to_string(length) + " " + (r.whole ? "whole" : "broken"));
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back(r);
    m_bytes.emplace_back(reinterpret_cast<const char*>(bytes), size_t(length));
    m_arrived.notify_all();
}

bool CRecorder::WaitFor(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= count; });
}

std::vector<Received> CRecorder::Messages()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
}

std::vector<std::string> CRecorder::Bytes()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bytes;
}

void RunCopyIfChild()
{
    const char* actions = std::getenv(kActions);
    if (!actions)
        return;
    const std::filesystem::path dir = std::getenv(kDir);
    CSharedBlock block;
    if (!block.OpenNamed(std::getenv(kBlock)))
        EndChild(2);
    CInstanceRegistry registry;
    registry.RegisterInstance(block.Address());
    CRecorder recorder(true);
    const std::string self = std::to_string(registry.CurrentInstance());

    for (const std::string& action : Split(actions, ' ')) {
        std::vector<std::string> part = Split(action, ':');
        const std::string& verb = part[0];
        if (verb == "receive") {
            registry.StartReceiverThread(&recorder);
        } else if (verb == "mark") {
            std::ofstream(dir / (part.at(1) + "." + self)) << self;
        } else if (verb == "await") {
            if (!WaitUntil([&] { return std::filesystem::exists(dir / part.at(1)); }, kChildWaitMs))
                EndChild(3);
        } else if (verb == "list") {
            CInt32Array ids;
            registry.ListInstances(ids);
            std::string line = "list";
            for (int32_t i = 0; i < ids.Count(); ++i)
                line += " " + std::to_string(ids[i]);
            Report(line);
        } else if (verb == "send") {
            int32_t to = part.at(1) == "owner"  ? registry.FirstInstance()
                         : part.at(1) == "self" ? registry.CurrentInstance()
                                                : std::atoi(part.at(1).c_str());
            int count = std::atoi(part.at(2).c_str());
            int32_t length = std::atoi(part.at(3).c_str());
            for (int i = 0; i < count; ++i) {
                std::string bytes = MakeMessage(registry.CurrentInstance(), i, length);
                registry.QueueMessage(to, reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()));
            }
        } else if (verb == "drain") {
            if (!WaitUntil([&] { return registry.IsQueueEmpty(); }, kChildWaitMs))
                EndChild(4);
        } else if (verb == "expect") {
            if (!recorder.WaitFor(size_t(std::atoi(part.at(1).c_str())), kChildWaitMs))
                EndChild(5);
        } else if (verb == "lock") {
            static CInstanceLock lock;
            static const char* const kResults[] = {"acquired", "held", "failed"};
            Report(std::string("lock ") + kResults[lock.Acquire(action.substr(5).c_str(), 100)]);
        } else {
            EndChild(6);
        }
    }
    bool stopped = registry.ShutdownRegistry();
    block.Close();
    EndChild(stopped ? 0 : 7);
}

// ---- The parent's side --------------------------------------------------------------

CCopies::CCopies()
{
    static int s_serial = 0;
    const std::string unique = std::to_string(GetOwnProcessId()) + "-" + std::to_string(++s_serial);
    m_blockName = "tovarin-test-" + unique;
    EXPECT_TRUE(m_block.OpenNamed(m_blockName.c_str()));
    m_dir = std::filesystem::temp_directory_path() / ("tovarin-copies-" + unique);
    std::filesystem::create_directories(m_dir);
}

CCopies::~CCopies()
{
    m_children.clear();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

CRunningChild& CCopies::Start(const std::string& actions, int timeoutSeconds)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildOptions options;
    options.arguments = {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    options.environment = {{kActions, actions}, {kBlock, m_blockName}, {kDir, m_dir.string()}};
    options.timeoutSeconds = timeoutSeconds;
    std::string self(GetExecutablePath().Data());
    m_children.push_back(std::make_unique<CRunningChild>(self, options));
    EXPECT_TRUE(m_children.back()->IsStarted());
    return *m_children.back();
}

CRunningChild& CCopies::StartAndAwaitMark(const std::string& actions, const std::string& name)
{
    size_t before = WaitForMarks(name, 0, 0).size();
    CRunningChild& child = Start(actions);
    EXPECT_EQ(WaitForMarks(name, before + 1).size(), before + 1) << actions;
    return child;
}

void CCopies::Mark(const std::string& name)
{
    std::ofstream(m_dir / name) << "go";
}

std::vector<int32_t> CCopies::WaitForMarks(const std::string& name, size_t count, int timeoutMs)
{
    std::vector<int32_t> ids;
    auto scan = [&] {
        ids.clear();
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            std::string file = entry.path().filename().string();
            if (file.compare(0, name.size() + 1, name + ".") == 0)
                ids.push_back(std::atoi(file.c_str() + name.size() + 1));
        }
        return ids.size() >= count;
    };
    WaitUntil(scan, timeoutMs);
    return ids;
}

std::vector<std::string> Reports(const std::string& out, const std::string& key)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    const std::string prefix = "@" + key;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0 && (line.size() == prefix.size() || line[prefix.size()] == ' '))
            lines.push_back(line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string());
    }
    return lines;
}

std::vector<int32_t> Numbers(const std::string& text)
{
    std::vector<int32_t> numbers;
    for (const std::string& word : Split(text, ' '))
        numbers.push_back(std::atoi(word.c_str()));
    return numbers;
}

} // namespace copies

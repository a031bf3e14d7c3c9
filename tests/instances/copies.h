// What the registry tests share: running copies of the test program itself, each a child
// that opens the test's block, registers and carries out a list of actions, and the
// messages they exchange, whose bytes tell who made them and whether they arrived whole.
//
// A child is the same test program started again with TOVARIN_TEST_ACTIONS set; the test
// it runs (its --gtest_filter) begins with RunCopyIfChild(), which does the child's work
// and ends the process. Children report in lines beginning with "@".
#pragma once

#include "child_process.h"
#include "instances/instance_registry.h"
#include "os/process.h"
#include "os/shared_block.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace copies {

// Bytes: the maker's process id and a sequence number, then a pattern both determine.
std::string MakeMessage(int32_t origin, int32_t sequence, int32_t length);
// True when bytes are such a message, whole; origin and sequence are read from it.
bool ReadMessage(const unsigned char* bytes, int32_t length, int32_t* origin, int32_t* sequence);

struct Received {
    int32_t sender;
    int32_t origin;
    int32_t sequence;
    int32_t length;
    bool whole;
};

// Records what arrives (and, in a child, reports it at once).
class CRecorder : public CInstanceReceiver {
public:
    explicit CRecorder(bool report = false) : m_report(report) {}
    void OnMessage(int32_t sender, int32_t length, const unsigned char* bytes) override;
    // Waits up to timeoutMs for at least count messages.
    bool WaitFor(size_t count, int timeoutMs);
    std::vector<Received> Messages();
    std::vector<std::string> Bytes();

private:
    bool m_report;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Received> m_messages;
    std::vector<std::string> m_bytes;
};

// In a child: runs the actions and ends the process; otherwise returns at once.
//   receive                  start the receiver thread (reports "@got sender origin seq length whole")
//   mark:NAME                create the file NAME.<pid> in the test's folder
//   await:NAME               wait until the file NAME exists there
//   list                     report "@list <owner> <ids...>"
//   send:TO:COUNT:LENGTH     queue COUNT messages to TO (a process id, "owner" or "self")
//   drain                    wait until the outgoing queue is empty
//   expect:COUNT             wait until COUNT messages have arrived
//   lock:NAME                take the single-instance lock NAME, which may hold ":"
//                            (reports "@lock <result>")
void RunCopyIfChild();

// True when the condition holds within timeoutMs.
template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs)
{
    for (int waited = 0;; waited += 10) {
        if (condition())
            return true;
        if (waited >= timeoutMs)
            return false;
        SleepMilliseconds(10);
    }
}

// One test's world: a named block of its own, a folder for the children's marks, and the
// children.
class CCopies {
public:
    CCopies();
    CCopies(const CCopies&) = delete;
    CCopies& operator=(const CCopies&) = delete;
    virtual ~CCopies();

    CSharedBlock& Block() { return m_block; }
    SharedInstanceBlock* Shared() { return static_cast<SharedInstanceBlock*>(m_block.Address()); }
    // Starts a copy that runs the actions (separated by spaces).
    CRunningChild& Start(const std::string& actions, int timeoutSeconds = 120);
    // Starts a copy whose actions make the mark NAME and waits until it has made it.
    CRunningChild& StartAndAwaitMark(const std::string& actions, const std::string& name = "registered");
    // Creates the file name in the folder (what await waits for).
    void Mark(const std::string& name);
    // Waits until count files NAME.<pid> exist; their process ids, or fewer on time-out.
    std::vector<int32_t> WaitForMarks(const std::string& name, size_t count, int timeoutMs = 60000);

private:
    std::string m_blockName;
    CSharedBlock m_block;
    std::filesystem::path m_dir;
    std::vector<std::unique_ptr<CRunningChild>> m_children;
};

// The "@key ..." lines of a child's output, without the key.
std::vector<std::string> Reports(const std::string& out, const std::string& key);
std::vector<int32_t> Numbers(const std::string& text);

} // namespace copies

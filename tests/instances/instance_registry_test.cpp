// The registry and the message slot between real processes: copies of this test program
// that register in one block (see copies.h), plus the test process itself where a test
// needs to look inside.
#include "copies.h"

#include "instances/shared_instance_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace copies;

namespace {

std::set<int32_t> AsSet(const std::vector<int32_t>& ids)
{
    return std::set<int32_t>(ids.begin(), ids.end());
}

bool Queue(CInstanceRegistry& registry, int32_t to, const std::string& bytes)
{
    return registry.QueueMessage(to, reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()));
}

// Every message whole, none twice, and each sender's in the order it sent them.
void ExpectWholeOnceInOrder(const std::vector<Received>& messages)
{
    std::map<int32_t, int32_t> next;
    for (const Received& r : messages) {
        EXPECT_TRUE(r.whole) << "from " << r.sender << " #" << r.sequence;
        EXPECT_EQ(r.sender, r.origin);
        EXPECT_EQ(r.sequence, next[r.origin]) << "from " << r.origin;
        next[r.origin] = r.sequence + 1;
    }
}

} // namespace

TEST(Registry, FirstCopyOwnsTheBlockAlone)
{
    CCopies copies;
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    EXPECT_EQ(registry.FirstInstance(), registry.CurrentInstance());
    CInt32Array ids;
    registry.ListInstances(ids);
    ASSERT_EQ(ids.Count(), 1);
    EXPECT_EQ(ids[0], registry.CurrentInstance()) << "the owner is reported once, not also as a listed copy";
}

// Copies that start together each see all the others, the same owner first.
TEST(Registry, CopiesStartedTogetherAreAllListed)
{
    RunCopyIfChild();
#ifdef _WIN32
    const size_t kMany = 20;   // a Wine process takes long to start
#else
    const size_t kMany = 50;
#endif
    for (size_t n : {size_t(1), size_t(2), kMany}) {
        SCOPED_TRACE(std::to_string(n) + " copies");
        CCopies copies;
        std::vector<CRunningChild*> children;
        for (size_t i = 0; i < n; ++i)
            children.push_back(&copies.Start("mark:registered await:go list mark:listed await:end"));
        std::vector<int32_t> registered = copies.WaitForMarks("registered", n);
        ASSERT_EQ(registered.size(), n);
        copies.Mark("go");
        ASSERT_EQ(copies.WaitForMarks("listed", n).size(), n);
        copies.Mark("end");
        std::set<int32_t> owners;
        for (CRunningChild* child : children) {
            ChildResult r = child->Wait();
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            std::vector<std::string> lists = Reports(r.out, "list");
            ASSERT_EQ(lists.size(), 1u) << r.out;
            std::vector<int32_t> ids = Numbers(lists[0]);
            EXPECT_EQ(ids.size(), n) << lists[0];
            EXPECT_EQ(AsSet(ids), AsSet(registered)) << lists[0];
            owners.insert(ids[0]);
        }
        EXPECT_EQ(owners.size(), 1u) << "every copy names the same owner";
    }
}

TEST(Registry, KilledCopyIsPruned)
{
    RunCopyIfChild();
    CCopies copies;
    CRunningChild& owner = copies.StartAndAwaitMark("mark:registered await:end");
    CRunningChild& killed = copies.StartAndAwaitMark("mark:registered await:end");
    killed.Kill();

    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CInt32Array ids;
    registry.ListInstances(ids);
    std::vector<int32_t> listed(ids.Items(), ids.Items() + ids.Count());
    EXPECT_EQ(listed, (std::vector<int32_t>{owner.Pid(), registry.CurrentInstance()}));
    copies.Mark("end");
    EXPECT_EQ(owner.Wait().exitCode, 0);
}

// The list has room for 250 copies; the next one runs unlisted.
TEST(Registry, CopyBeyondTheListRunsUnlisted)
{
    RunCopyIfChild();
    CCopies copies;
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CRunningChild& listed = copies.StartAndAwaitMark("mark:registered await:end");
    SharedInstanceBlock* block = copies.Shared();
    for (int32_t& entry : block->instances)
        StoreShared(entry, listed.Pid());
    StoreShared(block->instanceCount, kMaxListedInstances);

    CRunningChild& unlisted = copies.Start("list");
    ChildResult r = unlisted.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lists = Reports(r.out, "list");
    ASSERT_EQ(lists.size(), 1u);
    std::vector<int32_t> ids = Numbers(lists[0]);
    EXPECT_EQ(ids.size(), size_t(1 + kMaxListedInstances));
    EXPECT_EQ(ids[0], registry.CurrentInstance());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), unlisted.Pid()), 0);
    copies.Mark("end");
    EXPECT_EQ(listed.Wait().exitCode, 0);
}

// The waiting copy learns of the owner's end by itself: nothing else happens meanwhile.
TEST(Registry, OwnerKilledWhileAnotherWaitsIsTakenOver)
{
    RunCopyIfChild();
    CCopies copies;
    CRunningChild& owner = copies.StartAndAwaitMark("receive mark:registered await:end");
    CRunningChild& second = copies.StartAndAwaitMark("receive mark:registered expect:1");
    ASSERT_EQ(LoadShared(copies.Shared()->ownerId), owner.Pid());

    owner.Kill();
    EXPECT_TRUE(WaitUntil([&] { return LoadShared(copies.Shared()->ownerId) == second.Pid(); }, 20000))
        << "owner is " << LoadShared(copies.Shared()->ownerId);

    // The new owner's objects work: a message from a newcomer reaches it.
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CRecorder recorder;
    registry.StartReceiverThread(&recorder);
    Queue(registry, second.Pid(), MakeMessage(registry.CurrentInstance(), 0, 3000));
    ChildResult r = second.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Reports(r.out, "got"), (std::vector<std::string>{std::to_string(registry.CurrentInstance()) + " " +
                                                                 std::to_string(registry.CurrentInstance()) +
                                                                 " 0 3000 whole"}));
}

// A copy that takes over a block whose owner ended before it ever saw that owner has no
// objects to publish: it makes a fresh pair, and the copies that come later use it.
TEST(Registry, NewOwnerOfAnOrphanedBlockMakesFreshObjects)
{
    RunCopyIfChild();
    CCopies copies;
    CRunningChild& owner = copies.StartAndAwaitMark("receive mark:registered await:end");
    CRunningChild& keeper = copies.StartAndAwaitMark("mark:registered await:end");   // keeps the block, runs no receiver
    int32_t generation = LoadShared(ExtrasOf(copies.Shared())->signalGeneration);
    owner.Kill();

    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    EXPECT_EQ(registry.FirstInstance(), registry.CurrentInstance());
#ifdef _WIN32
    EXPECT_NE(LoadShared(copies.Shared()->mutexHandle), 0u);
    EXPECT_NE(LoadShared(copies.Shared()->eventHandle), 0u);
    EXPECT_EQ(LoadShared(ExtrasOf(copies.Shared())->signalGeneration), generation + 1);
#else
    EXPECT_EQ(LoadShared(ExtrasOf(copies.Shared())->signalGeneration), generation) << "Linux keeps them in the block";
#endif
    CRecorder recorder;
    ASSERT_TRUE(registry.StartReceiverThread(&recorder));
    CRunningChild& later = copies.Start("receive send:owner:3:2000 expect:1");
    ASSERT_TRUE(recorder.WaitFor(3, 30000));
    ASSERT_TRUE(Queue(registry, later.Pid(), MakeMessage(registry.CurrentInstance(), 0, 100)));
    ChildResult r = later.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Reports(r.out, "got").size(), 1u);
    ExpectWholeOnceInOrder(recorder.Messages());
    copies.Mark("end");
    EXPECT_EQ(keeper.Wait().exitCode, 0);
}

// ---- Messages -----------------------------------------------------------------------

TEST(Messaging, ToItselfAcrossChunkBoundaries)
{
    CCopies copies;
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CRecorder recorder;
    ASSERT_TRUE(registry.StartReceiverThread(&recorder));
    const int32_t self = registry.CurrentInstance();
    struct Case { int32_t length; int32_t chunks; };
    const Case cases[] = {{1024, 1}, {1025, 2}, {8, 1}, {5000, 5}, {0, 1}};
    size_t expected = 0;
    for (const Case& c : cases) {
        std::string bytes = c.length ? MakeMessage(self, int32_t(expected), c.length) : std::string();
        int32_t before = LoadShared(copies.Shared()->nextChunkSequence);
        ASSERT_TRUE(Queue(registry, self, bytes));
        ASSERT_TRUE(recorder.WaitFor(++expected, 10000)) << c.length;
        EXPECT_EQ(recorder.Bytes().back(), bytes) << c.length;
        EXPECT_EQ(LoadShared(copies.Shared()->nextChunkSequence) - before, c.chunks) << c.length;
        EXPECT_EQ(recorder.Messages().back().sender, self);
    }
    EXPECT_TRUE(registry.IsQueueEmpty());
    EXPECT_EQ(LoadShared(copies.Shared()->slotBusy), 0);
}

// Senders take turns in the slot chunk by chunk; the owner gets every message once, each
// sender's in order. Two senders of long messages, then ten of a hundred each.
TEST(Messaging, ManySendersToTheOwner)
{
    RunCopyIfChild();
    struct Case { int senders; int count; int length; };
#ifdef _WIN32
    const Case many{5, 40, 1100};   // Wine hands chunks over slowly
#else
    const Case many{10, 100, 1100};
#endif
    for (const Case& c : {Case{2, 5, 20000}, many}) {
        SCOPED_TRACE(std::to_string(c.senders) + " senders");
        CCopies copies;
        CInstanceRegistry registry;
        registry.RegisterInstance(copies.Block().Address());
        CRecorder recorder;
        ASSERT_TRUE(registry.StartReceiverThread(&recorder));
        std::string actions = "receive mark:registered await:go send:owner:" + std::to_string(c.count) + ":" +
                              std::to_string(c.length) + " drain await:end";
        std::vector<CRunningChild*> senders;
        for (int i = 0; i < c.senders; ++i)
            senders.push_back(&copies.Start(actions));
        ASSERT_EQ(copies.WaitForMarks("registered", size_t(c.senders)).size(), size_t(c.senders));
        copies.Mark("go");
        const size_t total = size_t(c.senders * c.count);
        EXPECT_TRUE(recorder.WaitFor(total, 120000)) << recorder.Messages().size() << " of " << total;
        copies.Mark("end");
        for (CRunningChild* sender : senders)
            EXPECT_EQ(sender->Wait().exitCode, 0);
        std::vector<Received> messages = recorder.Messages();
        EXPECT_EQ(messages.size(), total);
        ExpectWholeOnceInOrder(messages);
        for (const Received& r : messages)
            EXPECT_EQ(r.length, c.length);
    }
}

TEST(Messaging, MessageToAnEndedCopyIsDropped)
{
    RunCopyIfChild();
    CCopies copies;
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CRecorder recorder;
    ASSERT_TRUE(registry.StartReceiverThread(&recorder));
    CRunningChild& gone = copies.Start("mark:registered");
    ASSERT_EQ(gone.Wait().exitCode, 0);

    ASSERT_TRUE(Queue(registry, gone.Pid(), MakeMessage(0, 0, 5000)));
    EXPECT_TRUE(WaitUntil([&] { return registry.IsQueueEmpty(); }, 10000)) << "the queue empties chunk by chunk";
    ASSERT_TRUE(Queue(registry, registry.CurrentInstance(), MakeMessage(registry.CurrentInstance(), 0, 100)));
    ASSERT_TRUE(recorder.WaitFor(1, 10000));
    EXPECT_EQ(recorder.Messages().size(), 1u) << "only the message to the running copy arrives";
}

// A running copy without a receiver thread never takes its chunk: it blocks the slot
// until the owner has found it waiting more than ten times, then it is dropped.
TEST(Messaging, AddresseeWithoutReceiverBlocksTheSlotUntilTheRetryLimit)
{
    RunCopyIfChild();
    CCopies copies;
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CRecorder recorder;
    ASSERT_TRUE(registry.StartReceiverThread(&recorder));
    CRunningChild& deaf = copies.StartAndAwaitMark("mark:registered await:end");

    const int32_t self = registry.CurrentInstance();
    ASSERT_TRUE(Queue(registry, deaf.Pid(), MakeMessage(self, 0, 100)));
    SleepMilliseconds(300);
    EXPECT_EQ(LoadShared(copies.Shared()->slotBusy), 1);
    EXPECT_EQ(LoadShared(copies.Shared()->slotAddressee), deaf.Pid());

    // Each message queued wakes the copies once; the slot frees after the eleventh look.
    int queued = 0;
    while (queued < 100 && recorder.Messages().empty()) {
        ASSERT_TRUE(Queue(registry, self, MakeMessage(self, queued++, 100)));
        SleepMilliseconds(50);
    }
    EXPECT_GE(queued, CInstanceRegistry::kMaxSlotRetries) << "the slot was freed too early";
    EXPECT_LT(queued, 100) << "the slot was never freed";
    EXPECT_TRUE(recorder.WaitFor(size_t(queued), 10000));
    ExpectWholeOnceInOrder(recorder.Messages());
    copies.Mark("end");
    EXPECT_EQ(deaf.Wait().exitCode, 0);
}

// The owner ends while a long transfer between two other copies goes on: one of them takes
// over, the transfer goes on, and what follows arrives too.
TEST(Messaging, OwnerKilledInTheMiddleOfATransfer)
{
    RunCopyIfChild();
    CCopies copies;
    CRunningChild& owner = copies.StartAndAwaitMark("receive mark:registered await:end");
    CInstanceRegistry registry;
    registry.RegisterInstance(copies.Block().Address());
    CRecorder recorder;
    ASSERT_TRUE(registry.StartReceiverThread(&recorder));
    const std::string self = std::to_string(registry.CurrentInstance());
    CRunningChild& sender =
        copies.Start("receive send:" + self + ":20:30000 drain mark:sent await:more send:" + self + ":5:3000 drain");

    ASSERT_TRUE(recorder.WaitFor(2, 60000));
    owner.Kill();
    EXPECT_TRUE(WaitUntil([&] { return LoadShared(copies.Shared()->ownerId) != owner.Pid(); }, 20000));
    ASSERT_TRUE(recorder.WaitFor(20, 60000)) << recorder.Messages().size();
    copies.Mark("more");
    ASSERT_TRUE(recorder.WaitFor(25, 60000)) << recorder.Messages().size();
    EXPECT_EQ(sender.Wait().exitCode, 0);
    std::vector<Received> messages = recorder.Messages();
    EXPECT_EQ(messages.size(), 25u);
    // Two batches from one sender: its sequence numbers start again at 0.
    std::vector<Received> first(messages.begin(), messages.begin() + 20);
    std::vector<Received> second(messages.begin() + 20, messages.end());
    ExpectWholeOnceInOrder(first);
    ExpectWholeOnceInOrder(second);
    int32_t newOwner = LoadShared(copies.Shared()->ownerId);
    EXPECT_TRUE(newOwner == sender.Pid() || newOwner == registry.CurrentInstance()) << newOwner;
}

// What another process wrote into the slot and the list is read, never trusted: garbage
// there makes the receiver drop chunks, never read or write outside the block (which
// lies on the heap here, exactly as large as the registry needs, for the sanitizer).
TEST(Messaging, HostileBlockContents)
{
    std::vector<unsigned char> memory(kRegistryBlockSize);
    auto* block = reinterpret_cast<SharedInstanceBlock*>(memory.data());
    CInstanceRegistry registry;
    registry.RegisterInstance(block);
    CRecorder recorder;
    ASSERT_TRUE(registry.StartReceiverThread(&recorder));
    const int32_t self = registry.CurrentInstance();

    std::mt19937 random(12345);
    auto any = [&] {
        static const int32_t kSpecial[] = {0, 1, -1, 1023, 1024, 1025, 250, 251, INT32_MAX, INT32_MIN};
        switch (random() % 4) {
        case 0: return kSpecial[random() % (sizeof kSpecial / sizeof kSpecial[0])];
        case 1: return self;
        case 2: return int32_t(random() % 4096) - 8;
        default: return int32_t(random());
        }
    };
    auto slotWord = [&](int32_t index) -> int32_t& { return (&block->slotSender)[index]; };
    const int32_t slotWords = int32_t((offsetof(SharedInstanceBlock, slotData) - offsetof(SharedInstanceBlock, slotSender)) / 4);
    CInt32Array ids;
    for (int round = 0; round < 3000; ++round) {
        for (int32_t i = 0; i < slotWords; ++i)
            StoreShared(slotWord(i), any());
        if (random() % 2) {
            StoreShared(block->slotBusy, 1);
            StoreShared(block->slotAddressee, self);
        }
        for (int i = 0; i < 16; ++i)
            block->slotData[random() % kChunkCapacity] = static_cast<unsigned char>(random());
        StoreShared(block->instanceCount, any());
        for (int32_t& entry : block->instances)
            entry = random() % 8 ? any() : self;
        registry.PulseActivity();
        if (round % 10 == 0)
            registry.ListInstances(ids);
        if (round % 100 == 0)
            SleepMilliseconds(1);
    }
    // Garbage may even have completed a message (a whole one-chunk message is easy to
    // fake); what matters is that the slot still works.
    SleepMilliseconds(200);
    size_t before = recorder.Messages().size();
    StoreShared(block->slotBusy, 0);
    std::string bytes = MakeMessage(self, 7, 3000);
    ASSERT_TRUE(Queue(registry, self, bytes));
    ASSERT_TRUE(recorder.WaitFor(before + 1, 10000));
    EXPECT_EQ(recorder.Bytes().back(), bytes);
    registry.ListInstances(ids);
    EXPECT_GE(ids.Count(), 1);
    EXPECT_LE(ids.Count(), 1 + kMaxListedInstances);
    EXPECT_TRUE(registry.ShutdownRegistry());
}

// The payload archive: which entries count as nested jars and in which order, lookups
// with and without '!', reads through every level, the first open under contention,
// and entries that cannot be read.
#include "archive/payload_archive.h"

#include "archive_fixtures.h"
#include "fake_jni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace fixtures;

namespace {

// A one-entry jar that the payload holds stored inside kLibJar as inner/b.jar, so its class lies
// two levels below the payload and can only be reached when the depth allows a second level.
const Bytes kInnerJar = MakeZip({{"c/D.class", "deep", CZipWriter::kDeflated}});
// Shares com/x/Shared.class and the manifest name with kAppJar, so the tests can show which copy
// the search order reaches first; it also carries the only nested jar of a nested jar.
const Bytes kLibJar = MakeZip({
    {"com/x/Shared.class", "from a", CZipWriter::kDeflated},
    {"x/y.txt", "a-y", CZipWriter::kStored},
    {"inner/b.jar", AsString(kInnerJar), CZipWriter::kStored},
    {"only-a.txt", SampleText(3000, 5), CZipWriter::kDeflated},
    {"META-INF/MANIFEST.MF", "a manifest", CZipWriter::kDeflated},
});
// The 70000-character app.txt spans many deflate blocks; the payload stores this jar deflated,
// unlike libs/a.jar, so its entries are reached through an extracted copy rather than in place.
const Bytes kAppJar = MakeZip({
    {"com/x/Shared.class", "from app", CZipWriter::kDeflated},
    {"app.txt", SampleText(70000, 6), CZipWriter::kDeflated},
    {"META-INF/MANIFEST.MF", "app manifest", CZipWriter::kDeflated},
});
// Reused under several names in the payload, so that only the name decides whether an entry is
// taken as a nested jar.
const Bytes kSmallJar = MakeZip({{"upper.txt", "upper", CZipWriter::kStored}});

// What the build tool makes: support classes at the top, the application's jar
// deflated, a library jar stored, and a few names that only look like jars.
Bytes MakePayload()
{
    // Twelve entries after a non-archive prefix; five of them become nested jars, empty.jar has no
    // data and broken.jar inflates to bytes that are not an archive.
    return Concat("stub and configuration", MakeZip({
        {"com/mirathel/qvx/Loader.class", "support", CZipWriter::kDeflated},
        {"META-INF/MANIFEST.MF", "payload manifest", CZipWriter::kDeflated},
        {"libs/a.jar", AsString(kLibJar), CZipWriter::kStored},
        {"app.jar", AsString(kAppJar), CZipWriter::kDeflated},
        {"x.JAR", AsString(kSmallJar), CZipWriter::kStored},
        {"x.jarx", AsString(kSmallJar), CZipWriter::kStored},
        {"a.zi", AsString(kSmallJar), CZipWriter::kStored},
        {".jar", AsString(kSmallJar), CZipWriter::kStored},
        {"empty.jar", "", CZipWriter::kStored},
        {"broken.jar", "not an archive at all", CZipWriter::kDeflated},
        {"dir/file.txt", "file", CZipWriter::kDeflated},
        {"zero.txt", "", CZipWriter::kStored},
    }));
}

// Copies exactly Length bytes, so results with embedded NULs or without a terminator compare
// correctly.
std::string Text(const CTextRef& t)
{
    return std::string(t.Data(), size_t(t.Length()));
}

// One payload file and one archive serve every test of the suite; the tests only read from it,
// which the concurrent test relies on.
class PayloadArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_path = WriteFile("payload_archive_test.bin", MakePayload());
        s_archive = new CPayloadArchive(2);
        // Opens directly through OpenFromFile rather than EnsureOpen.
        s_archive->OpenFromFile(s_path.c_str(), 0);
    }
    static void TearDownTestSuite()
    {
        // The archive goes before the file it was read from is removed.
        delete s_archive;
        s_archive = nullptr;
        std::remove(s_path.c_str());
    }

    static std::string s_path;
    static CPayloadArchive* s_archive;
};

std::string PayloadArchive::s_path;
CPayloadArchive* PayloadArchive::s_archive = nullptr;

} // namespace

TEST_F(PayloadArchive, NestedJarsAreTheJarAndZipEntriesInIndexOrder)
{
    struct Nested {
        const char* name;
        // Compared against Nested(i) being null, so -1 tells a jar without an archive from a jar
        // that opened with no entries.
        int entries;   // -1: no archive
    };
    // Shorter names first: 'app.jar' comes before 'libs\a.jar'. Entries named 'x.jarx',
    // 'a.zi' and '.jar' are not nested jars.
    const Nested expected[] = {
        {"x.JAR", 1}, {"app.jar", 3}, {"empty.jar", -1}, {"broken.jar", 0}, {"libs\\a.jar", 5},
    };
    // Twelve top-level entries, of which the table lists the five that count as nested jars.
    ASSERT_EQ(s_archive->EntryCount(), 12);
    // broken.jar and libs\a.jar are both ten characters long; broken.jar is expected first even
    // though libs/a.jar comes earlier in the payload's index.
    ASSERT_EQ(s_archive->NestedCount(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < s_archive->NestedCount(); ++i) {
        const Nested& e = expected[i];
        // Nested names use backslashes even where the entry was written with '/'.
        EXPECT_EQ(Text(s_archive->NestedName(i)), e.name) << "nested jar " << i;
        const CPayloadArchive* jar = s_archive->Nested(i);
        // broken.jar yields an archive with 0 entries, while empty.jar yields none at all.
        EXPECT_EQ(jar ? jar->EntryCount() : -1, e.entries) << e.name;
    }
    // The jar inside the library jar is opened too, but nothing below it.
    const CPayloadArchive* lib = s_archive->Nested(4);
    // Index 4 is libs\a.jar in the order checked above.
    ASSERT_TRUE(lib && lib->NestedCount() == 1);
    ASSERT_TRUE(lib->Nested(0));
    EXPECT_EQ(lib->Nested(0)->EntryCount(), 1);
    // At depth 2 the inner jar is the second level, so its own nested jars are not examined.
    EXPECT_EQ(lib->Nested(0)->NestedCount(), 0);
}

TEST_F(PayloadArchive, FindEntryComposesThePathOfTheFirstMatch)
{
    struct Case {
        const char* name;
        const char* found;   // null: not found
    };
    // Lookups are case-sensitive, accept '/' and '\' alike, and do not resolve '..' steps. A
    // nested hit is prefixed with the nested names in backslash form, while the part after the
    // last '!' keeps the caller's spelling. Shared.class comes from app.jar, whose shorter name
    // sorts before libs\a.jar, and c\D.class is found two levels down. A '!' path must name a
    // nested jar exactly, so 'a.jar!' and 'x.jarx!' miss.
    const Case cases[] = {
        {"dir\\file.txt", "dir\\file.txt"},
        {"dir/file.txt", "dir/file.txt"},
        {"dir\\File.txt", nullptr},
        {"com\\x\\Shared.class", "app.jar!com\\x\\Shared.class"},
        {"upper.txt", "x.JAR!upper.txt"},
        {"only-a.txt", "libs\\a.jar!only-a.txt"},
        {"c\\D.class", "libs\\a.jar!inner\\b.jar!c\\D.class"},
        {"libs/a.jar!x\\y.txt", "libs\\a.jar!x\\y.txt"},
        {"libs\\a.jar!x\\y.txt", "libs\\a.jar!x\\y.txt"},
        {"libs\\a.jar!com\\x\\Shared.class", "libs\\a.jar!com\\x\\Shared.class"},
        {"libs\\a.jar!inner\\b.jar!c\\D.class", "libs\\a.jar!inner\\b.jar!c\\D.class"},
        {"LIBS\\a.jar!x\\y.txt", nullptr},
        {"a.jar!x\\y.txt", nullptr},
        {"app.jar!x\\y.txt", nullptr},
        {"!x\\y.txt", nullptr},
        {"libs\\a.jar!", nullptr},
        {"x.jarx!upper.txt", nullptr},
        {"dir\\sub\\..\\file.txt", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Pre-filled, so a found path must replace the buffer's contents rather than append to
        // them.
        CTextBuffer out("untouched");
        bool found = s_archive->FindEntry(CTextRef(c.name), out);
        EXPECT_EQ(found, c.found != nullptr) << c.name;
        // Both tests guard against a hit the table does not expect, which would otherwise compare
        // against a null name.
        if (found && c.found) {
            EXPECT_EQ(Text(out), c.found) << c.name;
        }
    }
}

TEST_F(PayloadArchive, FindEntryWithACallbackReportsEveryMatchInSearchOrder)
{
    std::vector<std::string> paths;
    CTextBuffer out;
    // Captureless, so it converts to the plain function pointer FindEntry takes; the vector
    // travels through the context pointer.
    auto collect = [](void* context, const CTextBuffer& path) {
        static_cast<std::vector<std::string>*>(context)->push_back(Text(path));
    };
    // Even with three matches reported through the callback, the call itself returns false.
    EXPECT_FALSE(s_archive->FindEntry(CTextRef("META-INF/MANIFEST.MF"), out, CTextRef(), collect, &paths));
    // The top-level entry comes first, then the nested jars in their sorted order; x.JAR and
    // inner\b.jar have no manifest and do not appear.
    const std::vector<std::string> expected = {"META-INF/MANIFEST.MF", "app.jar!META-INF/MANIFEST.MF",
                                               "libs\\a.jar!META-INF/MANIFEST.MF"};
    EXPECT_EQ(paths, expected);
}

TEST_F(PayloadArchive, ReadEntryDataReachesFirstLevelJarsOnlyWhenAsked)
{
    struct Case {
        const char* name;
        bool searchNested;
        const char* data;   // null: not found
    };
    const std::string appText = SampleText(70000, 6);
    // Without searchNested only top-level names and explicit '!' paths are read; with it,
    // first-level jars are searched too, but c\D.class two levels down still needs its full path.
    // Unlike FindEntry, reads resolve '..' steps, including a leading one that has no name before
    // it. empty.jar reads as empty data, yet a path through it or through broken.jar is absent.
    const Case cases[] = {
        {"dir\\file.txt", false, "file"},
        {"dir/file.txt", false, "file"},
        {"zero.txt", false, ""},
        {"com\\mirathel\\qvx\\Loader.class", false, "support"},
        {"com\\x\\Shared.class", false, nullptr},
        {"com\\x\\Shared.class", true, "from app"},
        {"libs\\a.jar!com\\x\\Shared.class", false, "from a"},
        {"libs/a.jar!x\\y.txt", false, "a-y"},
        {"app.jar!app.txt", false, appText.c_str()},
        {"c\\D.class", true, nullptr},
        {"libs\\a.jar!c\\D.class", false, nullptr},
        {"libs\\a.jar!inner\\b.jar!c\\D.class", false, "deep"},
        {"dir\\sub\\..\\file.txt", false, "file"},
        {"..\\dir\\file.txt", false, "file"},
        {"app.jar!dir\\..\\app.txt", false, appText.c_str()},
        {"empty.jar", false, ""},
        {"empty.jar!anything", false, nullptr},
        {"broken.jar!anything", false, nullptr},
        {"!dir\\file.txt", true, nullptr},
        {"missing.txt", true, nullptr},
    };
    for (const Case& c : cases) {
        CTextBuffer out;
        bool found = s_archive->ReadEntryData(CTextRef(c.name), c.searchNested, out);
        EXPECT_EQ(found, c.data != nullptr) << c.name << (c.searchNested ? " (nested)" : "");
        if (found && c.data) {
            // EXPECT_TRUE keeps a mismatch on the 70000-character text from being printed in full.
            EXPECT_TRUE(Text(out) == c.data) << c.name;
        }
    }
}

TEST_F(PayloadArchive, LoadEntryDataGivesAJavaArrayOrNull)
{
    CFakeJni jni;
    // Each call yields a byte array created through the fake environment.
    jbyteArray file = s_archive->LoadEntryData(jni.Env(), CTextRef("dir\\file.txt"), false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(CFakeJni::Bytes(file), "file");
    jbyteArray empty = s_archive->LoadEntryData(jni.Env(), CTextRef("zero.txt"), false);
    ASSERT_NE(empty, nullptr) << "an empty entry is an empty array, not null";
    EXPECT_EQ(CFakeJni::Bytes(empty), "");
    // A missing entry gives null even when nested jars are searched.
    EXPECT_EQ(s_archive->LoadEntryData(jni.Env(), CTextRef("missing.txt"), true), nullptr);
    // Set last because it stays in force for every later allocation through this environment.
    jni.failAllocation = true;
    EXPECT_EQ(s_archive->LoadEntryData(jni.Env(), CTextRef("dir\\file.txt"), false), nullptr);
}

TEST_F(PayloadArchive, ConcurrentReadsOfOneArchiveDeliverWholeEntries)
{
    const std::string appText = SampleText(70000, 6);
    const std::string libText = SampleText(3000, 5);
    // Counts failures from every thread; each thread performs 300 reads on the shared suite
    // archive.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures by reference; the strings and the counter outlive the threads because all are
        // joined below.
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                CTextBuffer a, b, c;
                // Reads from a jar stored deflated in the payload, by an explicit '!' path.
                if (!s_archive->ReadEntryData(CTextRef("app.jar!app.txt"), false, a) || Text(a) != appText)
                    ++wrong;
                // Found only by searching first-level jars, where libs\a.jar holds it.
                if (!s_archive->ReadEntryData(CTextRef("only-a.txt"), true, b) || Text(b) != libText)
                    ++wrong;
                if (!s_archive->ReadEntryData(CTextRef("dir/file.txt"), false, c) || Text(c) != "file")
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// 300 entries, every third one stored: entry 0 is stored with 200 characters, entry 1 deflated
// with 237, entry 3 stored with 311.
TEST(PayloadArchiveThreads, SixteenThreadsReadEveryEntryOfAStoredJarAtOnce)
{
    // A library jar as the tool stores it, read where it lies in the program file.
    std::vector<Entry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back({"org/lib/C" + std::to_string(i) + ".class", SampleText(200 + size_t(i) * 37, uint32_t(i)),
                           i % 3 ? CZipWriter::kDeflated : CZipWriter::kStored});
    // The library jar is stored, so its entries are read at their offsets within the program file.
    std::string path = WriteFile("payload_threads.bin",
                                 Concat("stub", MakeZip({{"libs/lib.jar", AsString(MakeZip(entries)), CZipWriter::kStored}})));
    CPayloadArchive archive(2);
    archive.EnsureOpen(path.c_str());
    std::atomic<int> ready{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        // t is copied because the loop variable changes while the threads run.
        threads.emplace_back([&, t] {
            ++ready;
            // Spins until all sixteen threads have started, so their reads overlap instead of
            // running one after another.
            while (ready.load() < 16)
                std::this_thread::yield();
            for (size_t k = 0; k < entries.size(); ++k) {
                // Each thread starts 19 entries further on than the previous one, for example
                // thread 2 at entry 38, so different entries are read at the same moment.
                const Entry& e = entries[(k + size_t(t) * 19) % entries.size()];
                CTextBuffer out;
                std::string name = "libs/lib.jar!" + e.name;
                if (!archive.ReadEntryData(CTextRef(name.c_str()), false, out) || Text(out) != e.data)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    std::remove(path.c_str());
}

TEST(PayloadArchiveDepth, DepthLimitsTheNestedLevelsOpened)
{
    struct Case {
        int depth;
        int nested;          // nested jars of the payload
        bool innerOpened;    // the jar inside libs\a.jar
    };
    // The depth limits how many levels of nested jars are opened, not the payload's own entries: 0
    // opens none, 1 opens the five first-level jars, and 2 also opens inner\b.jar.
    const Case cases[] = {{0, 0, false}, {1, 5, false}, {2, 5, true}};
    Bytes payload = MakePayload();
    for (const Case& c : cases) {
        CPayloadArchive archive(c.depth);
        // Opened from a memory copy instead of a file.
        archive.OpenFromMemory(CTextBuffer(reinterpret_cast<const char*>(payload.data()), int32_t(payload.size())));
        EXPECT_EQ(archive.EntryCount(), 12) << "depth " << c.depth;
        ASSERT_EQ(archive.NestedCount(), c.nested) << "depth " << c.depth;
        if (c.nested) {
            const CPayloadArchive* lib = archive.Nested(4);
            ASSERT_TRUE(lib) << "depth " << c.depth;
            EXPECT_EQ(lib->NestedCount() == 1 && lib->Nested(0) != nullptr, c.innerOpened) << "depth " << c.depth;
        }
        CTextBuffer out;
        // The explicit three-level path reads only where the inner jar was opened.
        EXPECT_EQ(archive.ReadEntryData(CTextRef("libs\\a.jar!inner\\b.jar!c\\D.class"), false, out), c.innerOpened)
            << "depth " << c.depth;
    }
}

TEST(PayloadArchiveDamage, UnreadableEntriesCountAsAbsent)
{
    const std::string text = SampleText(20000, 8);
    Bytes okJar = MakeZip({{"in-ok.txt", "ok", CZipWriter::kStored}});
    // A stored jar is read where it lies and its entries are checked when they are read:
    // one damaged entry is absent, its neighbours are not.
    Bytes partlyDamagedJar = MakeZip({{"in-sound.txt", "sound", CZipWriter::kStored},
                                      {"in-damaged.txt", "damaged", CZipWriter::kStored}});
    // Changes one byte of in-damaged.txt's stored data, so its CRC no longer matches while
    // in-sound.txt stays intact.
    partlyDamagedJar[LocalData(partlyDamagedJar, 1)] ^= 0x20;
    Bytes zip = MakeZip({
        {"good.txt", "good", CZipWriter::kDeflated},
        {"bad-deflate.txt", text, CZipWriter::kDeflated},
        {"bad-crc.txt", "crc", CZipWriter::kStored},
        {"short-stored.txt", "short data", CZipWriter::kStored},
        {"short-deflated.txt", text, CZipWriter::kDeflated},
        {"corrupt.jar", AsString(okJar), CZipWriter::kDeflated},
        {"ok.jar", AsString(okJar), CZipWriter::kStored},
        {"partly.jar", AsString(partlyDamagedJar), CZipWriter::kStored},
    });
    // Writes one value into entry k of both the central directory and the local header. In the ZIP
    // layout the CRC sits at offset 16 of the central header and 14 of the local one, and the
    // uncompressed size at 24 and 22.
    auto setBoth32 = [&](int k, size_t centralAt, size_t localAt, uint32_t v) {
        Put32(zip, CentralHeader(zip, k) + centralAt, v);
        Put32(zip, LocalHeader(zip, k) + localAt, v);
    };
    zip[LocalData(zip, 1)] = 0xFF;                // reserved deflate block type
    setBoth32(2, 16, 14, 0x12345678);             // CRC of other bytes
    // Sizes that the data cannot fill: the reader must not allocate what they claim.
    setBoth32(3, 24, 22, 0x7FFFFF00);
    setBoth32(4, 24, 22, 0x7FFFFF00);
    zip[LocalData(zip, 5) + 1] ^= 0x77;           // a nested jar that does not inflate
    CPayloadArchive archive(2);
    archive.OpenFromMemory(CTextBuffer(reinterpret_cast<const char*>(zip.data()), int32_t(zip.size())));
    // Damage inside the data leaves the directory readable, so all eight entries are listed.
    ASSERT_EQ(archive.EntryCount(), 8);

    const char* absent[] = {"bad-deflate.txt", "bad-crc.txt", "short-stored.txt", "short-deflated.txt",
                            "corrupt.jar!in-ok.txt", "partly.jar!in-damaged.txt"};
    for (const char* name : absent) {
        CTextBuffer out;
        // Each name fails even with nested jars searched.
        EXPECT_FALSE(archive.ReadEntryData(CTextRef(name), true, out)) << name;
        // A failed read leaves nothing behind that would keep the next one from working.
        CTextBuffer good;
        EXPECT_TRUE(archive.ReadEntryData(CTextRef("good.txt"), false, good)) << "after " << name;
        EXPECT_EQ(Text(good), "good") << "after " << name;
    }
    // ok.jar, partly.jar and corrupt.jar, sorted by name length of 6, 10 and 11 characters, so
    // partly.jar is at index 1.
    ASSERT_EQ(archive.NestedCount(), 3);
    EXPECT_EQ(Text(archive.NestedName(0)), "ok.jar");
    EXPECT_EQ(Text(archive.NestedName(2)), "corrupt.jar");
    EXPECT_EQ(archive.Nested(2), nullptr) << "a jar that cannot be extracted has no archive";
    CTextBuffer out;
    // Found through ok.jar by the nested search.
    EXPECT_TRUE(archive.ReadEntryData(CTextRef("in-ok.txt"), true, out)) << "the other jar is unaffected";
    EXPECT_TRUE(archive.ReadEntryData(CTextRef("partly.jar!in-sound.txt"), false, out));
    EXPECT_EQ(Text(out), "sound");
}

TEST(PayloadArchiveOpen, MissingOrEmptyPayloadLeavesAnEmptyArchive)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool write;
    };
    // Each case leaves an archive that reports itself open with no entries, including a path where
    // no file exists.
    const Case cases[] = {
        {"executable without a payload", Bytes(5000, 'x'), true},
        {"empty file", Bytes(), true},
        {"empty archive", Concat("stub", MakeZip({})), true},
        {"no file", Bytes(), false},
    };
    for (const Case& c : cases) {
        // The case's index in the table keeps each file name distinct.
        std::string path = "payload_open_" + std::to_string(&c - cases) + ".bin";
        // Removes any leftover from an earlier run, so the 'no file' case really has no file.
        std::remove(path.c_str());
        if (c.write)
            WriteFile(path, c.bytes);
        CPayloadArchive archive(2);
        // Succeeds even though nothing was found.
        EXPECT_TRUE(archive.EnsureOpen(path.c_str())) << c.name;
        EXPECT_TRUE(archive.IsOpen()) << c.name;
        EXPECT_EQ(archive.EntryCount(), 0) << c.name;
        CTextBuffer out;
        EXPECT_FALSE(archive.FindEntry(CTextRef("dir\\file.txt"), out)) << c.name;
        EXPECT_FALSE(archive.ReadEntryData(CTextRef("dir\\file.txt"), true, out)) << c.name;
        // Not retried, even once the file holds a payload.
        WriteFile(path, MakePayload());
        // Still reports success, and the entry count stays 0 below.
        EXPECT_TRUE(archive.EnsureOpen(path.c_str())) << c.name;
        EXPECT_EQ(archive.EntryCount(), 0) << c.name;
        std::remove(path.c_str());
    }
}

TEST(PayloadArchiveOpen, SourceEndHidesWhatFollowsThePayload)
{
    // A code signature appended to the program may hold the end record's signature by
    // chance; searched from the file's end, that would be taken for the payload's end.
    Bytes payload = MakePayload();
    // 22 bytes is the smallest end record: the signature at offset 0, and at offset 12 a directory
    // size of 0x100 that points at bytes which are not a directory.
    Bytes fakeEnd(22, 0);
    Put32(fakeEnd, 0, 0x06054b50);
    Put32(fakeEnd, 12, 0x100);
    std::string signature = "\x30\x82 certificate table " + AsString(fakeEnd) + " more DER";
    // No prefix this time, so the payload ends exactly at payload.size().
    std::string path = WriteFile("payload_signed.bin", Concat("", payload, signature));

    CPayloadArchive unbounded(2);
    // Without an end, the search runs from the file's end and meets the fake record first.
    unbounded.EnsureOpen(path.c_str());
    EXPECT_EQ(unbounded.EntryCount(), 0) << "the fake record wins without the end";

    CPayloadArchive bounded(2);
    // The end passed here cuts the file at the payload's last byte, so the real end record is
    // found.
    bounded.EnsureOpen(path.c_str(), CPayloadArchive::kBaseRelease, uint32_t(payload.size()));
    EXPECT_EQ(bounded.EntryCount(), 12);
    CTextBuffer out;
    EXPECT_TRUE(bounded.ReadEntryData(CTextRef("libs\\a.jar!x\\y.txt"), false, out));
    EXPECT_EQ(Text(out), "a-y");
    // An end beyond the file is the file's end.
    CPayloadArchive beyond(2);
    // Past the file's end the bound has no effect and the fake record is found again.
    beyond.EnsureOpen(path.c_str(), CPayloadArchive::kBaseRelease, uint32_t(payload.size() + signature.size() + 100));
    EXPECT_EQ(beyond.EntryCount(), 0);
    std::remove(path.c_str());
}

TEST(PayloadArchiveOpen, ProcessArchiveOpensTheRunningExecutable)
{
    // The test program carries no payload: the open succeeds and finds nothing.
    EXPECT_TRUE(g_payloadArchive->EnsureOpen());
    EXPECT_TRUE(g_payloadArchive->IsOpen());
    CTextBuffer out;
    // No payload, so even the support class is absent.
    EXPECT_FALSE(g_payloadArchive->FindEntry(CTextRef("com\\mirathel\\qvx\\Loader.class"), out));
}

namespace {

// Counts how often the open itself runs, to show that EnsureOpen calls it once however many
// threads race.
class CCountingArchive : public CPayloadArchive {
public:
    CCountingArchive() : CPayloadArchive(2) {}
    void OpenFromFile(const char* path, uint32_t sourceEnd) override
    {
        // Counted before the delay, so a second call would be seen even if it were still sleeping.
        ++opens;
        // Widen the window in which a second caller could slip past the first test.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CPayloadArchive::OpenFromFile(path, sourceEnd);
    }
    std::atomic<int> opens{0};
};

} // namespace

TEST(PayloadArchiveOpen, ConcurrentFirstCallsOpenThePayloadOnce)
{
    std::string path = WriteFile("payload_open_race.bin", MakePayload());
    CCountingArchive archive;
    // sawEntries counts callers that find an entry as soon as EnsureOpen returns to them.
    std::atomic<int> ready{0}, sawEntries{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            ++ready;
            // All eight threads reach EnsureOpen together.
            while (ready.load() < 8)
                std::this_thread::yield();
            archive.EnsureOpen(path.c_str());
            CTextBuffer out;
            if (archive.FindEntry(CTextRef("libs\\a.jar!x\\y.txt"), out))
                ++sawEntries;
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Eight concurrent first calls, one open.
    EXPECT_EQ(archive.opens.load(), 1);
    EXPECT_EQ(sawEntries.load(), 8) << "every caller returns only after the open";
    std::remove(path.c_str());
}

TEST(ParentSteps, EachStepRemovesTheNameBeforeIt)
{
    struct Case {
        const char* name;
        const char* resolved;
    };
    // Each '..' step removes itself and the name before it, and a leading step with nothing before
    // it is dropped. x\y\z\..\..\w first becomes x\y\..\w, then x\w. A leading backslash survives,
    // and '..b' is an ordinary name.
    const Case cases[] = {
        {"a\\b\\..\\c", "a\\c"},
        {"b\\..\\c", "c"},
        {"..\\a\\b", "a\\b"},
        {"a\\..\\..\\b", "b"},
        {"\\..\\a", "\\a"},
        {"a\\b\\..\\", "a\\"},
        {"x\\y\\z\\..\\..\\w", "x\\w"},
        {"a\\..b", "a\\..b"},
        {"plain\\name", "plain\\name"},
    };
    for (const Case& c : cases) {
        CTextBuffer name(c.name);
        // Works in place on the buffer.
        ResolveParentSteps(name);
        EXPECT_EQ(Text(name), c.resolved) << c.name;
    }
}

TEST(PayloadArchiveRoute, TheClassReadNamesTheArchiveItCameFrom)
{
    // twin\T.class lies in a.jar's own inner.jar and in b.jar. The resource search visits
    // every level and finds the inner copy first; a class read reaches first-level jars
    // only and takes b.jar's. Whoever defines the class must learn which one it got.
    Bytes inner = MakeZip({{"twin/T.class", "inner copy", CZipWriter::kDeflated}});
    // a.jar holds nothing but inner.jar, so its copy of the class is on the second level.
    Bytes a = MakeZip({{"inner.jar", AsString(inner), CZipWriter::kStored}});
    Bytes b = MakeZip({{"twin/T.class", "b copy", CZipWriter::kStored}});
    Bytes payload = MakeZip({
        {"top.txt", "top", CZipWriter::kStored},
        {"a.jar", AsString(a), CZipWriter::kStored},
        {"b.jar", AsString(b), CZipWriter::kStored},
    });
    CPayloadArchive archive(2);
    archive.OpenFromMemory(CTextBuffer(reinterpret_cast<const char*>(payload.data()), int32_t(payload.size())));

    CTextBuffer path;
    ASSERT_TRUE(archive.FindEntry(CTextRef("twin\\T.class"), path));
    // The search goes into a.jar and its inner jar before it reaches b.jar.
    EXPECT_EQ(Text(path), "a.jar!inner.jar!twin\\T.class");

    struct Case {
        const char* name;
        bool searchNested;
        const char* data;
        const char* archive;
    };
    // The last field names the archive the data came from, as a '!' path of nested names; it is
    // empty for a top-level entry.
    const Case cases[] = {
        {"twin\\T.class", true, "b copy", "b.jar"},
        {"a.jar!inner.jar!twin\\T.class", false, "inner copy", "a.jar!inner.jar"},
        {"top.txt", true, "top", ""},
        {"b.jar!twin\\T.class", false, "b copy", "b.jar"},
    };
    for (const Case& c : cases) {
        // from is pre-filled, so even the empty result for top.txt must overwrite it.
        CTextBuffer data, from("untouched");
        // The optional last argument receives the name of the archive that held the entry.
        ASSERT_TRUE(archive.ReadEntryData(CTextRef(c.name), c.searchNested, data, &from)) << c.name;
        EXPECT_EQ(Text(data), c.data) << c.name;
        EXPECT_EQ(Text(from), c.archive) << c.name;
        // Locating takes the same route to the same entry.
        PayloadEntry entry;
        ASSERT_TRUE(archive.LocateEntry(CTextRef(c.name), c.searchNested, entry)) << c.name;
        CTextBuffer raw;
        // Sized to the entry's compressed size, which is the length a raw read delivers.
        ASSERT_TRUE(raw.Resize(int32_t(entry.archive->EntryAt(entry.index).compressedSize)));
        EXPECT_EQ(entry.archive->ReadRawEntryData(entry.index, 0, raw.Data(), raw.Length()), raw.Length()) << c.name;
        // Only stored entries hold the text itself; a deflated one holds its compressed form.
        if (entry.archive->EntryAt(entry.index).method == CZipReader::kStored) {
            EXPECT_EQ(Text(raw), c.data) << c.name;
        }
    }
    PayloadEntry entry;
    // The class is not on the top level, and without searchNested no jar is searched.
    EXPECT_FALSE(archive.LocateEntry(CTextRef("twin\\T.class"), false, entry));
    EXPECT_FALSE(archive.LocateEntry(CTextRef("missing"), true, entry));
}

TEST(PayloadArchiveRaw, RawReadsDeliverTheStoredFormInPieces)
{
    // 200000 characters, so each entry needs many raw reads.
    const std::string text = SampleText(200000, 3);
    Bytes zip = MakeZip({
        {"stored.txt", text, CZipWriter::kStored},
        {"deflated.txt", text, CZipWriter::kDeflated},
        {"damaged.txt", "damaged", CZipWriter::kStored},
    });
    // Entry 2's local header no longer starts with the signature, so raw reads of it fail.
    Put32(zip, LocalHeader(zip, 2), 0x12345678);   // no local header signature
    // Depth 0: no nested jars are opened, which is enough for top-level raw reads.
    CPayloadArchive archive(0);
    archive.OpenFromMemory(CTextBuffer(reinterpret_cast<const char*>(zip.data()), int32_t(zip.size())));
    for (const char* name : {"stored.txt", "deflated.txt"}) {
        PayloadEntry entry;
        ASSERT_TRUE(archive.LocateEntry(CTextRef(name), false, entry)) << name;
        const CZipEntry& e = archive.EntryAt(entry.index);
        EXPECT_EQ(e.uncompressedSize, text.size()) << name;
        // Odd-sized pieces, so that no piece boundary falls on a block boundary.
        std::string raw;
        char piece[7919];
        // Each read starts at the bytes gathered so far and the loop ends when a read returns 0 at
        // the entry's end or -1 on failure.
        for (int32_t n; (n = archive.ReadRawEntryData(entry.index, uint32_t(raw.size()), piece, sizeof piece)) > 0;)
            raw.append(piece, size_t(n));
        // Raw reads give the stored form, so their total is the compressed size, not the text's
        // length.
        ASSERT_EQ(raw.size(), e.compressedSize) << name;
        size_t at = LocalData(zip, std::string(name) == "stored.txt" ? 0 : 1);
        EXPECT_TRUE(raw == std::string(reinterpret_cast<const char*>(zip.data()) + at, e.compressedSize)) << name;
        // An offset past the entry's end yields 0 bytes, not an error.
        EXPECT_EQ(archive.ReadRawEntryData(entry.index, e.compressedSize + 5, piece, sizeof piece), 0) << name;
    }
    PayloadEntry damaged;
    ASSERT_TRUE(archive.LocateEntry(CTextRef("damaged.txt"), false, damaged));
    char piece[16];
    // -1 marks an entry whose local header cannot be read, unlike the 0 returned at the end.
    EXPECT_EQ(archive.ReadRawEntryData(damaged.index, 0, piece, sizeof piece), -1);
}

namespace {

// A jar with base and versioned copies of one class and a few resources.
Bytes MakeReleaseJar(const std::string& manifest)
{
    // The folders include 7 and 010 besides 9, 11 and 99, so the tests can check which folder
    // names a release may choose.
    std::vector<Entry> entries = {
        {"mr/V.class", "base", CZipWriter::kDeflated},
        {"META-INF/versions/9/mr/V.class", "nine", CZipWriter::kDeflated},
        {"META-INF/versions/11/mr/V.class", "eleven", CZipWriter::kStored},
        {"META-INF/versions/99/mr/V.class", "future", CZipWriter::kStored},
        {"META-INF/versions/010/mr/V.class", "leading zero", CZipWriter::kStored},
        {"META-INF/versions/7/only7.txt", "seven", CZipWriter::kStored},
        {"META-INF/versions/9/only9.txt", "nine only", CZipWriter::kStored},
        {"META-INF/x.txt", "base x", CZipWriter::kStored},
        {"META-INF/versions/9/META-INF/x.txt", "versioned x", CZipWriter::kStored},
    };
    // An empty string means no manifest entry at all.
    if (!manifest.empty())
        entries.push_back({"META-INF/MANIFEST.MF", manifest, CZipWriter::kDeflated});
    return MakeZip(entries);
}

} // namespace

TEST(PayloadArchiveRelease, MultiReleaseJarsAnswerWithTheHighestFittingVersion)
{
    const std::string multi = "Manifest-Version: 1.0\r\nMulti-Release: true\r\n\r\n";
    Bytes releaseJar = MakeReleaseJar(multi);
    // mr.jar declares Multi-Release, plain.jar has no such line and false.jar says false; all
    // three hold the same entries.
    Bytes payload = MakeZip({
        {"mr.jar", AsString(releaseJar), CZipWriter::kStored},
        {"plain.jar", AsString(MakeReleaseJar("Manifest-Version: 1.0\r\n\r\n")), CZipWriter::kStored},
        {"false.jar", AsString(MakeReleaseJar("Multi-Release: false\n")), CZipWriter::kStored},
        // The payload itself is read as it is, whatever its manifest says.
        {"META-INF/MANIFEST.MF", multi, CZipWriter::kStored},
        {"top/T.class", "top base", CZipWriter::kStored},
        {"META-INF/versions/9/top/T.class", "top nine", CZipWriter::kStored},
    });
    struct Case {
        int32_t release;
        const char* v;        // mr.jar!mr\V.class
        const char* vPath;    // the composed path FindEntry gives for mr\V.class
        const char* only9;    // null: absent
    };
    // The highest folder not above the release wins: at 10 that is 9, at 25 it is 11 because 99 is
    // too high, and at 99 it is 99. Folder 010 is never chosen, even at release 10. only9.txt
    // appears from release 9 on.
    const Case cases[] = {
        {8, "base", "mr.jar!mr\\V.class", nullptr},
        {9, "nine", "mr.jar!META-INF\\versions\\9\\mr\\V.class", "nine only"},
        {10, "nine", "mr.jar!META-INF\\versions\\9\\mr\\V.class", "nine only"},
        {11, "eleven", "mr.jar!META-INF\\versions\\11\\mr\\V.class", "nine only"},
        {25, "eleven", "mr.jar!META-INF\\versions\\11\\mr\\V.class", "nine only"},
        {99, "future", "mr.jar!META-INF\\versions\\99\\mr\\V.class", "nine only"},
    };
    for (const Case& c : cases) {
        CPayloadArchive archive(2);
        // Set on each fresh archive before it is opened.
        archive.SetRuntimeRelease(c.release);
        archive.OpenFromMemory(CTextBuffer(reinterpret_cast<const char*>(payload.data()), int32_t(payload.size())));
        // Returns a marker string for a miss, so an absent entry can be told from an empty one.
        auto read = [&](const char* name, bool searchNested) {
            CTextBuffer out;
            return archive.ReadEntryData(CTextRef(name), searchNested, out) ? Text(out) : std::string("<absent>");
        };
        EXPECT_EQ(read("mr.jar!mr\\V.class", false), c.v) << c.release;
        // The nested search gives the same versioned answer as the explicit path.
        EXPECT_EQ(read("mr\\V.class", true), c.v) << c.release;
        CTextBuffer path;
        // The composed path names the versioned entry actually chosen, not the base name asked
        // for.
        EXPECT_TRUE(archive.FindEntry(CTextRef("mr\\V.class"), path)) << c.release;
        EXPECT_EQ(Text(path), c.vPath) << c.release;
        // The path found reads the same bytes back (it names a META-INF entry).
        EXPECT_EQ(read(path.Data(), false), c.v) << c.release;
        EXPECT_EQ(read("mr.jar!only9.txt", false), c.only9 ? c.only9 : "<absent>") << c.release;
        EXPECT_EQ(read("mr.jar!only7.txt", false), "<absent>") << "folders below 8 are never read";
        EXPECT_EQ(read("mr.jar!META-INF\\x.txt", false), "base x") << "META-INF names are not versioned";
        // Without a true Multi-Release line, the jar answers with its base entry at every release.
        EXPECT_EQ(read("plain.jar!mr\\V.class", false), "base") << c.release;
        EXPECT_EQ(read("false.jar!mr\\V.class", false), "base") << c.release;
        // The top-level versioned copy is never chosen, though the payload's manifest declares
        // Multi-Release.
        EXPECT_EQ(read("top\\T.class", false), "top base") << c.release;
    }
}

TEST(PayloadArchiveRelease, ManifestDeclaresMultiRelease)
{
    struct Case {
        const char* name;
        std::string manifest;
        bool multi;
    };
    // The header name and the value are compared without regard to case. The line must hold
    // exactly one blank after the colon, nothing after the value and no continuation line. It must
    // lie in the main section before the first blank line. Lines may end in CRLF, LF or CR, and
    // the last one needs no end. A NUL in the value fails the match.
    const std::vector<Case> cases = {
        {"CRLF lines", "Manifest-Version: 1.0\r\nMulti-Release: true\r\n\r\n", true},
        {"LF lines, any case", "manifest-version: 1.0\nMULTI-RELEASE: True\n", true},
        {"CR lines", "Manifest-Version: 1.0\rMulti-Release: true\r", true},
        {"last line without an end", "Multi-Release: true", true},
        {"false", "Multi-Release: false\n", false},
        {"no blank after the colon", "Multi-Release:true\n", false},
        {"trailing blank", "Multi-Release: true \n", false},
        {"value continued", "Multi-Release: true\n x\n", false},
        {"longer name", "X-Multi-Release: true\n", false},
        {"in an entry section", "Manifest-Version: 1.0\n\nName: a/B.class\nMulti-Release: true\n", false},
        {"starts with a blank line", "\nMulti-Release: true\n", false},
        {"empty", "", false},
        {"NUL inside", std::string("Multi-Release: tr\0e\n", 20), false},
    };
    // The explicit length in each manifest keeps the NUL case's embedded zero byte in the text
    // passed in.
    for (const Case& c : cases)
        EXPECT_EQ(DeclaresMultiRelease(CTextRef(c.manifest.data(), int32_t(c.manifest.size()))), c.multi) << c.name;
}

// A program of more than 1.5 GB: the configuration block and the payload's entries are
// reached by positioned reads, so a 32-bit launcher never needs the whole file in its
// address space. The file is mostly a hole, so it costs no disk space.
#include "archive/payload_archive.h"
#include "config/launch_config.h"

#include "archive_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace fixtures;

namespace {

constexpr uint32_t kBigSize = 1536u << 20;

void Append16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void Append32(std::string& out, uint32_t v)
{
    Append16(out, v & 0xFFFF);
    Append16(out, v >> 16);
}

// A local or central header of a stored entry without extra field or comment.
std::string StoredHeader(bool central, const std::string& name, uint32_t crc, uint32_t size, uint32_t localOffset)
{
    std::string h;
    Append32(h, central ? 0x02014b50 : 0x04034b50);
    if (central)
        Append16(h, 20);   // made by
    Append16(h, 10);       // needed
    Append16(h, 0);        // flags
    Append16(h, 0);        // stored
    Append32(h, 0);        // time and date
    Append32(h, crc);
    Append32(h, size);
    Append32(h, size);
    Append16(h, uint32_t(name.size()));
    Append16(h, 0);
    if (central) {
        Append16(h, 0);    // comment
        Append32(h, 0);    // disk, internal attributes
        Append32(h, 0);    // external attributes
        Append32(h, localOffset);
    }
    return h + name;
}

uint32_t ZeroCrc(uint32_t size)
{
    static const unsigned char kZeros[1 << 16] = {};
    uLong piece = crc32(0, kZeros, sizeof kZeros);
    uLong crc = 0;
    for (uint32_t done = 0; done < size; done += sizeof kZeros)
        crc = crc32_combine(crc, piece, sizeof kZeros);
    return uint32_t(crc);
}

bool WriteAt(std::FILE* f, uint64_t offset, const std::string& bytes)
{
#ifdef _WIN32
    bool placed = _fseeki64(f, int64_t(offset), SEEK_SET) == 0;
#else
    bool placed = fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
    return placed && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

} // namespace

TEST(LargeProgram, ConfigurationAndPayloadBeyondOneAndAHalfGigabytes)
{
    // stub, block, its length, 16 reserved bytes, then the archive: 'big.bin' (1.5 GiB of
    // zeros, left as a hole) and after it a stored library jar.
    const std::string stub(4096, 'S');
    const std::string block = std::string("mainclass big.Main\r\n") + '\0';
    std::string head = stub + block;
    Append32(head, uint32_t(block.size()));
    head += std::string(16, '\0');

    const std::string jar = AsString(MakeZip({{"a.txt", "far away", CZipWriter::kStored},
                                              {"b.txt", SampleText(5000, 3), CZipWriter::kDeflated}}));
    const uint32_t jarCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(jar.data()), uInt(jar.size())));
    const std::string bigLocal = StoredHeader(false, "big.bin", ZeroCrc(kBigSize), kBigSize, 0);
    const uint32_t jarOffset = uint32_t(bigLocal.size()) + kBigSize;
    const std::string jarLocal = StoredHeader(false, "libs/small.jar", jarCrc, uint32_t(jar.size()), 0);
    const uint32_t directoryOffset = jarOffset + uint32_t(jarLocal.size() + jar.size());
    std::string directory = StoredHeader(true, "big.bin", ZeroCrc(kBigSize), kBigSize, 0) +
                            StoredHeader(true, "libs/small.jar", jarCrc, uint32_t(jar.size()), jarOffset);
    std::string end;
    Append32(end, 0x06054b50);
    Append32(end, 0);
    Append16(end, 2);
    Append16(end, 2);
    Append32(end, uint32_t(directory.size()));
    Append32(end, directoryOffset);
    Append16(end, 0);
    const uint32_t archiveLength = directoryOffset + uint32_t(directory.size() + end.size());

    const std::string path = "large_program.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    bool written = WriteAt(f, 0, head + bigLocal) &&
                   WriteAt(f, head.size() + jarOffset, jarLocal + jar + directory + end);
    std::fclose(f);
    ASSERT_TRUE(written);
    const uint64_t fileSize = head.size() + archiveLength;

    CLaunchConfig config(false);
    config.LoadFrom(path.c_str(), archiveLength);
    EXPECT_EQ(std::string(config.GetValue("mainclass").Data()), "big.Main");
    EXPECT_EQ(config.ArchiveEnd(), fileSize);

    CPayloadArchive archive(2);
    archive.EnsureOpen(path.c_str(), CPayloadArchive::kBaseRelease, config.ArchiveEnd());
    CTextBuffer out;
    ASSERT_TRUE(archive.ReadEntryData(CTextRef("libs/small.jar!a.txt"), false, out));
    EXPECT_EQ(std::string(out.Data(), size_t(out.Length())), "far away");
    ASSERT_TRUE(archive.ReadEntryData(CTextRef("b.txt"), true, out));
    EXPECT_EQ(std::string(out.Data(), size_t(out.Length())), SampleText(5000, 3));
    PayloadEntry big;
    ASSERT_TRUE(archive.LocateEntry(CTextRef("big.bin"), false, big));
    char tail[16];
    EXPECT_EQ(big.archive->ReadRawEntryData(big.index, kBigSize - 10, tail, sizeof tail), 10);

#ifdef __linux__
    // Nothing maps the program file.
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    ASSERT_NE(maps, nullptr);
    char line[4096];
    while (std::fgets(line, sizeof line, maps))
        EXPECT_EQ(std::strstr(line, path.c_str()), nullptr) << line;
    std::fclose(maps);
#endif
    std::remove(path.c_str());
}

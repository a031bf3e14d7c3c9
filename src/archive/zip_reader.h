// A read-only ZIP reader over a byte source (the executable's tail, a jar stored in it and
// read where it lies, or a jar held in memory): finds the archive behind any prefix, loads
// the central directory once and delivers stored or deflated entries, verifying the CRC-32
// of each entry read to its end. Entries are read by positioned reads, so once the
// directory is loaded, threads read entries of one archive without waiting for each other.
//
// Sections: errors - byte sources - entries - reader.
#pragma once

#include "os/file.h"
#include "text/text_buffer.h"

#include <cstdint>

// ---- Errors -------------------------------------------------------------------------

// Codes carried by CZipException. zlib results -1 to -6 map to 502 to 507.
enum ZipErrorCode : int32_t {
    kZipErrorOther = 100,
    kZipErrorMalformed = 101,
    kZipErrorCrc = 102,
    kZipErrorEncrypted = 110,
    kZipErrorNoEndRecord = 116,
    kZipErrorZlibBase = 501,   // code = kZipErrorZlibBase - zlib result
};

// Thrown by the reader for every failure; never leaves the archive subsystem.
class CZipException {
public:
    CZipException(int32_t code, const CTextRef& path) : m_code(code), m_path(path) {}
    virtual ~CZipException() = default;

    int32_t Code() const { return m_code; }
    // The source's path; empty for a memory source.
    const CTextBuffer& Path() const { return m_path; }

private:
    int32_t m_code;
    CTextBuffer m_path;
};

// ---- Byte sources -------------------------------------------------------------------

// Bytes by position. A source keeps no position of its own, so any number of threads may
// read one at the same time.
class CZipSource {
public:
    virtual ~CZipSource() = default;

    // Up to n bytes from position on: the count (fewer only at the end), or -1 on failure.
    virtual int32_t ReadAt(uint64_t position, void* buffer, int32_t n) const = 0;
    virtual uint32_t Length() const = 0;
    virtual const CTextBuffer& Path() const = 0;
    // The bytes from position to position + n where the source holds them in memory, so
    // that they can be used without copying; null where it does not.
    virtual const unsigned char* View(uint64_t position, uint32_t n) const
    {
        (void)position;
        (void)n;
        return nullptr;
    }
};

// An existing file, read-only, others allowed to read it meanwhile (the running
// executable). Files of 4 GiB or more are refused: no stored offset can reach past that.
// With an end other than 0 the source stops there, shorter files keep their size.
class CZipFileSource : public CZipSource {
public:
    CZipFileSource() = default;
    ~CZipFileSource() override = default;

    bool Open(const char* path, uint32_t end = 0);
    void Close();

    int32_t ReadAt(uint64_t position, void* buffer, int32_t n) const override;
    uint32_t Length() const override { return m_length; }
    const CTextBuffer& Path() const override { return m_path; }

private:
    CReadOnlyFile m_file;
    uint32_t m_length = 0;
    CTextBuffer m_path;
};

// A view of a caller-owned block; the block is never freed here.
class CZipMemorySource : public CZipSource {
public:
    CZipMemorySource() = default;
    CZipMemorySource(const void* data, uint32_t size) { Reset(data, size); }
    ~CZipMemorySource() override = default;

    void Reset(const void* data, uint32_t size);

    int32_t ReadAt(uint64_t position, void* buffer, int32_t n) const override;
    uint32_t Length() const override { return m_size; }
    const CTextBuffer& Path() const override { return m_path; }
    const unsigned char* View(uint64_t position, uint32_t n) const override;

private:
    const unsigned char* m_data = nullptr;
    uint32_t m_size = 0;
    CTextBuffer m_path;   // always empty
};

// A stretch of another source: the data of a jar stored in an archive, read where it lies.
// The other source must outlive this one; errors name its path.
class CZipSliceSource : public CZipSource {
public:
    CZipSliceSource() = default;
    ~CZipSliceSource() override = default;

    // The stretch is cut to what the base really holds.
    void Reset(const CZipSource* base, uint64_t offset, uint32_t length);

    int32_t ReadAt(uint64_t position, void* buffer, int32_t n) const override;
    uint32_t Length() const override { return m_length; }
    const CTextBuffer& Path() const override { return m_base ? m_base->Path() : m_noPath; }
    const unsigned char* View(uint64_t position, uint32_t n) const override;

private:
    const CZipSource* m_base = nullptr;
    uint64_t m_offset = 0;
    uint32_t m_length = 0;
    CTextBuffer m_noPath;
};

// ---- Entries ------------------------------------------------------------------------

// One central directory header. Name, extra field and comment point into the reader's
// pool and live as long as the reader stays open; in the name every '/' became '\'.
class CZipEntry {
public:
    CZipEntry() = default;
    virtual ~CZipEntry() = default;

    CTextRef Name() const { return CTextRef(name, nameLength); }
    bool IsEncrypted() const { return (flags & 1) != 0; }
    bool HasDataDescriptor() const { return (flags & 8) != 0; }

    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
    const char* name = nullptr;
    const char* extra = nullptr;
    const char* comment = nullptr;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
};

// The modification time an entry's extra field records (extended timestamp 0x5455 or NTFS
// times 0x000A), in milliseconds since 1970 UTC, or kNoExtendedTime. Central-directory
// extras hold no more than that time, so nothing else is read.
constexpr int64_t kNoExtendedTime = INT64_MIN;
int64_t ExtendedModificationTime(const CZipEntry& entry);

// ---- Reader -------------------------------------------------------------------------

class CZipReader;

// One entry being read: a position, inflate state and CRC-32 of its own, so that any
// number of streams read entries of one open reader at the same time. Reading is Open,
// Read (any number of calls), Close. The reader must stay open meanwhile.
class CZipEntryStream {
public:
    CZipEntryStream() = default;
    CZipEntryStream(const CZipEntryStream&) = delete;
    CZipEntryStream& operator=(const CZipEntryStream&) = delete;
    virtual ~CZipEntryStream();

    // False, doing nothing, for a reader that is not open, an index out of range or while
    // this stream has an entry open. Throws on a bad local header or an unsupported entry.
    bool Open(const CZipReader& reader, uint16_t index);
    bool IsOpen() const { return m_source != nullptr; }
    // Up to size uncompressed bytes; fewer when the entry's data ends. Throws on corrupt data.
    int32_t Read(void* buffer, int32_t size);
    // 1 when every byte was delivered and the CRC-32 matched, -1 when bytes were left
    // (no check), 0 when no entry was open; throws kZipErrorCrc on a mismatch.
    int32_t Close();
    // Ends the open entry, if any, without any check; never throws. For unwinding.
    void Abandon();

private:
    [[noreturn]] void Fail(int32_t code) const;
    // From a source without a view, a small entry's local header and data in one read:
    // the data's position, or 0 when the data did not all arrive with the header (a much
    // longer local extra field, a source that ends) and has to be read where it lies.
    uint64_t ReadWithHeader(const CZipReader& reader, uint16_t index, CTextBuffer& bytes);
    void Refill();
    void FinishDeflateStream();

    const CZipSource* m_source = nullptr;
    uint64_t m_next = 0;              // the next compressed byte not yet taken in
    uint32_t m_compressedLeft = 0;    // compressed bytes not yet taken in
    uint32_t m_uncompressedLeft = 0;
    uint32_t m_crc = 0;
    uint32_t m_expectedCrc = 0;
    uint16_t m_method = 0;
    bool m_streamEnded = false;
    void* m_inflate = nullptr;        // z_stream, kept out of this header
    CTextBuffer m_buffer;             // input read from a source that holds no view
    const unsigned char* m_input = nullptr;
    uint32_t m_inputAvailable = 0;
};

// Opening and the directory are not safe for concurrent use; once open, the directory is
// read-only and entries are read through streams of their own, from any threads. The
// reader's own OpenEntry, ReadEntry and CloseEntry use one such stream.
class CZipReader {
public:
    enum Method : uint16_t { kStored = 0, kDeflated = 8 };

    CZipReader() = default;
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;
    virtual ~CZipReader();

    // Open the archive at the end of a file (or, with an end other than 0, of the file's
    // first end bytes), or in a caller's source that must outlive Close. Both throw
    // CZipException and leave the reader closed on failure.
    void Open(const char* path, uint32_t end = 0);
    void Open(const CZipSource& source);
    void Close();
    bool IsOpen() const { return m_source != nullptr; }
    // The source the archive is read from; null while closed.
    const CZipSource* Source() const { return m_source; }

    int32_t EntryCount() const { return m_entryCount; }
    // Entries are ordered by (disk number start, local header offset).
    const CZipEntry& Entry(uint16_t index) const { return m_entries[index]; }
    uint32_t PrefixLength() const { return m_prefixLength; }
    // The central directory as the end record gives it (offset from the archive's start).
    uint32_t DirectoryOffset() const { return m_directoryOffset; }
    uint32_t DirectorySize() const { return m_directorySize; }
    const CTextBuffer& Comment() const { return m_comment; }

    // Checks the entry's local header against the directory and returns where its data
    // begins in the source, every byte of it known to lie inside. localFlags, when given,
    // receives the flags that apply (the local ones where their low four bits differ).
    // Throws kZipErrorMalformed for a bad header, kZipErrorEncrypted for an encrypted entry.
    uint64_t LocateEntryData(uint16_t index, uint16_t* localFlags = nullptr) const;
    // The same check over the local header's first 30 bytes, already read.
    uint64_t CheckLocalHeader(uint16_t index, const unsigned char* header, uint16_t* localFlags) const;

    // False, doing nothing, for an index out of range or while another entry is open.
    bool OpenEntry(uint16_t index);
    // Up to size uncompressed bytes of the open entry; fewer when its data ends.
    int32_t ReadEntry(void* buffer, int32_t size) { return m_stream.Read(buffer, size); }
    int32_t CloseEntry() { return m_stream.Close(); }
    void AbandonEntry() { m_stream.Abandon(); }

    // Up to size bytes of an entry's data as stored (the deflate stream of a deflated
    // entry) from offset on: the count, 0 at or past the end, -1 for a bad call. Checks
    // the local header like OpenEntry and throws as it does. Safe from several threads.
    int32_t ReadRawEntry(uint16_t index, uint32_t offset, void* buffer, int32_t size) const;

private:
    [[noreturn]] void Fail(int32_t code) const;
    void ReadExactly(uint64_t position, void* buffer, uint32_t n) const;
    uint32_t FindEndRecord();
    void ReadEndRecord(uint32_t position);
    void LoadCentralDirectory();

    CZipFileSource m_fileSource;
    const CZipSource* m_source = nullptr;
    uint32_t m_prefixLength = 0;
    uint32_t m_endRecordPosition = 0;
    uint32_t m_directoryOffset = 0;
    uint32_t m_directorySize = 0;
    int32_t m_entryCount = 0;
    CTextBuffer m_comment;
    CZipEntry* m_entries = nullptr;
    CTextBuffer m_pool;   // names, extra fields and comments of all entries
    CZipEntryStream m_stream;
};

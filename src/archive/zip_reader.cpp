// The ZIP reader. Every length read from the archive is checked against the source's
// real size before anything is allocated, copied or sought, and the first failed read
// ends the operation, so a hostile size field costs nothing.
//
// Sections: sources - opening (end record, central directory) - entries.
#include "archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kLongestComment = 0xFFFF;
constexpr uint32_t kSearchChunk = 32768;
constexpr uint32_t kFirstSearchChunk = 1024;
// The signature is 4 bytes: chunks overlap by 3 so one split across them is still seen.
constexpr uint32_t kChunkOverlap = 3;
constexpr int32_t kInputBufferSize = 65536;
// An entry this small, local header included, is read from a file in one piece.
constexpr uint32_t kSmallEntry = 65536;
constexpr uint32_t kHeaderSlack = 64;

uint16_t Get16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Get32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

z_stream* Stream(void* p)
{
    return static_cast<z_stream*>(p);
}

int32_t ZlibErrorCode(int result)
{
    return result >= Z_VERSION_ERROR && result <= Z_ERRNO ? kZipErrorZlibBase - result : kZipErrorOther;
}

} // namespace

// ---- Sources ------------------------------------------------------------------------

bool CZipFileSource::Open(const char* path, uint32_t end)
{
    Close();
    if (!path || !m_file.Open(path))
        return false;
    int64_t size = m_file.Size();
    if (size < 0 || size > int64_t(UINT32_MAX)) {
        m_file.Close();
        return false;
    }
    m_length = end != 0 && end < size ? end : uint32_t(size);
    m_path.Assign(path);
    return true;
}

void CZipFileSource::Close()
{
    m_file.Close();
    m_length = 0;
}

int32_t CZipFileSource::ReadAt(uint64_t position, void* buffer, int32_t n) const
{
    if (n < 0 || position > m_length)
        return -1;
    // The source may end before the file does: nothing past its end is delivered.
    if (uint64_t(n) > m_length - position)
        n = int32_t(m_length - position);
    return m_file.ReadAt(int64_t(position), buffer, n);
}

void CZipMemorySource::Reset(const void* data, uint32_t size)
{
    m_data = static_cast<const unsigned char*>(data);
    m_size = data ? size : 0;
}

int32_t CZipMemorySource::ReadAt(uint64_t position, void* buffer, int32_t n) const
{
    if (n < 0 || (n > 0 && !buffer) || position > m_size)
        return -1;
    uint32_t count = uint32_t(std::min<uint64_t>(uint32_t(n), m_size - position));
    if (count)
        std::memcpy(buffer, m_data + position, count);
    return int32_t(count);
}

const unsigned char* CZipMemorySource::View(uint64_t position, uint32_t n) const
{
    return m_data && position <= m_size && n <= m_size - position ? m_data + position : nullptr;
}

void CZipSliceSource::Reset(const CZipSource* base, uint64_t offset, uint32_t length)
{
    m_base = base;
    uint32_t available = base && offset <= base->Length() ? uint32_t(base->Length() - offset) : 0;
    m_offset = base ? offset : 0;
    m_length = std::min(length, available);
}

int32_t CZipSliceSource::ReadAt(uint64_t position, void* buffer, int32_t n) const
{
    if (!m_base || n < 0 || position > m_length)
        return -1;
    if (uint64_t(n) > m_length - position)
        n = int32_t(m_length - position);
    return m_base->ReadAt(m_offset + position, buffer, n);
}

const unsigned char* CZipSliceSource::View(uint64_t position, uint32_t n) const
{
    if (!m_base || position > m_length || n > m_length - position)
        return nullptr;
    return m_base->View(m_offset + position, n);
}

// ---- Opening ------------------------------------------------------------------------

CZipReader::~CZipReader()
{
    Close();
}

void CZipReader::Fail(int32_t code) const
{
    throw CZipException(code, m_source ? CTextRef(m_source->Path()) : CTextRef());
}

void CZipReader::ReadExactly(uint64_t position, void* buffer, uint32_t n) const
{
    if (n > uint32_t(INT32_MAX) || position > m_source->Length() ||
        m_source->ReadAt(position, buffer, int32_t(n)) != int32_t(n))
        Fail(kZipErrorMalformed);
}

void CZipReader::Open(const char* path, uint32_t end)
{
    Close();
    if (!m_fileSource.Open(path, end))
        throw CZipException(kZipErrorOther, CTextRef(path));
    Open(m_fileSource);
}

void CZipReader::Open(const CZipSource& source)
{
    if (&source != &m_fileSource)
        Close();
    m_source = &source;
    try {
        ReadEndRecord(FindEndRecord());
        if (m_directorySize)
            LoadCentralDirectory();
    } catch (const CZipException&) {
        Close();
        throw;
    }
}

void CZipReader::Close()
{
    AbandonEntry();
    delete[] m_entries;
    m_entries = nullptr;
    m_entryCount = 0;
    m_pool = CTextBuffer();
    m_comment = CTextBuffer();
    m_prefixLength = m_endRecordPosition = m_directoryOffset = m_directorySize = 0;
    m_fileSource.Close();
    m_source = nullptr;
}

uint32_t CZipReader::FindEndRecord()
{
    uint32_t length = m_source->Length();
    uint32_t searched = std::min(length, kEndRecordSize + kLongestComment);
    uint32_t lowest = length - searched;
    CTextBuffer chunk;
    if (!chunk.Resize(int32_t(std::min(searched, kSearchChunk))))
        Fail(kZipErrorOther);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(chunk.Data());
    // Nearly every archive ends with its record: a small first chunk finds it without
    // reading 32 KiB of every nested jar.
    uint32_t size = kFirstSearchChunk;
    for (uint32_t end = length;;) {
        uint32_t start = end - lowest > size ? end - size : lowest;
        uint32_t n = end - start;
        ReadExactly(start, chunk.Data(), n);
        for (int64_t i = int64_t(n) - 4; i >= 0; --i) {
            if (Get32(bytes + i) == kEndSignature)
                return start + uint32_t(i);
        }
        if (start == lowest)
            break;
        end = start + kChunkOverlap;
        size = kSearchChunk;
    }
    Fail(kZipErrorNoEndRecord);
}

void CZipReader::ReadEndRecord(uint32_t position)
{
    unsigned char record[kEndRecordSize];
    ReadExactly(position, record, kEndRecordSize);
    uint16_t disk = Get16(record + 4);
    uint16_t directoryDisk = Get16(record + 6);
    uint16_t count = Get16(record + 10);
    uint32_t directorySize = Get32(record + 12);
    uint32_t directoryOffset = Get32(record + 16);
    uint16_t commentLength = Get16(record + 20);

    if (uint64_t(position) + kEndRecordSize + commentLength > m_source->Length())
        Fail(kZipErrorMalformed);
    if (!m_comment.Resize(commentLength))
        Fail(kZipErrorOther);
    ReadExactly(uint64_t(position) + kEndRecordSize, m_comment.Data(), commentLength);

    // Multi-volume archives never carry a payload; reading one as a single volume
    // would resolve every offset wrongly.
    if (disk != 0 || directoryDisk != 0)
        Fail(kZipErrorMalformed);
    if (uint64_t(directoryOffset) + directorySize > position)
        Fail(kZipErrorMalformed);
    if ((directorySize == 0) != (count == 0))
        Fail(kZipErrorMalformed);
    if (uint64_t(count) * kCentralHeaderSize > directorySize)
        Fail(kZipErrorMalformed);

    m_endRecordPosition = position;
    m_prefixLength = position - directoryOffset - directorySize;
    m_directoryOffset = directoryOffset;
    m_directorySize = directorySize;
    m_entryCount = count;
}

void CZipReader::LoadCentralDirectory()
{
    // The directory lies between the prefix and the end record, so its size is bounded
    // by the source; it is read in one piece and parsed from memory.
    CTextBuffer directory;
    if (!directory.Resize(int32_t(m_directorySize)))
        Fail(kZipErrorOther);
    ReadExactly(uint64_t(m_prefixLength) + m_directoryOffset, directory.Data(), m_directorySize);

    int32_t count = m_entryCount;
    m_entryCount = 0;
    CZipEntry* entries = new (std::nothrow) CZipEntry[size_t(count)];
    if (!entries)
        Fail(kZipErrorOther);
    m_entries = entries;
    // Names, extra fields and comments fill what the fixed headers leave of the
    // directory (all of it, unless the directory ends in unused bytes).
    if (!m_pool.Resize(int32_t(m_directorySize - uint32_t(count) * kCentralHeaderSize)))
        Fail(kZipErrorOther);

    const unsigned char* h = reinterpret_cast<const unsigned char*>(directory.Data());
    const unsigned char* end = h + m_directorySize;
    char* out = m_pool.Data();
    const char* poolEnd = out + m_pool.Length();
    for (int32_t i = 0; i < count; ++i) {
        if (end - h < int32_t(kCentralHeaderSize) || Get32(h) != kCentralSignature)
            Fail(kZipErrorMalformed);
        CZipEntry& e = entries[i];
        e.versionMadeBy = Get16(h + 4);
        e.versionNeeded = Get16(h + 6);
        e.flags = Get16(h + 8);
        e.method = Get16(h + 10);
        e.time = Get16(h + 12);
        e.date = Get16(h + 14);
        e.crc32 = Get32(h + 16);
        e.compressedSize = Get32(h + 20);
        e.uncompressedSize = Get32(h + 24);
        e.nameLength = Get16(h + 28);
        e.extraLength = Get16(h + 30);
        e.commentLength = Get16(h + 32);
        e.diskNumberStart = Get16(h + 34);
        e.internalAttributes = Get16(h + 36);
        e.externalAttributes = Get32(h + 38);
        e.localHeaderOffset = Get32(h + 42);
        h += kCentralHeaderSize;
        int32_t variable = int32_t(e.nameLength) + e.extraLength + e.commentLength;
        // Past the pool, the strings would take room the headers still to come need.
        if (end - h < variable || poolEnd - out < variable)
            Fail(kZipErrorMalformed);
        std::memcpy(out, h, size_t(variable));
        std::replace(out, out + e.nameLength, '/', '\\');
        e.name = out;
        e.extra = out + e.nameLength;
        e.comment = e.extra + e.extraLength;
        out += variable;
        h += variable;
        m_entryCount = i + 1;
    }

    auto before = [](const CZipEntry& a, const CZipEntry& b) {
        return a.diskNumberStart != b.diskNumberStart ? a.diskNumberStart < b.diskNumberStart
                                                      : a.localHeaderOffset < b.localHeaderOffset;
    };
    // Writers put the directory in the order of the data, so the sort is mostly skipped.
    if (!std::is_sorted(entries, entries + count, before))
        std::sort(entries, entries + count, before);
    for (int32_t i = 1; i < count; ++i) {
        if (!before(entries[i - 1], entries[i]))
            Fail(kZipErrorMalformed);
    }
}

// ---- Entries ------------------------------------------------------------------------

int64_t ExtendedModificationTime(const CZipEntry& entry)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(entry.extra);
    int32_t left = p ? entry.extraLength : 0;
    while (left >= 4) {
        uint16_t id = Get16(p);
        int32_t size = Get16(p + 2);
        if (size > left - 4)
            break;
        const unsigned char* data = p + 4;
        if (id == 0x5455 && size >= 5 && (data[0] & 1)) {
            // Extended timestamp: seconds since 1970 (UTC), signed.
            return int64_t(int32_t(Get32(data + 1))) * 1000;
        }
        if (id == 0x000A && size >= 32 && Get16(data + 4) == 1 && Get16(data + 6) >= 24) {
            // NTFS times: 100 ns units since 1601 (UTC), modification time first.
            uint64_t ticks = uint64_t(Get32(data + 8)) | uint64_t(Get32(data + 12)) << 32;
            return int64_t(ticks / 10000) - 11644473600000LL;
        }
        p += 4 + size;
        left -= 4 + size;
    }
    return kNoExtendedTime;
}

uint64_t CZipReader::LocateEntryData(uint16_t index, uint16_t* localFlags) const
{
    if (!m_source || index >= m_entryCount)
        Fail(kZipErrorOther);
    unsigned char h[kLocalHeaderSize];
    ReadExactly(uint64_t(m_prefixLength) + m_entries[index].localHeaderOffset, h, kLocalHeaderSize);
    return CheckLocalHeader(index, h, localFlags);
}

uint64_t CZipReader::CheckLocalHeader(uint16_t index, const unsigned char* h, uint16_t* localFlags) const
{
    const CZipEntry& e = m_entries[index];
    if (Get32(h) != kLocalSignature)
        Fail(kZipErrorMalformed);
    uint16_t flags = Get16(h + 6);
    if ((flags & 0xF) == (e.flags & 0xF))
        flags = e.flags;
    uint16_t localMethod = Get16(h + 8);
    if (localMethod != e.method || (e.method != kStored && e.method != kDeflated))
        Fail(kZipErrorMalformed);
    if (!(flags & 8) &&
        (Get32(h + 14) != e.crc32 || Get32(h + 18) != e.compressedSize || Get32(h + 22) != e.uncompressedSize))
        Fail(kZipErrorMalformed);
    // The local name and extra field are skipped; what matters is that they, and the
    // entry's data after them, lie inside the source.
    uint64_t data = uint64_t(m_prefixLength) + e.localHeaderOffset + kLocalHeaderSize + Get16(h + 26) + Get16(h + 28);
    if (data > m_source->Length())
        Fail(kZipErrorMalformed);
    if (flags & 1)
        Fail(kZipErrorEncrypted);
    if (data + e.compressedSize > m_source->Length())
        Fail(kZipErrorMalformed);
    if (localFlags)
        *localFlags = flags;
    return data;
}

bool CZipReader::OpenEntry(uint16_t index)
{
    return m_stream.Open(*this, index);
}

int32_t CZipReader::ReadRawEntry(uint16_t index, uint32_t offset, void* buffer, int32_t size) const
{
    if (!m_source || index >= m_entryCount || !buffer || size < 0)
        return -1;
    uint64_t data = LocateEntryData(index);
    uint32_t stored = m_entries[index].compressedSize;
    if (offset >= stored)
        return 0;
    uint32_t n = std::min(uint32_t(size), stored - offset);
    ReadExactly(data + offset, buffer, n);
    return int32_t(n);
}

// ---- Entry streams ------------------------------------------------------------------

CZipEntryStream::~CZipEntryStream()
{
    Abandon();
}

void CZipEntryStream::Fail(int32_t code) const
{
    throw CZipException(code, m_source ? CTextRef(m_source->Path()) : CTextRef());
}

bool CZipEntryStream::Open(const CZipReader& reader, uint16_t index)
{
    const CZipSource* source = reader.Source();
    if (!source || index >= reader.EntryCount() || IsOpen())
        return false;
    const CZipEntry& e = reader.Entry(index);
    uint64_t local = uint64_t(reader.PrefixLength()) + e.localHeaderOffset;

    // Where the source holds the bytes in memory they are read in place. From a file, a
    // small entry comes with its local header in one read (a class file: one system call
    // instead of two); a larger deflated one takes its input through a buffer of 64 KiB,
    // and a larger stored one is read straight into the caller's buffer.
    CTextBuffer buffer;
    const unsigned char* input = nullptr;
    uint64_t data = 0;
    const unsigned char* header = source->View(local, kLocalHeaderSize);
    if (header) {
        data = reader.CheckLocalHeader(index, header, nullptr);
        input = source->View(data, e.compressedSize);
    } else if (uint64_t(kLocalHeaderSize) + e.nameLength + e.extraLength + e.compressedSize <= kSmallEntry) {
        data = ReadWithHeader(reader, index, buffer);
        if (data)
            input = reinterpret_cast<const unsigned char*>(buffer.Data()) + (data - local);
    }
    if (!data) {
        buffer = CTextBuffer();
        data = reader.LocateEntryData(index);
    }
    if (!input && e.method == CZipReader::kDeflated &&
        !buffer.Resize(int32_t(std::min<uint32_t>(kInputBufferSize, std::max<uint32_t>(e.compressedSize, 1)))))
        throw CZipException(kZipErrorOther, source->Path());
    if (e.method == CZipReader::kDeflated) {
        z_stream* z = new (std::nothrow) z_stream();
        if (!z)
            throw CZipException(kZipErrorOther, source->Path());
        int result = inflateInit2(z, -MAX_WBITS);
        if (result != Z_OK) {
            delete z;
            throw CZipException(ZlibErrorCode(result), source->Path());
        }
        m_inflate = z;
    }
    m_source = source;
    m_buffer = static_cast<CTextBuffer&&>(buffer);   // its bytes stay where input points
    m_input = input;
    m_inputAvailable = input ? e.compressedSize : 0;
    m_compressedLeft = input ? 0 : e.compressedSize;
    m_next = data + (input ? e.compressedSize : 0);
    m_uncompressedLeft = e.uncompressedSize;
    m_crc = 0;
    m_expectedCrc = e.crc32;
    m_method = e.method;
    m_streamEnded = false;
    return true;
}

uint64_t CZipEntryStream::ReadWithHeader(const CZipReader& reader, uint16_t index, CTextBuffer& bytes)
{
    const CZipEntry& e = reader.Entry(index);
    uint64_t local = uint64_t(reader.PrefixLength()) + e.localHeaderOffset;
    // Room for a local extra field somewhat longer than the directory's (a time stamp that
    // also holds the access time); the end of the source may cut the slack short.
    uint32_t span = kLocalHeaderSize + e.nameLength + e.extraLength + e.compressedSize + kHeaderSlack;
    int32_t got = bytes.Resize(int32_t(span)) ? reader.Source()->ReadAt(local, bytes.Data(), int32_t(span)) : -1;
    if (got < int32_t(kLocalHeaderSize))
        return 0;
    uint64_t data = reader.CheckLocalHeader(index, reinterpret_cast<const unsigned char*>(bytes.Data()), nullptr);
    if (data + e.compressedSize > local + uint64_t(got))
        return 0;
    return data;
}

void CZipEntryStream::Refill()
{
    uint32_t n = std::min(uint32_t(m_buffer.Length()), m_compressedLeft);
    if (m_source->ReadAt(m_next, m_buffer.Data(), int32_t(n)) != int32_t(n))
        Fail(kZipErrorMalformed);
    m_next += n;
    m_compressedLeft -= n;
    m_input = reinterpret_cast<const unsigned char*>(m_buffer.Data());
    m_inputAvailable = n;
}

int32_t CZipEntryStream::Read(void* buffer, int32_t size)
{
    if (!IsOpen() || !buffer || size <= 0)
        return 0;
    uint32_t want = std::min(uint32_t(size), m_uncompressedLeft);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint32_t delivered = 0;
    if (m_method == CZipReader::kStored) {
        // The stored bytes end where the compressed size says, whatever the other size claims.
        uint32_t n = std::min(want, m_inputAvailable + m_compressedLeft);
        if (m_inputAvailable > 0) {
            uint32_t k = std::min(n, m_inputAvailable);
            std::memcpy(out, m_input, k);
            m_input += k;
            m_inputAvailable -= k;
            delivered = k;
        }
        if (delivered < n) {
            uint32_t k = n - delivered;
            if (m_source->ReadAt(m_next, out + delivered, int32_t(k)) != int32_t(k))
                Fail(kZipErrorMalformed);
            m_next += k;
            m_compressedLeft -= k;
            delivered = n;
        }
    } else {
        z_stream* z = Stream(m_inflate);
        while (delivered < want && !m_streamEnded) {
            if (m_inputAvailable == 0 && m_compressedLeft > 0)
                Refill();
            // With all the input in hand and room for all the output, Z_FINISH lets zlib
            // inflate straight into the caller's buffer: it neither allocates its 32 KiB
            // window nor copies the output into it. Should the stream hold more than the
            // stated size, zlib keeps a window after all and goes on as without the flag.
            bool whole = m_compressedLeft == 0 && want == m_uncompressedLeft;
            z->next_in = const_cast<unsigned char*>(m_input);
            z->avail_in = uInt(m_inputAvailable);
            z->next_out = out + delivered;
            z->avail_out = uInt(want - delivered);
            int result = inflate(z, whole ? Z_FINISH : Z_SYNC_FLUSH);
            uint32_t consumed = m_inputAvailable - uint32_t(z->avail_in);
            uint32_t produced = (want - delivered) - uint32_t(z->avail_out);
            m_input += consumed;
            m_inputAvailable -= consumed;
            delivered += produced;
            if (result == Z_STREAM_END) {
                m_streamEnded = true;
                break;
            }
            // Under Z_FINISH a stream that has not ended yet reports Z_BUF_ERROR even
            // after progress; only a call that got nowhere is an error.
            if (result != Z_OK && !(result == Z_BUF_ERROR && (consumed || produced)))
                Fail(ZlibErrorCode(result));
            if (consumed == 0 && produced == 0)
                break;
        }
    }
    m_crc = uint32_t(crc32(m_crc, out, uInt(delivered)));
    m_uncompressedLeft -= delivered;
    if (m_uncompressedLeft == 0 && m_method == CZipReader::kDeflated)
        FinishDeflateStream();
    return int32_t(delivered);
}

void CZipEntryStream::FinishDeflateStream()
{
    // Every byte has been delivered; the rest of the stream (normally just the end of the
    // last block) is fed so that it ends, with no room for more output.
    z_stream* z = Stream(m_inflate);
    unsigned char scratch[1];
    while (!m_streamEnded) {
        if (m_inputAvailable == 0) {
            if (m_compressedLeft == 0)
                return;
            Refill();
        }
        z->next_in = const_cast<unsigned char*>(m_input);
        z->avail_in = uInt(m_inputAvailable);
        z->next_out = scratch;
        z->avail_out = 0;
        int result = inflate(z, Z_SYNC_FLUSH);
        uint32_t consumed = m_inputAvailable - uint32_t(z->avail_in);
        m_input += consumed;
        m_inputAvailable -= consumed;
        if (result == Z_STREAM_END)
            m_streamEnded = true;
        else if (result == Z_BUF_ERROR || consumed == 0)
            return;   // the stream holds more than the stated size; the CRC decides
        else if (result != Z_OK)
            Fail(ZlibErrorCode(result));
    }
}

int32_t CZipEntryStream::Close()
{
    if (!IsOpen())
        return 0;
    bool complete = m_uncompressedLeft == 0;
    bool matches = m_crc == m_expectedCrc;
    const CZipSource* source = m_source;   // owned by the reader, still there
    Abandon();
    if (!complete)
        return -1;
    if (!matches)
        throw CZipException(kZipErrorCrc, source->Path());
    return 1;
}

void CZipEntryStream::Abandon()
{
    if (m_inflate) {
        inflateEnd(Stream(m_inflate));
        delete Stream(m_inflate);
        m_inflate = nullptr;
    }
    m_buffer = CTextBuffer();
    m_input = nullptr;
    m_inputAvailable = 0;
    m_compressedLeft = 0;
    m_source = nullptr;
}

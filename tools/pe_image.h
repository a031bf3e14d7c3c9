// A Windows stub as the build tool edits it: the PE headers and section table, the
// resource tree of the .rsrc section read into a list and written back as a new section,
// and the PE checksum, which covers the whole file and so is computed over the finished
// program. Every offset read from the file is checked against its size first: a stub
// given with --stub may be anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A resource type or name: a 16-bit id, or a name (UTF-16, as stored).
struct ResourceId {
    uint16_t id = 0;
    std::u16string name;   // not empty: a named resource

    static ResourceId Number(uint16_t id) { return ResourceId{id, std::u16string()}; }
    bool IsName() const { return !name.empty(); }
    bool operator==(const ResourceId& other) const { return id == other.id && name == other.name; }
    // The order a resource directory keeps: names first, ordinal by units, then ids rising.
    bool operator<(const ResourceId& other) const;
};

struct PeResource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::string data;
};

// Resource types the tool writes.
enum ResourceType : uint16_t {
    kResourceBitmap = 2,
    kResourceIcon = 3,
    kResourceString = 6,
    kResourceRawData = 10,
    kResourceIconGroup = 14,
    kResourceVersion = 16,
    kResourceManifest = 24,
};

class CPeImage {
public:
    CPeImage() = default;
    virtual ~CPeImage() = default;

    // False when the bytes are no PE image this tool can edit; error says why.
    bool Parse(std::vector<unsigned char> bytes, std::string& error);
    // Cheap test for the MZ and PE signatures, for telling Windows stubs from others.
    static bool LooksLikePe(const std::vector<unsigned char>& bytes);

    // A certificate table is present: the image was signed.
    bool IsSigned() const;
    // The resources in directory order; none when the image has no resource section.
    bool ReadResources(std::vector<PeResource>& resources, std::string& error) const;
    // Replaces the resource section's contents by these resources (sorted here). The
    // section keeps its address; sections after it, which may only be the base
    // relocations, move up; sizes, the image size and the data directories follow.
    bool WriteResources(std::vector<PeResource> resources, std::string& error);

    const std::vector<unsigned char>& Bytes() const { return m_bytes; }
    // Where the checksum lies, and whether the image carries one (0 means none).
    size_t ChecksumOffset() const { return m_optionalOffset + 64; }
    bool HasChecksum() const;

private:
    struct Section {
        size_t headerOffset;
        uint32_t virtualSize;
        uint32_t virtualAddress;
        uint32_t rawSize;
        uint32_t rawPointer;
        uint32_t characteristics;
    };

    uint32_t Read32(size_t at) const;
    void Write32(size_t at, uint32_t value);
    bool Directory(int index, uint32_t& rva, uint32_t& size) const;
    void SetDirectory(int index, uint32_t rva, uint32_t size);
    int SectionOf(uint32_t rva) const;

    std::vector<unsigned char> m_bytes;
    bool m_pe32 = false;
    size_t m_coffOffset = 0;
    size_t m_optionalOffset = 0;
    size_t m_directoryOffset = 0;
    uint32_t m_directoryCount = 0;
    uint32_t m_fileAlignment = 0;
    uint32_t m_sectionAlignment = 0;
    std::vector<Section> m_sections;
};

// The PE checksum, fed with the file in pieces at rising offsets (every piece but the last
// of even length), the checksum field itself counting as zero.
class CPeChecksum {
public:
    explicit CPeChecksum(uint64_t checksumOffset) : m_checksumOffset(checksumOffset) {}
    virtual ~CPeChecksum() = default;

    void Update(const unsigned char* data, size_t size);
    uint32_t Finish() const;

private:
    uint64_t m_checksumOffset;
    uint64_t m_length = 0;
    uint64_t m_sum = 0;
};

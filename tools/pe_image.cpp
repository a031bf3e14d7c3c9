// Reading and rewriting a PE image's resource section.
//
// Sections: ids and helpers | headers | reading the resource tree | writing it | checksum.
#include "pe_image.h"

#include "byte_order.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr int kResourceDirectory = 2;
constexpr int kCertificateDirectory = 4;
constexpr int kRelocationDirectory = 5;
constexpr uint32_t kInitializedData = 0x40;
// A hostile image could claim 65,535 entries on each of the three levels.
constexpr size_t kMostResources = 65536;
// Directories may be shared between entries: the walk is bounded, not only its output.
constexpr size_t kResourceWalkBudget = 4 * kMostResources;

uint16_t Get16(const std::vector<unsigned char>& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

uint32_t AlignUp(uint64_t value, uint32_t alignment)
{
    return uint32_t((value + alignment - 1) / alignment * alignment);
}

} // namespace

bool ResourceId::operator<(const ResourceId& other) const
{
    if (IsName() != other.IsName())
        return IsName();
    return IsName() ? name < other.name : id < other.id;
}

// ---- headers ------------------------------------------------------------------------------

uint32_t CPeImage::Read32(size_t at) const
{
    return uint32_t(m_bytes[at]) | uint32_t(m_bytes[at + 1]) << 8 | uint32_t(m_bytes[at + 2]) << 16 |
           uint32_t(m_bytes[at + 3]) << 24;
}

void CPeImage::Write32(size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[at + size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

bool CPeImage::LooksLikePe(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return false;
    uint32_t pe = uint32_t(bytes[0x3C]) | uint32_t(bytes[0x3D]) << 8 | uint32_t(bytes[0x3E]) << 16 |
                  uint32_t(bytes[0x3F]) << 24;
    return pe <= bytes.size() - 4 && std::memcmp(bytes.data() + pe, "PE\0\0", 4) == 0;
}

bool CPeImage::Parse(std::vector<unsigned char> bytes, std::string& error)
{
    m_bytes = std::move(bytes);
    m_sections.clear();
    if (!LooksLikePe(m_bytes)) {
        error = "it is no Windows program (no PE header)";
        return false;
    }
    m_coffOffset = Read32(0x3C) + 4;
    if (m_coffOffset + 20 > m_bytes.size()) {
        error = "its PE header is cut short";
        return false;
    }
    uint16_t sectionCount = Get16(m_bytes, m_coffOffset + 2);
    uint16_t optionalSize = Get16(m_bytes, m_coffOffset + 16);
    m_optionalOffset = m_coffOffset + 20;
    size_t sectionTable = m_optionalOffset + optionalSize;
    if (optionalSize < 2 || sectionTable + size_t(sectionCount) * 40 > m_bytes.size()) {
        error = "its PE header is cut short";
        return false;
    }
    uint16_t magic = Get16(m_bytes, m_optionalOffset);
    if (magic != 0x10B && magic != 0x20B) {
        error = "its optional header is neither PE32 nor PE32+";
        return false;
    }
    m_pe32 = magic == 0x10B;
    size_t countField = m_optionalOffset + (m_pe32 ? 92 : 108);
    m_directoryOffset = countField + 4;
    if (countField + 4 > sectionTable) {
        error = "its optional header is cut short";
        return false;
    }
    m_directoryCount = std::min<uint32_t>(Read32(countField), uint32_t((sectionTable - m_directoryOffset) / 8));
    m_sectionAlignment = Read32(m_optionalOffset + 32);
    m_fileAlignment = Read32(m_optionalOffset + 36);
    auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(m_fileAlignment) || !powerOfTwo(m_sectionAlignment) || m_fileAlignment > 0x10000) {
        error = "its section alignments are not powers of two";
        return false;
    }
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t h = sectionTable + size_t(i) * 40;
        Section s{h, Read32(h + 8), Read32(h + 12), Read32(h + 16), Read32(h + 20), Read32(h + 36)};
        if (s.rawSize && (s.rawPointer > m_bytes.size() || s.rawSize > m_bytes.size() - s.rawPointer)) {
            error = "a section lies beyond the end of the file";
            return false;
        }
        if (s.rawSize && s.rawPointer < sectionTable + size_t(sectionCount) * 40) {
            error = "a section overlaps the headers";
            return false;
        }
        if (!m_sections.empty() && s.virtualAddress <= m_sections.back().virtualAddress) {
            error = "its sections are not in address order";
            return false;
        }
        m_sections.push_back(s);
    }
    return true;
}

bool CPeImage::Directory(int index, uint32_t& rva, uint32_t& size) const
{
    rva = size = 0;
    if (uint32_t(index) >= m_directoryCount)
        return false;
    rva = Read32(m_directoryOffset + size_t(index) * 8);
    size = Read32(m_directoryOffset + size_t(index) * 8 + 4);
    return rva != 0 || size != 0;
}

void CPeImage::SetDirectory(int index, uint32_t rva, uint32_t size)
{
    Write32(m_directoryOffset + size_t(index) * 8, rva);
    Write32(m_directoryOffset + size_t(index) * 8 + 4, size);
}

int CPeImage::SectionOf(uint32_t rva) const
{
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        uint32_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
            return int(i);
    }
    return -1;
}

bool CPeImage::IsSigned() const
{
    uint32_t offset, size;
    return Directory(kCertificateDirectory, offset, size) && size != 0;
}

bool CPeImage::HasChecksum() const
{
    return Read32(ChecksumOffset()) != 0;
}

// ---- reading the resource tree ----------------------------------------------------------

namespace {

// The resource section's bytes as a bounded view; offsets are from its directory's start.
struct ResourceView {
    const unsigned char* data;
    size_t size;
    uint32_t sectionRva;   // address of data[0]

    bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint16_t U16(size_t at) const { return uint16_t(data[at] | (data[at + 1] << 8)); }
    uint32_t U32(size_t at) const
    {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    }
};

bool ReadId(const ResourceView& view, uint32_t field, ResourceId& id)
{
    if (!(field & kHighBit)) {
        id = ResourceId::Number(uint16_t(field));
        return true;
    }
    size_t at = field & ~kHighBit;
    if (!view.Has(at, 2))
        return false;
    size_t length = view.U16(at);
    if (length == 0 || !view.Has(at + 2, length * 2))
        return false;
    id.id = 0;
    id.name.clear();
    for (size_t i = 0; i < length; ++i)
        id.name.push_back(char16_t(view.U16(at + 2 + 2 * i)));
    return true;
}

bool ReadLevel(const ResourceView& view, size_t at, int level, PeResource& path, std::vector<PeResource>& out,
               size_t& budget, std::string& error)
{
    if (budget == 0) {
        error = "its resource tree is larger than any program needs";
        return false;
    }
    --budget;
    if (!view.Has(at, 16)) {
        error = "a resource directory lies outside the resource section";
        return false;
    }
    size_t count = size_t(view.U16(at + 12)) + view.U16(at + 14);
    if (!view.Has(at + 16, count * 8)) {
        error = "a resource directory lies outside the resource section";
        return false;
    }
    if (count > budget) {
        error = "its resource tree is larger than any program needs";
        return false;
    }
    budget -= count;
    for (size_t i = 0; i < count; ++i) {
        size_t entry = at + 16 + i * 8;
        uint32_t nameField = view.U32(entry), target = view.U32(entry + 4);
        bool ok = true;
        if (level == 0)
            ok = ReadId(view, nameField, path.type);
        else if (level == 1)
            ok = ReadId(view, nameField, path.name);
        else
            path.language = uint16_t(nameField);
        if (!ok) {
            error = "a resource name lies outside the resource section";
            return false;
        }
        bool isDirectory = (target & kHighBit) != 0;
        if (isDirectory != (level < 2)) {
            error = "the resource tree is not three levels deep";
            return false;
        }
        if (isDirectory) {
            if (!ReadLevel(view, target & ~kHighBit, level + 1, path, out, budget, error))
                return false;
            continue;
        }
        if (!view.Has(target, 16)) {
            error = "a resource entry lies outside the resource section";
            return false;
        }
        uint32_t rva = view.U32(target), size = view.U32(target + 4);
        if (rva < view.sectionRva || !view.Has(rva - view.sectionRva, size)) {
            error = "a resource's data lies outside the resource section";
            return false;
        }
        if (out.size() >= kMostResources) {
            error = "it holds more resources than any program needs";
            return false;
        }
        path.codePage = view.U32(target + 8);
        path.data.assign(reinterpret_cast<const char*>(view.data + (rva - view.sectionRva)), size);
        out.push_back(path);
    }
    return true;
}

} // namespace

bool CPeImage::ReadResources(std::vector<PeResource>& resources, std::string& error) const
{
    resources.clear();
    uint32_t rva, size;
    if (!Directory(kResourceDirectory, rva, size))
        return true;
    int index = SectionOf(rva);
    if (index < 0) {
        error = "its resource directory lies in no section";
        return false;
    }
    const Section& s = m_sections[size_t(index)];
    // Only the section's file bytes can be read; the rest of it is zero in memory.
    uint32_t skip = rva - s.virtualAddress;
    if (skip > s.rawSize) {
        error = "its resource directory lies outside the section's file bytes";
        return false;
    }
    ResourceView view{m_bytes.data() + s.rawPointer + skip, s.rawSize - skip, rva};
    PeResource path;
    size_t budget = kResourceWalkBudget;
    return ReadLevel(view, 0, 0, path, resources, budget, error);
}

// ---- writing it -----------------------------------------------------------------------------

namespace {

using LanguageMap = std::map<uint16_t, const PeResource*>;
using NameMap = std::map<ResourceId, LanguageMap>;
using TypeMap = std::map<ResourceId, NameMap>;

size_t DirectoryBytes(size_t entries)
{
    return 16 + 8 * entries;
}

void PutDirectoryHeader(std::string& out, size_t at, const std::vector<ResourceId>& ids)
{
    size_t named = size_t(std::count_if(ids.begin(), ids.end(), [](const ResourceId& id) { return id.IsName(); }));
    std::string header;
    PutLittle32(header, 0);   // characteristics
    PutLittle32(header, 0);   // time stamp: none, so the same inputs give the same program
    PutLittle32(header, 0);   // version
    PutLittle16(header, uint32_t(named));
    PutLittle16(header, uint32_t(ids.size() - named));
    out.replace(at, header.size(), header);
}

// The section's bytes: all directories (root, types' name levels, names' language levels),
// then the name strings, then the data entries, then the data, each piece aligned.
std::string SerializeTree(const TypeMap& tree, uint32_t sectionRva)
{
    size_t directories = DirectoryBytes(tree.size());
    size_t leaves = 0;
    for (const auto& type : tree) {
        directories += DirectoryBytes(type.second.size());
        for (const auto& name : type.second) {
            directories += DirectoryBytes(name.second.size());
            leaves += name.second.size();
        }
    }
    std::string out(directories, '\0');

    // Name strings, each used once per place it is named.
    std::map<std::u16string, uint32_t> stringOffsets;
    auto stringOffset = [&](const ResourceId& id) {
        auto found = stringOffsets.find(id.name);
        if (found != stringOffsets.end())
            return found->second;
        uint32_t at = uint32_t(out.size());
        PutLittle16(out, uint32_t(id.name.size()));
        for (char16_t unit : id.name)
            PutLittle16(out, unit);
        stringOffsets[id.name] = at;
        return at;
    };
    auto idField = [&](const ResourceId& id) { return id.IsName() ? (kHighBit | stringOffset(id)) : uint32_t(id.id); };

    std::vector<std::pair<size_t, const PeResource*>> dataEntries;   // entry position, resource
    size_t nextDirectory = DirectoryBytes(tree.size());
    std::vector<ResourceId> typeIds;
    for (const auto& type : tree)
        typeIds.push_back(type.first);
    PutDirectoryHeader(out, 0, typeIds);
    size_t typeEntry = 16;
    // Name levels first, so every type's directory precedes every language level.
    std::vector<std::pair<size_t, const NameMap*>> nameLevels;
    for (const auto& type : tree) {
        SetLittle32(out, typeEntry, idField(type.first));
        SetLittle32(out, typeEntry + 4, kHighBit | uint32_t(nextDirectory));
        nameLevels.push_back({nextDirectory, &type.second});
        nextDirectory += DirectoryBytes(type.second.size());
        typeEntry += 8;
    }
    for (const auto& level : nameLevels) {
        std::vector<ResourceId> nameIds;
        for (const auto& name : *level.second)
            nameIds.push_back(name.first);
        PutDirectoryHeader(out, level.first, nameIds);
        size_t nameEntry = level.first + 16;
        for (const auto& name : *level.second) {
            SetLittle32(out, nameEntry, idField(name.first));
            SetLittle32(out, nameEntry + 4, kHighBit | uint32_t(nextDirectory));
            std::vector<ResourceId> languages;
            for (const auto& language : name.second)
                languages.push_back(ResourceId::Number(language.first));
            PutDirectoryHeader(out, nextDirectory, languages);
            size_t languageEntry = nextDirectory + 16;
            for (const auto& language : name.second) {
                SetLittle32(out, languageEntry, language.first);
                dataEntries.push_back({languageEntry + 4, language.second});
                languageEntry += 8;
            }
            nextDirectory += DirectoryBytes(name.second.size());
            nameEntry += 8;
        }
    }

    out.resize(AlignUp(out.size(), 4), '\0');
    size_t entryAt = out.size();
    out.resize(out.size() + 16 * leaves, '\0');
    for (const auto& dataEntry : dataEntries) {
        SetLittle32(out, dataEntry.first, uint32_t(entryAt));
        out.resize(AlignUp(out.size(), 8), '\0');
        SetLittle32(out, entryAt, sectionRva + uint32_t(out.size()));
        SetLittle32(out, entryAt + 4, uint32_t(dataEntry.second->data.size()));
        SetLittle32(out, entryAt + 8, dataEntry.second->codePage);
        out += dataEntry.second->data;
        entryAt += 16;
    }
    return out;
}

} // namespace

bool CPeImage::WriteResources(std::vector<PeResource> resources, std::string& error)
{
    if (resources.size() > kMostResources) {
        error = "too many resources";
        return false;
    }
    uint32_t rva, size;
    if (!Directory(kResourceDirectory, rva, size)) {
        error = "it has no resource section to write into";
        return false;
    }
    int index = SectionOf(rva);
    if (index < 0 || rva != m_sections[size_t(index)].virtualAddress) {
        error = "its resource directory does not start a section";
        return false;
    }
    // Sections after the resources move; only the base relocations can, since nothing
    // refers to where they lie but their data directory.
    uint32_t relocationRva, relocationSize;
    bool hasRelocations = Directory(kRelocationDirectory, relocationRva, relocationSize);
    for (size_t i = size_t(index) + 1; i < m_sections.size(); ++i) {
        if (!hasRelocations || m_sections[i].virtualAddress != relocationRva) {
            error = "its resource section is followed by a section that cannot move";
            return false;
        }
    }
    // The file is rebuilt from the resource section's first byte on: what lies there must
    // be that section and the ones that move, in address order.
    const Section& old = m_sections[size_t(index)];
    uint64_t fileCursor = old.rawPointer;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        if (!s.rawSize)
            continue;
        bool before = i < size_t(index);
        if (before ? uint64_t(s.rawPointer) + s.rawSize > old.rawPointer : s.rawPointer < fileCursor) {
            error = "its sections do not lie in the file in address order";
            return false;
        }
        if (!before)
            fileCursor = uint64_t(s.rawPointer) + s.rawSize;
    }

    TypeMap tree;
    for (const PeResource& resource : resources) {
        if (resource.data.size() > 0x40000000u) {
            error = "a resource is larger than 1 GiB";
            return false;
        }
        tree[resource.type][resource.name][resource.language] = &resource;
    }
    Section& r = m_sections[size_t(index)];
    std::string data = SerializeTree(tree, r.virtualAddress);

    uint64_t oldEnd = 0;
    for (const Section& s : m_sections)
        if (s.rawSize)
            oldEnd = std::max<uint64_t>(oldEnd, uint64_t(s.rawPointer) + s.rawSize);
    uint32_t newRawSize = AlignUp(data.size(), m_fileAlignment);
    std::vector<unsigned char> out(m_bytes.begin(), m_bytes.begin() + r.rawPointer);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(size_t(r.rawPointer) + newRawSize, 0);

    uint32_t oldRawSize = r.rawSize;
    r.virtualSize = uint32_t(data.size());
    r.rawSize = newRawSize;
    uint64_t nextAddress = AlignUp(uint64_t(r.virtualAddress) + r.virtualSize, m_sectionAlignment);
    uint32_t newRelocationRva = relocationRva;
    for (size_t i = size_t(index) + 1; i < m_sections.size(); ++i) {
        Section& s = m_sections[i];
        uint32_t newAddress = uint32_t(nextAddress);
        if (s.virtualAddress == relocationRva)
            newRelocationRva = newAddress;
        s.virtualAddress = newAddress;
        uint32_t newPointer = uint32_t(out.size());
        if (s.rawSize)
            out.insert(out.end(), m_bytes.begin() + s.rawPointer, m_bytes.begin() + s.rawPointer + s.rawSize);
        s.rawPointer = s.rawSize ? newPointer : 0;
        nextAddress = AlignUp(uint64_t(newAddress) + std::max(s.virtualSize, s.rawSize), m_sectionAlignment);
    }
    if (nextAddress > 0xFFFFFFFFu) {
        error = "the image would be larger than 4 GiB";
        return false;
    }
    // Bytes after the last section (a symbol table, for one) stay after it.
    uint64_t shift = out.size() - oldEnd;
    if (oldEnd < m_bytes.size())
        out.insert(out.end(), m_bytes.begin() + long(oldEnd), m_bytes.end());
    m_bytes.swap(out);

    for (const Section& s : m_sections) {
        Write32(s.headerOffset + 8, s.virtualSize);
        Write32(s.headerOffset + 12, s.virtualAddress);
        Write32(s.headerOffset + 16, s.rawSize);
        Write32(s.headerOffset + 20, s.rawPointer);
    }
    SetDirectory(kResourceDirectory, r.virtualAddress, r.virtualSize);
    if (hasRelocations)
        SetDirectory(kRelocationDirectory, newRelocationRva, relocationSize);
    Write32(m_optionalOffset + 56, uint32_t(nextAddress));   // SizeOfImage
    if (r.characteristics & kInitializedData)
        Write32(m_optionalOffset + 8, Read32(m_optionalOffset + 8) - oldRawSize + newRawSize);
    uint32_t symbols = Read32(m_coffOffset + 8);
    if (symbols != 0 && symbols >= oldEnd)
        Write32(m_coffOffset + 8, uint32_t(symbols + shift));
    if (HasChecksum()) {
        CPeChecksum checksum(ChecksumOffset());
        checksum.Update(m_bytes.data(), m_bytes.size());
        Write32(ChecksumOffset(), checksum.Finish());
    }
    return true;
}

// ---- checksum ---------------------------------------------------------------------------------

void CPeChecksum::Update(const unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        uint64_t position = m_length + i;
        unsigned value = position - m_checksumOffset < 4 ? 0u : data[i];
        m_sum += (position & 1) ? uint64_t(value) << 8 : value;
    }
    m_length += size;
}

uint32_t CPeChecksum::Finish() const
{
    // Adding 16-bit words with the carries folded back in: folding once at the end gives
    // the same result as folding after every word.
    uint64_t sum = m_sum;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + m_length);
}

// The payload archive: opening and indexing, nested jars, lookups and entry reads.
// ZIP failures stay in here: an archive that cannot be opened is empty, an entry that
// cannot be read is absent.
//
// Sections: name order - opening - lookups - reads.
#include "archive/payload_archive.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace {

// Index order: shorter names first; equal lengths byte by byte as signed 8-bit values,
// '/' equal to '\', case significant.
int CompareNames(const char* a, int32_t aLength, const char* b, int32_t bLength)
{
    if (aLength != bLength)
        return aLength < bLength ? -1 : 1;
    for (int32_t i = 0; i < aLength; ++i) {
        signed char x = static_cast<signed char>(a[i] == '/' ? '\\' : a[i]);
        signed char y = static_cast<signed char>(b[i] == '/' ? '\\' : b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The same order, quicker where names are mostly alike, as an index's are: whole words
// are compared while they are equal, then bytes. A word holding '/' on one side and '\'
// on the other differs, so the bytes from there on decide, with '/' turned.
int CompareNamesQuickly(const char* a, int32_t aLength, const char* b, int32_t bLength)
{
    if (aLength != bLength)
        return aLength < bLength ? -1 : 1;
    int32_t i = 0;
    for (; i + 8 <= aLength; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    return CompareNames(a + i, aLength - i, b + i, bLength - i);
}

bool HasParentStep(const CTextRef& name)
{
    for (int32_t i = 0; i + 3 <= name.Length(); ++i) {
        if (name.Data()[i] == '.' && name.Data()[i + 1] == '.' && name.Data()[i + 2] == '\\')
            return true;
    }
    return false;
}

bool IsJarName(const CTextRef& name)
{
    if (name.Length() < 5)
        return false;
    const char* tail = name.Data() + name.Length() - 4;
    char folded[4];
    for (int i = 0; i < 4; ++i)
        folded[i] = tail[i] >= 'A' && tail[i] <= 'Z' ? char(tail[i] - 'A' + 'a') : tail[i];
    return (folded[0] == '.' && folded[1] == 'j' && folded[2] == 'a' && folded[3] == 'r') ||
           (folded[0] == '.' && folded[1] == 'z' && folded[2] == 'i' && folded[3] == 'p');
}

int32_t FindChar(const CTextRef& text, char c, int32_t from = 0)
{
    for (int32_t i = from; i < text.Length(); ++i) {
        if (text.Data()[i] == c)
            return i;
    }
    return -1;
}

// A name split at its first '!': the nested jar it names and the name inside that jar.
// Without a '!' every nested jar is searched for the whole name.
struct NestedRoute {
    explicit NestedRoute(const CTextRef& name) : bang(FindChar(name, '!')), rest(name)
    {
        if (bang > 0) {
            head = CTextRef(name.Data(), bang);
            rest = CTextRef(name.Data() + bang + 1, name.Length() - bang - 1);
        }
    }
    bool Reaches(const char* jarName, int32_t length) const
    {
        return bang <= 0 || CompareNames(head.Data(), head.Length(), jarName, length) == 0;
    }

    int32_t bang;
    CTextRef head;
    CTextRef rest;
};

constexpr char kVersionsFolder[] = "META-INF\\versions\\";
constexpr int32_t kVersionsFolderLength = sizeof kVersionsFolder - 1;

// Names under META-INF are never versioned, as in the JDK.
bool IsMetaInfName(const CTextRef& name)
{
    static const char kMetaInf[] = "META-INF";
    const int32_t n = sizeof kMetaInf - 1;
    return name.Length() > n && std::memcmp(name.Data(), kMetaInf, size_t(n)) == 0 &&
           (name.Data()[n] == '\\' || name.Data()[n] == '/');
}

// The N of a name 'META-INF\versions\N\...' (decimal, no leading zero), or -1.
int32_t ReleaseFolderOf(const CTextRef& name)
{
    if (name.Length() <= kVersionsFolderLength ||
        std::memcmp(name.Data(), kVersionsFolder, size_t(kVersionsFolderLength)) != 0)
        return -1;
    int32_t value = 0;
    int32_t i = kVersionsFolderLength;
    for (; i < name.Length() && name.Data()[i] >= '0' && name.Data()[i] <= '9'; ++i) {
        if ((i == kVersionsFolderLength + 1 && value == 0) || value > 99999)
            return -1;
        value = value * 10 + (name.Data()[i] - '0');
    }
    return i > kVersionsFolderLength && i < name.Length() && name.Data()[i] == '\\' ? value : -1;
}

bool EqualsNoCase(const char* text, const char* lower, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// prefix + "!" + name, or name alone at the top.
bool ComposePath(CTextBuffer& out, const CTextRef& prefix, const CTextRef& name)
{
    if (prefix.IsEmpty())
        return out.Assign(name.Data(), name.Length());
    return out.Assign(prefix.Data(), prefix.Length()) && out.Append('!') && out.Append(name);
}

} // namespace

bool DeclaresMultiRelease(const CTextRef& manifest)
{
    static const char kName[] = "multi-release: ";
    static const char kValue[] = "true";
    const int32_t nameLength = sizeof kName - 1, valueLength = sizeof kValue - 1;
    const char* p = manifest.Data();
    const char* end = p + manifest.Length();
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        if (lineEnd == p)
            return false;   // the empty line that ends the main section
        const char* next = lineEnd;
        if (next < end && *next == '\r')
            ++next;
        if (next < end && *next == '\n')
            ++next;
        bool continued = next < end && *next == ' ';
        if (lineEnd - p == nameLength + valueLength && EqualsNoCase(p, kName, nameLength) &&
            EqualsNoCase(p + nameLength, kValue, valueLength) && !continued)
            return true;
        p = next;
    }
    return false;
}

void ResolveParentSteps(CTextBuffer& name)
{
    for (;;) {
        int32_t p = -1;
        for (int32_t i = 0; i + 3 <= name.Length(); ++i) {
            if (name.Data()[i] == '.' && name.Data()[i + 1] == '.' && name.Data()[i + 2] == '\\') {
                p = i;
                break;
            }
        }
        if (p < 0)
            return;
        int32_t k1 = -1;
        for (int32_t i = p - 1; i >= 0 && k1 < 0; --i)
            k1 = name.Data()[i] == '\\' ? i : -1;
        int32_t start = 0;
        if (k1 == 0) {
            start = 1;
        } else if (k1 > 0) {
            int32_t k2 = -1;
            for (int32_t i = k1 - 1; i >= 0 && k2 < 0; --i)
                k2 = name.Data()[i] == '\\' ? i : -1;
            start = k2 + 1;
        }
        name.Erase(start, p + 3 - start);
    }
}

// ---- Opening ------------------------------------------------------------------------

CPayloadArchive::CPayloadArchive(int32_t depth) : m_depth(depth) {}

CPayloadArchive::~CPayloadArchive()
{
    Reset();
}

void CPayloadArchive::Reset()
{
    for (int32_t i = 0; i < m_nestedCount; ++i)
        delete m_nested[i].archive;
    delete[] m_nested;
    m_nested = nullptr;
    m_nestedCount = 0;
    delete[] m_versions;
    m_versions = nullptr;
    m_versionCount = 0;
    delete[] m_index;
    m_index = nullptr;
    m_indexCount = 0;
    m_reader.Close();
    m_memorySource.Reset(nullptr, 0);
    m_sliceSource.Reset(nullptr, 0, 0);
    m_ownBytes = CTextBuffer();
}

bool CPayloadArchive::EnsureOpen(const char* path, int32_t release, uint32_t sourceEnd)
{
    if (!IsOpen()) {
        CLockGuard guard(m_openLock);
        if (!m_opened.load(std::memory_order_relaxed)) {
            m_release = release;
            OpenFromFile(path, sourceEnd);
            m_opened.store(true, std::memory_order_release);
        }
    }
    return true;
}

void CPayloadArchive::OpenFromFile(const char* path, uint32_t sourceEnd)
{
    Reset();
    OpenReader(nullptr, path, sourceEnd);
}

void CPayloadArchive::OpenFromMemory(CTextBuffer&& bytes)
{
    Reset();
    m_ownBytes = static_cast<CTextBuffer&&>(bytes);
    m_memorySource.Reset(m_ownBytes.Data(), uint32_t(m_ownBytes.Length()));
    OpenReader(&m_memorySource, nullptr, 0);
}

void CPayloadArchive::OpenFromSlice(const CZipSource& base, uint64_t offset, uint32_t length)
{
    Reset();
    m_sliceSource.Reset(&base, offset, length);
    OpenReader(&m_sliceSource, nullptr, 0);
}

void CPayloadArchive::OpenReader(const CZipSource* source, const char* path, uint32_t sourceEnd)
{
    try {
        if (source)
            m_reader.Open(*source);
        else
            m_reader.Open(path, sourceEnd);
    } catch (const CZipException&) {
        return;   // no archive there: an empty one
    }
    BuildIndex();
    if (m_depth > 0)
        OpenNestedJars();
}

void CPayloadArchive::BuildIndex()
{
    int32_t count = m_reader.EntryCount();
    if (count == 0)
        return;
    IndexItem* index = new (std::nothrow) IndexItem[size_t(count)];
    if (!index)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const CZipEntry& e = m_reader.Entry(uint16_t(i));
        index[i] = IndexItem{e.name, e.nameLength, uint16_t(i)};
    }
    // Among equal names the one stored first is the one found.
    std::sort(index, index + count, [](const IndexItem& a, const IndexItem& b) {
        int order = CompareNamesQuickly(a.name, a.length, b.name, b.length);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    m_index = index;
    m_indexCount = count;
}

void CPayloadArchive::OpenNestedJars()
{
    int32_t count = 0;
    for (int32_t i = 0; i < m_indexCount; ++i)
        count += IsJarName(CTextRef(m_index[i].name, m_index[i].length)) ? 1 : 0;
    if (count == 0)
        return;
    NestedJar* nested = new (std::nothrow) NestedJar[size_t(count)];
    if (!nested)
        return;
    m_nested = nested;
    for (int32_t i = 0; i < m_indexCount; ++i) {
        const IndexItem& item = m_index[i];
        if (!IsJarName(CTextRef(item.name, item.length)))
            continue;
        NestedJar& jar = m_nested[m_nestedCount++];
        jar = NestedJar{item.name, item.length, nullptr};
        if (m_reader.Entry(item.index).uncompressedSize > 0)
            jar.archive = OpenNestedJar(item.index);
    }
}

CPayloadArchive* CPayloadArchive::OpenNestedJar(uint16_t index)
{
    const CZipEntry& e = m_reader.Entry(index);
    auto* archive = new (std::nothrow) CPayloadArchive(m_depth - 1);
    if (!archive)
        return nullptr;
    archive->m_release = m_release;
    if (e.method == CZipReader::kStored && e.compressedSize == e.uncompressedSize) {
        // Read where it lies: only its directory is loaded now. Its bytes are checked
        // entry by entry when they are read, as a jar on disk is.
        uint64_t data;
        try {
            data = m_reader.LocateEntryData(index);
        } catch (const CZipException&) {
            delete archive;
            return nullptr;
        }
        archive->OpenFromSlice(*m_reader.Source(), data, e.compressedSize);
    } else {
        CTextBuffer bytes;
        if (!ReadWholeEntry(index, bytes)) {
            delete archive;
            return nullptr;
        }
        // A jar that was inflated into a grown buffer is kept for the life of the
        // process: hold exactly its bytes, not the growth slack.
        if (bytes.Capacity() - bytes.Length() > 4096) {
            CTextBuffer exact(bytes.Data(), bytes.Length());
            if (exact.Length() == bytes.Length())
                bytes = static_cast<CTextBuffer&&>(exact);
        }
        archive->OpenFromMemory(static_cast<CTextBuffer&&>(bytes));
    }
    archive->FindReleaseVersions();
    return archive;
}

void CPayloadArchive::FindReleaseVersions()
{
    CInt32Array found;
    for (int32_t i = 0; i < m_indexCount; ++i) {
        int32_t release = ReleaseFolderOf(CTextRef(m_index[i].name, m_index[i].length));
        // Folders below 8 are never read, as in the JDK.
        if (release >= kBaseRelease &&
            std::find(found.Items(), found.Items() + found.Count(), release) == found.Items() + found.Count())
            found.Add(release);
    }
    if (found.Count() == 0)
        return;
    int32_t manifest = LookupExact(CTextRef("META-INF\\MANIFEST.MF"));
    CTextBuffer bytes;
    if (manifest < 0 || !ReadWholeEntry(uint16_t(manifest), bytes) || !DeclaresMultiRelease(bytes))
        return;
    int32_t* versions = new (std::nothrow) int32_t[size_t(found.Count())];
    if (!versions)
        return;
    std::copy(found.Items(), found.Items() + found.Count(), versions);
    std::sort(versions, versions + found.Count(), std::greater<int32_t>());
    m_versions = versions;
    m_versionCount = found.Count();
}

// ---- Lookups ------------------------------------------------------------------------

int32_t CPayloadArchive::Lookup(const CTextRef& name) const
{
    // The JDK 8 reads every jar as a plain one.
    if (m_versionCount > 0 && m_release > kBaseRelease && !IsMetaInfName(name)) {
        CTextBuffer versioned;
        for (int32_t k = 0; k < m_versionCount; ++k) {
            if (m_versions[k] > m_release)
                continue;
            versioned.Assign(kVersionsFolder, kVersionsFolderLength);
            versioned.AppendDecimal(m_versions[k]);
            versioned.Append('\\');
            versioned.Append(name);
            int32_t index = LookupExact(versioned);
            if (index >= 0)
                return index;
        }
    }
    return LookupExact(name);
}

int32_t CPayloadArchive::LookupExact(const CTextRef& name) const
{
    int32_t low = 0, high = m_indexCount;
    while (low < high) {
        int32_t mid = low + (high - low) / 2;
        if (CompareNamesQuickly(m_index[mid].name, m_index[mid].length, name.Data(), name.Length()) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < m_indexCount &&
        CompareNamesQuickly(m_index[low].name, m_index[low].length, name.Data(), name.Length()) == 0)
        return m_index[low].index;
    return -1;
}

bool CPayloadArchive::FindEntry(const CTextRef& name, CTextBuffer& out, const CTextRef& prefix,
                                EntryVisitor callback, void* context) const
{
    NestedRoute route(name);
    int32_t index = route.bang < 0 ? Lookup(name) : -1;
    // A versioned entry is named as it is stored; any other as asked.
    CTextRef found = index >= 0 ? m_reader.Entry(uint16_t(index)).Name() : CTextRef();
    if (index >= 0 && ComposePath(out, prefix, found.Length() != name.Length() ? found : name)) {
        if (!callback)
            return true;
        callback(context, out);
    }
    CTextBuffer childPrefix;
    for (int32_t i = 0; i < m_nestedCount; ++i) {
        const NestedJar& jar = m_nested[i];
        if (!jar.archive || !route.Reaches(jar.name, jar.length) ||
            !ComposePath(childPrefix, prefix, CTextRef(jar.name, jar.length)))
            continue;
        if (jar.archive->FindEntry(route.rest, out, childPrefix, callback, context))
            return true;
    }
    return false;
}

// ---- Reads --------------------------------------------------------------------------

// The route of ReadEntryData: for a name without '!' this archive's own entry (parent
// steps resolved), then, with searchNested or for a '!' name, the nested jars the name
// reaches, one level down. action(archive, index) accepts an entry or passes it over.
template <class Action>
bool CPayloadArchive::RouteToEntry(const CTextRef& name, bool searchNested, CTextBuffer* archivePath, Action&& action)
{
    NestedRoute route(name);
    if (route.bang < 0) {
        // Most names have no parent steps: those are looked up without a copy.
        CTextBuffer resolved;
        bool steps = HasParentStep(name);
        if (!steps || resolved.Assign(name.Data(), name.Length())) {
            if (steps)
                ResolveParentSteps(resolved);
            int32_t index = Lookup(steps ? CTextRef(resolved) : name);
            if (index >= 0 && action(*this, uint16_t(index))) {
                if (archivePath)
                    archivePath->Clear();
                return true;
            }
        }
    }
    if (!searchNested && route.bang <= 0)
        return false;
    for (int32_t i = 0; i < m_nestedCount; ++i) {
        const NestedJar& jar = m_nested[i];
        if (!jar.archive || !route.Reaches(jar.name, jar.length) ||
            !jar.archive->RouteToEntry(route.rest, false, archivePath, action))
            continue;
        if (archivePath) {
            bool below = !archivePath->IsEmpty();
            char* gap = archivePath->InsertGap(0, jar.length + (below ? 1 : 0));
            if (gap) {
                std::memcpy(gap, jar.name, jar.length);
                if (below)
                    gap[jar.length] = '!';
            }
        }
        return true;
    }
    return false;
}

bool CPayloadArchive::ReadEntryData(const CTextRef& name, bool searchNested, CTextBuffer& out, CTextBuffer* archivePath)
{
    return RouteToEntry(name, searchNested, archivePath,
                        [&out](CPayloadArchive& archive, uint16_t index) { return archive.ReadWholeEntry(index, out); });
}

bool CPayloadArchive::LocateEntry(const CTextRef& name, bool searchNested, PayloadEntry& out)
{
    return RouteToEntry(name, searchNested, nullptr, [&out](CPayloadArchive& archive, uint16_t index) {
        const CZipEntry& e = archive.EntryAt(index);
        if (e.IsEncrypted() || (e.method != CZipReader::kStored && e.method != CZipReader::kDeflated))
            return false;   // what ReadEntryData can never read counts as absent here too
        out = PayloadEntry{&archive, index};
        return true;
    });
}

int32_t CPayloadArchive::ReadRawEntryData(uint16_t index, uint32_t offset, void* buffer, int32_t size)
{
    if (index >= m_reader.EntryCount())
        return -1;
    try {
        return m_reader.ReadRawEntry(index, offset, buffer, size);
    } catch (const CZipException&) {
        return -1;
    }
}

bool CPayloadArchive::ReadWholeEntry(uint16_t index, CTextBuffer& out) const
{
    if (index >= m_reader.EntryCount())
        return false;
    CZipEntryStream stream;
    try {
        const CZipEntry& e = m_reader.Entry(index);
        uint32_t size = e.uncompressedSize;
        if (size > uint32_t(INT32_MAX - 1) || !stream.Open(m_reader, index))
            return false;
        // The stated size is only a claim: the buffer starts at what the compressed
        // bytes (known to lie inside the source) can plausibly yield and grows with what
        // really arrives, so a false size field cannot make us allocate it.
        uint64_t plausible = e.method == CZipReader::kStored ? uint64_t(e.compressedSize)
                                                             : 65536 + 4 * uint64_t(e.compressedSize);
        CTextBuffer data;
        if (!data.Resize(int32_t(std::min<uint64_t>(size, plausible))))
            return false;
        int32_t got = 0;
        for (;;) {
            got += stream.Read(data.Data() + got, data.Length() - got);
            if (got < data.Length() || uint32_t(got) == size)
                break;
            int64_t next = std::min<int64_t>(int64_t(size), std::max<int64_t>(4096, 2 * int64_t(data.Length())));
            if (!data.Resize(int32_t(next)))
                return false;
        }
        // A short entry would be handed over zero-padded; it counts as absent instead.
        if (stream.Close() != 1 || uint32_t(got) != size)
            return false;
        data.Resize(got);
        out = static_cast<CTextBuffer&&>(data);
        return true;
    } catch (const CZipException&) {
        return false;
    }
}

jbyteArray CPayloadArchive::LoadEntryData(JNIEnv* env, const CTextRef& name, bool searchNested,
                                          CTextBuffer* archivePath)
{
    CTextBuffer data;
    if (!ReadEntryData(name, searchNested, data, archivePath))
        return nullptr;
    jbyteArray array = env->NewByteArray(jsize(data.Length()));
    if (array && data.Length() > 0)
        env->SetByteArrayRegion(array, 0, jsize(data.Length()), reinterpret_cast<const jbyte*>(data.Data()));
    return array;
}

// The index over the payload appended to the executable and over the jars nested in it:
// opened once per process, when every nested jar is indexed (a stored one where it lies in
// the program file, a deflated one inflated into memory), and read-only afterwards. Reads
// take no lock: each has a stream of its own over a source without a position.
#pragma once

#include "archive/zip_reader.h"
#include "os/lock.h"
#include "text/text_buffer.h"
#include "vm/jvm.h"

#include <atomic>
#include <cstdint>

class CPayloadArchive;

// Where a name was found: the archive that holds the entry and the entry's index in it.
struct PayloadEntry {
    CPayloadArchive* archive = nullptr;
    uint16_t index = 0;
};

// Names use '\' as separator ('/' is accepted and counts as equal); '!' separates a
// nested jar's entry name from a name inside it: 'libs\a.jar!com\x\Res.txt'.
//
// A nested jar whose manifest says "Multi-Release: true" answers a name outside META-INF
// with its "META-INF\versions\N\" entry of that name, for the highest N from 8 up to
// the runtime release, as the JDK's own jar reading does; plain jars and the payload
// itself are read as they are.
class CPayloadArchive {
public:
    // The release for which the JDK 8 reads every jar as a plain one.
    static constexpr int32_t kBaseRelease = 8;

    // Called with every composed path that FindEntry matches.
    using EntryVisitor = void (*)(void* context, const CTextBuffer& path);

    // depth: nesting levels still to open below this archive (2 for the payload).
    explicit CPayloadArchive(int32_t depth);
    CPayloadArchive(const CPayloadArchive&) = delete;
    CPayloadArchive& operator=(const CPayloadArchive&) = delete;
    virtual ~CPayloadArchive();

    // Opens the running executable's payload the first time, for the Java feature release
    // that chooses the versioned entries of multi-release jars; later calls and concurrent
    // callers wait for that one open. Always true: a payload that cannot be read leaves
    // the archive empty for good.
    bool EnsureOpen(int32_t release = kBaseRelease);
    // The same for an explicit file. A sourceEnd other than 0 is where the payload's end
    // record ends: what follows it (a signature appended to the program) is not read.
    bool EnsureOpen(const char* path, int32_t release = kBaseRelease, uint32_t sourceEnd = 0);
    bool IsOpen() const { return m_opened.load(std::memory_order_acquire); }
    // The release the next open uses (nested jars take it from their parent).
    void SetRuntimeRelease(int32_t release) { m_release = release; }

    // Replace whatever was open. A source that holds no readable archive gives an empty
    // archive; none reports failure.
    virtual void OpenFromFile(const char* path, uint32_t sourceEnd);
    // Takes the bytes (a whole jar) as this archive's own.
    void OpenFromMemory(CTextBuffer&& bytes);
    // A jar stored in another source, read where it lies; the source must outlive this.
    void OpenFromSlice(const CZipSource& base, uint64_t offset, uint32_t length);

    // True when name is found; out receives the composed path ("jar!name" for nested
    // matches, prefix first). With a callback every match in this archive and below is
    // reported and the result is false. Takes no lock.
    // A versioned entry of a multi-release jar is composed under its own name
    // ('x.jar!META-INF\versions\9\a\B.class'), as the JDK's jar URLs name it.
    bool FindEntry(const CTextRef& name, CTextBuffer& out, const CTextRef& prefix = CTextRef(),
                   EntryVisitor callback = nullptr, void* context = nullptr) const;

    // The uncompressed bytes of the named entry into out. Parent steps ("..\") are
    // resolved first; a name without '!' reaches the first-level nested jars only with
    // searchNested. An entry whose data is corrupt, ends early or fails its CRC counts as
    // absent. archivePath, when given, receives the composed path of the archive that
    // supplied the bytes (empty for this one, 'libs\x.jar', 'a.jar!inner.jar').
    bool ReadEntryData(const CTextRef& name, bool searchNested, CTextBuffer& out, CTextBuffer* archivePath = nullptr);
    // The same as a new Java byte array, or null (with the VM's error pending when the
    // array could not be allocated).
    jbyteArray LoadEntryData(JNIEnv* env, const CTextRef& name, bool searchNested,
                             CTextBuffer* archivePath = nullptr);

    // The entry ReadEntryData would read, found by the same route, without reading it.
    bool LocateEntry(const CTextRef& name, bool searchNested, PayloadEntry& out);
    // The directory facts of an entry of this archive (index as LocateEntry gives it).
    const CZipEntry& EntryAt(uint16_t index) const { return m_reader.Entry(index); }
    // Up to size bytes of the entry's data as stored (deflated or not) from offset on:
    // the count, 0 at the end, -1 when the entry cannot be read.
    int32_t ReadRawEntryData(uint16_t index, uint32_t offset, void* buffer, int32_t size);

    int32_t EntryCount() const { return m_indexCount; }
    // Entry names in index order.
    CTextRef EntryName(int32_t i) const { return CTextRef(m_index[i].name, m_index[i].length); }
    int32_t NestedCount() const { return m_nestedCount; }
    CTextRef NestedName(int32_t i) const { return CTextRef(m_nested[i].name, m_nested[i].length); }
    // Null where the jar entry was empty or could not be read.
    const CPayloadArchive* Nested(int32_t i) const { return m_nested[i].archive; }

private:
    struct IndexItem {
        const char* name;
        uint16_t length;
        uint16_t index;
    };
    struct NestedJar {
        const char* name;
        uint16_t length;
        CPayloadArchive* archive;
    };

    void Reset();
    void OpenReader(const CZipSource* source, const char* path, uint32_t sourceEnd);
    void BuildIndex();
    void OpenNestedJars();
    void FindReleaseVersions();
    // The reader index of name, a multi-release jar's versioned entry first; -1 if absent.
    int32_t Lookup(const CTextRef& name) const;
    int32_t LookupExact(const CTextRef& name) const;
    bool ReadWholeEntry(uint16_t index, CTextBuffer& out) const;
    // The nested jar at index as an archive of its own, or null where it cannot be read.
    CPayloadArchive* OpenNestedJar(uint16_t index);
    template <class Action>
    bool RouteToEntry(const CTextRef& name, bool searchNested, CTextBuffer* archivePath, Action&& action);

    int32_t m_depth;
    CTextBuffer m_ownBytes;
    CZipMemorySource m_memorySource;
    CZipSliceSource m_sliceSource;
    CZipReader m_reader;
    IndexItem* m_index = nullptr;
    int32_t m_indexCount = 0;
    NestedJar* m_nested = nullptr;
    int32_t m_nestedCount = 0;
    int32_t m_release = kBaseRelease;
    // Release directories of a multi-release jar, highest first; none for other archives.
    int32_t* m_versions = nullptr;
    int32_t m_versionCount = 0;

    // Used by EnsureOpen only, so only the process-wide archive ever touches them.
    std::atomic<bool> m_opened{false};
    CLock m_openLock;
};

// True when the manifest's main section says "Multi-Release: true" (name and value in any
// letter case, the value not continued on a further line).
bool DeclaresMultiRelease(const CTextRef& manifest);

// Resolves "..\" steps in place: each removes itself and the name before it; a leading
// one is dropped ('a\b\..\c' gives 'a\c', '..\a\b' gives 'a\b').
void ResolveParentSteps(CTextBuffer& name);

// The process-wide archive (depth 2), constructed before main and kept until the process
// ends (see payload_instance.cpp).
extern CPayloadArchive* const g_payloadArchive;

// Memory shared by every running copy that opens the same block: the executable's own
// shared section (all copies of one executable file) or a named block (one application
// id). The instance registry lives in it.
#pragma once

#include "text/text_buffer.h"

#include <cstdint>

class CSharedBlock {
public:
    // Sizes fixed by the registry's layout.
    static constexpr int32_t kSectionSize = 3072;
    static constexpr int32_t kNamedSize = 4096;

    CSharedBlock() = default;
    CSharedBlock(const CSharedBlock&) = delete;
    CSharedBlock& operator=(const CSharedBlock&) = delete;
    virtual ~CSharedBlock();

    // The block every copy of this executable file shares (kSectionSize bytes, zeroed
    // for the first copy).
    bool OpenExecutableSection();
    // A block of kNamedSize bytes named `name` (zeroed for the first copy). On Linux the
    // name only selects the block (it is hashed), and a block another user made is refused.
    bool OpenNamed(const char* name);
    // A zeroed block of kNamedSize bytes that no other process sees: what a copy uses
    // when it cannot have a shared one, so that it still runs.
    bool OpenPrivate();
    void Close();
    // Gives the block up without unmapping it, for when a thread that cannot be stopped
    // may still touch it; the system releases it with the process.
    void Abandon();

    void* Address() const { return m_address; }
    int32_t Size() const { return m_size; }

private:
    void* m_address = nullptr;
    int32_t m_size = 0;
    bool m_mapped = false;        // the view was mapped by us and is unmapped by Close
    bool m_private = false;       // Windows: OpenPrivate's memory, freed by Close
    intptr_t m_handle = -1;       // mapping handle (Windows) or descriptor (Linux)
    CTextBuffer m_name;           // the shared-memory object's name (Linux)
};

// The block of memory that every running copy of a program shares: who owns it, the
// handles of the copies' common mutex and event, one message slot and the list of copies.
// Every copy, whatever build made it, reads these bytes at these offsets, so the layout
// is fixed to the byte. Everything in it may have been written by another process and is
// checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block holds little-endian integers");

constexpr int32_t kChunkCapacity = 1024;
constexpr int32_t kMaxListedInstances = 250;

struct SharedInstanceBlock {
    int32_t ownerId;             // process id of the owner copy; 0 in a fresh block
    int32_t nextMessageId;       // taken by a message as it sends its first chunk
    int32_t nextChunkSequence;   // taken by every chunk put into the slot
    uint32_t mutexHandle;        // the registry mutex, as a handle value of the owner's
    uint32_t eventHandle;        // the registry event, likewise
    int32_t pulseCount;          // 1 more after every pulse of the event
    int32_t slotSender;
    int32_t slotAddressee;       // 0 while the slot is claimed but not yet filled
    int32_t slotSequence;
    int32_t slotBusy;            // 1 from the claim until the chunk is taken or dropped
    int32_t slotRetries;         // how often the owner found the chunk still waiting
    int32_t slotMessageId;
    int32_t slotChunkIndex;
    int32_t slotLastIndex;       // (message length - 1) / 1024
    int32_t slotChunkCapacity;   // always 1024
    int32_t slotMessageLength;
    int32_t slotChunkLength;     // at most 1024
    unsigned char slotData[kChunkCapacity];
    int32_t instanceCount;       // valid entries of the list, at most 250
    int32_t instances[kMaxListedInstances];
};

static_assert(offsetof(SharedInstanceBlock, ownerId) == 0, "layout");
static_assert(offsetof(SharedInstanceBlock, nextMessageId) == 4, "layout");
static_assert(offsetof(SharedInstanceBlock, nextChunkSequence) == 8, "layout");
static_assert(offsetof(SharedInstanceBlock, mutexHandle) == 12, "layout");
static_assert(offsetof(SharedInstanceBlock, eventHandle) == 16, "layout");
static_assert(offsetof(SharedInstanceBlock, pulseCount) == 20, "layout");
static_assert(offsetof(SharedInstanceBlock, slotSender) == 24, "layout");
static_assert(offsetof(SharedInstanceBlock, slotAddressee) == 28, "layout");
static_assert(offsetof(SharedInstanceBlock, slotSequence) == 32, "layout");
static_assert(offsetof(SharedInstanceBlock, slotBusy) == 36, "layout");
static_assert(offsetof(SharedInstanceBlock, slotRetries) == 40, "layout");
static_assert(offsetof(SharedInstanceBlock, slotMessageId) == 44, "layout");
static_assert(offsetof(SharedInstanceBlock, slotChunkIndex) == 48, "layout");
static_assert(offsetof(SharedInstanceBlock, slotLastIndex) == 52, "layout");
static_assert(offsetof(SharedInstanceBlock, slotChunkCapacity) == 56, "layout");
static_assert(offsetof(SharedInstanceBlock, slotMessageLength) == 60, "layout");
static_assert(offsetof(SharedInstanceBlock, slotChunkLength) == 64, "layout");
static_assert(offsetof(SharedInstanceBlock, slotData) == 68, "layout");
static_assert(offsetof(SharedInstanceBlock, instanceCount) == 1092, "layout");
static_assert(offsetof(SharedInstanceBlock, instances) == 1096, "layout");
static_assert(sizeof(SharedInstanceBlock) == 2096, "layout");

// What this launcher keeps in the bytes after the shared layout (the section has 3072
// bytes, a named block 4096; both start zeroed, and zero is the right start for each).
struct SharedInstanceBlockExtras {
    int32_t lockHolder;          // the registry lock: process id of its holder, 0 when free
    int32_t lockWaiters;
    int32_t signalGeneration;    // 1 more each time an owner makes a fresh mutex and event
    int32_t reserved;
};

constexpr size_t kExtrasOffset = sizeof(SharedInstanceBlock);
constexpr size_t kRegistryBlockSize = kExtrasOffset + sizeof(SharedInstanceBlockExtras);
static_assert(kRegistryBlockSize <= 3072, "the executable's section must hold the registry");

inline SharedInstanceBlockExtras* ExtrasOf(SharedInstanceBlock* block)
{
    return reinterpret_cast<SharedInstanceBlockExtras*>(reinterpret_cast<unsigned char*>(block) + kExtrasOffset);
}

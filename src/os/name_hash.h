// A stable 64-bit hash of a name (FNV-1a), for systems where an object's name must be
// short or must not carry the characters the name holds.
#pragma once

#include <cstdint>

uint64_t HashName(const char* name);

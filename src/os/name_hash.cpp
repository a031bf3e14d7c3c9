#include "os/name_hash.h"

uint64_t HashName(const char* name)
{
    uint64_t hash = 1469598103934665603ull;
    for (const char* p = name; *p; ++p)
        hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return hash;
}

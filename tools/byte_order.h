// Little-endian fields in byte strings, as ZIP and PE files hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline uint32_t GetLittle16(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}

inline uint32_t GetLittle32(const std::string& b, size_t at)
{
    return GetLittle16(b, at) | GetLittle16(b, at + 2) << 16;
}

inline void PutLittle16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

inline void PutLittle32(std::string& out, uint32_t v)
{
    PutLittle16(out, v & 0xFFFF);
    PutLittle16(out, v >> 16);
}

inline void SetLittle32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

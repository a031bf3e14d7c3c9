// The file operations every system shares.
#include "pack_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

bool ReadPackFile(const std::string& path, std::string& bytes, std::string& error)
{
    auto fail = [&](const std::string& why) {
        error = "cannot read '" + path + "': " + why;
        return false;
    };
    std::error_code ec;
    if (fs::is_directory(PackPath(path), ec))
        return fail("it is a folder");
    std::FILE* file = OpenPackFile(path, "rb");
    if (!file)
        return fail(errno ? std::strerror(errno) : "unknown error");
    bytes.clear();
    uintmax_t expected = fs::file_size(PackPath(path), ec);
    if (!ec && expected < 0x7FFFFFFF)
        bytes.reserve(size_t(expected));
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    bool failed = std::ferror(file) != 0;
    int code = errno;
    std::fclose(file);
    if (failed)
        return fail(code ? std::strerror(code) : "unknown error");
    return true;
}

#include "screenshot.h"

#include <cstdio>
#include <cstring>

bool ReadPpm(const std::string& path, RgbImage& image)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int width = 0, height = 0, maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &width, &height, &maxval) == 3 && maxval == 255 && width > 0 &&
              height > 0 && std::fgetc(f) != EOF;
    if (ok) {
        image.width = width;
        image.height = height;
        image.rgb.assign(size_t(width) * size_t(height) * 3, 0);
        ok = std::fread(image.rgb.data(), 1, image.rgb.size(), f) == image.rgb.size();
    }
    std::fclose(f);
    return ok;
}

long CountDifferentPixels(const RgbImage& screen, const RgbImage& picture, int left, int top)
{
    if (left < 0 || top < 0 || left + picture.width > screen.width || top + picture.height > screen.height)
        return -1;
    long different = 0;
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* want = &picture.rgb[size_t(y) * size_t(picture.width) * 3];
        const unsigned char* seen = &screen.rgb[(size_t(top + y) * size_t(screen.width) + size_t(left)) * 3];
        for (int x = 0; x < picture.width; ++x)
            if (std::memcmp(want + x * 3, seen + x * 3, 3) != 0)
                ++different;
    }
    return different;
}

bool FindPicture(const RgbImage& screen, const RgbImage& picture, int& left, int& top)
{
    if (picture.width == 0 || picture.height == 0)
        return false;
    // Candidates: every place where the picture's first pixel is seen.
    for (int y = 0; y + picture.height <= screen.height; ++y)
        for (int x = 0; x + picture.width <= screen.width; ++x) {
            const unsigned char* seen = &screen.rgb[(size_t(y) * size_t(screen.width) + size_t(x)) * 3];
            if (std::memcmp(seen, picture.rgb.data(), 3) == 0 && CountDifferentPixels(screen, picture, x, y) == 0) {
                left = x;
                top = y;
                return true;
            }
        }
    return false;
}

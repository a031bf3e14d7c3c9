// Screenshots for the splash tests: the whole X display (the one DISPLAY names), taken
// with ImageMagick's import and read back as RGB pixels, and pictures compared with a
// part of the screen.
#pragma once

#include <string>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;   // rows from the top, three bytes a pixel
};

// Reads a binary PPM (P6, maxval 255).
bool ReadPpm(const std::string& path, RgbImage& image);

// Writes the display's picture to path (a PPM) and reads it back; false when import
// failed. On Windows (under Wine) path is a Windows path; import runs as a Unix program.
bool TakeScreenshot(const std::string& path, RgbImage& screen);

// The number of pixels of picture that differ from the screen's where the picture's
// top-left corner lies at (left, top), or -1 when the picture does not fit there.
long CountDifferentPixels(const RgbImage& screen, const RgbImage& picture, int left, int top);

// Where picture lies on the screen, searched along the rows and columns that a
// left-top corner can take; false when it is nowhere to be seen unchanged.
bool FindPicture(const RgbImage& screen, const RgbImage& picture, int& left, int& top);

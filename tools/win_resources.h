// The Windows resources the build tool writes into a program: an icon from a .ico file,
// version information, the application manifest and the two splash images (bitmap 100
// for the built-in splash window, raw data 100 for the Java runtime's splash library).
// The builders are pure functions over bytes; ApplyWindowsResources merges their output
// into the stub's own resources (its message table stays).
#pragma once

#include "pe_image.h"

#include <cstdint>
#include <string>
#include <vector>

struct WindowsResourceOptions {
    std::string iconPath;           // a .ico file, any number of sizes
    std::string productName;
    std::string productVersion;     // "1.2.3.4": up to four numbers of 0 to 65535
    std::string fileVersion;        // the same form; each defaults to the other
    std::string company;
    std::string description;        // defaults to the product name
    std::string copyright;
    std::string executionLevel;     // asInvoker (default), highestAvailable, requireAdministrator
    std::string manifestPath;       // a manifest of one's own instead of the built-in one
    bool noManifest = false;
    std::string splashBitmapPath;   // a .bmp file: bitmap 100
    std::string splashImagePath;    // any image file: raw data 100

    // Anything asked for beyond the manifest that every Windows program gets.
    bool AnyRequested() const;
    bool HasVersionInfo() const;
};

// Resource ids the launcher and Windows look for.
constexpr uint16_t kResourceLanguage = 0x0409;   // English (United States), as windres writes
constexpr uint16_t kIconGroupId = 1;
constexpr uint16_t kManifestId = 1;
constexpr uint16_t kSplashId = 100;

// Reads a file given on the command line (UTF-8 path); false with a message naming it.
using ResourceFileReader = bool (*)(const std::string& path, std::string& bytes, std::string& error);

// Each icon image as an icon resource numbered from firstId, and the group that lists them.
bool BuildIconResources(const std::string& ico, const std::string& what, uint16_t firstId,
                        std::vector<PeResource>& out, std::string& error);
// "1.2.3" style text as the four 16-bit parts of a fixed version (missing parts 0).
bool ParseVersionNumber(const std::string& text, uint16_t parts[4]);
// The version resource (VS_VERSIONINFO) for the options; programName is the file name.
bool BuildVersionResource(const WindowsResourceOptions& options, const std::string& programName, std::string& data,
                          std::string& error);
std::string BuildManifest(const std::string& executionLevel);
// A .bmp file as a bitmap resource: the file header dropped, the pixels right after the
// colour table.
bool BuildBitmapResource(const std::string& bmp, const std::string& what, std::string& data, std::string& error);
// Whether the image bytes are in a format the Java runtime's splash screen shows.
bool IsSplashImageFormat(const std::string& bytes);

// Adds or replaces the asked-for resources in the image. Notes collect what is worth
// telling but not wrong.
bool ApplyWindowsResources(CPeImage& image, const WindowsResourceOptions& options, const std::string& programName,
                           ResourceFileReader read, std::vector<std::string>& notes, std::string& error);

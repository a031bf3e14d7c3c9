// Building the Windows resources and merging them into a stub.
//
// Sections: helpers | icon | version information | manifest | bitmap and image | merging.
#include "win_resources.h"

#include "byte_order.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

void PadTo4(std::string& out)
{
    while (out.size() % 4)
        out.push_back('\0');
}

// UTF-8 text as UTF-16 units; false for text that is not well-formed UTF-8.
bool Utf16FromUtf8(const std::string& text, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code;
        size_t length;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
        i += length;
    }
    return true;
}

void PutUtf16(std::string& out, const std::u16string& text)
{
    for (char16_t unit : text)
        PutLittle16(out, unit);
    PutLittle16(out, 0);
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

bool WindowsResourceOptions::HasVersionInfo() const
{
    return !productName.empty() || !productVersion.empty() || !fileVersion.empty() || !company.empty() ||
           !description.empty() || !copyright.empty();
}

bool WindowsResourceOptions::AnyRequested() const
{
    return !iconPath.empty() || HasVersionInfo() || !executionLevel.empty() || !manifestPath.empty() || noManifest ||
           !splashBitmapPath.empty() || !splashImagePath.empty();
}

// ---- icon ---------------------------------------------------------------------------------

bool BuildIconResources(const std::string& ico, const std::string& what, uint16_t firstId,
                        std::vector<PeResource>& out, std::string& error)
{
    if (ico.size() < 6 || GetLittle16(ico, 0) != 0 || GetLittle16(ico, 2) != 1 || GetLittle16(ico, 4) == 0) {
        error = "icon " + what + " is no .ico file (it needs the icon header and at least one image)";
        return false;
    }
    uint32_t count = GetLittle16(ico, 4);
    if (ico.size() < 6 + size_t(count) * 16 || uint32_t(firstId) + count > 0x10000) {
        error = "icon " + what + " is cut short: its directory lists " + std::to_string(count) + " images";
        return false;
    }
    // The group repeats each directory entry, the file offset replaced by the image's id.
    std::string group;
    PutLittle16(group, 0);
    PutLittle16(group, 1);
    PutLittle16(group, count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = 6 + size_t(i) * 16;
        uint32_t size = GetLittle32(ico, entry + 8), offset = GetLittle32(ico, entry + 12);
        if (offset > ico.size() || size > ico.size() - offset || size < 8) {
            error = "icon " + what + ": image " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        PeResource image;
        image.type = ResourceId::Number(kResourceIcon);
        image.name = ResourceId::Number(uint16_t(firstId + i));
        image.language = kResourceLanguage;
        image.data = ico.substr(offset, size);
        out.push_back(image);
        group.append(ico, entry, 12);
        PutLittle16(group, firstId + i);
    }
    PeResource groupResource;
    groupResource.type = ResourceId::Number(kResourceIconGroup);
    groupResource.name = ResourceId::Number(kIconGroupId);
    groupResource.language = kResourceLanguage;
    groupResource.data = group;
    out.push_back(groupResource);
    return true;
}

// ---- version information ------------------------------------------------------------------

bool ParseVersionNumber(const std::string& text, uint16_t parts[4])
{
    std::fill(parts, parts + 4, uint16_t(0));
    size_t part = 0, i = 0;
    while (true) {
        if (part == 4 || i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        uint32_t value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + uint32_t(text[i] - '0');
            if (value > 0xFFFF)
                return false;
            ++i;
        }
        parts[part++] = uint16_t(value);
        if (i == text.size())
            return true;
        if (text[i] != '.')
            return false;
        ++i;
    }
}

namespace {

// One node of the version tree: length, value length, type, key, then the value and the
// children, each starting on a 32-bit boundary.
std::string VersionNode(const std::u16string& key, const std::string& value, uint32_t valueLength, bool text,
                        const std::vector<std::string>& children)
{
    std::string out;
    PutLittle16(out, 0);
    PutLittle16(out, valueLength);
    PutLittle16(out, text ? 1 : 0);
    PutUtf16(out, key);
    PadTo4(out);
    out += value;
    for (const std::string& child : children) {
        PadTo4(out);
        out += child;
    }
    out[0] = char(out.size() & 0xFF);
    out[1] = char((out.size() >> 8) & 0xFF);
    return out;
}

} // namespace

bool BuildVersionResource(const WindowsResourceOptions& options, const std::string& programName, std::string& data,
                          std::string& error)
{
    std::string productVersion = options.productVersion.empty() ? options.fileVersion : options.productVersion;
    std::string fileVersion = options.fileVersion.empty() ? options.productVersion : options.fileVersion;
    uint16_t product[4] = {0, 0, 0, 0}, file[4] = {0, 0, 0, 0};
    if (!productVersion.empty() && !ParseVersionNumber(productVersion, product)) {
        error = "product version " + Quoted(productVersion) + " is not of the form 1.2.3.4 (numbers up to 65535)";
        return false;
    }
    if (!fileVersion.empty() && !ParseVersionNumber(fileVersion, file)) {
        error = "file version " + Quoted(fileVersion) + " is not of the form 1.2.3.4 (numbers up to 65535)";
        return false;
    }
    std::string fixed;
    PutLittle32(fixed, 0xFEEF04BD);                     // signature
    PutLittle32(fixed, 0x00010000);                     // structure version 1.0
    PutLittle32(fixed, uint32_t(file[0]) << 16 | file[1]);
    PutLittle32(fixed, uint32_t(file[2]) << 16 | file[3]);
    PutLittle32(fixed, uint32_t(product[0]) << 16 | product[1]);
    PutLittle32(fixed, uint32_t(product[2]) << 16 | product[3]);
    PutLittle32(fixed, 0x3F);                           // every flag is meaningful
    PutLittle32(fixed, 0);                              // none set: a release build
    PutLittle32(fixed, 0x00040004);                     // VOS_NT_WINDOWS32
    PutLittle32(fixed, 1);                              // VFT_APP
    PutLittle32(fixed, 0);
    PutLittle32(fixed, 0);                              // no file date: the same inputs give the same program
    PutLittle32(fixed, 0);

    const std::string description = options.description.empty() ? options.productName : options.description;
    const std::pair<const char*, const std::string*> fields[] = {
        {"CompanyName", &options.company},      {"FileDescription", &description},
        {"FileVersion", &fileVersion},          {"LegalCopyright", &options.copyright},
        {"OriginalFilename", &programName},     {"ProductName", &options.productName},
        {"ProductVersion", &productVersion},
    };
    std::vector<std::string> strings;
    for (const auto& field : fields) {
        if (field.second->empty())
            continue;
        std::u16string value;
        if (!Utf16FromUtf8(*field.second, value)) {
            error = std::string("the version field ") + field.first + " is not UTF-8";
            return false;
        }
        std::string bytes;
        PutUtf16(bytes, value);
        std::u16string key(field.first, field.first + std::strlen(field.first));
        strings.push_back(VersionNode(key, bytes, uint32_t(value.size() + 1), true, {}));
    }
    // English (United States), Unicode: the table's name and the translation agree.
    std::string table = VersionNode(u"040904B0", "", 0, true, strings);
    std::string stringInfo = VersionNode(u"StringFileInfo", "", 0, true, {table});
    std::string translation;
    PutLittle16(translation, kResourceLanguage);
    PutLittle16(translation, 1200);
    std::string var = VersionNode(u"Translation", translation, 4, false, {});
    std::string varInfo = VersionNode(u"VarFileInfo", "", 0, true, {var});
    data = VersionNode(u"VS_VERSION_INFO", fixed, uint32_t(fixed.size()), false, {stringInfo, varInfo});
    if (data.size() > 0xFFFF) {
        error = "the version information is longer than 65,535 bytes";
        return false;
    }
    return true;
}

// ---- manifest -----------------------------------------------------------------------------

std::string BuildManifest(const std::string& executionLevel)
{
    const std::string level = executionLevel.empty() ? "asInvoker" : executionLevel;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
           "  <dependency>\r\n"
           "    <dependentAssembly>\r\n"
           "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
           " processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
           "    </dependentAssembly>\r\n"
           "  </dependency>\r\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <security>\r\n"
           "      <requestedPrivileges>\r\n"
           "        <requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\r\n"
           "      </requestedPrivileges>\r\n"
           "    </security>\r\n"
           "  </trustInfo>\r\n"
           "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <windowsSettings>\r\n"
           "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\r\n"
           "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "PerMonitorV2, PerMonitor</dpiAwareness>\r\n"
           "    </windowsSettings>\r\n"
           "  </application>\r\n"
           "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
           "    <application>\r\n"
           "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\r\n"   // Vista
           "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"   // 7
           "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"   // 8
           "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"   // 8.1
           "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"   // 10 and 11
           "    </application>\r\n"
           "  </compatibility>\r\n"
           "</assembly>\r\n";
}

// ---- bitmap and image -----------------------------------------------------------------------

bool BuildBitmapResource(const std::string& bmp, const std::string& what, std::string& data, std::string& error)
{
    if (bmp.size() < 26 || bmp.compare(0, 2, "BM") != 0) {
        error = "splash bitmap " + what + " is no .bmp file";
        return false;
    }
    uint32_t bitsOffset = GetLittle32(bmp, 10), headerSize = GetLittle32(bmp, 14);
    bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
        error = "splash bitmap " + what + " has a header of " + std::to_string(headerSize) + " bytes, none Windows knows";
        return false;
    }
    if (bmp.size() < 14 + size_t(headerSize)) {
        error = "splash bitmap " + what + " is cut short";
        return false;
    }
    int64_t width = core ? int64_t(GetLittle16(bmp, 18)) : int64_t(int32_t(GetLittle32(bmp, 18)));
    int64_t height = core ? int64_t(GetLittle16(bmp, 20)) : int64_t(int32_t(GetLittle32(bmp, 22)));
    uint32_t bitCount = core ? GetLittle16(bmp, 24) : GetLittle16(bmp, 28);
    uint32_t compression = core ? 0 : GetLittle32(bmp, 30);
    uint32_t colorsUsed = core ? 0 : GetLittle32(bmp, 46);
    if (compression == 4 || compression == 5) {
        error = "splash bitmap " + what + " holds a JPEG or PNG image, which bitmap resources cannot carry";
        return false;
    }
    if (width <= 0 || height == 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 &&
                                      bitCount != 24 && bitCount != 32)) {
        error = "splash bitmap " + what + " has an unusable size or colour depth";
        return false;
    }
    // What Windows expects between the header and the pixels: the colour masks of a
    // 40-byte header with bit fields, then the colour table.
    uint64_t masks = headerSize == 40 ? (compression == 3 ? 12 : compression == 6 ? 16 : 0) : 0;
    uint64_t colors = colorsUsed ? colorsUsed : (bitCount <= 8 ? 1u << bitCount : 0);
    uint64_t tableEnd = 14 + uint64_t(headerSize) + masks + colors * (core ? 3 : 4);
    if (tableEnd > bitsOffset || bitsOffset > bmp.size()) {
        error = "splash bitmap " + what + ": its pixels do not follow its colour table";
        return false;
    }
    if (compression == 0 || compression == 3 || compression == 6) {
        uint64_t row = (uint64_t(width) * bitCount + 31) / 32 * 4;
        uint64_t rows = uint64_t(height < 0 ? -height : height);
        if (row * rows > bmp.size() - bitsOffset) {
            error = "splash bitmap " + what + " is cut short: its pixels need " + std::to_string(row * rows) + " bytes";
            return false;
        }
    }
    data = bmp.substr(14, size_t(tableEnd - 14)) + bmp.substr(bitsOffset);
    return true;
}

bool IsSplashImageFormat(const std::string& bytes)
{
    return bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 || bytes.compare(0, 6, "GIF87a") == 0 ||
           bytes.compare(0, 6, "GIF89a") == 0 || bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// ---- merging --------------------------------------------------------------------------------

namespace {

void RemoveResources(std::vector<PeResource>& resources, uint16_t type, int name = -1)
{
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const PeResource& r) {
                                       return !r.type.IsName() && r.type.id == type &&
                                              (name < 0 || (!r.name.IsName() && r.name.id == name));
                                   }),
                    resources.end());
}

PeResource MakeResource(uint16_t type, uint16_t name, const std::string& data)
{
    PeResource resource;
    resource.type = ResourceId::Number(type);
    resource.name = ResourceId::Number(name);
    resource.language = kResourceLanguage;
    resource.data = data;
    return resource;
}

} // namespace

bool ApplyWindowsResources(CPeImage& image, const WindowsResourceOptions& options, const std::string& programName,
                           ResourceFileReader read, std::vector<std::string>& notes, std::string& error)
{
    std::vector<PeResource> resources;
    if (!image.ReadResources(resources, error)) {
        error = "cannot read the stub's resources: " + error;
        return false;
    }
    std::string bytes, data;
    if (!options.iconPath.empty()) {
        if (!read(options.iconPath, bytes, error))
            return false;
        std::vector<PeResource> icons;
        if (!BuildIconResources(bytes, Quoted(options.iconPath), 1, icons, error))
            return false;
        RemoveResources(resources, kResourceIcon);
        RemoveResources(resources, kResourceIconGroup);
        resources.insert(resources.end(), icons.begin(), icons.end());
    }
    if (options.HasVersionInfo()) {
        if (!BuildVersionResource(options, programName, data, error))
            return false;
        RemoveResources(resources, kResourceVersion);
        resources.push_back(MakeResource(kResourceVersion, 1, data));
    }
    if (!options.noManifest) {
        std::string manifest = BuildManifest(options.executionLevel);
        if (!options.manifestPath.empty()) {
            if (!read(options.manifestPath, manifest, error))
                return false;
            if (manifest.find("<assembly") == std::string::npos) {
                error = "manifest " + Quoted(options.manifestPath) + " holds no <assembly> element";
                return false;
            }
        }
        RemoveResources(resources, kResourceManifest);
        resources.push_back(MakeResource(kResourceManifest, kManifestId, manifest));
    }
    if (!options.splashBitmapPath.empty()) {
        if (!read(options.splashBitmapPath, bytes, error) ||
            !BuildBitmapResource(bytes, Quoted(options.splashBitmapPath), data, error))
            return false;
        RemoveResources(resources, kResourceBitmap, kSplashId);
        resources.push_back(MakeResource(kResourceBitmap, kSplashId, data));
    }
    if (!options.splashImagePath.empty()) {
        if (!read(options.splashImagePath, bytes, error))
            return false;
        if (bytes.empty()) {
            error = "splash image " + Quoted(options.splashImagePath) + " is empty";
            return false;
        }
        if (!IsSplashImageFormat(bytes))
            notes.push_back("splash image " + Quoted(options.splashImagePath) +
                            " is no GIF, PNG or JPEG file, the formats the Java runtime's splash screen shows");
        RemoveResources(resources, kResourceRawData, kSplashId);
        resources.push_back(MakeResource(kResourceRawData, kSplashId, bytes));
    }
    if (!image.WriteResources(resources, error)) {
        error = "cannot write the stub's resources: " + error;
        return false;
    }
    return true;
}

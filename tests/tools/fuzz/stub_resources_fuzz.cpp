// libFuzzer target for what the build tool reads from files it is given: a stub's PE
// headers and resource tree (read, rewritten with one more resource, and read back, which
// must work whenever the rewrite did), an icon, a bitmap, and a jar checked with the
// launcher's reader.
#include "jar_check.h"
#include "pe_image.h"
#include "win_resources.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    CPeImage image;
    std::vector<PeResource> resources;
    if (image.Parse(std::vector<unsigned char>(data, data + size), error) && image.ReadResources(resources, error)) {
        PeResource manifest;
        manifest.type = ResourceId::Number(kResourceManifest);
        manifest.name = ResourceId::Number(kManifestId);
        manifest.data = "<assembly/>";
        resources.push_back(manifest);
        if (image.WriteResources(resources, error)) {
            CPeImage again;
            std::vector<PeResource> back;
            if (!again.Parse(image.Bytes(), error) || !again.ReadResources(back, error))
                std::abort();   // the tool wrote what it cannot read
            bool found = false;
            for (const PeResource& r : back)
                found = found || (r.type == manifest.type && r.name == manifest.name && r.data == manifest.data);
            if (!found)
                std::abort();
        }
    }
    std::vector<PeResource> icons;
    BuildIconResources(bytes, "'fuzz'", 1, icons, error);
    std::string bitmap;
    BuildBitmapResource(bytes, "'fuzz'", bitmap, error);
    bool found = false;
    CheckNestedJar(data, size, 1, "a\\Main.class", found, error);
    return 0;
}

// The image for the runtime's splash library, on Linux: an executable file has no
// resources, so a Linux program carries the image as an entry of its payload. Only the
// payload's own directory is read here (its nested jars are not opened), so the splash is
// up without waiting for the index the class loader builds later.
#include "splash/splash.h"

#include "archive/payload_archive.h"
#include "config/launch_config.h"

const char kSplashImageEntry[] = "META-INF/splash-image";

bool LoadSplashImage(CTextBuffer& image)
{
    if (!g_config)
        return false;
    CPayloadArchive payload(0);
    payload.OpenFromFile(g_config->GetExePath().Data(), g_config->ArchiveEnd());
    return payload.ReadEntryData(CTextRef(kSplashImageEntry), false, image);
}

// Where a Linux program carries the image for the runtime's splash library: an executable
// file has no resources, so the image is an entry of the payload. The build tool writes
// it there, the launcher reads it from there.
#pragma once

constexpr char kSplashImageEntry[] = "META-INF/splash-image";

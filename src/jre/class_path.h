// The two class paths the VM is given: its own ("java.class.path", the executable
// first) and the launcher class loader's search path ("qvx.class.path").
#pragma once

#include "text/text_buffer.h"

class CLaunchConfig;

enum class ClassPathKind { kVm, kLauncher };

// The class path of g_config, elements joined by the platform's path separator (";" on
// Windows, ":" on Linux, which is what the VM splits at). The configuration values
// themselves are ";"-separated lists on every platform.
CTextBuffer BuildClassPath(ClassPathKind kind);
// The same for config with the separator given. Every element is appended as the
// separator followed by the element, so the launcher class path begins with one.
CTextBuffer BuildClassPath(const CLaunchConfig& config, ClassPathKind kind, char separator);

// What AddClassPathValue and ScanLibraryFolder append to.
struct ClassPathText {
    const CLaunchConfig* config;
    char separator;
    CTextBuffer text;
};

// Visitor of one value of a direct-entry key ("classpath", "java_classpath"): its ";"
// segments, each expanded, matched as a wildcard pattern or resolved as an application
// path. context is a ClassPathText.
void AddClassPathValue(void* context, const char* value);
// Appends every ".jar" and ".zip" file (any case) below folder, depth first, subfolders
// where they are met.
void ScanLibraryFolder(const char* folder, ClassPathText& path);

// Wildcard expansion of the command line ("wildcard" true, auto or all), and the path
// matcher it shares with the class path.
#pragma once

#include "text/text_buffer.h"

class CArgumentExpander {
public:
    CArgumentExpander() = default;
    CArgumentExpander(const CArgumentExpander&) = delete;
    CArgumentExpander& operator=(const CArgumentExpander&) = delete;
    virtual ~CArgumentExpander();

    // Mode 1 expands patterns written outside quotes, mode 2 every pattern. Windows hands
    // the program its command line as one text, which is split again by the launcher's
    // own rule; elsewhere the arguments come as argc and argv.
    void ExpandArguments(int argc, char** argv, int mode);
    // The same with the source given: commandLine when it is not null, else argv. Split
    // arguments have passed a shell already, which expanded what it meant to expand, so
    // every pattern among them counts as written inside quotes: mode 1 leaves it alone.
    void ExpandArgumentsFrom(const char* commandLine, int argc, char** argv, int mode);
    // Appends the address of every expanded argument (program name first); returns the
    // list's count. The strings live as long as the expander.
    int32_t TakeArgumentVector(CPointerArray& target);

private:
    CTextList m_arguments;
};

extern CArgumentExpander g_argumentExpander;

// Adds to target every existing path that the pattern path matches, keeping its folder
// part as written: a wildcard component is matched against its folder's entries (never
// "." or ".."), components after it are followed into matching folders only, depth first.
// A path without wildcards is added when it exists. Folders that cannot be listed add
// nothing.
void ExpandWildcardPath(const char* path, CTextList& target);

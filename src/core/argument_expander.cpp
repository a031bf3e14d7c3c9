#include "core/argument_expander.h"

#include "os/directory.h"
#include "os/process.h"
#include "text/path.h"
#include "vm/command_line.h"

CArgumentExpander g_argumentExpander;

CArgumentExpander::~CArgumentExpander() = default;

void CArgumentExpander::ExpandArguments(int argc, char** argv, int mode)
{
    ExpandArgumentsFrom(GetProcessCommandLine(), argc, argv, mode);
}

void CArgumentExpander::ExpandArgumentsFrom(const char* commandLine, int argc, char** argv, int mode)
{
    CTextBuffer line;
    CPointerArray arguments;
    CInt32Array marks;
    if (commandLine) {
        line.Assign(commandLine);
        SplitCommandLine(arguments, line.Data(), &marks);
    } else {
        static char empty[1] = "";
        for (int i = 0; i < argc; ++i) {
            char* argument = argv && argv[i] ? argv[i] : empty;
            arguments.Add(argument);
            marks.Add(HasWildcard(CTextRef(argument)) ? -1 : 0);
        }
    }
    m_arguments.Clear();
    for (int32_t k = 0; k < arguments.Count(); ++k) {
        const char* argument = arguments[k];
        if (marks[k] == 0 || (mode != 2 && marks[k] == -1)) {
            m_arguments.AddString(argument);
            continue;
        }
        CTextList matches;
        ExpandWildcardPath(argument, matches);
        if (matches.Count() == 0)
            m_arguments.AddString(argument);
        for (int32_t m = 0; m < matches.Count(); ++m)
            m_arguments.AddString(matches.StringAt(m));
    }
}

int32_t CArgumentExpander::TakeArgumentVector(CPointerArray& target)
{
    for (int32_t k = 0; k < m_arguments.Count(); ++k)
        target.Add(m_arguments.StringAt(k));
    return target.Count();
}

void ExpandWildcardPath(const char* path, CTextList& target)
{
    CTextRef whole(path);
    int32_t prefixLength = 0, componentEnd = 0;
    if (!LocateWildcardComponent(whole, kHostPathSyntax, prefixLength, componentEnd)) {
        if (PathExists(path))
            target.AddString(whole);
        return;
    }
    CTextRef prefix(path, prefixLength);
    CTextRef component(path + prefixLength, componentEnd - prefixLength);
    const bool last = componentEnd == whole.Length();
    CDirectoryScan scan;
    if (!scan.OpenMatching(prefix, component))
        return;
    CTextBuffer name;
    bool isFolder = false;
    while (scan.Next(name, isFolder)) {
        if (!last && !isFolder)
            continue;
        CTextBuffer found(prefix);
        found.Append(name);
        if (last) {
            target.AddString(found);
        } else {
            found.Append(path + componentEnd);
            ExpandWildcardPath(found.Data(), target);
        }
    }
}

#include "jre/class_path.h"

#include "config/environment.h"
#include "config/launch_config.h"
#include "config/value_expansion.h"
#include "core/argument_expander.h"
#include "os/directory.h"
#include "os/process.h"
#include "text/path.h"

#include <cstring>
#include <initializer_list>

namespace {

void AppendElement(ClassPathText& path, const CTextRef& element)
{
    path.text.Append(path.separator);
    path.text.Append(element);
}

bool IsArchiveName(const CTextBuffer& name)
{
    const char* dot = std::strrchr(name.Data(), '.');
    if (!dot)
        return false;
    CTextBuffer extension(dot);
    return extension.CompareNoCase(".jar") == 0 || extension.CompareNoCase(".zip") == 0;
}

// The folders a scan is inside, innermost first, so that a link or junction back to one
// of them is not followed round and round.
struct FolderChain {
    FolderIdentity identity;
    const FolderChain* outer;
};

bool IsOnChain(const FolderIdentity& identity, const FolderChain* chain)
{
    for (; chain; chain = chain->outer)
        if (chain->identity.volume == identity.volume && chain->identity.index == identity.index)
            return true;
    return false;
}

void ScanFolder(const char* name, ClassPathText& path, const FolderChain* outer)
{
    CTextBuffer folder(name);
    if (!IsPathSeparator(folder.CharAt(folder.Length() - 1), kHostPathSyntax))
        folder.Append('/');
    FolderChain here{{0, 0}, outer};
    if (GetFolderIdentity(folder.Data(), here.identity)) {
        if (IsOnChain(here.identity, outer))
            return;
    } else {
        here.identity = {~uint64_t(0), ~uint64_t(0)};
    }
    CDirectoryScan scan;
    if (!scan.Open(folder.Data()))
        return;
    CTextBuffer entry;
    bool isFolder = false;
    while (scan.Next(entry, isFolder)) {
        CTextBuffer full(folder);
        full.Append(entry);
        if (isFolder)
            ScanFolder(full.Data(), path, &here);
        else if (IsArchiveName(entry))
            AppendElement(path, full);
    }
}

} // namespace

void AddClassPathValue(void* context, const char* value)
{
    ClassPathText& path = *static_cast<ClassPathText*>(context);
    const char* start = value;
    for (;;) {
        const char* end = std::strchr(start, ';');
        int32_t length = end ? int32_t(end - start) : int32_t(std::strlen(start));
        if (length > 0) {
            // Split first, expand afterwards: a variable that holds a list stays one entry.
            CTextBuffer segment = ExpandValue(CTextBuffer(start, length), false, path.config);
            if (HasWildcard(segment)) {
                CTextList matches;
                ExpandWildcardPath(segment.Data(), matches);
                for (int32_t k = 0; k < matches.Count(); ++k)
                    AppendElement(path, CTextRef(matches.StringAt(k)));
            } else {
                AppendElement(path, path.config->ResolveAppPath(segment));
            }
        }
        if (!end)
            break;
        start = end + 1;
    }
}

void ScanLibraryFolder(const char* folder, ClassPathText& path)
{
    ScanFolder(folder, path, nullptr);
}

CTextBuffer BuildClassPath(const CLaunchConfig& config, ClassPathKind kind, char separator)
{
    const bool vm = kind == ClassPathKind::kVm;
    ClassPathText path{&config, separator, CTextBuffer()};
    config.ForEachValue(vm ? "java_classpath" : "classpath", AddClassPathValue, &path, false, true, "");
    if (vm) {
        CTextBuffer withExe = config.GetExePath();
        withExe.Append(path.text);
        path.text = withExe;
    }
    CTextList folders;
    config.CollectValues(vm ? "java_libs" : "libs", folders, true);
    for (int32_t k = 0; k < folders.Count(); ++k) {
        // An empty value names no folder; resolving it would scan the executable's own.
        if (!*folders.StringAt(k))
            continue;
        ClassPathText found{&config, separator, CTextBuffer()};
        ScanLibraryFolder(config.ResolveAppPath(CTextRef(folders.StringAt(k))).Data(), found);
        path.text.Append(found.text);
    }
    if (!vm) {
        for (const char* variable : {"CLASSPATH", "CLASS_PATH"}) {
            if (const char* value = FindEnvironmentValue(variable)) {
                path.text.Append(separator);
                path.text.Append(value);
            }
        }
    }
    return path.text;
}

CTextBuffer BuildClassPath(ClassPathKind kind)
{
    if (!g_config)
        return CTextBuffer();
    return BuildClassPath(*g_config, kind, kPathListSeparator);
}

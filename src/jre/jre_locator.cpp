// The runtime search. Sections: layouts; candidates (what one source found, with what
// each runtime's release file says); the search and its sources; probing a home; the
// classic registry and environment reads.
#include "jre/jre_locator.h"

#include "config/environment.h"
#include "config/launch_config.h"
#include "jre/java_version.h"
#include "jre/runtime_release.h"
#include "os/directory.h"
#include "text/path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const char* const kWindowsLocations[] = {"", "bin\\", "jre\\bin\\", "..\\jre\\bin\\"};
// The 9+ layout keeps the library in lib/<flavour>/, the 8 layout in
// jre/lib/amd64/<flavour>/ (a JDK) or lib/amd64/<flavour>/ (a JRE).
const char* const kLinuxLocations[] = {"", "lib/", "lib/amd64/", "jre/lib/", "jre/lib/amd64/", "../jre/lib/amd64/"};
const char* const kLinuxDefaultHomes[] = {"/usr/lib/jvm/default-java", "/usr/lib/jvm/jre"};
// Where distributions' packages, vendors' Linux packages and hand-unpacked archives put
// runtimes, each one folder down.
const char* const kLinuxInstallRoots[] = {"/usr/lib/jvm", "/usr/java", "/opt"};

const char kSourceLetters[] = "cbsiejvpf";

// The vendors' own keys (each walked a few levels down for the install folder), in the
// order their runtimes are offered; docs/configuration.md lists their layouts.
const char* const kVendorKeys[] = {
    "SOFTWARE\\Eclipse Adoptium",  "SOFTWARE\\Eclipse Foundation", "SOFTWARE\\AdoptOpenJDK",
    "SOFTWARE\\Azul Systems\\Zulu", "SOFTWARE\\Microsoft\\JDK",    "SOFTWARE\\BellSoft\\Liberica",
    "SOFTWARE\\Amazon\\Amazon Corretto",
};
// The values under which those keys name a runtime's folder.
const char* const kVendorHomeValues[] = {"Path", "InstallationPath", "JavaHome", "INSTALLDIR"};
// Deep enough for Vendor\JDK\<version>\hotspot\MSI, the deepest layout in use.
const int kVendorKeyDepth = 4;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

CTextBuffer Joined(const CTextRef& a, const char* b, const char* c = "", const char* d = "")
{
    CTextBuffer path(a);
    path.Append(b);
    path.Append(c);
    path.Append(d);
    return path;
}

// Cuts at the last separator unless there is none or it is the first character.
void CutLastComponent(CTextBuffer& path)
{
    int32_t i = path.Length() - 1;
    while (i >= 0 && !IsSeparator(path.Data()[i]))
        --i;
    if (i > 0)
        path.Resize(i);
}

const char* RootName(RegistryRoot root)
{
    return root == RegistryRoot::kCurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\";
}

// The remembered answer lives until the process ends.
bool s_searched = false;
CTextBuffer s_remembered;
int s_rejection = 0;
CTextBuffer s_rejectedVersion;

} // namespace

const RuntimeLayout kWindowsRuntimeLayout = {
    kWindowsLocations, 4, "jvm.dll", "splashscreen.dll", nullptr, 0, "java.exe", ';', nullptr, 0, false, true};
const RuntimeLayout kLinuxRuntimeLayout = {
    kLinuxLocations, 6, "libjvm.so", "libsplashscreen.so", kLinuxDefaultHomes, 2, "java", ':', kLinuxInstallRoots, 3,
    true, false};

const char* const CJreLocator::kDefaultOrder = "cbsiejvpf";

CSearchTrace::~CSearchTrace() = default;

// ---- Candidates -----------------------------------------------------------------------

// The libraries one source found, in the order they are offered, each with its runtime's
// release facts (read once, both for ordering and for the fit check).
class CJreLocator::CCandidates {
public:
    virtual ~CCandidates() = default;

    void Add(const CTextRef& library)
    {
        for (int32_t k = 0; k < m_libraries.Count(); ++k) {
            if (std::strcmp(m_libraries.StringAt(k), library.Data()) == 0)
                return;
        }
        RuntimeRelease release;
        bool hasRelease = ReadRuntimeRelease(library, release);
        m_order.Add(m_libraries.Count());
        m_libraries.AddString(library);
        m_versions.AddString(release.javaVersion);
        m_architectures.AddString(release.architecture);
        m_hasRelease.Add(hasRelease ? 1 : 0);
    }

    int32_t Count() const { return m_order.Count(); }
    const char* Library(int32_t k) const { return m_libraries.StringAt(m_order[k]); }
    const char* Version(int32_t k) const { return m_versions.StringAt(m_order[k]); }
    const char* Architecture(int32_t k) const { return m_architectures.StringAt(m_order[k]); }
    bool HasRelease(int32_t k) const { return m_hasRelease[m_order[k]] != 0; }

    // Newest version first from index `from` on; runtimes that do not say their version
    // keep their order after those that do. Stable, by insertion: a source yields a few
    // runtimes, not thousands.
    void SortNewestFirst(int32_t from)
    {
        int32_t* order = m_order.Items();
        for (int32_t i = from + 1; i < m_order.Count(); ++i) {
            int32_t item = order[i];
            int32_t j = i;
            while (j > from && IsNewer(item, order[j - 1])) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = item;
        }
    }

private:
    bool IsNewer(int32_t a, int32_t b) const
    {
        const char* va = m_versions.StringAt(a);
        const char* vb = m_versions.StringAt(b);
        if (!*va || !*vb)
            return *va && !*vb;
        return CompareJavaVersions(va, vb) > 0;
    }

    CTextList m_libraries;
    CTextList m_versions;
    CTextList m_architectures;
    CInt32Array m_hasRelease;
    CInt32Array m_order;
};

// ---- The search -------------------------------------------------------------------------

CJreLocator::CJreLocator(const CLaunchConfig& config, const RuntimeLayout& layout, CSearchTrace* trace)
    : m_config(config), m_layout(layout), m_trace(trace)
{
}

CJreLocator::~CJreLocator() = default;

CTextBuffer CJreLocator::FindJvmLibrary()
{
    if (!s_searched && g_config) {
        CSearchTrace* trace = OpenSearchTrace(FindEnvironmentValue("_TOVARIN_DEBUG_RUNTIME_"));
        CJreLocator locator(*g_config, NativeRuntimeLayout(), trace);
        s_remembered = locator.Search();
        s_rejection = locator.VersionRejection(s_rejectedVersion);
        delete trace;
        s_searched = true;
    }
    return s_remembered;
}

int CJreLocator::FindVersionRejection(CTextBuffer& version)
{
    FindJvmLibrary();
    version = s_rejectedVersion;
    return s_remembered.IsEmpty() ? s_rejection : 0;
}

int CJreLocator::VersionRejection(CTextBuffer& version) const
{
    version = m_rejectedVersion;
    return m_rejection;
}

CTextBuffer CJreLocator::RuntimeOrder() const
{
    CTextBuffer order = m_config.ReadJreOrder();
    bool namesSource = false;
    for (int32_t i = 0; i < order.Length(); ++i) {
        char c = char(std::tolower(static_cast<unsigned char>(order.Data()[i])));
        order.Data()[i] = c;
        namesSource = namesSource || (c && std::strchr(kSourceLetters, c));
    }
    return namesSource ? order : CTextBuffer(kDefaultOrder);
}

CTextBuffer CJreLocator::Search() const
{
    m_rejection = 0;
    m_rejectedVersion.Clear();
    CTextBuffer order = RuntimeOrder();
    if (m_trace) {
        CTextBuffer minimum = m_config.ReadMinJre();
        CTextBuffer maximum = m_config.ReadMaxJre();
        CTextBuffer bounds = Joined(CTextRef("minjre \""), minimum.Data(), "\", maxjre \"", maximum.Data());
        Note("search order \"", order.Data(), "\", ", Joined(bounds, "\", architecture ", StubArchitecture()).Data());
    }
    for (int32_t i = 0; i < order.Length(); ++i) {
        char letter[2] = {order.Data()[i], 0};
        if (!std::strchr(kSourceLetters, letter[0]))
            continue;
        CCandidates found;
        CollectSource(letter[0], found);
        for (int32_t k = 0; k < found.Count(); ++k) {
            if (Fits(found, k)) {
                Note("chosen: ", found.Library(k));
                return CTextBuffer(found.Library(k));
            }
        }
    }
    Note("no runtime found");
    return CTextBuffer();
}

bool CJreLocator::Fits(const CCandidates& found, int32_t k) const
{
    const char* library = found.Library(k);
    if (!found.HasRelease(k)) {
        Note(library, ": no release file; its version is checked once the VM runs");
        return true;
    }
    const char* architecture = found.Architecture(k);
    if (*architecture && NormalArchitecture(CTextRef(architecture)).Compare(StubArchitecture()) != 0) {
        Note(library, ": passed over, wrong architecture: ", architecture);
        return false;
    }
    const char* version = found.Version(k);
    if (*version) {
        int result = CheckJavaVersionBounds(version, m_config.ReadMinJre().Data(), m_config.ReadMaxJre().Data());
        if (result && !m_rejection) {
            m_rejection = result;
            m_rejectedVersion.Assign(version);
        }
        if (result == 6) {
            Note(library, ": passed over, version ", version, " is below minjre");
            return false;
        }
        if (result == 12) {
            Note(library, ": passed over, version ", version, " is above maxjre");
            return false;
        }
    }
    Note(library, ": version ", *version ? version : "(not given)", " fits");
    return true;
}

void CJreLocator::Note(const char* a, const char* b, const char* c, const char* d) const
{
    if (m_trace)
        m_trace->WriteLine(Joined(CTextRef(a), b, c, d).Data());
}

void CJreLocator::CollectSource(char letter, CCandidates& found) const
{
    char tag[4] = {letter, ':', ' ', 0};
    switch (letter) {
    case 'c': {
        CTextBuffer library = m_config.ReadJvmDll();
        if (library.IsEmpty())
            Note(tag, "jvmdll not set");
        else if (!FileExists(library.Data()))
            Note(tag, library.Data(), ": missing");
        else
            found.Add(library);
        return;
    }
    case 'b': {
        CTextBuffer home = m_config.ReadJre();
        AddHome(home.IsEmpty() ? m_config.ResolveBesideProgram(CTextRef("./jre/")) : home, found);
        return;
    }
    case 's':
        CollectRegistryRuntime(RegistryRoot::kLocalMachine, "SOFTWARE\\JavaSoft\\JRE", found);
        CollectRegistryRuntime(RegistryRoot::kLocalMachine, "SOFTWARE\\JavaSoft\\Java Runtime Environment", found);
        // Linux has no registry: the distribution's default runtime takes its place.
        for (int32_t k = 0; k < m_layout.defaultHomeCount; ++k)
            AddHome(CTextRef(m_layout.defaultHomes[k]), found);
        return;
    case 'i':
        CollectRegistryRuntime(RegistryRoot::kLocalMachine, "SOFTWARE\\IBM\\Java2 Runtime Environment", found);
        return;
    case 'e': {
        static const char* const kVariables[] = {"JRE_HOME", "JAVA_HOME"};
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            if (!value || !*value)
                Note(tag, name, " not set");
            else if (!IsAbsolutePath(CTextRef(value)))
                Note(tag, name, " is relative, not searched: ", value);
            else
                AddHome(CTextRef(value), found);
        }
        return;
    }
    case 'j': {
        // Oracle's JDK 9+ installers and the OpenJDK builds that copy them write the JDK
        // keys; per-user installs write the same keys under the current user.
        static const char* const kMachineKeys[] = {"SOFTWARE\\JavaSoft\\JDK", "SOFTWARE\\JavaSoft\\Java Development Kit"};
        static const char* const kUserKeys[] = {"SOFTWARE\\JavaSoft\\JRE", "SOFTWARE\\JavaSoft\\Java Runtime Environment",
                                                "SOFTWARE\\JavaSoft\\JDK", "SOFTWARE\\JavaSoft\\Java Development Kit"};
        for (const char* key : kMachineKeys)
            CollectRegistryRuntime(RegistryRoot::kLocalMachine, key, found);
        for (const char* key : kUserKeys)
            CollectRegistryRuntime(RegistryRoot::kCurrentUser, key, found);
        found.SortNewestFirst(0);
        return;
    }
    case 'v':
        CollectVendorKeys(found);
        return;
    case 'p':
        CollectFromPath(found);
        return;
    case 'f':
        CollectInstallFolders(found);
        return;
    default:
        return;
    }
}

void CJreLocator::AddHome(const CTextRef& home, CCandidates& found) const
{
    CTextBuffer library = ProbeRuntimeHome(home);
    if (library.IsEmpty())
        Note(home.Data(), ": no ", m_layout.libraryName);
    else
        found.Add(library);
}

void CJreLocator::CollectRegistryRuntime(RegistryRoot root, const char* keyPath, CCandidates& found) const
{
    if (!m_layout.hasRegistry)
        return;
    CTextBuffer library = ReadRuntimeKey(root, keyPath);
    if (library.IsEmpty())
        Note(RootName(root), keyPath, ": no runtime");
    else
        found.Add(library);
}

void CJreLocator::CollectVendorKeys(CCandidates& found) const
{
    if (!m_layout.hasRegistry)
        return;
    // Per-machine installs first, then per-user ones (Zulu and Liberica offer both).
    for (RegistryRoot root : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser}) {
        for (const char* key : kVendorKeys)
            WalkVendorKey(root, CTextBuffer(key), 0, found);
    }
    found.SortNewestFirst(0);
}

void CJreLocator::WalkVendorKey(RegistryRoot root, const CTextBuffer& keyPath, int depth, CCandidates& found) const
{
    CRegistryKey key;
    if (!key.Open(root, keyPath.Data())) {
        if (depth == 0)
            Note(RootName(root), keyPath.Data(), ": no key");
        return;
    }
    for (const char* name : kVendorHomeValues) {
        CTextBuffer home;
        if (key.ReadText(name, home) && !home.IsEmpty()) {
            Note(RootName(root), Joined(keyPath, "\\").Data(), name, Joined(CTextRef(": "), home.Data()).Data());
            AddHome(home, found);
            break;
        }
    }
    if (depth >= kVendorKeyDepth)
        return;
    CTextBuffer subkey;
    for (int32_t index = 0; key.GetSubkeyName(index, subkey); ++index)
        WalkVendorKey(root, Joined(keyPath, "\\", subkey.Data()), depth + 1, found);
}

void CJreLocator::CollectFromPath(CCandidates& found) const
{
    const char* path = FindEnvironmentValue("PATH");
    if (!path || !*path) {
        Note("p: PATH not set");
        return;
    }
    // Every launcher on PATH, in PATH's order: the first is what the user's shell runs.
    bool any = false;
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, m_layout.pathListSeparator);
        if (!end)
            end = p + std::strlen(p);
        CTextBuffer folder(CTextRef(p, int32_t(end - p)));
        p = *end ? end + 1 : end;
        if (folder.CharAt(0) == '"' && folder.CharAt(folder.Length() - 1) == '"' && folder.Length() >= 2)
            folder = folder.Mid(1, folder.Length() - 2);
        // An empty or relative entry means the current folder: never searched.
        if (!IsAbsolutePath(folder))
            continue;
        if (!IsSeparator(folder.CharAt(folder.Length() - 1)))
            folder.Append('/');
        CTextBuffer launcher = Joined(folder, m_layout.launcherName);
        if (!FileExists(launcher.Data()))
            continue;
        any = true;
        // Debian's /usr/bin/java leads through /etc/alternatives to the runtime's bin.
        CTextBuffer real = ResolveLinks(launcher.Data());
        Note("p: ", launcher.Data(), " is ", real.Data());
        CTextBuffer bin(CTextRef(real.Data(), FolderPartLength(real)));
        AddHome(bin, found);
        CTextBuffer home = bin;
        home.Resize(home.Length() > 0 ? home.Length() - 1 : 0);
        home.Resize(FolderPartLength(home));
        if (!home.IsEmpty())
            AddHome(home, found);
    }
    if (!any)
        Note("p: no ", m_layout.launcherName, " in PATH ", path);
}

void CJreLocator::CollectInstallFolders(CCandidates& found) const
{
    // SDKMAN's current Java is the one its user chose: offered before the newest.
    if (m_layout.readsSdkman) {
        const char* sdkman = FindEnvironmentValue("SDKMAN_DIR");
        const char* home = FindEnvironmentValue("HOME");
        CTextBuffer current;
        if (sdkman && IsAbsolutePath(CTextRef(sdkman)))
            current = Joined(CTextRef(sdkman), "/candidates/java/current");
        else if (home && IsAbsolutePath(CTextRef(home)))
            current = Joined(CTextRef(home), "/.sdkman/candidates/java/current");
        if (!current.IsEmpty() && PathExists(current.Data()))
            AddHome(current, found);
    }
    int32_t scanned = found.Count();
    for (int32_t r = 0; r < m_layout.installRootCount; ++r) {
        CDirectoryScan scan;
        if (!scan.Open(m_layout.installRoots[r])) {
            Note("f: ", m_layout.installRoots[r], ": cannot be listed");
            continue;
        }
        CTextBuffer name;
        bool isFolder = false;
        while (scan.Next(name, isFolder)) {
            if (isFolder)
                AddHome(Joined(CTextRef(m_layout.installRoots[r]), "/", name.Data()), found);
        }
    }
    found.SortNewestFirst(scanned);
}

// ---- Probing a home ---------------------------------------------------------------------

CTextBuffer CJreLocator::ProbeRuntimeHome(const CTextRef& given) const
{
    if (given.IsEmpty())
        return CTextBuffer();
    CTextBuffer home(given);
    if (!IsSeparator(home.CharAt(home.Length() - 1)))
        home.Append('/');
    CTextBuffer flavour = VmFlavour();
    for (int32_t k = 0; k < m_layout.locationCount; ++k) {
        CTextBuffer folder = Joined(home, m_layout.locations[k]);
        CTextBuffer candidate = Joined(folder, m_layout.libraryName);
        if (FileExists(candidate.Data()))
            return candidate;
        if (flavour.Length() >= 2) {
            candidate = Joined(folder, flavour.Data(), "/", m_layout.libraryName);
            if (FileExists(candidate.Data()))
                return candidate;
        }
        CDirectoryScan scan;
        if (!scan.Open(folder.Data()))
            continue;
        CTextBuffer name;
        bool isFolder = false;
        while (scan.Next(name, isFolder)) {
            if (!isFolder)
                continue;
            candidate = Joined(folder, name.Data(), "/", m_layout.libraryName);
            if (FileExists(candidate.Data()))
                return candidate;
        }
    }
    return CTextBuffer();
}

// ---- The classic registry and environment reads ----------------------------------------

CTextBuffer CJreLocator::ReadRegistryRuntime(const char* keyPath) const
{
    return ReadRuntimeKey(RegistryRoot::kLocalMachine, keyPath);
}

CTextBuffer CJreLocator::ReadRuntimeKey(RegistryRoot root, const char* keyPath) const
{
    CRegistryKey key;
    CTextBuffer version;
    if (!key.Open(root, keyPath) || !key.ReadText("CurrentVersion", version))
        return CTextBuffer();
    key.Close();
    CTextBuffer versionPath = Joined(CTextRef(keyPath), "\\", version.Data());
    if (!key.Open(root, versionPath.Data()))
        return CTextBuffer();
    CTextBuffer library;
    if (!key.ReadText("RuntimeLib", library)) {
        CTextBuffer home;
        bool found = key.ReadText("JavaHome", home);
        key.Close();
        return found ? ProbeRuntimeHome(home) : CTextBuffer();
    }
    key.Close();
    if (FileExists(library.Data()) && VmFlavour().Length() < 2)
        return library;
    // home\bin\<flavour>\jvm.dll becomes home\bin, where the wanted flavour is probed.
    CutLastComponent(library);
    CutLastComponent(library);
    return ProbeRuntimeHome(library);
}

CTextBuffer CJreLocator::ReadEnvironmentRuntime() const
{
    CCandidates found;
    CollectSource('e', found);
    return CTextBuffer(found.Count() > 0 ? found.Library(0) : "");
}

CTextBuffer CJreLocator::VmFlavour() const
{
    return m_config.ReadVm();
}

#include "instances/single_instance.h"

#include "config/launch_config.h"
#include "config/message_table.h"
#include "instances/instances_java.h"
#include "os/instance_lock.h"
#include "os/process.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr int32_t kLockWaitMs = 100;
constexpr int kRefusedExitCode = 11;

// Held until the process ends.
CInstanceLock s_instanceLock;

} // namespace

CTextBuffer InstanceLockName(const CTextRef& appId, const CTextRef& exePath)
{
    CTextBuffer name(appId.IsEmpty() ? exePath : appId);
    for (char from : {':', '\\'})
        for (int32_t i = 0; i < name.Length(); ++i)
            if (name.Data()[i] == from)
                name.Data()[i] = '.';
    name.Append(".qvx.mutex");
    return name;
}

void EnforceSingleInstance()
{
    if (!g_config)
        return;
    CTextBuffer mode = g_config->ReadSingleInstance();
    if (mode.CompareNoCase("custom") == 0) {
        StartInstanceReceiver();
        return;
    }
    if (mode.CompareNoCase("true") != 0)
        return;
    CTextBuffer name = InstanceLockName(g_config->ReadAppId(), GetExecutablePath());
    CInstanceLock::Result result = s_instanceLock.Acquire(name.Data(), kLockWaitMs);
    if (result == CInstanceLock::kAcquired)
        return;
    if (result == CInstanceLock::kFailed) {
        CTextBuffer line("CreateMutex error: ");
        line.AppendDecimal(int64_t(s_instanceLock.Error()));
        line.Append('\n');
        std::fputs(line.Data(), stdout);
        std::fflush(stdout);
    }
    ShowErrorBox(GetMessage(kMessageAlreadyRunning).Data());
    std::exit(kRefusedExitCode);
}

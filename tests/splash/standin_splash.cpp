// A stand-in for the runtime's splash library: it records which entry points were called
// and with what, for the test that made the launcher load it. Built once with all three
// entry points and once without SplashInit.
#include <cstdio>
#include <string>

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::string s_log;
std::string s_bytes;

} // namespace

#ifndef STANDIN_NO_INIT
STANDIN_EXPORT void SplashInit()
{
    s_log += "init;";
}
#endif

STANDIN_EXPORT int SplashLoadFile(const char* path)
{
    s_log += std::string("file:") + path + ";";
    return 1;
}

STANDIN_EXPORT int SplashLoadMemory(void* data, int size)
{
    s_log += "memory:" + std::to_string(size) + ";";
    s_bytes.assign(static_cast<const char*>(data), size_t(size));
    return 1;
}

// What the test reads back, and how it starts afresh.
STANDIN_EXPORT const char* StandinSplashLog()
{
    return s_log.c_str();
}

STANDIN_EXPORT const char* StandinSplashBytes(int* size)
{
    *size = int(s_bytes.size());
    return s_bytes.data();
}

STANDIN_EXPORT void StandinSplashReset()
{
    s_log.clear();
    s_bytes.clear();
}

// Redirection of standard output and standard error to files or child processes, for a
// program that has no console to show them: natively before the VM exists (the VM then
// inherits the standard handles), and on the Java side where the system would not take
// the new handle.
#pragma once

#include "os/std_stream.h"
#include "text/text_buffer.h"
#include "vm/jvm.h"

#include <cstdint>

// One configured destination, named by the "stdout" or "stderr" text byte for byte: a
// child process for text beginning with "|" (the rest is its command), else a file.
class CStdTarget {
public:
    explicit CStdTarget(const char* name);
    CStdTarget(const CStdTarget&) = delete;
    CStdTarget& operator=(const CStdTarget&) = delete;
    virtual ~CStdTarget();

    // Opens the file for appending or starts the child; false when that fails (the
    // target then stays invalid for good).
    bool Open();
    // Closes the handle; a child sees the end of its input and gets waitMs to end.
    void Close(int32_t waitMs);

    const CTextBuffer& Name() const { return m_name; }
    intptr_t Handle() const { return m_channel.Handle(); }
    bool IsChild() const { return m_channel.IsPipe(); }

private:
    friend class CStdRedirect;
    CTextBuffer m_name;
    COutputChannel m_channel;
    CStdTarget* m_next = nullptr;
};

class CStdRedirect {
public:
    // How long the end of the process waits for a child target after closing its input.
    static constexpr int32_t kChildEndWaitMs = 5000;

    CStdRedirect() = default;
    CStdRedirect(const CStdRedirect&) = delete;
    CStdRedirect& operator=(const CStdRedirect&) = delete;
    // Finish.
    virtual ~CStdRedirect();

    // Each stream is redirected at most once; a target that cannot be opened leaves the
    // stream where it was. Standard error first, so that one text named by both keys is
    // opened once and shared.
    void RedirectStderr(const char* target);
    void RedirectStdout(const char* target);
    // The target named text, opened on first use (a failed one stays in the list and is
    // not tried again).
    CStdTarget* FindOrOpenTarget(const char* text);
    // Gives the Java side streams over the redirected targets where the VM would not pick
    // them up by itself. With "_TOVARIN_JAVA_STREAMS_" set in the environment the
    // redirection acts as if the system had refused every new standard handle, so the
    // tests can run this path on every system.
    void AttachJavaStreams(JNIEnv* env);
    // Writes out everything the C library holds, gives the standard streams back and
    // closes every target, waiting for children to end: what the program wrote has
    // reached its targets when the process's exit code is returned. Runs once: when the
    // application ends the process through the VM (System.exit), from the VM's exit
    // hook, which runs on every system; else from the destructor of the process-wide
    // object after main returns.
    void Finish();

    // What a stream was sent to (-1: nothing), and whether it needs the Java-side stream.
    intptr_t TargetHandle(StdStream stream) const { return Of(stream).target; }
    bool NeedsJavaStream(StdStream stream) const { return Of(stream).needsJava; }

private:
    struct Redirection {
        CStdStreamOverride override;
        intptr_t target = -1;
        bool attempted = false;
        bool needsJava = false;
    };

    void Redirect(StdStream stream, const char* text);
    Redirection& Of(StdStream stream) { return stream == StdStream::kOutput ? m_output : m_error; }
    const Redirection& Of(StdStream stream) const { return stream == StdStream::kOutput ? m_output : m_error; }

    CStdTarget* m_targets = nullptr;   // owned, in order of first use
    Redirection m_output;
    Redirection m_error;
    bool m_finished = false;
};

extern CStdRedirect g_stdRedirect;

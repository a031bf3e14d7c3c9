// Standard output and standard error, and what they can be sent to: a file written at
// its end, or a pipe into a child process's standard input.
#pragma once

#include <cstdint>

enum class StdStream { kOutput, kError };

// One output handle and, for a pipe, the child process reading from it.
class COutputChannel {
public:
    COutputChannel() = default;
    COutputChannel(const COutputChannel&) = delete;
    COutputChannel& operator=(const COutputChannel&) = delete;
    virtual ~COutputChannel();

    // Opens path for writing, creating it when missing; every write lands at the end of
    // the file, also when another handle (a second target naming the same file, another
    // copy of the program) appends to it meanwhile. Readers, writers and deleters may
    // share the file.
    bool OpenFile(const char* path);
    // Starts command without a window, its standard input reading from a pipe whose write
    // end this channel keeps and its output going nowhere: CreateProcessA with the command
    // line on Windows, the pipe's read end the one handle it inherits where the system
    // takes a list of them (Vista on); /bin/sh -c command on Linux. The launcher keeps no read end, so
    // once the child has gone a write fails (on Linux with EPIPE: the process ignores
    // SIGPIPE from then on, and the child gets the default back) instead of waiting for a
    // reader that will never come.
    bool StartChild(const char* command);
    // Closes the handle (a child thereby sees the end of its input) and, for a child,
    // waits up to waitMs milliseconds for it to end.
    void Close(int32_t waitMs);

    // HANDLE on Windows, a descriptor on Linux; -1 when not open.
    intptr_t Handle() const { return m_handle; }
    bool IsPipe() const { return m_child != -1; }

private:
    intptr_t m_handle = -1;
    intptr_t m_child = -1;   // process handle (Windows) or process id (Linux)
};

// One standard stream taken over: the system's standard handle and the C library's
// stream (stdout or stderr) both write to the new handle until Restore.
class CStdStreamOverride {
public:
    CStdStreamOverride() = default;
    CStdStreamOverride(const CStdStreamOverride&) = delete;
    CStdStreamOverride& operator=(const CStdStreamOverride&) = delete;
    virtual ~CStdStreamOverride();

    // Sends stream to handle; the C library's stream is fully buffered when buffered is
    // set, else unbuffered. Returns whether the system took the handle (reading the
    // standard handle back gives it); what it replaced is kept either way.
    bool Install(StdStream stream, intptr_t handle, bool buffered);
    // Writes out what the C library's stream holds and reinstalls what Install replaced.
    void Restore();
    bool IsInstalled() const { return m_installed; }

private:
    StdStream m_stream = StdStream::kOutput;
    bool m_installed = false;
    // Windows: the standard handle before (the system's, not closed here) and an owned
    // copy of the C library's descriptor before. Linux: an owned copy of the descriptor.
    intptr_t m_savedHandle = -1;
    int m_savedDescriptor = -1;
};

// Writes n bytes to handle (a HANDLE on Windows, a descriptor on Linux); false when the
// system refused them.
bool WriteToHandle(intptr_t handle, const void* data, int32_t n);

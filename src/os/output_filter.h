// Passes the process's standard output and standard error through the launcher for a
// while, line by line, dropping the lines that hold a given text. The VM prints a notice
// the user cannot act on while it is created; this keeps it out without silencing the
// VM's other warnings.
#pragma once

class COutputFilter {
public:
    COutputFilter() = default;
    COutputFilter(const COutputFilter&) = delete;
    COutputFilter& operator=(const COutputFilter&) = delete;
    virtual ~COutputFilter();

    // From now on lines containing dropText (which must outlive the filter) are dropped
    // from both streams; false, and the streams left as they are, when it cannot be
    // done. Windows: always false, as a runtime's C library keeps the handles it found
    // when it was loaded, so a filter there would have to stay for the whole process.
    bool Start(const char* dropText);
    // Gives the streams back and passes on what was still in transit, the last partial
    // line included. Safe to call when not started.
    void Stop();

private:
    void* m_state = nullptr;   // the pipes and the forwarding thread (Linux)
};

#include "os/output_filter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// A line longer than this is passed on in pieces, unfiltered: a notice is never so long.
constexpr size_t kLineLimit = 8192;

struct Stream {
    int target = -1;     // where the stream really goes (a duplicate of the original)
    int source = -1;     // the pipe's read end
    size_t used = 0;
    bool overlong = false;   // the line in progress was too long to be a notice
    char line[kLineLimit];
};

struct State {
    const char* dropText;
    Stream streams[2];   // standard output, standard error
    pthread_t thread;
    bool threadStarted = false;
};

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // a closed or broken stream takes nothing more
        data += n;
        size -= size_t(n);
    }
}

void PassLine(const State& state, Stream& s)
{
    bool complete = s.used > 0 && s.line[s.used - 1] == '\n';
    if (!complete || s.overlong || !memmem(s.line, s.used, state.dropText, std::strlen(state.dropText)))
        WriteAll(s.target, s.line, s.used);
    s.overlong = !complete;
    s.used = 0;
}

void Forward(const State& state, Stream& s, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        s.line[s.used++] = data[i];
        if (data[i] == '\n' || s.used == kLineLimit)
            PassLine(state, s);
    }
}

void* ForwardStreams(void* raw)
{
    State& state = *static_cast<State*>(raw);
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        for (Stream& s : state.streams)
            if (s.source >= 0)
                fds[count++] = {s.source, POLLIN, 0};
        if (count == 0)
            return nullptr;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (!fds[k].revents)
                continue;
            Stream& s = state.streams[0].source == fds[k].fd ? state.streams[0] : state.streams[1];
            char buffer[4096];
            ssize_t n = read(s.source, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Every writer has gone: the last partial line, then this stream is done.
                if (s.used)
                    PassLine(state, s);
                close(s.source);
                s.source = -1;
                continue;
            }
            Forward(state, s, buffer, size_t(n));
        }
    }
}

} // namespace

COutputFilter::~COutputFilter()
{
    Stop();
}

bool COutputFilter::Start(const char* dropText)
{
    if (m_state)
        return true;
    auto* state = new (std::nothrow) State();
    if (!state)
        return false;
    state->dropText = dropText;
    bool any = false;
    for (int fd = 1; fd <= 2; ++fd) {
        Stream& s = state->streams[fd - 1];
        int ends[2];
        if (fcntl(fd, F_GETFD) < 0 || pipe2(ends, O_CLOEXEC) != 0)
            continue;   // a closed stream stays closed; no pipe, no filter for it
        s.target = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (s.target < 0 || dup2(ends[1], fd) < 0) {
            if (s.target >= 0)
                close(s.target);
            s.target = -1;
            close(ends[0]);
            close(ends[1]);
            continue;
        }
        close(ends[1]);
        s.source = ends[0];
        any = true;
    }
    state->threadStarted = any && pthread_create(&state->thread, nullptr, ForwardStreams, state) == 0;
    m_state = state;
    if (!state->threadStarted) {
        Stop();
        return false;
    }
    return true;
}

void COutputFilter::Stop()
{
    auto* state = static_cast<State*>(m_state);
    if (!state)
        return;
    m_state = nullptr;
    for (int fd = 1; fd <= 2; ++fd) {
        // Putting the original back closes the pipe's last write end, so the forwarding
        // thread sees the end of it once everything written before has been passed on.
        if (state->streams[fd - 1].target >= 0)
            dup2(state->streams[fd - 1].target, fd);
    }
    if (state->threadStarted)
        pthread_join(state->thread, nullptr);
    for (Stream& s : state->streams) {
        if (s.source >= 0)
            close(s.source);
        if (s.target >= 0)
            close(s.target);
    }
    delete state;
}

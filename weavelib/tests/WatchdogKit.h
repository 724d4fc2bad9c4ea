// A page woven in a child process under a watchdog: a page that never returns fails its test when the
// bound passes instead of holding up the suite. The child hands the page's code, fault and command
// stream back through a pipe; the parent waits on that pipe (poll) and on the child's exit.
#pragma once

#include "PassWeaveCombination.h"
#include "Wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wltest {

// Seconds a guarded page may take: a hang's length, so only a page that never ends reaches it (a wide
// page takes some 20 s under the sanitizers).
constexpr int kWatchdogSeconds = lwtest::HangSeconds();

struct GuardedRun
{
    bool hung = false;   // the watchdog ended the child
    bool failed = false; // the child ended without handing a result back (a crash)
    PageRun run;
};

namespace watchdog_detail {

inline void Put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

inline bool Get32(const std::string& in, std::size_t& at, std::uint32_t* v)
{
    if (at + 4 > in.size())
        return false;
    *v = 0;
    for (int i = 0; i < 4; ++i)
        *v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    at += 4;
    return true;
}

inline std::string Encode(const PageRun& r)
{
    std::string out;
    Put32(out, static_cast<std::uint32_t>(r.code));
    Put32(out, static_cast<std::uint32_t>(r.fault.size()));
    out += r.fault;
    Put32(out, static_cast<std::uint32_t>(r.chunks.size()));
    for (const Chunk& c : r.chunks) {
        Put32(out, static_cast<std::uint32_t>(c.bytes.size()));
        out.append(c.bytes.begin(), c.bytes.end());
        out.push_back(c.flag);
    }
    return out;
}

inline bool Decode(const std::string& in, PageRun* r)
{
    std::size_t at = 0;
    std::uint32_t code = 0, size = 0, chunks = 0;
    if (!Get32(in, at, &code) || !Get32(in, at, &size) || at + size > in.size())
        return false;
    r->code = static_cast<std::int32_t>(code);
    r->fault = in.substr(at, size);
    at += size;
    if (!Get32(in, at, &chunks))
        return false;
    for (std::uint32_t k = 0; k < chunks; ++k) {
        if (!Get32(in, at, &size) || at + size + 1 > in.size())
            return false;
        Chunk c;
        c.bytes.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                       in.begin() + static_cast<std::ptrdiff_t>(at + size));
        c.flag = in[at + size];
        at += size + 1;
        r->chunks.push_back(std::move(c));
    }
    return at == in.size();
}

} // namespace watchdog_detail

// Runs weave() in a child process and returns what it gave, or hung / failed.
template <class Weave> GuardedRun Guarded(Weave weave)
{
    GuardedRun out;
    int fds[2];
    if (pipe(fds) != 0) {
        out.failed = true;
        return out;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        out.failed = true;
        return out;
    }
    if (child == 0) {
        close(fds[0]);
        const std::string bytes = watchdog_detail::Encode(weave());
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                _exit(2);
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWatchdogSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            out.hung = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buf[65536];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break; // the child closed the pipe: it has ended
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (out.hung)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!out.hung)
        out.failed =
            !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !watchdog_detail::Decode(bytes, &out.run);
    return out;
}

// WeavePage under the watchdog; a hang or crash comes back as the run's fault.
inline PageRun GuardedWeavePage(const std::string& json, const CombinationCase& k,
                                const std::vector<std::uint8_t>& page, std::int32_t length)
{
    const GuardedRun g = Guarded([&] { return WeavePage(json, k, page, length); });
    if (g.hung) {
        PageRun r;
        r.fault = "the page did not end within " + std::to_string(kWatchdogSeconds) + " s (hang)";
        return r;
    }
    if (g.failed) {
        PageRun r;
        r.fault = "the page's process ended without a result (crash)";
        return r;
    }
    return g.run;
}

} // namespace wltest

// A stand-in colour daemon (colord) for tests: it owns the daemon's bus name on a private message bus
// and answers the display-profile questions from a fixed list, on a thread of its own.
#pragma once

#include <string>
#include <thread>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace lwtest {

// What the stand-in answers: display devices in order, each with its profile files.
struct ColorDaemonAnswers
{
    std::vector<std::vector<std::string>> displays;
};

class ColorDaemon
{
public:
    ColorDaemon() = default;
    ColorDaemon(const ColorDaemon&) = delete;
    ColorDaemon& operator=(const ColorDaemon&) = delete;
    ~ColorDaemon() { Stop(); }
    // Connects to the bus at address, takes the daemon's name and serves; false when it could not.
    bool Start(const std::string& address, const ColorDaemonAnswers& answers);
    void Stop();

private:
    void Serve(const std::string& address, void* ready);

    ColorDaemonAnswers answers_;
    std::thread worker_;
    GMainLoop* loop_ = nullptr;
};

} // namespace lwtest

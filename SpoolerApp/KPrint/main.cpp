// Loomwright Spooler: one instance per user takes job files from its arguments and the hand-off
// socket and prints them; with a display it shows its job window, without one it runs the same
// logic without a window.
#include "GlibPlatform.h"
#include "JobFiles.h"
#include "JobStore.h"
#include "JobWindow.h"
#include "KPrintAppDelegate.h"
#include "SingleInstance.h"
#include "SpoolerHandOff.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <list>
#include <memory>
#include <unistd.h>

namespace {

using namespace KPrint;

// A connection on the hand-off socket gets this long to deliver its request line.
const guint kRequestDeadlineMs = 5000;
// Connections served at once; more are closed at once (the asking side withdraws its job).
const std::size_t kMaxConnections = 16;

struct App;

// One connection on the hand-off socket, served from its own watch so that a peer that sends
// nothing holds up no one else.
struct Connection
{
    App* app = nullptr;
    int fd = -1;
    std::string buffer;
    guint watch = 0;
    guint deadline = 0;
};

struct App
{
    KPrintAppDelegate* delegate = nullptr;
    GMainLoop* loop = nullptr;
    int listener = -1;
    std::list<Connection*> connections;
};

void CloseConnection(Connection* connection)
{
    if (connection->watch != 0) {
        g_source_remove(connection->watch);
    }
    if (connection->deadline != 0) {
        g_source_remove(connection->deadline);
    }
    if (connection->fd >= 0) {
        close(connection->fd);
    }
    connection->app->connections.remove(connection);
    delete connection;
}

// The string table beside the executable: Contents/MacOS/../Resources/Localizable.strings.
std::string StringsPath()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return std::string();
    }
    std::string path(exe, static_cast<std::size_t>(n));
    path.resize(path.rfind('/'));
    return path + "/../Resources/Localizable.strings";
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

gboolean OnConnection(gint, GIOCondition, gpointer data)
{
    Connection* connection = static_cast<Connection*>(data);
    std::string jobFile, token;
    switch (QXMosa::ReadRequest(connection->fd, connection->buffer, jobFile, &token)) {
    case QXMosa::RequestRead::kMore:
        return G_SOURCE_CONTINUE;
    case QXMosa::RequestRead::kDone:
        // A peer that has given up has withdrawn its job: its request claims nothing. The intake
        // asks again whether it waits wherever a refusal could come too late for it.
        if (QXMosa::PeerWaits(connection->fd)) {
            const int fd = connection->fd;
            const bool taken = connection->app->delegate->OpenFile(
                jobFile, [fd]() { return QXMosa::PeerWaits(fd); }, token);
            QXMosa::AnswerRequest(fd, taken);
            connection->fd = -1;
        }
        break;
    case QXMosa::RequestRead::kFailed:
        break;
    }
    connection->watch = 0; // this watch ends by its answer
    CloseConnection(connection);
    return G_SOURCE_REMOVE;
}

gboolean OnDeadline(gpointer data)
{
    Connection* connection = static_cast<Connection*>(data);
    connection->deadline = 0;
    CloseConnection(connection);
    return G_SOURCE_REMOVE;
}

gboolean OnRequest(gint, GIOCondition, gpointer data)
{
    App& app = *static_cast<App*>(data);
    for (;;) {
        const int fd = QXMosa::AcceptRequestConnection(app.listener);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                break;
            }
            if (errno == EPERM) {
                continue; // another user's peer, closed
            }
            break;
        }
        if (app.connections.size() >= kMaxConnections) {
            close(fd);
            continue;
        }
        Connection* connection = new Connection;
        connection->app = &app;
        connection->fd = fd;
        app.connections.push_back(connection);
        connection->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                          OnConnection, connection);
        connection->deadline = g_timeout_add(kRequestDeadlineMs, OnDeadline, connection);
    }
    return G_SOURCE_CONTINUE;
}

// Takes the job list's lock, waiting a little for a spooler that is ending.
DefaultsJobStore::LockResult TakeListLock(DefaultsJobStore& store)
{
    DefaultsJobStore::LockResult result = store.Lock();
    for (int attempt = 1; attempt < 50 && result == DefaultsJobStore::LockResult::kTaken; ++attempt) {
        usleep(100000);
        result = store.Lock();
    }
    return result;
}

// A quit request: refused while a job runs.
gboolean OnQuitSignal(gpointer data)
{
    App& app = *static_cast<App*>(data);
    if (app.delegate->ShouldTerminate()) {
        g_main_loop_quit(app.loop);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a write fail, like a full disk, instead of ending the spooler.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            files.push_back(Absolute(argv[i]));
        }
    }
    InstanceStart instance = BecomeInstance(files);
    if (instance.forwarded) {
        return 0;
    }
    if (instance.listener < 0) {
        std::fprintf(stderr, "Loomwright Spooler: %s; ending\n",
                     instance.why.empty() ? "cannot become the running spooler" : instance.why.c_str());
        return 1;
    }

    const StringTable strings = StringTable::Load(StringsPath());
    GlibMainLoop loop;
    LogindSleepGuard power;
    PrinterSpoolerBackend spooler;
    PrintThreadStarter threads;
    SystemDateClock clock;
    DefaultsJobStore store;
    // One spooler per config folder, also across sessions whose sockets differ: a second one
    // refuses its jobs and ends, and so does one that cannot take the lock.
    const DefaultsJobStore::LockResult lock = TakeListLock(store);
    if (lock != DefaultsJobStore::LockResult::kLocked) {
        if (lock == DefaultsJobStore::LockResult::kTaken) {
            std::fprintf(stderr, "Loomwright Spooler: another spooler keeps the job list %s; ending\n",
                         store.ListPath().c_str());
        } else {
            std::fprintf(stderr, "Loomwright Spooler: cannot lock the job list %s (%s: %s); ending\n",
                         store.ListPath().c_str(), store.LockPath().c_str(), store.LockError().c_str());
        }
        EndInstance(instance);
        return 1;
    }
    Ports ports;
    ports.loop = &loop;
    ports.power = &power;
    ports.spooler = &spooler;
    ports.threads = &threads;
    ports.clock = &clock;
    ports.store = &store;
    // Test switch: with LW_SPOOLER_STOP_AT set to exactly the name of an intake point ("claimed",
    // "saved") or a point of a fold ("folded", "spare") the spooler stops itself there, for a test to
    // kill it at that point. Unset, or any other value, no hook is installed. Names are compared
    // whole, byte for byte.
    static const char* const kStopPoints[] = {"claimed", "saved", "folded", "spare"};
    const char* stopAt = std::getenv("LW_SPOOLER_STOP_AT");
    const std::string point = stopAt != nullptr ? stopAt : "";
    if (std::find(std::begin(kStopPoints), std::end(kStopPoints), point) != std::end(kStopPoints)) {
        ports.checkpoint = [point](const char* reached) {
            if (point == reached) {
                raise(SIGSTOP);
            }
        };
        store.SetCheckpoint(ports.checkpoint);
    }
    KPrintAppDelegate delegate(ports, strings);

    App app;
    app.delegate = &delegate;
    app.loop = g_main_loop_new(nullptr, FALSE);
    app.listener = instance.listener;

    std::unique_ptr<JobWindow> window;
    if (gtk_init_check(&argc, &argv)) {
        window.reset(new JobWindow(delegate, [&app]() { g_main_loop_quit(app.loop); }));
        delegate.SetView(window.get());
    }
    delegate.AwakeFromNib();

    // Requests are accepted without blocking; each connection is then served by its own watch.
    fcntl(instance.listener, F_SETFL, fcntl(instance.listener, F_GETFL) | O_NONBLOCK);
    g_unix_fd_add(instance.listener, G_IO_IN, OnRequest, &app);
    g_unix_signal_add(SIGTERM, OnQuitSignal, &app);
    g_unix_signal_add(SIGINT, OnQuitSignal, &app);
    for (const std::string& file : instance.files) {
        delegate.OpenFile(file);
    }
    g_main_loop_run(app.loop);
    while (!app.connections.empty()) {
        CloseConnection(app.connections.front());
    }

    delegate.WillTerminate();
    delegate.SetView(nullptr);
    window.reset();
    EndInstance(instance);
    g_main_loop_unref(app.loop);
    return 0;
}

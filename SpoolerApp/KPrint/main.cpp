// Loomwright Spooler: one instance per user takes job files from its arguments and the hand-off
// socket and prints them; with a display it shows its job window, without one it runs the same
// logic without a window.
#include "GlibPlatform.h"
#include "JobFiles.h"
#include "JobWindow.h"
#include "KPrintAppDelegate.h"
#include "SingleInstance.h"
#include "SpoolerHandOff.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <climits>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

using namespace KPrint;

struct App
{
    KPrintAppDelegate* delegate = nullptr;
    GMainLoop* loop = nullptr;
    int listener = -1;
};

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

gboolean OnRequest(gint, GIOCondition, gpointer data)
{
    App& app = *static_cast<App*>(data);
    int connection = -1;
    std::string jobFile;
    if (QXMosa::AcceptOpenRequest(app.listener, &connection, jobFile)) {
        QXMosa::AnswerRequest(connection, app.delegate->OpenFile(jobFile));
    }
    return G_SOURCE_CONTINUE;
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
        return 1;
    }

    const StringTable strings = StringTable::Load(StringsPath());
    GlibMainLoop loop;
    LogindSleepGuard power;
    PrinterSpoolerBackend spooler;
    PrintThreadStarter threads;
    SystemDateClock clock;
    DefaultsJobStore store;
    Ports ports;
    ports.loop = &loop;
    ports.power = &power;
    ports.spooler = &spooler;
    ports.threads = &threads;
    ports.clock = &clock;
    ports.store = &store;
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

    g_unix_fd_add(instance.listener, G_IO_IN, OnRequest, &app);
    g_unix_signal_add(SIGTERM, OnQuitSignal, &app);
    g_unix_signal_add(SIGINT, OnQuitSignal, &app);
    for (const std::string& file : files) {
        delegate.OpenFile(file);
    }
    g_main_loop_run(app.loop);

    delegate.WillTerminate();
    delegate.SetView(nullptr);
    window.reset();
    EndInstance(instance);
    g_main_loop_unref(app.loop);
    return 0;
}

// Opening the system bus within a bound. The connection is made without the message-bus flag, whose
// Hello GIO sends with its own long timeout and no way to cancel it; the Hello is sent here instead,
// bounded like the rest.
#include "SystemBus.h"

#include <algorithm>

namespace lw {
namespace {

// Opens a private system bus connection in steps that run as callbacks on one main context:
// connect, Hello, hand-over. One heap-allocated Opening travels through them as user data and
// holds what the attempt owns. The time limit and the caller's cancellable only trigger the inner
// cancellable; the pending GIO call then ends and its callback leads to Finish, which delivers the
// result once and frees the Opening. The blocking form runs the same steps on its own context.
struct Opening
{
    Opening(SystemBusReady r, void* d, int timeoutMs)
        : ready(r), data(d), deadline(g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000)
    {
    }
    SystemBusReady ready;
    void* data;
    gint64 deadline;
    GMainContext* context = g_main_context_ref_thread_default();
    GCancellable* cancel = g_cancellable_new(); // the time bound's and the caller's
    GCancellable* outer = nullptr;
    gulong chained = 0;
    GSource* limit = nullptr;
    bool timedOut = false;
    std::string why;
    GDBusConnection* bus = nullptr;
};

void OnOuterCancelled(GCancellable*, gpointer data)
{
    g_cancellable_cancel(static_cast<Opening*>(data)->cancel);
}

gboolean OnLimit(gpointer data)
{
    Opening* o = static_cast<Opening*>(data);
    o->timedOut = true;
    g_cancellable_cancel(o->cancel);
    return G_SOURCE_REMOVE; // Finish still holds a reference
}

// Hands the outcome to the receiver and frees the opening.
gboolean Finish(gpointer data)
{
    Opening* o = static_cast<Opening*>(data);
    // On the early path through Later there is no limit yet. Otherwise it must go before the
    // delete below, or OnLimit could run on freed memory.
    if (o->limit) {
        g_source_destroy(o->limit);
        g_source_unref(o->limit);
    }
    if (o->outer) {
        // Disconnecting waits for a handler running in another thread, so OnOuterCancelled cannot
        // touch the opening once it is freed.
        g_cancellable_disconnect(o->outer, o->chained);
        g_object_unref(o->outer);
    }
    // Replaces GIO's plain "cancelled" message, since the limit works by cancelling.
    if (o->timedOut)
        o->why = "no answer from the system bus in time";
    GDBusConnection* bus = o->bus;
    // The limit or the caller may cancel just after the Hello succeeded; the connection is then
    // dropped, not delivered.
    if (bus && (o->timedOut || g_cancellable_is_cancelled(o->cancel))) {
        CloseSystemBus(bus);
        bus = nullptr;
    }
    if (!bus && o->why.empty())
        o->why = "cancelled";
    g_object_unref(o->cancel);
    g_main_context_unref(o->context);
    // Everything the receiver needs is copied out before the delete; the reason text lives only
    // for the duration of the call.
    const SystemBusReady ready = o->ready;
    void* const receiver = o->data;
    const std::string why = o->why;
    delete o;
    ready(bus, bus ? nullptr : why.c_str(), receiver);
    return G_SOURCE_REMOVE;
}

void Fail(Opening* o, GError* error, const char* fallback)
{
    o->why = error ? error->message : fallback;
    g_clear_error(&error);
    // Frees the opening, so callers return at once and do not touch it again.
    Finish(o);
}

void OnHello(GObject* source, GAsyncResult* result, gpointer data)
{
    Opening* o = static_cast<Opening*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        CloseSystemBus(o->bus);
        // Cleared so that Finish does not close the connection a second time.
        o->bus = nullptr;
        Fail(o, error, "no answer to Hello");
        return;
    }
    g_variant_unref(reply);
    Finish(o);
}

void OnConnected(GObject*, GAsyncResult* result, gpointer data)
{
    Opening* o = static_cast<Opening*>(data);
    GError* error = nullptr;
    o->bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (!o->bus) {
        Fail(o, error, "no connection");
        return;
    }
    // The Hello gets only what connecting left over: of 5000 ms with 1200 spent, 3800. The floor
    // of 1 keeps the timeout positive when nothing is left.
    g_dbus_connection_call(o->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "Hello", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                           std::max(1, RemainingMs(o->deadline)), o->cancel, OnHello, o);
}

void Later(Opening* o)
{
    // An idle source puts off the failure until the context runs, so the receiver is not called
    // from inside OpenSystemBusAsync.
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, Finish, o, nullptr);
    g_source_attach(idle, o->context);
    g_source_unref(idle);
}

} // namespace

int RemainingMs(gint64 deadline)
{
    // Rounds up, so 1500 microseconds count as 2 ms and a deadline not yet reached never reads as
    // 0.
    const gint64 left = (deadline - g_get_monotonic_time() + 999) / 1000;
    return static_cast<int>(std::clamp<gint64>(left, 0, G_MAXINT));
}

void OpenSystemBusAsync(int timeoutMs, GCancellable* cancel, SystemBusReady ready, void* data)
{
    Opening* o = new Opening(ready, data, timeoutMs);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        o->why = error ? error->message : "no system bus";
        g_clear_error(&error);
        Later(o);
        return;
    }
    if (cancel) {
        o->outer = G_CANCELLABLE(g_object_ref(cancel));
        // If the caller's cancellable is already cancelled, the handler runs right here and the
        // connect below starts out cancelled.
        o->chained = g_cancellable_connect(cancel, G_CALLBACK(OnOuterCancelled), o, nullptr);
    }
    o->limit = g_timeout_source_new(static_cast<guint>(std::max(timeoutMs, 0)));
    g_source_set_callback(o->limit, OnLimit, o, nullptr);
    g_source_attach(o->limit, o->context);
    g_dbus_connection_new_for_address(address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                      o->cancel, OnConnected, o);
    g_free(address);
}

GDBusConnection* OpenSystemBus(int timeoutMs, std::string* why)
{
    struct Outcome
    {
        bool done = false;
        GDBusConnection* bus = nullptr;
        std::string why;
    } outcome;
    GMainContext* context = g_main_context_new();
    // Pushed before the opening starts, because Opening takes its context from the thread default;
    // the loop below then runs no sources of the caller's context.
    g_main_context_push_thread_default(context);
    OpenSystemBusAsync(
        timeoutMs, nullptr,
        [](GDBusConnection* bus, const char* reason, void* data) {
            Outcome* out = static_cast<Outcome*>(data);
            out->done = true;
            out->bus = bus;
            out->why = reason ? reason : "";
        },
        &outcome);
    // Must not leave early: the callback writes into outcome on this stack. The limit source sees
    // to it that the wait ends.
    while (!outcome.done)
        g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (why)
        *why = outcome.why;
    return outcome.bus;
}

void CloseSystemBus(GDBusConnection* bus)
{
    if (!bus)
        return;
    g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
    g_object_unref(bus);
}

} // namespace lw

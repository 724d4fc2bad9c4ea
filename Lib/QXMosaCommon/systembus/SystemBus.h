// A private connection to the system bus whose whole opening (connect, authentication and the bus's
// Hello) keeps to a time bound: a bus that takes the connection and never answers costs at most that.
#pragma once

#include <gio/gio.h>
#include <string>

namespace lw {

// Receives the connection (the receiver's to close with CloseSystemBus) or null and the reason.
using SystemBusReady = void (*)(GDBusConnection* bus, const char* why, void* data);

// Starts opening on the thread-default main context; `ready` runs once, from that context, never
// before this returns. `cancel` (may be null) ends the opening early, with a null connection.
// The connection is registered with the bus but sends no match rules: it is for method calls.
void OpenSystemBusAsync(int timeoutMs, GCancellable* cancel, SystemBusReady ready, void* data);

// The same, waiting on a main context of its own: the connection, or null with the reason in *why
// (may be null).
GDBusConnection* OpenSystemBus(int timeoutMs, std::string* why);

// Closes the connection without waiting for the bus and drops it.
void CloseSystemBus(GDBusConnection* bus);

// Milliseconds left until a monotonic deadline (g_get_monotonic_time microseconds), at least 0.
int RemainingMs(gint64 deadline);

} // namespace lw

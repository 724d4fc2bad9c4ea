// ThreadSanitizer's suppressions for test programs that run GLib's own threads (the bus worker of
// GDBus, GIO's thread pool). GLib is not built with the checker and its locks are futex-based, so
// the checker never sees them order anything; what it does see are the libc calls GLib makes
// (memcpy, malloc, free, sendmsg, pthread mutexes) on memory GLib hands between its threads, and
// it reports those as races. Each entry ignores the libc calls made from inside one GLib library;
// every access our code makes, and every lock it takes, is checked as before.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LW_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LW_TSAN 1
#endif

#ifdef LW_TSAN
// Exported: the checker's runtime looks it up in the program.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    // GLib: its slice allocator's magazines and main contexts, filled on one thread and used on another.
    return "called_from_lib:libglib-2.0.so.0\n"
           // GIO: a D-Bus message serialised on the calling thread and sent by the bus worker.
           "called_from_lib:libgio-2.0.so.0\n"
           // GObject: its type system's recursive mutex, made from inside GLib (whose calls are
           // ignored above), otherwise reported as locked twice.
           "called_from_lib:libgobject-2.0.so.0\n";
}
#endif

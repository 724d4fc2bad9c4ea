/* A preloaded stand-in for a failing disk: calls on files under $LW_FAIL_PREFIX fail while the file
 * named by $LW_FAIL_SWITCH exists. Each line of that file is a rule; its first word says how: 'A'
 * every call fails with ENOSPC, 'E' with EIO, 'R' followed by a percentage fails that share of
 * calls, with ENOSPC or EIO, drawn from $LW_FAIL_SEED and the process id; 'N' fails none and notes
 * each call it matches, with the bytes a write carried; 'S' stops the process (SIGSTOP) before the
 * call, which then goes on when the process is let go, under the rules as they stand then (a stall
 * there, for as long as a test holds it; no rule stops the call again). Further words narrow it:
 *   calls=write,fdatasync,fsync,ftruncate,rename,renameat2,unlink   the calls it fails (default: write)
 *   prefix=<path>   the files it fails instead of $LW_FAIL_PREFIX (a rename: either name)
 *   exact=<path>    only the file (or folder) at the path
 *   skip=<n>        the first n calls it would fail pass
 *   count=<n>       it fails no more than n calls
 * Counts are per process. Every failure is noted as a line in $LW_FAIL_LOG when that is set:
 * "<pid> <call> <ENOSPC or EIO> <path>"; a call an 'N' rule notes as "<pid> <call> <bytes> <path>",
 * and a stop as "<pid> <call> STOP <path>", written before the process stops. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kMaxRules = 8 };

static unsigned draw;
static long seen[kMaxRules];   /* calls each rule matched */
static long failed[kMaxRules]; /* calls each rule failed */

static int Starts(const char* path, const char* prefix)
{
    return path != NULL && prefix != NULL && prefix[0] != '\0' && strncmp(path, prefix, strlen(prefix)) == 0;
}

static int InList(const char* list, size_t length, const char* call)
{
    const size_t n = strlen(call);
    for (size_t at = 0; at < length;) {
        size_t end = at;
        while (end < length && list[end] != ',') {
            ++end;
        }
        if (end - at == n && strncmp(list + at, call, n) == 0) {
            return 1;
        }
        at = end + 1;
    }
    return 0;
}

static ssize_t RealWrite(int fd, const void* data, size_t length)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    return real(fd, data, length);
}

/* Notes a call in the log; word stands for the error (or the bytes of a call noted). */
static void NoteWord(const char* call, const char* path, const char* word)
{
    const char* log = getenv("LW_FAIL_LOG");
    if (log == NULL || log[0] == '\0') {
        return;
    }
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    char line[4200];
    const int n = snprintf(line, sizeof line, "%d %s %s %s\n", (int)getpid(), call, word, path);
    RealWrite(fd, line, n > 0 && (size_t)n < sizeof line ? (size_t)n : 0);
    close(fd);
}

static void Note(const char* call, const char* path, int error)
{
    NoteWord(call, path, error == EIO ? "EIO" : "ENOSPC");
}

/* The error the call on the path (or the second path of a rename) gets, or 0; bytes is what a
 * write carries. */
static int Failure(const char* call, const char* path, const char* other, size_t bytes, int stopped)
{
    const char* trigger = getenv("LW_FAIL_SWITCH");
    if (trigger == NULL) {
        return 0;
    }
    const int switchFd = open(trigger, O_RDONLY | O_CLOEXEC);
    if (switchFd < 0) {
        return 0;
    }
    char rules[4096];
    const ssize_t got = read(switchFd, rules, sizeof rules - 1);
    close(switchFd);
    rules[got > 0 ? got : 0] = '\0';
    if (got <= 0) {
        /* An empty switch: every write fails with ENOSPC. */
        return strcmp(call, "write") == 0 && Starts(path, getenv("LW_FAIL_PREFIX")) ? ENOSPC : 0;
    }
    char* line = rules;
    for (int rule = 0; rule < kMaxRules && line != NULL && line[0] != '\0'; ++rule) {
        char* next = strchr(line, '\n');
        if (next != NULL) {
            *next++ = '\0';
        }
        const char* mode = line;
        const char* calls = "write";
        size_t callsLength = 5;
        char prefix[4096];
        snprintf(prefix, sizeof prefix, "%s",
                 getenv("LW_FAIL_PREFIX") != NULL ? getenv("LW_FAIL_PREFIX") : "");
        long skip = 0, count = -1;
        int exact = 0;
        for (char* word = strchr(line, ' '); word != NULL; word = strchr(word, ' ')) {
            *word++ = '\0';
            const size_t length = strcspn(word, " ");
            if (strncmp(word, "calls=", 6) == 0) {
                calls = word + 6;
                callsLength = length - 6;
            } else if (strncmp(word, "prefix=", 7) == 0) {
                snprintf(prefix, sizeof prefix, "%.*s", (int)(length - 7), word + 7);
            } else if (strncmp(word, "exact=", 6) == 0) {
                snprintf(prefix, sizeof prefix, "%.*s", (int)(length - 6), word + 6);
                exact = 1;
            } else if (strncmp(word, "skip=", 5) == 0) {
                skip = atol(word + 5);
            } else if (strncmp(word, "count=", 6) == 0) {
                count = atol(word + 6);
            }
        }
        line = next;
        const int matches = exact ? (path != NULL && strcmp(path, prefix) == 0) ||
                                        (other != NULL && strcmp(other, prefix) == 0)
                                  : Starts(path, prefix) || Starts(other, prefix);
        if (!InList(calls, callsLength, call) || !matches) {
            continue;
        }
        if (seen[rule]++ < skip || (count >= 0 && failed[rule] >= count)) {
            continue;
        }
        int error = 0;
        if (mode[0] == 'N') {
            char word[32];
            snprintf(word, sizeof word, "%zu", bytes);
            NoteWord(call, path, word);
            continue;
        }
        if (mode[0] == 'S') {
            if (stopped) {
                continue;
            }
            ++failed[rule];
            NoteWord(call, path, "STOP");
            raise(SIGSTOP);
            return Failure(call, path, other, bytes, 1);
        }
        if (mode[0] == 'A') {
            error = ENOSPC;
        } else if (mode[0] == 'E') {
            error = EIO;
        } else if (mode[0] == 'R') {
            if (draw == 0) {
                const char* seed = getenv("LW_FAIL_SEED");
                draw = (unsigned)getpid() * 2654435761u ^ (unsigned)(seed != NULL ? atoi(seed) : 0) ^ 1u;
            }
            draw = draw * 1103515245u + 12345u;
            if ((int)((draw >> 16) % 100) < atoi(mode + 1)) {
                error = (draw >> 8) & 1 ? ENOSPC : EIO;
            }
        }
        if (error != 0) {
            ++failed[rule];
            Note(call, path, error);
            return error;
        }
    }
    return 0;
}

/* The path an open descriptor names ("" when it cannot be told). */
static const char* FdPath(int fd, char* target, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, size - 1);
    target[n > 0 ? n : 0] = '\0';
    return target;
}

#define LW_EXPORT __attribute__((visibility("default")))

LW_EXPORT ssize_t write(int fd, const void* data, size_t length)
{
    char path[4096];
    const int failure = Failure("write", FdPath(fd, path, sizeof path), NULL, length, 0);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return RealWrite(fd, data, length);
}

#define LW_FD_CALL(name, type)                                                                               \
    LW_EXPORT int name(type fd)                                                                              \
    {                                                                                                        \
        static int (*real)(type);                                                                            \
        if (real == NULL) {                                                                                  \
            real = (int (*)(type))dlsym(RTLD_NEXT, #name);                                                   \
        }                                                                                                    \
        char path[4096];                                                                                     \
        const int failure = Failure(#name, FdPath(fd, path, sizeof path), NULL, 0, 0);                       \
        if (failure != 0) {                                                                                  \
            errno = failure;                                                                                 \
            return -1;                                                                                       \
        }                                                                                                    \
        return real(fd);                                                                                     \
    }

LW_FD_CALL(fdatasync, int)
LW_FD_CALL(fsync, int)

LW_EXPORT int ftruncate(int fd, off_t length)
{
    static int (*real)(int, off_t);
    if (real == NULL) {
        real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
    }
    char path[4096];
    const int failure = Failure("ftruncate", FdPath(fd, path, sizeof path), NULL, 0, 0);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return real(fd, length);
}

LW_EXPORT int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (real == NULL) {
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    }
    const int failure = Failure("rename", from, to, 0, 0);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return real(from, to);
}

LW_EXPORT int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags)
{
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    }
    const int failure = Failure("renameat2", from, to, 0, 0);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return real(fromFd, from, toFd, to, flags);
}

LW_EXPORT int unlink(const char* path)
{
    static int (*real)(const char*);
    if (real == NULL) {
        real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    }
    const int failure = Failure("unlink", path, NULL, 0, 0);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return real(path);
}

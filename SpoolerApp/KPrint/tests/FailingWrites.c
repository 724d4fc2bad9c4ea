/* A preloaded stand-in for a failing disk: write() to a file under $LW_FAIL_PREFIX fails while the
 * file named by $LW_FAIL_SWITCH exists. Its first byte says how: 'A' every write fails with ENOSPC,
 * 'E' with EIO, 'R' followed by a percentage fails that share of writes, with ENOSPC or EIO, drawn
 * from $LW_FAIL_SEED and the process id. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned draw;

static int Failure(int fd)
{
    const char* prefix = getenv("LW_FAIL_PREFIX");
    const char* trigger = getenv("LW_FAIL_SWITCH");
    if (prefix == NULL || trigger == NULL || prefix[0] == '\0') {
        return 0;
    }
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return 0;
    }
    target[n] = '\0';
    if (strncmp(target, prefix, strlen(prefix)) != 0) {
        return 0;
    }
    const int switchFd = open(trigger, O_RDONLY | O_CLOEXEC);
    if (switchFd < 0) {
        return 0;
    }
    char mode[16] = {0};
    const ssize_t got = read(switchFd, mode, sizeof mode - 1);
    close(switchFd);
    if (got <= 0 || mode[0] == 'A') {
        return ENOSPC;
    }
    if (mode[0] == 'E') {
        return EIO;
    }
    if (mode[0] == 'R') {
        if (draw == 0) {
            const char* seed = getenv("LW_FAIL_SEED");
            draw = (unsigned)getpid() * 2654435761u ^ (unsigned)(seed != NULL ? atoi(seed) : 0) ^ 1u;
        }
        draw = draw * 1103515245u + 12345u;
        if ((int)((draw >> 16) % 100) < atoi(mode + 1)) {
            return (draw >> 8) & 1 ? ENOSPC : EIO;
        }
    }
    return 0;
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t length)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    const int failure = Failure(fd);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return real(fd, data, length);
}

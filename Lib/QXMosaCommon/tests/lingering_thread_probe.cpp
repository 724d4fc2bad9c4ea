// Listens on the socket path it is given, then its first thread ends while a second one goes on
// until standard input closes: a process whose descriptors outlive its first thread, as a killed
// one's do while its last thread releases the memory.
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void* ReadToTheEnd(void*)
{
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (argc != 2 || std::strlen(argv[1]) >= sizeof address.sun_path || fd < 0) {
        return 2;
    }
    std::memcpy(address.sun_path, argv[1], std::strlen(argv[1]) + 1);
    pthread_t thread;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        pthread_create(&thread, nullptr, ReadToTheEnd, nullptr) != 0) {
        std::perror("probe");
        return 1;
    }
    // The process ends, with status 0, when the second thread does.
    pthread_exit(nullptr);
}

// Temporary file, sync, rename: the common library's safe output.
#include "AtomicFile.h"

#include "SafeFile.h"

#include <cerrno>
#include <unistd.h>

namespace QXMosa {

bool ReplaceFile(const std::string& path, const char* data, std::size_t length)
{
    SafeFile::Output out;
    bool ok = out.Open(path.c_str());
    std::size_t done = 0;
    while (ok && done < length) {
        const ssize_t n = write(out.Descriptor(), data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    return ok && out.Commit();
}

} // namespace QXMosa

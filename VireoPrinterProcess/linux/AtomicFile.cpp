// Temporary file, sync, rename: the common library's safe output.
#include "AtomicFile.h"

#include "SafeFile.h"

#include <cerrno>
#include <unistd.h>

namespace QXMosa {

bool ReplaceFile(const std::string& path, const char* data, std::size_t length)
{
    return ReplaceFileWith(path, [data, length](const ByteSink& sink) { return sink(data, length); });
}

bool ReplaceFileWith(const std::string& path, const std::function<bool(const ByteSink&)>& write)
{
    SafeFile::Output out;
    if (!out.Open(path.c_str())) {
        return false;
    }
    const ByteSink sink = [&out](const char* data, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(out.Descriptor(), data + done, length - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    return write(sink) && out.Commit();
}

} // namespace QXMosa

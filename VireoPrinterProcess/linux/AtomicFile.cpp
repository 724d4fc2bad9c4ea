// Temporary file, sync, rename: the common library's safe output.
#include "AtomicFile.h"

#include "SafeFile.h"

namespace QXMosa {

// Replaces a file whole: the pieces a caller writes go through a sink into a temporary output,
// which takes the target's place after the writer has succeeded.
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
        return SafeFile::WriteAll(out.Descriptor(), data, length);
    };
    // The short circuit keeps Commit from running after a failed write.
    return write(sink) && out.Commit();
}

} // namespace QXMosa

// Status-information file text from another process: read through ReadStatusFile into the reply of
// the status command, which must equal the text (up to its first NUL, within 1024 bytes) with a
// final "," added unless it ends with one.
#include "PrinterControl.h"
#include "StatusReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string TempPath()
{
    char path[] = "/tmp/lw-status-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

struct TempFile
{
    std::string path = TempPath();
    ~TempFile() { unlink(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TempFile file;
    FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::fwrite(data, 1, size, out);
    }
    std::fclose(out);

    std::vector<std::string> list;
    if (!QXMosa::ReadStatusFile(list, file.path)) {
        std::abort();
    }
    const std::string reply = QXMosa::StatusListText(list);
    const std::size_t kept = size < QXMosa::kStatusFileBytes ? size : QXMosa::kStatusFileBytes;
    std::string text;
    if (size > 0) {
        text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), kept));
    }
    if (!text.empty() && text.back() != ',') {
        text += ',';
    }
    if (reply != text) {
        std::abort();
    }
    return 0;
}

// Regular-file inputs opened without blocking, same-file checks, outputs through a temporary file.
#include "SafeFile.h"

#include <lw/SafeOpen.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QXMosa {
namespace SafeFile {

// Inputs are opened through the lw library; the rest works directly on POSIX descriptors and stdio
// streams. Fields whose length comes from the file are measured against the remaining bytes by
// Holds, then passed on in pieces by ReadChunks. An Output moves from Open, through writes on its
// descriptor or stream, to Commit or Abandon, and fd_ tells whether one is in progress.
// Destruction runs Abandon, so only a Commit that reaches its rename changes the destination.
int OpenInput(const char* path)
{
    return lw::OpenInput(path);
}

std::FILE* OpenInputStream(const char* path)
{
    return lw::OpenInputStream(path);
}

namespace {

bool SameId(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name for a temporary file: unpredictable enough that no two writers meet, the exclusive
// create settles the rest.
std::string TempName(const std::string& folder, const std::string& base)
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Multiplying by an odd constant keeps counter values distinct, so calls of one process within
    // the same clock tick still get different v. The suffix keeps only v modulo 36^10, so equal
    // names remain possible and O_EXCL in Output::Open catches them.
    v ^= (static_cast<std::uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    // With ten digits the file name takes at most 1 + 200 + 1 + 10 + 4 = 216 bytes.
    for (int i = 0; i < 10; ++i) {
        suffix += kDigits[v % 36];
        v /= 36;
    }
    // Keep the temporary name inside the 255-byte name limit.
    return folder + "." + base.substr(0, 200) + "." + suffix + ".tmp";
}

} // namespace

bool SameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    // A path that cannot be examined also gives false, so false does not prove that the files
    // differ.
    return a && b && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && SameId(sa, sb);
}

bool SameFile(int fd, const char* path)
{
    struct stat sa, sb;
    return fd >= 0 && path && ::fstat(fd, &sa) == 0 && ::stat(path, &sb) == 0 && SameId(sa, sb);
}

namespace {

constexpr std::uint64_t kFieldChunk = std::uint64_t(1) << 20;

// Reads up to count bytes chunk by chunk into take(bytes, n) until take returns false; used counts
// the bytes read. False when a read fails or comes short.
bool ReadChunks(std::FILE* f, std::uint64_t count, std::uint64_t& used,
                const std::function<bool(const unsigned char*, std::size_t)>& take, bool& stopped)
{
    used = 0;
    stopped = false;
    // A huge count still allocates at most 1 MiB; a count of 0 gives an empty buffer and skips the
    // loop.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min(count, kFieldChunk)));
    while (used < count) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - used, chunk.size()));
        if (std::fread(chunk.data(), 1, n, f) != n)
            return false;
        // Counted before take runs, so used includes the chunk that stopped the read;
        // ReadTextField needs this to skip the right remainder.
        used += n;
        if (!take(chunk.data(), n)) {
            stopped = true;
            return true;
        }
    }
    return true;
}

} // namespace

bool Holds(std::FILE* f, std::uint64_t count)
{
    struct stat st;
    const off_t at = f ? ::ftello(f) : -1;
    if (at < 0 || ::fstat(fileno(f), &st) != 0 || st.st_size < at)
        return false;
    // Comparing with the difference avoids overflow in at + count. At position 10 of a 100-byte
    // file, a count of 90 passes and 91 fails.
    return count <= static_cast<std::uint64_t>(st.st_size - at);
}

FieldRead SkipField(std::FILE* f, std::uint64_t count)
{
    if (!Holds(f, count))
        return FieldRead::kShort;
    // Seeking past the end of a file succeeds, so Holds, not fseeko, is what detects a short
    // field.
    return count == 0 || ::fseeko(f, static_cast<off_t>(count), SEEK_CUR) == 0 ? FieldRead::kOk
                                                                               : FieldRead::kShort;
}

FieldRead ReadField(std::FILE* f, std::uint64_t count,
                    const std::function<bool(const unsigned char*, std::size_t)>& take)
{
    if (!Holds(f, count))
        return FieldRead::kShort;
    std::uint64_t used = 0;
    bool stopped = false;
    if (!ReadChunks(f, count, used, take, stopped))
        return FieldRead::kShort;
    return stopped ? FieldRead::kStopped : FieldRead::kOk;
}

FieldRead ReadTextField(std::FILE* f, std::uint64_t count, std::size_t bound, std::string& text,
                        const std::function<bool()>& stop)
{
    text.clear();
    if (!Holds(f, count))
        return FieldRead::kShort;
    std::uint64_t used = 0;
    bool stopped = false;
    bool tooLong = false;
    bool told = false;
    // ReadChunks returns true for every stop by the taker, so tooLong and told record which reason
    // it was; a stop with neither set means the NUL was found.
    const bool read = ReadChunks(
        f, count, used,
        [&](const unsigned char* bytes, std::size_t n) {
            if (stop && stop()) {
                told = true;
                return false;
            }
            const void* nul = std::memchr(bytes, 0, n);
            const std::size_t keep =
                nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) : n;
            // text never exceeds bound, so the subtraction cannot wrap. With a bound of 10 and 8
            // bytes held, 3 more are refused.
            if (keep > bound - text.size()) {
                tooLong = true;
                return false;
            }
            text.append(reinterpret_cast<const char*>(bytes), keep);
            return nul == nullptr;
        },
        stopped);
    if (tooLong)
        return FieldRead::kTooLong;
    if (!read)
        return FieldRead::kShort;
    if (told)
        return FieldRead::kStopped;
    // For a 3 MiB field with its NUL in the first chunk, used is 1 MiB and 2 MiB are skipped;
    // without a NUL nothing remains.
    return SkipField(f, count - used);
}

Input::~Input()
{
    if (file_)
        std::fclose(file_);
}

bool Input::Open(const char* path)
{
    if (file_)
        std::fclose(file_);
    // Reset first, so a failed reopen does not report the previous file's size.
    size_ = 0;
    file_ = OpenInputStream(path);
    struct stat st;
    if (!file_ || ::fstat(fileno(file_), &st) != 0)
        return false;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool Input::Read(void* into, std::size_t n)
{
    return file_ && std::fread(into, 1, n, file_) == n;
}

Output::~Output()
{
    Abandon();
}

bool Output::Open(const char* path)
{
    Abandon();
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    const std::string dest(path);
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (dest.back() == '/') {
        errno = EISDIR;
        return false;
    }
    const std::size_t slash = dest.rfind('/');
    // The folder keeps its slash: "out/a.bin" splits into "out/" and "a.bin", and a bare name gets
    // an empty folder. Staying in the destination's folder lets rename replace it in one step.
    const std::string folder = slash == std::string::npos ? std::string() : dest.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TempName(folder, base);
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            path_ = dest;
            temp_ = temp;
            return true;
        }
        // Only a taken name or an interrupted call is worth another attempt; other errors return
        // with errno intact.
        if (errno != EEXIST && errno != EINTR)
            return false;
    }
    return false;
}

std::FILE* Output::Stream()
{
    if (fd_ < 0)
        return nullptr;
    if (!stream_)
        stream_ = ::fdopen(fd_, "wb");
    return stream_;
}

bool WriteAll(int fd, const char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.bin" gives ".", "/a.bin" gives "/", and "/d/a.bin" gives "/d".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A folder this process may not open cannot be synced by it; what was renamed in it stays.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // fsync reports EINVAL for a descriptor that does not support syncing, which is not counted as
    // a failure.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

bool Output::CloseTemp()
{
    bool ok = true;
    if (stream_) {
        // The flush must precede fsync, which cannot see bytes still in the stdio buffer. Keeping
        // ok on the right of the later steps makes them run even after a failure, so the
        // descriptor is always closed.
        ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        ok = ::fsync(fd_) == 0 && ok;
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
    } else if (fd_ >= 0) {
        ok = ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
    }
    fd_ = -1;
    return ok;
}

bool Output::Commit()
{
    if (fd_ < 0)
        return false;
    // An existing destination keeps its permissions.
    struct stat st;
    bool ok = true;
    // This needs the open descriptor, so it comes before CloseTemp.
    if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ok = ::fchmod(fd_, st.st_mode & 07777) == 0;
    ok = CloseTemp() && ok;
    // Renaming only after the sync keeps a crash from leaving the destination's name on unwritten
    // data.
    ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok)
        ::unlink(temp_.c_str());
    temp_.clear();
    // The rename is already done here, so a failed folder sync returns false with the new file in
    // place.
    return ok && SyncFolder(path_);
}

void Output::Abandon()
{
    if (fd_ < 0)
        return;
    // fclose also closes fd_, so exactly one of the two calls may run.
    if (stream_)
        std::fclose(stream_);
    else
        ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace SafeFile
} // namespace QXMosa

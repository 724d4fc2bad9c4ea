// Binary input and output file streams over stdio, opened through the safe-file rules.
#include "QXMosaFile.h"

#include <sys/types.h>

QXMosaFileIn::QXMosaFileIn() = default;

QXMosaFileIn::~QXMosaFileIn()
{
    Close();
}

bool QXMosaFileIn::Open(const char* path)
{
    // Closing first releases the stream of an earlier Open and resets the flag and both counts, so
    // a failed open leaves the object closed with size 0.
    Close();
    file_ = QXMosa::SafeFile::OpenInputStream(path);
    if (!file_)
        return false;
    size_ = GetSize();
    return true;
}

bool QXMosaFileIn::Read(char* buffer, unsigned long count)
{
    readSize_ = 0;
    // With no stream, no buffer or a zero count the answer is still true and ReadSize stays 0, so
    // progress has to be judged by ReadSize.
    if (!file_ || !buffer || count == 0)
        return true;
    const std::size_t got = std::fread(buffer, 1, count, file_);
    // In a 100-byte file, two reads of 64 deliver 64 and then 36; the second sets the flag and
    // Tell gives -1. One read of exactly 100 leaves it unset, and Tell gives 100.
    if (got < count)
        pastEnd_ = true;
    readSize_ = static_cast<long>(got);
    return true;
}

long QXMosaFileIn::ReadSize()
{
    return readSize_;
}

bool QXMosaFileIn::IsOpen()
{
    return file_ != nullptr;
}

void QXMosaFileIn::Close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    pastEnd_ = false;
    readSize_ = 0;
    size_ = 0;
}

unsigned long QXMosaFileIn::GetSize()
{
    if (!file_)
        return 0;
    pastEnd_ = false;
    std::clearerr(file_);
    const bool seeked = ::fseeko(file_, 0, SEEK_END) == 0;
    // A failed seek becomes -1, which the last line turns into 0 like a failed ftello.
    const off_t end = seeked ? ::ftello(file_) : -1;
    ::fseeko(file_, 0, SEEK_SET);
    return end > 0 ? static_cast<unsigned long>(end) : 0;
}

void QXMosaFileIn::Seek(unsigned long position)
{
    if (!file_)
        return;
    pastEnd_ = false;
    std::clearerr(file_);
    ::fseeko(file_, static_cast<off_t>(position), SEEK_SET);
}

long QXMosaFileIn::Tell()
{
    if (!file_)
        return 0;
    return pastEnd_ ? -1 : static_cast<long>(::ftello(file_));
}

namespace QXMosa {
namespace detail {

bool OutputStream::Open(const char* path)
{
    // A failure left from an earlier file must not condemn the new one.
    failed_ = false;
    return out_.Open(path) && out_.Stream();
}

bool OutputStream::Write(const char* data, long count)
{
    std::FILE* f = out_.Stream();
    if (!f || count < 0 || (count > 0 && !data))
        return false;
    // The failure is kept: later writes answer false even when their own bytes go out, and Close
    // then abandons the file instead of committing one with a gap.
    if (count > 0 &&
        std::fwrite(data, 1, static_cast<std::size_t>(count), f) != static_cast<std::size_t>(count))
        failed_ = true;
    return !failed_;
}

bool OutputStream::Close()
{
    // With nothing open there is nothing to commit, which counts as success.
    if (!out_.IsOpen())
        return true;
    if (failed_) {
        out_.Abandon();
        failed_ = false;
        return false;
    }
    return out_.Commit();
}

} // namespace detail
} // namespace QXMosa

QXMosaFileOut::QXMosaFileOut() = default;
QXMosaFileOut::~QXMosaFileOut() = default;

bool QXMosaFileOut::Open(const char* path)
{
    return out_.Open(path);
}

bool QXMosaFileOut::Write(const char* data, long count)
{
    return out_.Write(data, count);
}

bool QXMosaFileOut::Close()
{
    return out_.Close();
}

QXMosaFile::QXMosaFile() = default;
QXMosaFile::~QXMosaFile() = default;

bool QXMosaFile::Open(const char* path)
{
    return out_.Open(path);
}

bool QXMosaFile::Write(const char* data, long count)
{
    return out_.Write(data, count);
}

bool QXMosaFile::Close()
{
    return out_.Close();
}

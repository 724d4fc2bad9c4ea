// Binary input and output file streams over the standard file streams.
#include "QXMosaFile.h"

#include <limits>
#include <new>
#include <sys/stat.h>

QXMosaFileIn::QXMosaFileIn() : stream_(new (std::nothrow) std::ifstream) {}

QXMosaFileIn::~QXMosaFileIn()
{
    delete stream_;
}

bool QXMosaFileIn::Open(const char* path)
{
    if (!stream_ || !path)
        return false;
    // A folder opens as a stream on Linux but has no bytes and a bogus size: not a file.
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    stream_->clear();
    stream_->open(path, std::ios::in | std::ios::binary);
    if (!stream_->is_open())
        return false;
    size_ = GetSize();
    return true;
}

bool QXMosaFileIn::Read(char* buffer, unsigned long count)
{
    if (!stream_)
        return false;
    readSize_ = 0;
    if (!stream_->is_open() || !buffer || count == 0)
        return true;
    const unsigned long limit = static_cast<unsigned long>(std::numeric_limits<std::streamsize>::max());
    stream_->read(buffer, static_cast<std::streamsize>(count > limit ? limit : count));
    readSize_ = static_cast<long>(stream_->gcount());
    return true;
}

long QXMosaFileIn::ReadSize()
{
    return stream_ ? readSize_ : 0;
}

bool QXMosaFileIn::IsOpen()
{
    return stream_ && stream_->is_open();
}

void QXMosaFileIn::Close()
{
    if (stream_ && stream_->is_open())
        stream_->close();
    size_ = 0;
}

unsigned long QXMosaFileIn::GetSize()
{
    if (!IsOpen())
        return 0;
    stream_->clear();
    stream_->seekg(0, std::ios::end);
    const std::streamoff end = stream_->tellg();
    stream_->clear();
    stream_->seekg(0, std::ios::beg);
    const std::streamoff begin = stream_->tellg();
    if (end < 0 || begin < 0 || end < begin) {
        stream_->clear();
        return 0; // not a seekable file
    }
    return static_cast<unsigned long>(end - begin);
}

void QXMosaFileIn::Seek(unsigned long position)
{
    if (!IsOpen())
        return;
    stream_->clear();
    stream_->seekg(static_cast<std::streamoff>(position), std::ios::beg);
}

long QXMosaFileIn::Tell()
{
    if (!IsOpen())
        return 0;
    return static_cast<long>(stream_->tellg());
}

namespace {

bool OpenOut(std::ofstream* stream, const char* path)
{
    if (!stream || !path)
        return false;
    stream->clear();
    stream->open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    return stream->is_open();
}

bool WriteOut(std::ofstream* stream, const char* data, long count)
{
    if (!stream || !stream->is_open() || count < 0 || (count > 0 && !data))
        return false;
    if (count > 0)
        stream->write(data, static_cast<std::streamsize>(count));
    return stream->good();
}

bool CloseOut(std::ofstream* stream)
{
    if (!stream || !stream->is_open())
        return true;
    stream->flush();
    const bool flushed = stream->good();
    stream->close();
    const bool closed = !stream->fail();
    stream->clear();
    return flushed && closed;
}

} // namespace

QXMosaFileOut::QXMosaFileOut() : stream_(new (std::nothrow) std::ofstream) {}

QXMosaFileOut::~QXMosaFileOut()
{
    delete stream_;
}

bool QXMosaFileOut::Open(const char* path)
{
    return OpenOut(stream_, path);
}

bool QXMosaFileOut::Write(const char* data, long count)
{
    return WriteOut(stream_, data, count);
}

bool QXMosaFileOut::Close()
{
    return CloseOut(stream_);
}

QXMosaFile::QXMosaFile() : stream_(new (std::nothrow) std::ofstream) {}

QXMosaFile::~QXMosaFile()
{
    delete stream_;
}

bool QXMosaFile::Open(const char* path)
{
    return OpenOut(stream_, path);
}

bool QXMosaFile::Write(const char* data, long count)
{
    return WriteOut(stream_, data, count);
}

bool QXMosaFile::Close()
{
    return CloseOut(stream_);
}

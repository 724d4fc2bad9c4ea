// Binary file streams: QXMosaFileIn reads, QXMosaFileOut (and QXMosaFile, the same) writes.
// Inputs are regular files only; outputs replace their destination only when closed successfully.
#pragma once

#include "SafeFile.h"

#include <cstdio>

class QXMosaFileIn
{
public:
    QXMosaFileIn();
    ~QXMosaFileIn();
    QXMosaFileIn(const QXMosaFileIn&) = delete;
    QXMosaFileIn& operator=(const QXMosaFileIn&) = delete;

    // Opens for binary input at position 0; true when open. Only regular files open (never a folder,
    // named pipe or device), and the open never blocks.
    virtual bool Open(const char* path);
    // Reads up to count bytes; true whenever a stream exists. ReadSize tells how many arrived.
    virtual bool Read(char* buffer, unsigned long count);
    virtual long ReadSize();
    virtual bool IsOpen();
    virtual void Close();
    // The file's length; the read position is at the start afterwards. 0 when nothing is open.
    virtual unsigned long GetSize();
    // Clears end-of-file and error state and moves to the absolute position.
    virtual void Seek(unsigned long position);
    // The read position; 0 when nothing is open, -1 after a read past the end (until Seek).
    virtual long Tell();

private:
    std::FILE* file_ = nullptr;
    bool pastEnd_ = false;   // a read met the end of the file (Tell gives -1 until Seek)
    long readSize_ = 0;      // bytes the last Read delivered
    unsigned long size_ = 0; // cached by Open
};

namespace QXMosa {
namespace detail {
// What both output classes are: a stdio stream over a temporary file that Close renames into place.
class OutputStream
{
public:
    bool Open(const char* path);
    bool Write(const char* data, long count);
    bool Close();

private:
    SafeFile::Output out_;
    bool failed_ = false; // a write failed: Close discards the file
};
} // namespace detail
} // namespace QXMosa

class QXMosaFileOut
{
public:
    QXMosaFileOut();
    ~QXMosaFileOut();
    QXMosaFileOut(const QXMosaFileOut&) = delete;
    QXMosaFileOut& operator=(const QXMosaFileOut&) = delete;

    // Opens for binary output into a new temporary file beside path; true when open. False when the
    // folder cannot take a file or path names a folder, named pipe or device.
    virtual bool Open(const char* path);
    // Writes count bytes; false when no file is open or the write failed (a full disk).
    virtual bool Write(const char* data, long count);
    // Flushes and closes, then puts the file in place of path (replacing an older file). False when
    // buffered data could not be written, a write had failed or the close failed: path is then as it
    // was. Destruction without Close discards what was written.
    virtual bool Close();

private:
    QXMosa::detail::OutputStream out_;
};

// A second output stream class with the same interface and behaviour as QXMosaFileOut.
class QXMosaFile
{
public:
    QXMosaFile();
    ~QXMosaFile();
    QXMosaFile(const QXMosaFile&) = delete;
    QXMosaFile& operator=(const QXMosaFile&) = delete;

    virtual bool Open(const char* path);
    virtual bool Write(const char* data, long count);
    virtual bool Close();

private:
    QXMosa::detail::OutputStream out_;
};

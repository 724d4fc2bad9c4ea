// Binary file streams: QXMosaFileIn reads, QXMosaFileOut (and QXMosaFile, the same) writes.
#pragma once

#include <fstream>

class QXMosaFileIn
{
public:
    QXMosaFileIn();
    ~QXMosaFileIn();
    QXMosaFileIn(const QXMosaFileIn&) = delete;
    QXMosaFileIn& operator=(const QXMosaFileIn&) = delete;

    // Opens for binary input at position 0; true when open (never for a folder).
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
    std::ifstream* stream_;  // null only when its allocation failed
    long readSize_ = 0;      // bytes the last Read delivered
    unsigned long size_ = 0; // cached by Open
};

class QXMosaFileOut
{
public:
    QXMosaFileOut();
    ~QXMosaFileOut();
    QXMosaFileOut(const QXMosaFileOut&) = delete;
    QXMosaFileOut& operator=(const QXMosaFileOut&) = delete;

    // Opens for binary output, truncating or creating the file; true when open.
    virtual bool Open(const char* path);
    // Writes count bytes; false when no file is open or the write failed (a full disk).
    virtual bool Write(const char* data, long count);
    // Flushes and closes; false when buffered data could not be written or the close failed.
    virtual bool Close();

private:
    std::ofstream* stream_; // null only when its allocation failed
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
    std::ofstream* stream_; // null only when its allocation failed
};

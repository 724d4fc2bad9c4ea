// COSFile: a stdio file opened with a numbered mode; IsFile / IsFolder.
#pragma once

#include <cstdint>

// Open modes: 1 "r", 2 "w", 3 "r+", 4 "w+", 5 "a+", 6 "rb", 7 "wb", 8 "rb+", 9 "wb+", 10 "ab+",
// 11 "rt", 12 "wt", 13 "rt+", 14 "wt+", 15 "at+".
class COSFile
{
public:
    // The path is not copied: the caller's text must outlive the object.
    COSFile(const char* path, int8_t mode);
    virtual ~COSFile();
    COSFile(const COSFile&) = delete;
    COSFile& operator=(const COSFile&) = delete;

    // 1 when the file opened; an open file is closed first; 0 without a path, for a mode outside 1-15
    // or for anything but a regular file (a named pipe or device is refused without blocking).
    int Open();
    // As Open, but a symbolic link at the path is not followed and only a regular file is opened
    // (diagnostic files in shared folders).
    int OpenNoFollow();
    // Closes an open file: 0, or -1 when the last buffered bytes could not be written.
    int Close();
    int IsOpen() const { return m_pFile != nullptr; }
    // Bytes read; 0 for a null buffer, a closed file or a mode without reading.
    uint32_t Read(void* buffer, uint32_t n);
    // Bytes written; 0 for null data, a closed file or a mode without writing.
    uint32_t Write(const void* data, uint32_t n);
    // The stdio result of writing a terminated text; 0 for a null text or a closed file.
    int FilePuts(const char* text);
    // The position; -1 when closed.
    int64_t Tell();
    // The stdio seek (origin SEEK_SET, SEEK_CUR, SEEK_END); -1 when closed.
    int Seek(int64_t offset, int origin);
    // Size of a file in bytes (clamped to 32 bits); 0 for a null path, a file that does not open or a failed
    // seek.
    static uint32_t GetLength(const char* path);

private:
    int OpenWith(int extraFlags);

    void* m_pFile = nullptr; // FILE*; null while closed
    int8_t m_cMode;          // open mode number
    const char* m_pszPath;   // caller's text
};

// 1 when the path exists and is a regular file, else 0.
int IsFile(const char* path);
// 1 when the path exists and is a directory, else 0.
int IsFolder(const char* path);

// Opening files safely: inputs are regular files opened without blocking; outputs are written to a
// temporary file beside the destination and replace it only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace QXMosa {
namespace SafeFile {

// Opens path read-only without blocking in open() (a named pipe cannot hang it) and keeps it only when
// it is a regular file; the descriptor is blocking again and close-on-exec. -1 when the path cannot be
// opened or names anything but a regular file (errno tells why; EINVAL for a special file or folder).
// The data-file side opens its inputs the same way (lw/SafeOpen.h).
int OpenInput(const char* path);
// The same as a binary stdio stream; null on failure.
std::FILE* OpenInputStream(const char* path);

// True when both paths name existing files with the same device and inode ("a/./b", links and
// names with trailing bytes that the system ignores cannot hide that two names are one file).
bool SameFile(const char* a, const char* b);
// True when the open descriptor and the path are the same file.
bool SameFile(int fd, const char* path);

// Syncs the folder that holds path, so that a rename or a new name in it lasts through a power loss.
// False when the sync fails; true also when the folder cannot be opened (nothing can be synced).
bool SyncFolder(const std::string& path);

// Writes all length bytes to the descriptor, again after an interrupted or short write; false when a
// write fails or takes nothing.
bool WriteAll(int fd, const char* data, std::size_t length);

// Fields whose length the file itself gives (a count read from the file): nothing is sized from the
// count. It is first checked against the bytes the stream still holds, and a field that is read comes
// in chunks of at most 1 MiB, each read before it is used.
enum class FieldRead {
    kOk,
    kShort,   // the stream holds fewer bytes than the count, or a read failed
    kTooLong, // a text field runs past its bound
    kStopped, // the taker stopped the read
};
// True when the stream holds at least count bytes from its position.
bool Holds(std::FILE* f, std::uint64_t count);
// Steps over a field of count bytes unread.
FieldRead SkipField(std::FILE* f, std::uint64_t count);
// Hands a field of count bytes to take(bytes, n) chunk by chunk (kStopped when take returns false);
// on kOk the stream is left after the field.
FieldRead ReadField(std::FILE* f, std::uint64_t count,
                    const std::function<bool(const unsigned char*, std::size_t)>& take);
// A text field: its bytes up to the first NUL byte (all of them without one) into text, at most bound
// bytes (kTooLong past that); what follows the NUL is stepped over unread. On kOk the stream is left
// after the field. stop, when given, is asked after each chunk is read and before it is kept: true
// ends the read with kStopped.
FieldRead ReadTextField(std::FILE* f, std::uint64_t count, std::size_t bound, std::string& text,
                        const std::function<bool()>& stop = nullptr);

// One input file opened as OpenInputStream opens it, with its size at opening.
class Input
{
public:
    Input() = default;
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // False when the path cannot be opened as an input (see OpenInput).
    bool Open(const char* path);
    std::FILE* Stream() const { return file_; }
    // Its size in bytes when it was opened.
    std::uint64_t Size() const { return size_; }
    // Reads exactly n bytes; false when the file ends first or a read fails.
    bool Read(void* into, std::size_t n);

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

// One output file. Open creates a new temporary file in the destination's folder (exclusive create,
// never through an existing name); Commit renames it over the destination once everything is written;
// Abandon, or destruction without Commit, removes it and leaves the destination as it was.
class Output
{
public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // False when the folder cannot take a new file or the destination exists and is not a regular
    // file (a folder, a named pipe, a device). An open output is abandoned first.
    bool Open(const char* path);
    bool IsOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor (-1 when none). A library that closes what it is given gets a dup().
    int Descriptor() const { return fd_; }
    // A binary stdio stream over the descriptor, made on first use and owned by this object; null when
    // nothing is open.
    std::FILE* Stream();
    // Flushes, syncs and closes the temporary file, renames it over the destination (keeping an
    // existing destination's permissions) and syncs the folder. False on any failure; the temporary
    // file is then removed.
    bool Commit();
    // Closes and removes the temporary file; the destination is untouched. Nothing when not open.
    void Abandon();
    // The destination and the temporary file's path (empty when not open).
    const std::string& Path() const { return path_; }
    const std::string& TempPath() const { return temp_; }

private:
    bool CloseTemp();

    int fd_ = -1;
    std::FILE* stream_ = nullptr; // owns fd_ once made
    std::string path_;
    std::string temp_;
};

} // namespace SafeFile
} // namespace QXMosa

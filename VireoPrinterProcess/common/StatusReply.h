// The printer's binary status answer and the status list built from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One status answer of the printer: the block after the answer's first CR LF
// (16-bit little-endian length L, then L bytes of type/length/data fields).
class StatusReply
{
public:
    StatusReply() = default;
    StatusReply(const StatusReply&) = delete;
    StatusReply& operator=(const StatusReply&) = delete;
    virtual ~StatusReply() = default;

    // Keeps a copy of the block at block, of which received bytes arrived. A declared length past
    // the received bytes is cut to them. Null keeps the held answer; L = 0 leaves no answer.
    bool SetReply(const unsigned char* block, std::size_t received);

    int GetStatus() const;                         // type 0x01, -1 when absent
    bool IsStatusReady() const;                    // status 4
    bool IsStatusError() const;                    // status 0
    int GetErrorCode() const;                      // type 0x02, -1 when absent
    std::vector<unsigned char> GetWarning() const; // type 0x04, at most 50 codes
    int GetUSBStatus() const;                      // bit 6 of type 0x28; 0 when absent, -1 without an answer
    std::vector<int> GetMaintTankRemain() const;   // type 0x0D, one level per byte
    int GetInkColorCount() const;                  // entries of type 0x0F; 8 without an answer or field
    // Writes entry i's remaining level and colour code to remain[i] and color[i] for at most
    // capacity entries; returns the entries written, 0 without a usable ink field, -1 without an answer.
    int GetInkRemain(int* remain, int* color, std::size_t capacity) const;
    void GetSerial(std::string& serial) const; // type 0x40 of length 10, cut at a zero byte
    // Appends the status list (status, error, interface, first tank, ink count, ink pairs,
    // warning count, warnings, serial number); always 0.
    int GetStatus(std::vector<std::string>& list) const;

    bool HasReply() const { return !block_.empty(); }

    static constexpr std::size_t kMaxWarnings = 50;
    static constexpr std::size_t kMinInkEntrySize = 3;

private:
    struct Field
    {
        const unsigned char* data; // first data byte, inside block_
        std::size_t length;        // data bytes, all inside block_
    };
    bool FindField(unsigned char type, Field& field, bool serial = false) const;

    std::vector<unsigned char> block_; // the 2 length bytes and the fields; empty: no answer
};

namespace QXMosa {
// The text form of a status list: every item followed by ",".
std::string StatusListText(const std::vector<std::string>& list);
} // namespace QXMosa

// Parsing of the printer's status block; every read stays inside the held copy.
#include "StatusReply.h"

#include <algorithm>
#include <cstring>

namespace {
const unsigned char kTypeStatus = 0x01;
const unsigned char kTypeError = 0x02;
const unsigned char kTypeWarnings = 0x04;
const unsigned char kTypeTanks = 0x0D;
const unsigned char kTypeInks = 0x0F;
const unsigned char kTypeInterface = 0x28;
const unsigned char kTypeSerial = 0x40;
const std::size_t kSerialLength = 10;
const std::size_t kDefaultInkCount = 8;
} // namespace

bool StatusReply::SetReply(const unsigned char* block, std::size_t received)
{
    if (block == nullptr) {
        return false;
    }
    block_.clear();
    if (received < 2) {
        return false;
    }
    std::size_t length = block[0] | (static_cast<std::size_t>(block[1]) << 8);
    length = std::min(length, received - 2);
    if (length == 0) {
        return false;
    }
    block_.assign(block, block + 2 + length);
    return true;
}

// The first field of the type (the serial number: the first of type 0x40 and length 10). A field
// whose header or data runs past the block ends the walk, so it is never found.
bool StatusReply::FindField(unsigned char type, Field& field, bool serial) const
{
    if (block_.empty()) {
        return false;
    }
    const std::size_t end = block_.size();
    std::size_t offset = 2;
    while (offset + 2 <= end) {
        const unsigned char fieldType = block_[offset];
        const std::size_t length = block_[offset + 1];
        if (offset + 2 + length > end) {
            return false;
        }
        if (fieldType == type && (!serial || length == kSerialLength)) {
            field.data = block_.data() + offset + 2;
            field.length = length;
            return true;
        }
        offset += 2 + length;
    }
    return false;
}

int StatusReply::GetStatus() const
{
    Field f;
    if (!FindField(kTypeStatus, f) || f.length == 0) {
        return -1;
    }
    return f.data[0];
}

bool StatusReply::IsStatusReady() const
{
    return GetStatus() == 4;
}

bool StatusReply::IsStatusError() const
{
    return GetStatus() == 0;
}

int StatusReply::GetErrorCode() const
{
    Field f;
    if (!FindField(kTypeError, f) || f.length == 0) {
        return -1;
    }
    return f.data[0];
}

std::vector<unsigned char> StatusReply::GetWarning() const
{
    Field f;
    if (!FindField(kTypeWarnings, f)) {
        return {};
    }
    return std::vector<unsigned char>(f.data, f.data + std::min(f.length, kMaxWarnings));
}

int StatusReply::GetUSBStatus() const
{
    if (block_.empty()) {
        return -1;
    }
    Field f;
    if (!FindField(kTypeInterface, f) || f.length == 0) {
        return 0;
    }
    return (f.data[0] & 0x40) != 0 ? 1 : 0;
}

std::vector<int> StatusReply::GetMaintTankRemain() const
{
    Field f;
    if (!FindField(kTypeTanks, f)) {
        return {};
    }
    return std::vector<int>(f.data, f.data + f.length);
}

namespace {
// Entries of an ink field: its length (the entry-size byte counted) divided by the entry size s.
// Entry i starts at data byte 1 + i*s, so every entry's colour code (entry byte 0) lies inside the
// field; the level (entry byte 2) of a last entry that the field cuts short lies one byte past it.
// Entry sizes below 3 hold no level: no entries.
std::size_t InkEntries(const unsigned char* data, std::size_t length)
{
    if (length == 0) {
        return 0;
    }
    const std::size_t size = data[0];
    if (size < StatusReply::kMinInkEntrySize || size > length) {
        return 0;
    }
    return length / size;
}
} // namespace

int StatusReply::GetInkColorCount() const
{
    Field f;
    if (!FindField(kTypeInks, f)) {
        return static_cast<int>(kDefaultInkCount);
    }
    return static_cast<int>(InkEntries(f.data, f.length));
}

int StatusReply::GetInkRemain(int* remain, int* color, std::size_t capacity) const
{
    if (block_.empty()) {
        return -1;
    }
    Field f;
    if (!FindField(kTypeInks, f) || remain == nullptr || color == nullptr) {
        return 0;
    }
    const std::size_t count = std::min(InkEntries(f.data, f.length), capacity);
    const std::size_t size = count > 0 ? f.data[0] : 0;
    // A level past the field is the byte that follows it, read only inside the held block (0 at
    // its end).
    const std::size_t held = block_.size() - static_cast<std::size_t>(f.data - block_.data());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 1 + i * size;
        remain[i] = entry + 2 < held ? f.data[entry + 2] : 0;
        color[i] = f.data[entry];
    }
    return static_cast<int>(count);
}

void StatusReply::GetSerial(std::string& serial) const
{
    serial.clear();
    Field f;
    if (!FindField(kTypeSerial, f, true)) {
        return;
    }
    const void* zero = std::memchr(f.data, 0, f.length);
    const std::size_t n = zero ? static_cast<const unsigned char*>(zero) - f.data : f.length;
    serial.assign(reinterpret_cast<const char*>(f.data), n);
}

int StatusReply::GetStatus(std::vector<std::string>& list) const
{
    list.push_back(std::to_string(GetStatus()));
    list.push_back(std::to_string(GetErrorCode()));
    const std::vector<unsigned char> warnings = GetWarning();
    list.push_back(std::to_string(GetUSBStatus()));
    const std::vector<int> tanks = GetMaintTankRemain();
    const int firstTank = tanks.empty() ? 0 : tanks.front();
    const int inkCount = std::max(GetInkColorCount(), 0);

    // An ink field holds at most 255 / 3 entries; positions it does not fill read 0.
    std::vector<int> remain(std::max<std::size_t>(inkCount, kDefaultInkCount), 0);
    std::vector<int> color(remain.size(), 0);
    GetInkRemain(remain.data(), color.data(), remain.size());

    list.push_back(std::to_string(firstTank));
    list.push_back(std::to_string(inkCount));
    for (int i = 0; i < inkCount; ++i) {
        list.push_back(std::to_string(color[i]));
        list.push_back(std::to_string(remain[i]));
    }
    list.push_back(std::to_string(warnings.size()));
    for (unsigned char w : warnings) {
        list.push_back(std::to_string(w));
    }
    std::string serial;
    GetSerial(serial);
    list.push_back(serial);
    return 0;
}

namespace QXMosa {
std::string StatusListText(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& item : list) {
        text += item;
        text += ',';
    }
    return text;
}
} // namespace QXMosa

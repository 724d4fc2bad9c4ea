// One printer command as a byte sequence.
#pragma once

#include <vector>

namespace QXMosa {

class CommandVO
{
public:
    CommandVO() = default;
    // Copies count bytes; a count of 0 or less gives an empty command.
    CommandVO(const char* bytes, int count) { Assign(reinterpret_cast<const unsigned char*>(bytes), count); }
    CommandVO(const unsigned char* bytes, int count) { Assign(bytes, count); }

    CommandVO& operator+=(const CommandVO& other)
    {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }

    const std::vector<unsigned char>& Bytes() const { return bytes_; }
    const unsigned char* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    long Size() const { return static_cast<long>(bytes_.size()); }

private:
    void Assign(const unsigned char* bytes, int count)
    {
        if (bytes != nullptr && count > 0) {
            bytes_.assign(bytes, bytes + count);
        }
    }

    std::vector<unsigned char> bytes_;
};

} // namespace QXMosa

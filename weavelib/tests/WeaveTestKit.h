// Test fixtures of the weave library: a parameter table with guard words after every element, a
// weave resource file writer, an output recorder and a reader that rebuilds dot planes from the
// raster commands.
#pragma once

#include "PageParams.h"
#include "WLIF.h"

#include "tdff/TdffData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace wltest {

constexpr std::uint32_t kGuard = 0xDEADBEEF;
// Four words put 16 guard bytes behind each element, so a write somewhat past the end still lands
// in memory the table owns.
constexpr int kGuardWords = 4;

// Parameters by id, each element followed by guard words that nothing may touch.
class FakeParams
{
public:
    void Int(int id, std::int32_t v) { Set(id, 1, 4, {static_cast<std::uint32_t>(v)}); }
    // An int32 array element (a write-back target holds two).
    void Ints(int id, std::vector<std::int32_t> v, int type = -1)
    {
        // Values are kept as unsigned words, so -1 is stored as 0xFFFFFFFF; At casts it back.
        Set(id, type, 4, std::vector<std::uint32_t>(v.begin(), v.end()));
    }
    void Byte(int id, std::uint8_t b, int type = -3) { SetBytes(id, type, Bytes{b}); }
    void Text(int id, const std::string& s)
    {
        Bytes b(s.begin(), s.end());
        // The terminator counts as part of the element, so the library is told length + 1 bytes.
        b.push_back(0);
        SetBytes(id, -4, b);
    }
    void SetBytes(int id, int type, const Bytes& b)
    {
        Param p{type, 1, static_cast<int>(b.size()), {}};
        // Rounds the bytes up to whole words and adds the guards: 5 bytes take 2 + 4 = 6 words.
        p.words.assign((b.size() + 3) / 4 + kGuardWords, kGuard);
        std::memcpy(p.words.data(), b.data(), b.size());
        // Fills the gap between the last byte and the first guard word with 0xEE; for 5 bytes that
        // is 24 - 5 - 16 = 3 bytes.
        std::memset(reinterpret_cast<std::uint8_t*>(p.words.data()) + b.size(), 0xEE,
                    p.words.size() * 4 - b.size() - kGuardWords * 4);
        params_[id] = std::move(p);
    }
    // Afterwards Get answers 0 for this id, as for one that was never set.
    void Erase(int id) { params_.erase(id); }
    // Reads the k-th 32-bit word whatever the element size, so a byte parameter comes back with
    // its 0xEE filling in the other bytes. An id that is not in the table throws
    // std::out_of_range.
    std::int32_t At(int id, int k = 0) const { return static_cast<std::int32_t>(params_.at(id).words.at(k)); }
    bool Has(int id) const { return params_.count(id) != 0; }
    // Every guard word untouched.
    bool GuardsIntact() const
    {
        for (const auto& [id, p] : params_) {
            const std::size_t used = p.size == 4 ? p.count : (p.count + 3) / 4;
            for (std::size_t i = used; i < p.words.size(); ++i)
                if (p.size == 4 && p.words[i] != kGuard)
                    return false;
            if (p.size == 1 && p.words.back() != kGuard)
                return false;
        }
        return true;
    }

    // The lookup callback that WeaveJob hands to the library in m_getValueFunc. It returns the
    // element count, with 0 for an unknown id or a null argument, and points value at the stored
    // words themselves, so whatever the library writes there can be read with At.
    static int Get(void* table, int id, void** value, int* size, int* type)
    {
        if (!table || !value || !size || !type)
            return 0;
        *value = nullptr;
        *size = 0;
        *type = 0;
        auto& self = *static_cast<FakeParams*>(table);
        auto it = self.params_.find(id);
        if (it == self.params_.end())
            return 0;
        *value = it->second.words.data();
        *size = it->second.size;
        *type = it->second.type;
        return it->second.count;
    }

private:
    // One table entry: size is the bytes per element and count the number of elements, guards
    // excluded, while words holds the data and the guards behind it.
    struct Param
    {
        int type;
        int size;
        int count;
        std::vector<std::uint32_t> words;
    };
    void Set(int id, int type, int size, std::vector<std::uint32_t> words)
    {
        // A braced list is evaluated left to right, so the count is read before words is moved
        // from and before the guards are added.
        Param p{type, size, static_cast<int>(words.size()), std::move(words)};
        p.words.insert(p.words.end(), kGuardWords, kGuard);
        params_[id] = std::move(p);
    }
    // A map keeps its nodes in place, so a pointer given out by Get survives other ids being
    // added, but not the same id being set again or erased.
    std::map<int, Param> params_;
};

struct Chunk
{
    Bytes bytes;
    char flag;
    // The flag counts too, so a carriage return sent with flag 0 does not match the expected one
    // with flag 1.
    bool operator==(const Chunk& o) const { return bytes == o.bytes && flag == o.flag; }
};

// GoogleTest finds this by argument-dependent lookup and uses it to show chunks in failure
// messages, in the same spaced hex that the tests write.
inline void PrintTo(const Chunk& c, std::ostream* os)
{
    static const char* kHex = "0123456789ABCDEF";
    for (std::uint8_t b : c.bytes)
        *os << kHex[b >> 4] << kHex[b & 15] << ' ';
    *os << "flag " << int{c.flag};
}

// Records every output chunk; refuses from chunk failAt on (-1: never).
struct Recorder
{
    std::vector<Chunk> chunks;
    int failAt = -1;

    static int Out(void* self, const char* bytes, int length, char flag)
    {
        auto& r = *static_cast<Recorder*>(self);
        // failAt = 1 accepts one chunk and refuses the second. A refused chunk is not stored, so
        // the count stays put and later calls are refused as well.
        if (r.failAt >= 0 && static_cast<int>(r.chunks.size()) >= r.failAt)
            return 0x100; // low byte 0: failure
        // Copies the bytes, so the record does not depend on the caller's buffer afterwards.
        r.chunks.push_back({Bytes(bytes, bytes + length), flag});
        return 1;
    }
    // Joins the chunks and drops their borders and flags, leaving only the byte stream to compare.
    Bytes All() const
    {
        Bytes all;
        for (const Chunk& c : chunks)
            all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        return all;
    }
};

// PackBits decoding of n output bytes; false on a malformed stream.
inline bool UnpackBits(const Bytes& in, std::size_t n, Bytes& out)
{
    out.clear();
    std::size_t i = 0;
    while (out.size() < n) {
        if (i >= in.size())
            return false;
        const auto c = static_cast<std::int8_t>(in[i++]);
        // A control byte c >= 0 is followed by c + 1 literal bytes, a negative one by a single
        // byte to repeat 1 - c times: 03 copies four bytes, FD (-3) repeats the next one four
        // times.
        if (c >= 0) {
            if (i + c + 1 > in.size())
                return false;
            out.insert(out.end(), in.begin() + static_cast<long>(i),
                       in.begin() + static_cast<long>(i) + c + 1);
            i += c + 1;
        } else {
            // PackBits leaves -128 without a run; this reader counts it as malformed.
            if (c == -128 || i >= in.size())
                return false;
            out.insert(out.end(), static_cast<std::size_t>(1 - c), in[i++]);
        }
    }
    // Leftover input fails here, and so does a last run that went beyond n bytes.
    return i == in.size() && out.size() == n;
}

// Dot lines per printer colour rebuilt from the raster commands: colour -> line -> bytes.
using Page = std::map<int, std::map<int, Bytes>>;

// Reads the chunks as the printer would; fails the test on anything unexpected.
inline Page ReadRaster(const std::vector<Chunk>& chunks, int bits)
{
    Page page;
    // The print position: v in lines, x in dots. Only move commands change v, so rasters of
    // several colours sent one after another cover the same lines.
    int v = 0;
    int x = 0;
    std::size_t i = 0;
    auto le = [](const Bytes& b, std::size_t at, int n) {
        std::uint32_t r = 0;
        for (int k = 0; k < n; ++k)
            r |= std::uint32_t{b[at + k]} << (8 * k);
        return r;
    };
    while (i < chunks.size()) {
        const Bytes& c = chunks[i].bytes;
        if (c.size() == 9 && c[0] == 0x1B && c[1] == 0x28 && c[2] == 0x76) {
            // The vertical amount is relative and signed, while the horizontal one below replaces
            // x.
            v += static_cast<std::int32_t>(le(c, 5, 4));
            ++i;
        } else if (c.size() == 9 && c[0] == 0x1B && c[1] == 0x28 && c[2] == 0x24) {
            x = static_cast<std::int32_t>(le(c, 5, 4));
            ++i;
        } else if (c.size() == 1 && c[0] == 0x0D) {
            EXPECT_EQ(chunks[i].flag, 1);
            x = 0;
            ++i;
        } else if ((c.size() == 9 || c.size() == 14) && c[0] == 0x1B && c[1] == 0x69) {
            // Header layout: colour, mode, bits per dot, then width in bytes and number of lines
            // as 16-bit little-endian values. Mode bit 0 means packed data; bit 2 means a 14-byte
            // header whose last four bytes give the data length.
            const int colour = c[2];
            const int mode = c[3];
            EXPECT_EQ(c[4], bits);
            const int width = static_cast<int>(le(c, 5, 2));
            const int lines = static_cast<int>(le(c, 7, 2));
            EXPECT_EQ(c.size() == 14, (mode & 4) != 0);
            Bytes data;
            ++i;
            if (mode & 1) {
                if (i >= chunks.size()) {
                    ADD_FAILURE() << "packed data missing";
                    return page;
                }
                if (c.size() == 14) {
                    EXPECT_EQ(le(c, 10, 4), chunks[i].bytes.size());
                }
                // All lines of a packed raster come in one chunk and are unpacked as a single
                // stream; raw lines come one chunk each.
                EXPECT_TRUE(UnpackBits(chunks[i].bytes, static_cast<std::size_t>(width) * lines, data));
                ++i;
            } else {
                for (int t = 0; t < lines && i < chunks.size(); ++t, ++i) {
                    EXPECT_EQ(chunks[i].bytes.size(), static_cast<std::size_t>(width));
                    data.insert(data.end(), chunks[i].bytes.begin(), chunks[i].bytes.end());
                }
                if (c.size() == 14) {
                    EXPECT_EQ(le(c, 10, 4), static_cast<std::uint32_t>(width * lines));
                }
            }
            // Turns dots into bytes: x = 16 is byte 2 with 1-bit dots and byte 4 with 2-bit dots.
            const int byteX = x * bits / 8;
            for (int t = 0; t < lines; ++t) {
                Bytes& line = page[colour][v + t];
                if (line.size() < static_cast<std::size_t>(byteX + width))
                    line.resize(static_cast<std::size_t>(byteX + width), 0);
                // Stops at the end of data, which is shorter than width * lines if unpacking
                // failed. The bytes are ORed in, so rasters that overlap in one colour add up.
                for (int k = 0; k < width && static_cast<std::size_t>(t * width + k) < data.size(); ++k)
                    line[static_cast<std::size_t>(byteX + k)] |=
                        data[static_cast<std::size_t>(t * width + k)];
            }
        } else {
            ADD_FAILURE() << "unknown chunk at " << i;
            return page;
        }
    }
    return page;
}

} // namespace wltest

/*
 * Walks a print stream command by command, writing one output line for each and collecting totals
 * in a Summary. Dump owns the read position: it checks that the bytes a step needs are present,
 * decodes them, and moves on by the command's full length, so the next byte must again start a
 * command. Raster data is unpacked where needed and its set bits are counted, while a thumbnail
 * block is handed to ReadThumbnail. The first failure ends the walk, and the Summary keeps what
 * was gathered up to there. PrintSummary expects a Summary filled by Dump.
 */
#include "PrnDump.h"

#include <cstdio>

namespace prndump {

namespace {

// Builds the number from its last byte down: {0x34, 0x12} with n = 2 gives 0x12, then 0x1234. The
// caller must have checked that n bytes are there, and n may be at most 4 because the result has
// 32 bits.
uint32_t Le(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

int Bits(unsigned char c)
{
    int n = 0;
    // c & (c - 1) clears the lowest set bit, so the loop runs once per set bit: 0x0A becomes 0x08,
    // then 0, which counts 2.
    for (; c; c &= static_cast<unsigned char>(c - 1))
        ++n;
    return n;
}

std::string Hex(size_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08zx", v);
    return buf;
}

// Turns %XX into one byte, with hex digits of either case: %7B becomes 0x7B, an opening brace. A
// percent sign without two hex digits after it is kept as it stands, so decoding cannot fail.
std::string PercentDecode(const std::string& s)
{
    std::string out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        // i + 2 must still be an index into s, so both digits exist before they are read.
        if (s[i] == '%' && i + 2 < s.size() + 0 && digit(s[i + 1]) >= 0 && digit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(digit(s[i + 1]) * 16 + digit(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The thumbnail block: tag 1, L1, panel, tag 2, B, P, thumbnail, job text.
bool ReadThumbnail(const unsigned char* p, size_t size, Summary& s)
{
    // The five 4-byte fields alone take 20 bytes; this minimum also keeps size - 20 below from
    // wrapping around.
    if (size < 20 || Le(p, 4) != 1)
        return false;
    const uint64_t l1 = Le(p + 4, 4);
    // L1 is checked before it serves as an offset, so tag 2, B and P are known to lie inside the
    // block.
    if (l1 > size - 20 || Le(p + 8 + l1, 4) != 2)
        return false;
    const uint64_t b = Le(p + 12 + l1, 4), thumb = Le(p + 16 + l1, 4);
    // B counts what follows its own field: the 4 bytes of P, the thumbnail and the job text. With
    // a 3-byte panel, a 2-byte thumbnail and 6 bytes of text the block has 31 bytes, and B must be
    // 31 - 16 - 3 = 12. As l1 is at most size - 20, b is at least 4 here and b - 4 cannot wrap.
    if (b != size - 16 - l1 || thumb > b - 4)
        return false;
    // The Summary is changed only once the lengths agree, so a rejected block leaves it as it was;
    // a later block replaces the strings of an earlier one.
    s.hasThumbnail = true;
    s.panel.assign(reinterpret_cast<const char*>(p + 8), static_cast<size_t>(l1));
    s.thumbnail.assign(reinterpret_cast<const char*>(p + 20 + l1), static_cast<size_t>(thumb));
    s.jobText = PercentDecode(
        std::string(reinterpret_cast<const char*>(p + 20 + l1 + thumb), static_cast<size_t>(b - 4 - thumb)));
    return true;
}

} // namespace

// The control byte n is signed: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next
// byte 1 - n times, and -128 does nothing. FD 0F, for example, is n = -3 and gives four bytes of
// 0F.
bool Unpack(const unsigned char* p, size_t size, size_t want, std::string& out)
{
    out.clear();
    size_t i = 0;
    while (out.size() < want) {
        if (i >= size)
            return false;
        const int n = static_cast<signed char>(p[i++]);
        if (n >= 0) {
            if (size - i < static_cast<size_t>(n) + 1)
                return false;
            out.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(n) + 1);
            i += static_cast<size_t>(n) + 1;
        } else if (n != -128) {
            if (i >= size)
                return false;
            out.append(static_cast<size_t>(1 - n), static_cast<char>(p[i++]));
        }
    }
    // A last run can overshoot want, and input can be left over once want is reached; either makes
    // the data malformed.
    return out.size() == want && i == size;
}

bool Dump(const std::string& data, std::ostream& out, Summary& s, std::string& error)
{
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
    const size_t size = data.size();
    size_t at = 0;
    auto fail = [&](const std::string& what, size_t where) {
        error = what + " at offset " + std::to_string(where);
        return false;
    };
    // at never exceeds size, so the subtraction cannot wrap, whatever length the stream claims.
    auto need = [&](size_t n) { return size - at >= n; };
    while (at < size) {
        // at moves while a command is read; start keeps the offset for the output line and for
        // length errors, which name the command and not the missing byte.
        const size_t start = at;
        const unsigned char c = d[at];
        if (c == 0x00 || c == 0x0C || c == 0x0D) {
            ++at;
            // pages counts the form feeds so far, so raster blocks after this one are filed under
            // the next page number.
            if (c == 0x0C)
                ++s.pages;
            out << Hex(start) << (c == 0x00 ? " NUL" : c == 0x0C ? " FF" : " CR") << '\n';
            continue;
        }
        // An ESC as the very last byte fails here too, because d[at + 1] below needs a second
        // byte.
        if (c != 0x1B || !need(2))
            return fail("no command starts", start);
        const unsigned char kind = d[at + 1];
        if (kind == 'L') {
            if (!need(5))
                return fail("length past the end", start);
            const unsigned op = d[at + 2];
            const size_t len = Le(d + at + 3, 2);
            if (!need(5 + len))
                return fail("length past the end", start);
            out << Hex(start) << " ESC L op=" << op << " len=" << len;
            at += 5 + len;
            if (op == 'J') {
                // The job settings are followed by the low byte of their sum.
                unsigned sum = 0;
                for (size_t k = 0; k < len; ++k)
                    sum += d[start + 5 + k];
                if (!need(1))
                    return fail("length past the end", start);
                // len does not count the sum byte. Settings 80 90 01 add up to 0x111, so the byte
                // must be 0x11; a mismatch is reported at the sum byte itself.
                if (d[at] != (sum & 0xFF))
                    return fail("job settings sum", at);
                out << " sum=" << (sum & 0xFF);
                ++at;
            }
            out << '\n';
        } else if (kind == '(') {
            if (!need(5))
                return fail("length past the end", start);
            const char letter = static_cast<char>(d[at + 2]);
            const size_t len = Le(d + at + 3, 2);
            if (!need(5 + len))
                return fail("length past the end", start);
            const std::string payload(reinterpret_cast<const char*>(d + at + 5), len);
            at += 5 + len;
            // The explicit length is needed because the text begins with a zero byte, where a
            // plain C string would end.
            if (letter == 'R' && payload == std::string("\0THUMBNAIL", 10)) {
                if (!need(4))
                    return fail("length past the end", start);
                // len covers the ten name bytes alone; the block brings its own 4-byte length
                // after them and needs its own checks.
                const size_t block = Le(d + at, 4);
                at += 4;
                if (!need(block))
                    return fail("length past the end", start);
                if (!ReadThumbnail(d + at, block, s))
                    return fail("malformed thumbnail block", at);
                out << Hex(start) << " ESC ( R THUMBNAIL block=" << block << " panel=" << s.panel.size()
                    << " thumbnail=" << s.thumbnail.size() << " text=" << s.jobText.size() << '\n';
                at += block;
            } else {
                out << Hex(start) << " ESC ( " << letter << " len=" << len;
                // A four-byte payload is also shown as a signed number: FE FF FF FF prints as -2.
                if (len == 4)
                    out << " value=" << static_cast<int32_t>(Le(d + start + 5, 4));
                out << '\n';
            }
        } else if (kind == 'i') {
            if (!need(9))
                return fail("length past the end", start);
            const int colour = d[at + 2], mode = d[at + 3], bits = d[at + 4];
            const size_t width = Le(d + at + 5, 2), lines = Le(d + at + 7, 2);
            const bool longForm = (mode & 4) != 0, packed = (mode & 1) != 0;
            size_t head = 9, packedSize = 0;
            // The long form has five more header bytes; the last four are the packed size, and the
            // one before them is skipped.
            if (longForm) {
                if (!need(14))
                    return fail("length past the end", start);
                packedSize = Le(d + at + 10, 4);
                head = 14;
            }
            at += head;
            // Both factors have 16 bits, so the product is at most 65535 * 65535 = 4294836225,
            // which fits even a 32-bit size_t.
            const size_t raw = width * lines;
            std::string bytes;
            if (packed) {
                if (longForm) {
                    if (!need(packedSize))
                        return fail("length past the end", start);
                    if (!Unpack(d + at, packedSize, raw, bytes))
                        return fail("malformed packed data", at);
                    at += packedSize;
                } else {
                    // Short form: packed data runs until the lines are whole.
                    size_t i = at;
                    bytes.clear();
                    while (bytes.size() < raw) {
                        // With no packed size to bound the data, the limit is the end of the whole
                        // stream.
                        if (i >= size)
                            return fail("length past the end", start);
                        const int n = static_cast<signed char>(d[i++]);
                        if (n >= 0) {
                            if (size - i < static_cast<size_t>(n) + 1)
                                return fail("length past the end", start);
                            bytes.append(reinterpret_cast<const char*>(d + i), static_cast<size_t>(n) + 1);
                            i += static_cast<size_t>(n) + 1;
                        } else if (n != -128) {
                            if (i >= size)
                                return fail("length past the end", start);
                            bytes.append(static_cast<size_t>(1 - n), static_cast<char>(d[i++]));
                        }
                    }
                    // A run that crosses the end of the last line ends up here. at has not moved
                    // yet, so the error names the start of the packed data.
                    if (bytes.size() != raw)
                        return fail("malformed packed data", at);
                    at = i;
                }
            } else {
                if (!need(raw))
                    return fail("length past the end", start);
                bytes.assign(reinterpret_cast<const char*>(d + at), raw);
                at += raw;
            }
            int64_t set = 0;
            for (unsigned char b : bytes)
                set += Bits(b);
            // Both maps get the colour as a key, even when set is 0; PrintSummary's lookup with
            // at() depends on that.
            s.blocks[colour] += 1;
            s.setBits[colour] += set;
            // A block without dots still counts as a block, but does not put its colour on the
            // page.
            if (set > 0)
                s.pageColours[s.pages + 1].insert(colour);
            out << Hex(start) << " ESC i colour=" << colour << " mode=" << (packed ? "packed" : "raw")
                << " bits=" << bits << " width=" << width << " lines=" << lines << " set=" << set << '\n';
        } else {
            return fail("no command starts", start);
        }
    }
    return true;
}

void PrintSummary(const Summary& s, std::ostream& out)
{
    out << "pages " << s.pages << '\n';
    for (const auto& b : s.blocks)
        out << "colour " << b.first << " blocks " << b.second << " set " << s.setBits.at(b.first) << '\n';
    // A page where no colour had set bits has no entry and therefore no line.
    for (const auto& page : s.pageColours) {
        out << "page " << page.first << " colours";
        const char* separator = " ";
        for (int colour : page.second) {
            out << separator << colour;
            separator = ",";
        }
        out << '\n';
    }
    out << "thumbnail " << (s.hasThumbnail ? "yes" : "no") << '\n';
}

} // namespace prndump

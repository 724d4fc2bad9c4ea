/*
 * Walks printer command data from the first byte to the last, keeping the current line, horizontal
 * position and page, and collects what it meets in one PrinterStream. Movement commands change the
 * position; raster commands are unpacked and their dots merged at that position into two maps, one
 * for the whole stream and one for the current page. The first thing it does not understand ends
 * the reading, with the reason and the byte offset in error and everything gathered so far kept. A
 * test should therefore look at error before it relies on the rest.
 */
#include "PrinterStream.h"

#include <cstdint>

namespace lwtest {

namespace {

using Bytes = PrinterStream::Bytes;

// Reads n bytes, lowest first: 34 12 in hex gives 0x1234. The caller must have checked that they
// lie inside s, and n may be 4 at most to fit the result. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended.
uint32_t Le(const std::string& s, std::size_t at, int n)
{
    uint32_t v = 0;
    for (int k = 0; k < n; ++k)
        v |= uint32_t{static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)])} << (8 * k);
    return v;
}

// PackBits from s[at]: n bytes out; the bytes consumed, or 0 when the stream is malformed.
std::size_t Unpack(const std::string& s, std::size_t at, std::size_t n, Bytes& out)
{
    const std::size_t begin = at;
    out.clear();
    while (out.size() < n) {
        if (at >= s.size())
            return 0;
        // The control byte is signed: 2 means that the next 3 bytes are copied, -3 that the next
        // byte is repeated 4 times. -128 is refused.
        const int c = static_cast<signed char>(s[at++]);
        if (c >= 0) {
            if (at + static_cast<std::size_t>(c) + 1 > s.size())
                return 0;
            out.insert(out.end(), s.begin() + static_cast<long>(at),
                       s.begin() + static_cast<long>(at) + c + 1);
            at += static_cast<std::size_t>(c) + 1;
        } else {
            if (c == -128 || at >= s.size())
                return 0;
            out.insert(out.end(), static_cast<std::size_t>(1 - c), static_cast<unsigned char>(s[at++]));
        }
    }
    // A run that goes past n makes the stream malformed too. An n of 0 also returns 0, so the
    // caller takes a packed raster without any data as bad.
    return out.size() == n ? at - begin : 0;
}

} // namespace

// Returns the first match in stream order, or null. The pointer leads into commands and lasts only
// until that vector changes.
const PrinterStream::Command* PrinterStream::Find(unsigned char intro, unsigned char op) const
{
    for (const Command& c : commands)
        if (c.intro == intro && c.op == op)
            return &c;
    return nullptr;
}

PrinterStream ReadPrinterStream(const std::string& s, int bits)
{
    PrinterStream r;
    int v = 0, x = 0;
    std::size_t i = 0;
    // The offset reported is where reading stands, which for a thumbnail or a job settings sum is
    // already past the command's payload.
    auto fail = [&](const std::string& what) {
        r.error = what + " at byte " + std::to_string(i);
        return r;
    };
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x00 || b == 0x0C) { // padding of the initialisation, form feed
            r.pages += b == 0x0C;
            ++i;
        } else if (b == 0x0D) {
            x = 0;
            ++i;
        } else if (b != 0x1B || i + 1 >= s.size()) {
            return fail("unknown byte");
        } else if (s[i + 1] == 'L' || s[i + 1] == '(') {
            // The command head has five bytes: escape, intro, op and a two-byte length. With a
            // length of 4 the whole command takes 9 bytes.
            if (i + 5 > s.size())
                return fail("short command");
            const std::size_t n = Le(s, i + 3, 2);
            if (i + 5 + n > s.size())
                return fail("short payload");
            PrinterStream::Command c{
                static_cast<unsigned char>(s[i + 1]), static_cast<unsigned char>(s[i + 2]),
                Bytes(s.begin() + static_cast<long>(i + 5), s.begin() + static_cast<long>(i + 5 + n))};
            // Moved on before the payload is looked at, so a four-byte payload is read at i - 4
            // below. The v command adds to the line while $ sets the horizontal position; both
            // values are signed.
            i += 5 + n;
            if (c.intro == '(' && c.op == 'v' && n == 4)
                v += static_cast<int32_t>(Le(s, i - 4, 4));
            else if (c.intro == '(' && c.op == '$' && n == 4)
                x = static_cast<int32_t>(Le(s, i - 4, 4));
            else if (c.intro == '(' && c.op == 'R') { // the thumbnail: a 32-bit length and its bytes follow
                if (i + 4 > s.size() || i + 4 + Le(s, i, 4) > s.size())
                    return fail("short thumbnail");
                i += 4 + Le(s, i, 4);
            } else if (c.intro == 'L' && c.op == 'J') { // job settings end in the low byte of their sum
                unsigned sum = 0;
                for (unsigned char p : c.payload)
                    sum += p;
                // A payload of FF 02 in hex sums to 0x101, so the byte after it must be 01.
                if (i >= s.size() || static_cast<unsigned char>(s[i]) != (sum & 0xFF))
                    return fail("job settings sum");
                ++i;
            }
            // Stored only once its trailing bytes have passed, so a command that fails is not in
            // the list. Thumbnail bytes are skipped, not kept.
            r.commands.push_back(std::move(c));
        } else if (s[i + 1] == 'i') {
            if (i + 9 > s.size())
                return fail("short raster header");
            const int colour = static_cast<unsigned char>(s[i + 2]);
            const int mode = static_cast<unsigned char>(s[i + 3]);
            const std::size_t width = Le(s, i + 5, 2), lines = Le(s, i + 7, 2);
            if (mode != 0 && mode != 1 && mode != 4 && mode != 5)
                return fail("raster mode " + std::to_string(mode));
            if (static_cast<unsigned char>(s[i + 4]) != bits)
                return fail("raster bits");
            // Bit 4 of the mode marks the 14-byte header with a data size at offset 10, bit 1
            // packed data. Mode 1 is thus a 9-byte header with packed data, mode 5 the long header
            // with packed data.
            const bool longForm = mode & 4;
            if (longForm && i + 14 > s.size())
                return fail("short long raster header");
            const std::size_t size = longForm ? Le(s, i + 10, 4) : 0;
            if (r.headerModes.empty())
                r.commandsBeforeRaster = r.commands.size();
            ++r.headerModes[mode];
            i += longForm ? 14 : 9;
            Bytes data;
            if (mode & 1) {
                const std::size_t used = Unpack(s, i, width * lines, data);
                if (used == 0 || (longForm && used != size))
                    return fail("bad packed data");
                i += used;
            } else {
                if ((longForm && size != width * lines) || i + width * lines > s.size())
                    return fail("bad raw data");
                data.assign(s.begin() + static_cast<long>(i),
                            s.begin() + static_cast<long>(i + width * lines));
                i += width * lines;
            }
            // Turns dots into bytes, rounding down: dot 24 at 2 bits a dot is byte 6.
            const std::size_t byteX = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits) / 8;
            // Grows only when a page gets a raster command, so blank pages at the end have no
            // entry and pageDots can be shorter than pages suggests.
            if (r.pageDots.size() <= static_cast<std::size_t>(r.pages))
                r.pageDots.resize(static_cast<std::size_t>(r.pages) + 1);
            for (auto* dots : {&r.dots, &r.pageDots[static_cast<std::size_t>(r.pages)]}) {
                for (std::size_t t = 0; t < lines; ++t) {
                    Bytes& line = (*dots)[colour][v + static_cast<int>(t)];
                    if (line.size() < byteX + width)
                        line.resize(byteX + width, 0);
                    // Merged with OR, so a later raster command over the same place adds dots and
                    // never erases earlier ones.
                    for (std::size_t k = 0; k < width; ++k)
                        line[byteX + k] |= data[t * width + k];
                }
            }
        } else {
            return fail("unknown escape");
        }
    }
    return r;
}

} // namespace lwtest

// A drawn combination case as a text record: a case a seed found keeps its model, page and reading when
// the generator draws other cases from the same seed. One "key value" line per field, strings with
// backslash escapes, the page one hex line per raster line ("-n" for n blank lines).
#pragma once

#include "PassWeaveCombination.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wltest {

namespace record {

// Turns a combination case into line-based text and back, so that a case can be saved to a file
// and replayed. WriteCase emits the fields in a fixed order; ReadCase picks a branch by each
// line's key and fills the same fields, so the two must change together. Most keys could come in
// any order, but the page needs the inks and line size from the read line before it. Free text is
// escaped so that a newline inside it cannot end its record line.
inline std::string Escaped(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

// Scans left to right and consumes both characters of an escape at once, so an escaped backslash
// followed by the letter n gives a backslash and an n, not a newline. A lone backslash at the very
// end is kept as it is.
inline std::string Unescaped(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[i + 1] == 'n' ? '\n' : s[i + 1];
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

template <typename T> std::string Numbers(const std::vector<T>& v)
{
    std::string out;
    for (const T& x : v)
        out += (out.empty() ? "" : " ") + std::to_string(static_cast<long long>(x));
    return out;
}

template <typename T> std::vector<T> ReadNumbers(const std::string& s)
{
    std::vector<T> out;
    std::istringstream in(s);
    // Reads through long long because extracting straight into an int8_t would take one character:
    // "12" would become '1' and '2' instead of the number 12. An empty string gives an empty
    // vector, and reading stops at the first text that is not a number.
    for (long long x; in >> x;)
        out.push_back(static_cast<T>(x));
    return out;
}

} // namespace record

// The case as its record.
inline std::string WriteCase(const CombinationCase& k)
{
    using namespace record;
    std::ostringstream o;
    const PassReading& r = k.read;
    const BottomModel& b = k.bottom;
    o << "summary " << Escaped(k.summary) << "\n";
    o << "json " << Escaped(k.json) << "\n";
    o << "plain " << Escaped(k.plainJson) << "\n";
    o << "combination " << Escaped(k.combination) << "\n";
    for (const std::string& s : k.switches)
        o << "switch " << Escaped(s) << "\n";
    // The values carry no names, so their order here must match the extraction order in ReadCase;
    // the same holds for the read, split, member and bottom lines.
    o << "case " << k.length << " " << k.paperSource << " " << k.span << " " << k.firstPart << " "
      << k.arcMoves << " " << k.longMono << " " << k.splitHeads << "\n";
    o << "codes " << Numbers(k.codes) << "\n";
    o << "read " << r.inks << " " << r.bits << " " << r.hSize << " " << r.pitch << " " << r.monoShift << " "
      << r.splitWhileMono << " " << r.left << "\n";
    o << "repeat " << r.repeat << "\n";
    // Left out at 1, the value ReadCase relies on when the key is absent.
    if (k.perRecord != 1)
        o << "perrecord " << k.perRecord << "\n";
    for (const auto& [row, block] : r.split)
        o << "split " << row << " " << block.ink << " " << block.row << " " << block.rows << "\n";
    for (const auto& [code, offset] : r.colourOffsets)
        o << "offset " << code << " " << offset << "\n";
    o << "colours " << Numbers(r.colours) << "\n";
    // A colour with several members gets one line for each, and ReadCase appends them in the order
    // written.
    for (const auto& [colour, lines] : r.members)
        for (const MemberLines& m : lines)
            o << "member " << colour << " " << m.from << " " << m.to << " " << m.ink << "\n";
    o << "bottom " << b.on << " " << b.family << " " << b.pitch << " " << b.headNozzles << " "
      << b.bottomLength << " " << b.lengthUnit << " " << b.vResolution << " " << b.range << " "
      << b.firstPassOnly << " " << b.lowerFooter << " " << b.lowerStart << " " << b.lowerEnd << "\n";
    o << "feeds " << Numbers(b.feeds) << "\n";
    o << "firsts " << Numbers(b.firsts) << "\n";
    o << "inkoffsets " << Numbers(b.inkOffsets) << "\n";
    o << "bottomstart " << b.startOffset << "\n";
    // Bytes of one raster line across all inks. At zero the page is recorded as 0 lines and the
    // loop below does not run.
    const std::size_t width = static_cast<std::size_t>(r.inks) * static_cast<std::size_t>(r.hSize);
    o << "page " << (width ? k.page.size() / width : 0) << "\n";
    static const char hex[] = "0123456789abcdef";
    // Runs one step past the last line, so that blank lines at the end of the page are written
    // too. For blank, blank, data, blank, blank the output is -2, one hex line, -2. The page must
    // hold a whole number of lines.
    for (std::size_t at = 0, blank = 0; width && at <= k.page.size(); at += width) {
        // Tested before the scan for zeros, which would otherwise read beyond the page.
        const bool end = at == k.page.size();
        const bool empty = !end && std::all_of(k.page.begin() + static_cast<std::ptrdiff_t>(at),
                                               k.page.begin() + static_cast<std::ptrdiff_t>(at + width),
                                               [](std::uint8_t x) { return x == 0; });
        if (empty) {
            ++blank;
            continue;
        }
        if (blank)
            o << "-" << blank << "\n";
        blank = 0;
        if (end)
            break;
        // High nibble first, so byte 0x3C becomes "3c" and a line takes 2 * width digits.
        for (std::size_t i = at; i < at + width; ++i)
            o << hex[k.page[i] >> 4] << hex[k.page[i] & 15];
        o << "\n";
    }
    return o.str();
}

// The case a record holds; throws on a record it cannot read.
inline CombinationCase ReadCase(std::istream& in)
{
    using namespace record;
    CombinationCase k;
    PassReading& r = k.read;
    BottomModel& b = k.bottom;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first space separates, so a value may hold spaces itself. A line without a
        // space is all key with an empty value.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        std::istringstream v(value);
        if (key == "summary") {
            k.summary = Unescaped(value);
        } else if (key == "json") {
            k.json = Unescaped(value);
        } else if (key == "plain") {
            k.plainJson = Unescaped(value);
        } else if (key == "combination") {
            k.combination = Unescaped(value);
        } else if (key == "switch") {
            k.switches.push_back(Unescaped(value));
        } else if (key == "case") {
            v >> k.length >> k.paperSource >> k.span >> k.firstPart >> k.arcMoves >> k.longMono >>
                k.splitHeads;
        } else if (key == "codes") {
            k.codes = ReadNumbers<std::int8_t>(value);
        } else if (key == "read") {
            v >> r.inks >> r.bits >> r.hSize >> r.pitch >> r.monoShift >> r.splitWhileMono >> r.left;
        } else if (key == "repeat") {
            // Records written before the repeat factor was kept have none: theirs is 1.
            v >> r.repeat;
        } else if (key == "perrecord") {
            // Records without it hand the engine one line a record.
            v >> k.perRecord;
        } else if (key == "split") {
            int row = 0;
            SubBlock block{};
            v >> row >> block.ink >> block.row >> block.rows;
            // Keyed by row, so a later line for the same row replaces the earlier one.
            r.split[row] = block;
        } else if (key == "offset") {
            int code = 0;
            // Read on its own first, since the code is the key the offset is stored under.
            v >> code;
            v >> r.colourOffsets[code];
        } else if (key == "colours") {
            r.colours = ReadNumbers<int>(value);
        } else if (key == "member") {
            int colour = 0;
            MemberLines m{};
            v >> colour >> m.from >> m.to >> m.ink;
            r.members[colour].push_back(m);
        } else if (key == "bottom") {
            v >> b.on >> b.family >> b.pitch >> b.headNozzles >> b.bottomLength >> b.lengthUnit >>
                b.vResolution >> b.range >> b.firstPassOnly >> b.lowerFooter >> b.lowerStart >> b.lowerEnd;
        } else if (key == "feeds") {
            b.feeds = ReadNumbers<int>(value);
        } else if (key == "firsts") {
            b.firsts = ReadNumbers<int>(value);
        } else if (key == "inkoffsets") {
            b.inkOffsets = ReadNumbers<int>(value);
        } else if (key == "bottomstart") {
            v >> b.startOffset;
        } else if (key == "page") {
            std::size_t lines = 0;
            v >> lines;
            const std::size_t width = static_cast<std::size_t>(r.inks) * static_cast<std::size_t>(r.hSize);
            // Starts all zero, so a blank run only has to move the position forward.
            k.page.assign(lines * width, 0);
            // The size is tested before getline; once the page is full, the line after it is left
            // for the outer loop.
            for (std::size_t at = 0; at < k.page.size() && std::getline(in, line);) {
                if (!line.empty() && line[0] == '-') {
                    // With width 8, "-2" advances 16 bytes.
                    at += std::stoul(line.substr(1)) * width;
                    continue;
                }
                // Checked before decoding, so that each two-digit substr below lies inside the
                // line and exactly one page line is filled.
                if (line.size() != 2 * width)
                    throw std::runtime_error("page line of " + std::to_string(line.size()) + " digits");
                for (std::size_t i = 0; i < width; ++i)
                    k.page[at + i] =
                        static_cast<std::uint8_t>(std::stoul(line.substr(2 * i, 2), nullptr, 16));
                at += width;
            }
        } else if (!key.empty()) {
            // Empty lines are skipped, but any other key without a branch stops the read, so a key
            // added to WriteCase needs one here.
            throw std::runtime_error("unknown record key " + key);
        }
        // Catches a missing or malformed number in the branches that extract from v. Reaching the
        // end of the line on the last number sets only eof, so "repeat 4" passes. The text and
        // list branches do not read v and cannot fail here.
        if (v.fail())
            throw std::runtime_error("bad record line " + key);
    }
    return k;
}

// Writes the case's record to the file; false when it could not be written whole (the case found would
// be lost).
inline bool SaveCase(const std::string& path, const CombinationCase& k)
{
    std::ofstream out(path);
    out << WriteCase(k);
    // Closed before the check so that an error while flushing the buffered text counts too; a
    // failed open also leaves the stream in the fail state.
    out.close();
    return !out.fail();
}

// The recorded case of a file under the tests' data directory.
inline CombinationCase RecordedCase(const std::string& name)
{
    const std::string path = std::string(LW_SOURCE_DIR) + "/weavelib/tests/data/" + name;
    std::ifstream in(path);
    // Without this check ReadCase would find no lines in the unopened stream and return an
    // unfilled case instead of an error.
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return ReadCase(in);
}

} // namespace wltest

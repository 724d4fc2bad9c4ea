// Command-template resource writer of the model kit. Written apart from the render plug-in's reader:
// both follow the same file layout, and the tests check this side against fixed bytes.
#include "ComresWriter.h"

#include "ModelKit.h"

#include <cstdint>

namespace modelkit {
namespace {

// Encodes a JSON description of printer commands as one binary resource. WriteCommandTemplates
// checks the file name against the ini, then BuildCommandResource walks phases, commands and
// elements and appends them to a Builder in reading order, with each count ahead of its items.
// Element encodes a single item and notes the byte sums, which are checked once their whole
// command is known. The first bad field stops the walk, and its path travels back in the error
// text. The limit here, 16777216 bytes, bounds a literal, a repeated run and a parameter's maximum
// length.
const int64_t kMaxElementBytes = 16 << 20;

// A byte-sum element and the element range it covers.
struct SumRange
{
    // Positions of elements within one command, counted from 0, with both ends of the range
    // included.
    int64_t index, first, last;
};

// Collects the resource bytes and the first error. The bytes are of use only when no step has
// failed, since a refused element leaves the earlier ones in place.
class Builder
{
public:
    std::vector<unsigned char> bytes;
    std::string error;

    // Appends the low 32 bits, least significant byte first, whatever the byte order of the host.
    // 300 becomes 2C 01 00 00 and -1 becomes FF FF FF FF.
    void Int(int64_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
    void Raw(const std::vector<unsigned char>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

    // Returns false in every case, so a caller can store the message and leave with a single
    // return statement.
    bool Fail(const std::string& where, const std::string& what)
    {
        error = where + ": " + what;
        return false;
    }
};

// JSON numbers arrive as doubles, so a fraction such as 3.5 and a value outside 32 bits such as
// 2147483648 are refused. `out` is set only on success, which lets callers preset a default.
bool Int32(const picojson::value& v, int64_t& out)
{
    if (!v.is<double>())
        return false;
    const double d = v.get<double>();
    if (d != static_cast<double>(static_cast<int64_t>(d)) || d < -2147483648.0 || d > 2147483647.0)
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

// Gives -1 for a character that is no hex digit, so ParseHex can refuse it before combining two
// digits.
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "1B 40" or "1B40": pairs of hex digits, spaces between pairs allowed.
bool ParseHex(const std::string& s, std::vector<unsigned char>& out)
{
    out.clear();
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        // Both digits must stand side by side: "1B4" fails for want of a partner and "1 B" fails
        // on the space. A string of spaces alone passes with no bytes, and LiteralBytes refuses
        // that result.
        if (i + 1 >= s.size() || Hex(s[i]) < 0 || Hex(s[i + 1]) < 0)
            return false;
        out.push_back(static_cast<unsigned char>(Hex(s[i]) * 16 + Hex(s[i + 1])));
        i += 2;
    }
    return true;
}

// Literal bytes from "bytes" (hex) or "text" (characters as they stand).
bool LiteralBytes(const picojson::object& e, const char* hex_key, const char* text_key,
                  std::vector<unsigned char>& out, bool& found, std::string& what)
{
    // With neither key present the result is true and `found` stays false, so Element can go on to
    // try the next kind. A false result always comes with a message in `what`.
    found = false;
    auto h = e.find(hex_key);
    auto t = e.find(text_key);
    if (h != e.end() && t != e.end()) {
        what = std::string("give either \"") + hex_key + "\" or \"" + text_key + "\"";
        return false;
    }
    if (h != e.end()) {
        found = true;
        if (!h->second.is<std::string>() || !ParseHex(h->second.get<std::string>(), out)) {
            what = std::string("\"") + hex_key + "\" must be pairs of hex digits";
            return false;
        }
    } else if (t != e.end()) {
        found = true;
        if (!t->second.is<std::string>()) {
            what = std::string("\"") + text_key + "\" must be a string";
            return false;
        }
        const std::string& s = t->second.get<std::string>();
        out.assign(s.begin(), s.end());
    }
    if (found && out.empty()) {
        what = "literal bytes must not be empty";
        return false;
    }
    return true;
}

// Kinds are tried in a fixed order (literal, repeat, param, length, sum) and the first one present
// decides the record. Each branch checks its fields before it writes the head, so a refused
// element adds no bytes. `index` and `count` place the element in its command.
bool Element(Builder& b, const picojson::value& v, int version, const std::string& at, int index, int count,
             std::vector<SumRange>& sums)
{
    if (!v.is<picojson::object>())
        return b.Fail(at, "an element must be an object");
    const picojson::object& e = v.get<picojson::object>();
    int64_t def = 0;
    if (e.count("default")) {
        if (!Int32(e.at("default"), def))
            return b.Fail(at + ".default", "must be an integer");
        // Version 100 records have no slot for the default, so a value other than 0 would be lost
        // without notice. An explicit 0 is accepted.
        if (version == 100 && def != 0)
            return b.Fail(at + ".default", "version 100 has no default output");
    }
    // Common start of every element record: kind, type and, in version 101 only, the default. That
    // makes 8 bytes in version 100 and 12 in version 101.
    auto head = [&](int kind, int64_t type) {
        b.Int(kind);
        b.Int(type);
        if (version == 101)
            b.Int(def);
    };
    // The highest type depends on the kind: a parameter may use type 6, the text type, while
    // lengths and sums stop at 5.
    auto type_of = [&](int64_t& type, int64_t highest) {
        if (!e.count("type"))
            return b.Fail(at + ".type", "missing");
        if (!Int32(e.at("type"), type) || type < 0 || type > highest)
            return b.Fail(at + ".type", "must be 0-" + std::to_string(highest));
        return true;
    };

    std::vector<unsigned char> bytes;
    bool found = false;
    std::string what;
    if (!LiteralBytes(e, "bytes", "text", bytes, found, what))
        return b.Fail(at, what);
    if (found) {
        if (bytes.size() > static_cast<size_t>(kMaxElementBytes))
            return b.Fail(at, "literal too long");
        // Literals are stored as kind 0 with the fixed type 6; the description gives no type for
        // them.
        head(0, 6);
        b.Int(static_cast<int64_t>(bytes.size()));
        b.Raw(bytes);
        return true;
    }
    if (!LiteralBytes(e, "repeat", "repeatText", bytes, found, what))
        return b.Fail(at, what);
    if (found) {
        int64_t n;
        if (!e.count("count") || !Int32(e.at("count"), n) || n < 0)
            return b.Fail(at + ".count", "must be an integer of 0 or more");
        // The limit applies to the expanded size, not to the stored unit. Two bytes repeated
        // 8388608 times just fit, and one repeat more is refused. The product is formed in 64
        // bits, so it cannot wrap at 32. A count of 0 passes.
        if (static_cast<int64_t>(bytes.size()) * n > kMaxElementBytes)
            return b.Fail(at + ".count", "repeated size too large");
        head(3, 6);
        b.Int(static_cast<int64_t>(bytes.size()));
        b.Int(n);
        // The unit is stored once, after its size and the count, so the file does not grow with
        // the count.
        b.Raw(bytes);
        return true;
    }
    if (e.count("param")) {
        int64_t id, type, max_length = 0, fill = 0;
        if (!Int32(e.at("param"), id) || id < 0)
            return b.Fail(at + ".param", "must be a parameter id");
        if (!type_of(type, 6))
            return false;
        if (e.count("max") &&
            (!Int32(e.at("max"), max_length) || max_length < 0 || max_length > kMaxElementBytes))
            return b.Fail(at + ".max", "must be 0-" + std::to_string(kMaxElementBytes));
        bool fixed = false;
        if (e.count("fixed")) {
            if (!e.at("fixed").is<bool>())
                return b.Fail(at + ".fixed", "must be true or false");
            fixed = e.at("fixed").get<bool>();
        }
        // A maximum of 0, which is also the value when "max" is left out, gives a fixed-length
        // text no length to fill.
        if (fixed && type == 6 && max_length == 0)
            return b.Fail(at + ".max", "a fixed-length text needs a maximum");
        if (e.count("fill") && (!Int32(e.at("fill"), fill) || fill < 0 || fill > 255))
            return b.Fail(at + ".fill", "must be a byte value");
        head(1, type);
        b.Int(id);
        b.Int(max_length);
        // The fixed flag and the fill take one byte each, unlike the 4-byte fields before them.
        // The whole record is 18 bytes in version 100 and 22 in version 101.
        b.bytes.push_back(fixed ? 1 : 0);
        b.bytes.push_back(static_cast<unsigned char>(fill));
        return true;
    }
    for (const char* key : {"length", "sum"}) {
        if (!e.count(key))
            continue;
        const picojson::value& r = e.at(key);
        int64_t first, last, type;
        if (!r.is<picojson::array>() || r.get<picojson::array>().size() != 2 ||
            !Int32(r.get<picojson::array>()[0], first) || !Int32(r.get<picojson::array>()[1], last))
            return b.Fail(at + "." + key, "must be [first, last]");
        // Both ends are included, so a command of 4 elements accepts [0, 3] and refuses [0, 4].
        // The range may name elements that come later.
        if (first < 0 || last < first || last >= count)
            return b.Fail(at + "." + key, "range must lie inside the command");
        if (!type_of(type, 5))
            return false;
        // Lengths and sums share kind 2; the number after the head tells them apart, 0 for a
        // length and 1 for a sum.
        head(2, type);
        const bool sum = std::string(key) == "sum";
        b.Int(sum ? 1 : 0);
        b.Int(first);
        b.Int(last);
        // Only sums are noted, so a length may cover a sum. The check waits for the end of the
        // command because a covered element may not have been read yet.
        if (sum)
            sums.push_back({index, first, last});
        return true;
    }
    return b.Fail(at, "unknown element (bytes, text, repeat, repeatText, param, length or sum)");
}

} // namespace

// Works in a local Builder and swaps the bytes into `out` at the very end, so every failure leaves
// `out` as it was.
bool BuildCommandResource(const picojson::value& desc, std::vector<unsigned char>& out, std::string& error)
{
    Builder b;
    const std::string root = "command_templates";
    if (!desc.is<picojson::object>()) {
        error = root + ": must be an object";
        return false;
    }
    const picojson::object& o = desc.get<picojson::object>();
    int64_t version = 0;
    if (!o.count("version") || !Int32(o.at("version"), version) || (version != 100 && version != 101)) {
        error = root + ".version: must be 100 or 101";
        return false;
    }
    if (!o.count("phases") || !o.at("phases").is<picojson::array>()) {
        error = root + ".phases: must be an array";
        return false;
    }
    const picojson::array& phases = o.at("phases").get<picojson::array>();
    const std::string v = std::to_string(version);
    // The signature and the three version digits make 10 bytes with no terminator, so the phase
    // count starts at offset 10. An empty phase list is accepted and gives a file of 14 bytes.
    b.bytes.assign({'C', 'O', 'M', 'R', 'E', 'S', '_'});
    b.bytes.insert(b.bytes.end(), v.begin(), v.end());
    b.Int(static_cast<int64_t>(phases.size()));
    for (size_t p = 0; p < phases.size(); ++p) {
        const std::string at = root + ".phases[" + std::to_string(p) + "]";
        if (!phases[p].is<picojson::object>()) {
            error = at + ": must be an object";
            return false;
        }
        const picojson::object& phase = phases[p].get<picojson::object>();
        int64_t id;
        if (!phase.count("id") || !Int32(phase.at("id"), id) || id < 0) {
            error = at + ".id: must be a phase number of 0 or more";
            return false;
        }
        if (!phase.count("commands") || !phase.at("commands").is<picojson::array>()) {
            error = at + ".commands: must be an array";
            return false;
        }
        const picojson::array& commands = phase.at("commands").get<picojson::array>();
        b.Int(id);
        b.Int(static_cast<int64_t>(commands.size()));
        for (size_t c = 0; c < commands.size(); ++c) {
            const std::string cat = at + ".commands[" + std::to_string(c) + "]";
            if (!commands[c].is<picojson::array>()) {
                error = cat + ": must be an array of elements";
                return false;
            }
            const picojson::array& elements = commands[c].get<picojson::array>();
            const int count = static_cast<int>(elements.size());
            b.Int(count);
            std::vector<SumRange> sums;
            for (int i = 0; i < count; ++i)
                if (!Element(b, elements[i], static_cast<int>(version), cat + "[" + std::to_string(i) + "]",
                             i, count, sums)) {
                    error = b.error;
                    return false;
                }
            // A byte sum must not cover another byte sum: the printer needs no such nesting and the
            // reader refuses sums that cover each other.
            for (const SumRange& s : sums)
                for (const SumRange& t : sums)
                    if (s.index != t.index && t.index >= s.first && t.index <= s.last) {
                        // The error is placed on the covering sum. With a sum over [1, 2] at
                        // element 0 and another sum at element 2, the path ends in [0].sum and the
                        // message names 2.
                        error = cat + "[" + std::to_string(s.index) + "].sum: covers the byte sum at " +
                                std::to_string(t.index);
                        return false;
                    }
        }
    }
    out.swap(b.bytes);
    return true;
}

// Checks the name and the ini key before building, and adds the file to `out` only when the build
// has succeeded.
void WriteCommandTemplates(const Node& model, std::vector<OutputFile>& out)
{
    const Node templates = model.Get("command_templates");
    const Node file = templates.Get("file");
    const std::string name = file.Str();
    if (!IsPlainName(name) || name.find('/') != std::string::npos)
        file.Fail("a file name in the model folder");
    // The plug-in finds the resource only through the ini key "CR".
    const Node paths = model.Get("ini").Get("paths");
    // The failure is placed on the "CR" value when there is one, and on "paths" itself when the
    // key is absent.
    if (!paths.Has("CR") || paths.Get("CR").Str() != "./" + name)
        (paths.Has("CR") ? paths.Get("CR") : paths).Fail("the ini key \"CR\" must name \"./" + name + "\"");
    std::vector<unsigned char> bytes;
    std::string error;
    if (!BuildCommandResource(*templates.value, bytes, error)) {
        // The error reads "field: message". KitError joins the two parts with ": " again, so the
        // text is split at the first ": " to keep the field from appearing twice.
        const size_t colon = error.find(": ");
        throw KitError(error.substr(0, colon), colon == std::string::npos ? error : error.substr(colon + 2));
    }
    out.push_back({name, std::move(bytes)});
}

} // namespace modelkit

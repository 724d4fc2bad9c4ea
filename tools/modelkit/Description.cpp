// JSON access with field paths, the writer table and the model build and write steps.
#include "ModelKit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace modelkit {

// Gives checked access to a JSON description and turns it into the files of a model folder.
// BuildModel parses the text, runs the writers in table order and returns the files in memory;
// WriteModel then puts them on disk through temporary names. A Node pairs a pointer into the
// parsed tree with its path, so it must not outlive that tree, and a failed check throws a
// KitError naming the field. Has is the gentle test: it answers false for a value that is no
// object, where Get throws.
bool Node::Has(const char* key) const
{
    return IsObject() && value->get<picojson::object>().count(key) > 0;
}

// A missing member is reported under its own path, not its parent's: asking "ini" for "paths"
// names "ini.paths".
Node Node::Get(const char* key) const
{
    if (!IsObject())
        Fail("expected an object");
    const picojson::object& o = value->get<picojson::object>();
    auto it = o.find(key);
    std::string sub = path.empty() ? key : path + "." + key;
    if (it == o.end())
        throw KitError(sub, "missing");
    return Node{&it->second, sub};
}

Node Node::At(size_t index) const
{
    if (!IsArray())
        Fail("expected an array");
    const picojson::array& a = value->get<picojson::array>();
    if (index >= a.size())
        Fail("index out of range");
    return Node{&a[index], path + "[" + std::to_string(index) + "]"};
}

size_t Node::Size() const
{
    if (!IsArray())
        Fail("expected an array");
    return value->get<picojson::array>().size();
}

// Both limits are included. The value is tested as a double before the cast, so 2.5 or a number
// beyond the limits never reaches the conversion.
int64_t Node::Int(int64_t min, int64_t max) const
{
    if (!IsNumber())
        Fail("expected an integer");
    double d = value->get<double>();
    if (d != std::floor(d) || d < static_cast<double>(min) || d > static_cast<double>(max))
        Fail("expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
    return static_cast<int64_t>(d);
}

std::string Node::Str() const
{
    if (!IsString())
        Fail("expected a text");
    const std::string& s = value->get<std::string>();
    // JSON can spell a NUL as an escape, and code that takes the text through c_str() would stop
    // there and see a shorter one.
    if (s.find('\0') != std::string::npos)
        Fail("a text must not hold a NUL character");
    return s;
}

// A single number gives a list of one, so 12 and [12] read the same. An empty array gives an empty
// list and is no error.
std::vector<int32_t> Node::Ints() const
{
    std::vector<int32_t> out;
    if (IsNumber()) {
        out.push_back(Int32());
        return out;
    }
    if (!IsArray())
        Fail("expected an integer or an array of integers");
    for (size_t i = 0; i < Size(); ++i)
        out.push_back(At(i).Int32());
    return out;
}

// The parser keeps members in a sorted map, so the keys come in sorted order, not in that of the
// description. WriteIni writes its lines in this order.
std::vector<std::string> Node::Keys() const
{
    if (!IsObject())
        Fail("expected an object");
    std::vector<std::string> keys;
    for (const auto& kv : value->get<picojson::object>())
        keys.push_back(kv.first);
    return keys;
}

void Node::Only(std::initializer_list<const char*> allowed) const
{
    for (const std::string& key : Keys()) {
        bool known = key == "comment";
        for (const char* a : allowed)
            known = known || key == a;
        if (!known)
            throw KitError(path.empty() ? key : path + "." + key, "unknown member");
    }
}

bool IsPlainName(const std::string& name)
{
    // Two dots in a row are refused anywhere, so "a..b" fails too. As "/" is not an allowed
    // character either, an accepted name cannot lead to another folder.
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// An id holds its category above the low byte and its index in the low byte. 1570 is 6 * 256 + 34,
// and 34 is below the 99 of category 6, so it is valid. 531 is 2 * 256 + 19 and fails, as category
// 2 ends at index 18.
bool IsValidParamId(int64_t id)
{
    static const int kSizes[10] = {0, 54, 19, 57, 55, 24, 99, 25, 11, 51};
    if (id < 0)
        return false;
    int64_t category = id >> 8, index = id & 0xFF;
    // The category must be tested first, since it then indexes the 10-entry table.
    return category >= 1 && category <= 9 && index < kSizes[category];
}

const std::vector<Writer>& Writers()
{
    static const std::vector<Writer> writers = {
        {"print_mode_index", true, WritePrintModeIndex},
        {"custom_media_index", false, WriteCustomMediaIndex},
        {"ini", true, WriteIni},
        {"command_templates", false, WriteCommandTemplates},
        {"tone_resource", false, WriteToneResource},
        {"weave_resource", false, WriteWeaveResource},
    };
    return writers;
}

std::vector<OutputFile> BuildModel(const std::string& json)
{
    picojson::value root;
    // Nesting is bounded before parsing: the parser recurses per level.
    int depth = 0, deepest = 0;
    // Brackets inside strings do not nest, so the scan follows quotes and skips the character
    // after a backslash; an escaped quote does not end the string.
    bool inString = false, escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            deepest = std::max(deepest, ++depth);
        else if (c == '}' || c == ']')
            --depth;
    }
    // 64 open levels still pass, and the 65th is refused before the parser runs.
    if (deepest > 64)
        throw KitError("(description)", "nested deeper than 64 levels");
    std::string err = picojson::parse(root, json);
    if (!err.empty())
        throw KitError("(description)", "not valid JSON: " + err);
    Node model{&root, ""};
    if (!model.IsObject())
        model.Fail("expected an object");
    std::string name = model.Get("model").Str();
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            model.Get("model").Fail("a printer code holds only letters, digits, \"_\" and \"-\"");
    if (name.empty())
        model.Get("model").Fail("empty");
    std::vector<OutputFile> files;
    for (const Writer& w : Writers()) {
        if (!model.Has(w.key)) {
            if (w.required)
                model.Get(w.key); // throws "missing"
            continue;
        }
        w.write(model, files);
    }
    // Runs after the writers, so their errors are reported first. It reads "print_mode_index",
    // which the loop above has made sure is present.
    CheckCallerPages(model);
    // Two files of one name would share a temporary and a target, and the later would replace the
    // earlier.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (files[i].name == files[j].name)
                throw KitError("(description)", "two resources write the file \"" + files[i].name + "\"");
    return files;
}

std::string WriteModel(const std::string& folder, const std::vector<OutputFile>& files)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return "cannot create " + folder + ": " + ec.message();
    std::vector<std::pair<std::string, std::string>> written;
    auto cleanup = [&]() {
        for (const auto& w : written)
            ::unlink(w.first.c_str());
    };
    // The process id keeps two runs on the same folder from sharing temporaries. Each temporary
    // sits beside its target, so the rename stays within one directory.
    const std::string suffix = ".modelkit-" + std::to_string(::getpid());
    for (const OutputFile& f : files) {
        std::string target = folder + "/" + f.name;
        fs::create_directories(fs::path(target).parent_path(), ec);
        if (ec) {
            cleanup();
            return "cannot create the folder of " + target + ": " + ec.message();
        }
        std::string temp = target + suffix;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.bytes.data()),
                  static_cast<std::streamsize>(f.bytes.size()));
        out.close();
        // Recorded before the stream is tested, so cleanup also removes a file that was only
        // partly written. The close comes earlier because it flushes, and a full disk may show
        // only then.
        written.emplace_back(temp, target);
        if (!out) {
            cleanup();
            return "cannot write " + temp;
        }
    }
    for (const auto& w : written) {
        if (std::rename(w.first.c_str(), w.second.c_str()) != 0) {
            // The message is built before cleanup, because unlink may change errno. Temporaries
            // already renamed no longer exist, and cleanup ignores unlink's failure on them.
            std::string message = "cannot rename " + w.first + ": " + std::strerror(errno);
            cleanup();
            return message;
        }
    }
    return "";
}

} // namespace modelkit

// The render plug-in's ini file: numeric keys and two-letter path keys, paths relative to the
// model folder written as "./name".
#include "ModelKit.h"

#include <set>

namespace modelkit {
namespace {

// An ini number must lie in the ranges of the parameter it sets.
void CheckRange(const Node& model, const Node& at, int id, int64_t v)
{
    Node params = model.Get("print_mode_index").Get("parameters");
    for (size_t i = 0; i < params.Size(); ++i) {
        Node p = params.At(i);
        if (p.Get("id").Int32() != id || !p.Has("ranges"))
            continue;
        Node ranges = p.Get("ranges");
        for (size_t k = 0; k < ranges.Size(); ++k) {
            std::vector<int32_t> r = ranges.At(k).Ints();
            if (r.size() == 2 && v >= r[0] && v <= r[1])
                return;
        }
        at.Fail("outside the ranges of parameter " + std::to_string(id));
    }
}

} // namespace

void WriteIni(const Node& model, std::vector<OutputFile>& out)
{
    static const std::set<std::string> kNumbers = {"HT_ThreadNum", "WL_SpoolBufferSize", "LogLevel"};
    static const std::set<std::string> kPaths = {"HT", "HR", "WL", "MR", "UC", "YS", "YR", "SL",
                                                 "SR", "TM", "TR", "CR", "PM", "JM", "OR", "IB"};
    Node ini = model.Get("ini");
    std::string text = "// Render plug-in settings of printer model " + model.Get("model").Str() + "\n";
    if (ini.Has("values")) {
        Node values = ini.Get("values");
        for (const std::string& key : values.Keys()) {
            if (!kNumbers.count(key))
                values.Get(key.c_str())
                    .Fail("not a numeric ini key (HT_ThreadNum, WL_SpoolBufferSize, LogLevel)");
            const int64_t v = values.Get(key.c_str()).Int(0, INT32_MAX);
            CheckRange(model, values.Get(key.c_str()),
                       key == "HT_ThreadNum"         ? 289
                       : key == "WL_SpoolBufferSize" ? 300
                                                     : 270,
                       v);
            text += key + "=" + std::to_string(v) + "\n";
        }
    }
    Node paths = ini.Get("paths");
    if (!paths.Has("PM"))
        paths.Get("PM"); // the print-mode index is required
    std::string pmi =
        "./" + (model.Get("print_mode_index").Has("file") ? model.Get("print_mode_index").Get("file").Str()
                                                          : std::string("QXRN_PMI.tdf"));
    for (const std::string& key : paths.Keys()) {
        Node p = paths.Get(key.c_str());
        if (!kPaths.count(key))
            p.Fail("not a path key of the render plug-in's ini file");
        std::string value = p.Str();
        // The ini reader cuts "//" comments and takes a line with "[...]" for a section header.
        if (value.empty() || value.size() > 1000 || value.find_first_of("\r\n\"[]") != std::string::npos ||
            value.find("//") != std::string::npos)
            p.Fail("a path of 1 to 1000 characters without line breaks, quotes, brackets or \"//\"");
        if (key == "PM" && value != pmi)
            p.Fail("must name the print-mode index \"" + pmi + "\"");
        // The weave resource the kit writes is the one the ini names (the tone writer takes its file from
        // "HR").
        static const std::pair<const char*, const char*> kResources[] = {{"MR", "weave_resource"}};
        for (const auto& r : kResources)
            if (key == r.first) {
                if (!model.Has(r.second))
                    p.Fail(std::string("names a resource but the description has no \"") + r.second + "\"");
                const std::string file = "./" + model.Get(r.second).Get("file").Str();
                if (value != file)
                    p.Fail("must name the " + std::string(r.second) + " \"" + file + "\"");
            }
        text += key + "=" + value + "\n";
    }
    out.push_back({"QXRN_MODULE_MACUB.ini", std::vector<unsigned char>(text.begin(), text.end())});
}

} // namespace modelkit

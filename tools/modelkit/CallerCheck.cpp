// Checks that every main print mode takes the pages the imaging process sends: it converts with
// colour-reproduction intent 12 and sends one output group per page.
#include "ModelKit.h"

#include <algorithm>
#include <map>

namespace modelkit {
namespace {

constexpr int32_t kCallerIntent = 12;

// The value a mode gives parameter `id`: its own, its halftone item's, else the default.
bool ModeValue(const Node& index, const Node& mode, int32_t id, std::vector<int32_t>& value)
{
    const std::string key = std::to_string(id);
    if (mode.Has("values") && mode.Get("values").Has(key.c_str())) {
        value = mode.Get("values").Get(key.c_str()).Ints();
        return true;
    }
    if (mode.Has("halftone") && index.Has("halftone")) {
        const int32_t number = mode.Get("halftone").Int32();
        Node items = index.Get("halftone");
        for (size_t i = 0; i < items.Size(); ++i) {
            Node item = items.At(i);
            if (item.Get("index").Int32() == number && item.Has("values") &&
                item.Get("values").Has(key.c_str())) {
                value = item.Get("values").Get(key.c_str()).Ints();
                return true;
            }
        }
    }
    Node params = index.Get("parameters");
    for (size_t i = 0; i < params.Size(); ++i)
        if (params.At(i).Get("id").Int32() == id && params.At(i).Has("default")) {
            value = params.At(i).Get("default").Ints();
            return true;
        }
    return false;
}

// True when the parameter's "ranges" (or no range check) admit every value of `values`.
bool Admits(const Node& param, const std::vector<int32_t>& values)
{
    if (!param.Has("ranges"))
        return true;
    Node ranges = param.Get("ranges");
    for (int32_t v : values) {
        bool in = false;
        for (size_t i = 0; i < ranges.Size() && !in; ++i) {
            const std::vector<int32_t> r = ranges.At(i).Ints();
            in = r.size() == 2 && r[0] <= v && v <= r[1];
        }
        if (!in)
            return false;
    }
    return true;
}

// The public values the imaging process sets for every print job, with values it must be able to send.
void CheckCallerValues(const Node& index)
{
    const struct
    {
        int32_t publicId;
        std::vector<int32_t> values;
    } kValues[] = {
        {102, {}},  {106, {0}}, {306, {0, 1}}, {419, {0, 1}}, {500, {}},  {501, {}},
        {502, {}},  {503, {}},  {504, {}},     {505, {}},     {512, {1}}, {514, {1, 2, 3, 4, 5, 6, 254}},
        {515, {2}}, {517, {}},  {518, {0, 1}}, {603, {0}},    {607, {}},  {619, {128, 1024, 8192}},
    };
    Node params = index.Get("parameters");
    for (const auto& want : kValues) {
        bool found = false;
        for (size_t i = 0; i < params.Size() && !found; ++i) {
            Node p = params.At(i);
            if (!p.Has("public_id") || p.Get("public_id").Int32() != want.publicId)
                continue;
            found = true;
            if (!Admits(p, want.values))
                p.Fail("public value " + std::to_string(want.publicId) +
                       ": its ranges refuse a value every print job may send");
        }
        if (!found)
            params.Fail("no parameter has public_id " + std::to_string(want.publicId) +
                        ", a value every print job sets");
    }
}

} // namespace

void CheckCallerPages(const Node& model)
{
    Node index = model.Get("print_mode_index");
    CheckCallerValues(index);
    Node modes = index.Get("modes");
    for (size_t i = 0; i < modes.Size(); ++i) {
        Node m = modes.At(i);
        const std::string number = std::to_string(m.Get("number").Int32());
        std::vector<int32_t> v;
        if (!ModeValue(index, m, 1570, v) || std::find(v.begin(), v.end(), kCallerIntent) == v.end())
            m.Fail("print mode " + number +
                   ": parameter 1570 (supported intents) lacks 12, the intent of every "
                   "conversion the imaging process sends");
        if (ModeValue(index, m, 791, v) && (v.size() != 1 || v[0] != 1))
            m.Fail("print mode " + number +
                   ": parameter 791 (head split) must be 1, the imaging process sends "
                   "one output group per page");
    }
}

} // namespace modelkit

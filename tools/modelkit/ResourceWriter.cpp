// The weave ("WLR") resource file: the signature, version and model code that the render plug-in
// checks, and the weave tables.
#include "KitTags.h"
#include "ModelKit.h"
#include "TdffBuilder.h"
#include "WeaveResourceWriter.h"

namespace modelkit {
namespace {

enum : int32_t {
    WEAVE_RESOURCES = 0x40000016,
};

void WriteResource(const Node& model, const char* key, const char* signature, int32_t dir,
                   std::vector<OutputFile>& out)
{
    Node r = model.Get(key);
    r.Only({"file"});
    const std::string name = r.Get("file").Str();
    if (!IsPlainName(name))
        r.Get("file").Fail("a plain file name (letters, digits, \"_\", \"-\", \".\")");
    Node index = model.Get("print_mode_index");
    TdffBuilder b;
    b.Text({TAG_SIGNATURE}, signature);
    b.Ints({TAG_VERSION}, {1, 0}, TDFF_TYPE_UINT16);
    b.Ints({TAG_MODEL_CODE}, {static_cast<int32_t>(index.Get("model_code").Int(0, UINT32_MAX))},
           TDFF_TYPE_UINT32);
    b.Dir({}, dir);
    if (dir == WEAVE_RESOURCES && model.Has("weave"))
        AddWeaveTables(model, b);
    out.push_back({name, b.Save()});
}

} // namespace

void WriteWeaveResource(const Node& model, std::vector<OutputFile>& out)
{
    WriteResource(model, "weave_resource", "WLR", WEAVE_RESOURCES, out);
}

} // namespace modelkit

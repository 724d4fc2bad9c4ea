// Skeleton tone ("JAR") and weave ("WLR") resources: the signature, version and model code that
// the render plug-in checks; their resource directories are filled by the libraries' own kits.
#include "KitTags.h"
#include "ModelKit.h"
#include "TdffBuilder.h"

namespace modelkit {
namespace {

enum : int32_t {
    TONE_RESOURCES = 0x40000015,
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
    b.Ints({TAG_MODEL_CODE}, {static_cast<int32_t>(index.Get("model_code").Int(0, UINT32_MAX))}, TDFF_TYPE_UINT32);
    b.Dir({}, dir);
    out.push_back({name, b.Save()});
}

} // namespace

void WriteToneResource(const Node& model, std::vector<OutputFile>& out)
{
    WriteResource(model, "tone_resource", "JAR", TONE_RESOURCES, out);
}

void WriteWeaveResource(const Node& model, std::vector<OutputFile>& out)
{
    WriteResource(model, "weave_resource", "WLR", WEAVE_RESOURCES, out);
}

} // namespace modelkit

// Kit-written model resources handed to the model resource module through a provider that gives
// exact-size heap copies and checks that every copy comes back once.
#pragma once

#include "Irac.h"
#include "Platform.h"
#include "resource/Rsc.h"

#include "ModelResourceWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace weavetest {

using Bytes = std::vector<std::uint8_t>;
using Resources = std::map<std::int32_t, Bytes>;

// A parse error is only recorded as a test failure, and the kit still runs on whatever was parsed;
// a KitError it throws passes through to the caller.
inline Resources Build(const std::string& json)
{
    picojson::value v;
    const std::string err = picojson::parse(v, json);
    EXPECT_EQ(err, "") << json;
    return modelkit::ModelResources(modelkit::Node{&v, "model_resource"});
}

// The field named by the kit's refusal of the model, or "" when the model builds; other exceptions
// are not caught.
inline std::string KitError(const std::string& json)
{
    try {
        Build(json);
    } catch (const modelkit::KitError& e) {
        return e.Field();
    }
    return "";
}

// Resources handed out as exact-size heap copies (a read past one is caught by the sanitizer); every
// copy must come back exactly once.
struct Provider
{
    Resources res;
    // Copies not yet handed back, by address, each with its resource id.
    std::map<void*, std::int32_t> out;
    // Ids in the order asked for, with repeats and ids that `res` lacks.
    std::vector<std::int32_t> fetched;
    int badFrees = 0;

    static void* Get(void* ctx, std::int32_t id, std::int32_t* size)
    {
        auto* p = static_cast<Provider*>(ctx);
        p->fetched.push_back(id);
        *size = 0;
        auto it = p->res.find(id);
        if (it == p->res.end())
            return nullptr;
        // An empty resource still takes one byte, since malloc(0) may return null and would then
        // look like a missing id.
        void* copy = std::malloc(it->second.empty() ? 1 : it->second.size());
        if (!it->second.empty())
            std::memcpy(copy, it->second.data(), it->second.size());
        p->out[copy] = id;
        *size = static_cast<std::int32_t>(it->second.size());
        return copy;
    }
    static void Free(void* ctx, void* bytes)
    {
        auto* p = static_cast<Provider*>(ctx);
        // erase returns 0 for an address that is not outstanding, such as one already handed back.
        if (!p->out.erase(bytes))
            ++p->badFrees;
        std::free(bytes);
    }
};

// A constructed instance with the provider that fed it.
struct Rsc
{
    // The table given to the constructor points at this member, so it has to stay at its address
    // while that table is in use.
    Provider provider;
    wl::RSC_INSTANCE_DEF* instance = nullptr;
    std::int32_t code = -1;

    Rsc(Resources r, std::uint8_t unit = 0, std::int32_t source = 0, std::int32_t instruction = 0)
    {
        provider.res = std::move(r);
        QXF_COMMON table{};
        wl::FillPlatformTable(table);
        // Set after FillPlatformTable, so these entries stand whatever it filled in.
        table.IRAC_QXF_GetResource = Provider::Get;
        table.IRAC_QXF_FreeResource = Provider::Free;
        table.resourceContext = &provider;
        IRACS_IDENTIFIER id{unit, source};
        code = wl::RSC_Constructor(&instance, &id, &table, instruction);
        // Checked right after construction, whether it succeeded or not: a copy still held at this
        // point fails the test.
        EXPECT_TRUE(provider.out.empty()) << "a resource was not handed back";
        EXPECT_EQ(provider.badFrees, 0);
        // An instance must exist exactly when the code is 0.
        EXPECT_EQ(code == 0, instance != nullptr);
    }
    ~Rsc() { wl::RSC_Destructor(instance); }
    // Needs a successful construction: the getter's code is dropped and the pointer dereferenced,
    // as in Mle and Qxc.
    wl::ICMS_RESOURCE& Icm()
    {
        wl::ICMS_RESOURCE* r = nullptr;
        wl::RSC_GetICMResourceData(instance, &r);
        return *r;
    }
    wl::MLES_RESOURCE& Mle()
    {
        wl::MLES_RESOURCE* r = nullptr;
        wl::RSC_GetMLEResourceData(instance, &r);
        return *r;
    }
    wl::QXCS_RESOURCE& Qxc()
    {
        wl::QXCS_RESOURCE* r = nullptr;
        wl::RSC_GetESCResourceData(instance, &r);
        return *r;
    }
    // Returns the pointer itself, so a caller can test it for null.
    wl::RBMS_RESOURCE* Rbm()
    {
        wl::RBMS_RESOURCE* r = nullptr;
        wl::RSC_GetRBMResourceData(instance, &r);
        return r;
    }
};

} // namespace weavetest

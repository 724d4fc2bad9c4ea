// Hand-made print-mode index files for tests: an editable TDFF document saved to memory or a file.
#pragma once

#include "PmIndex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Builds a print-mode index in memory that tests can shape entry by entry. The document starts
// empty or with a small valid content, the editing methods change it in place through tag paths,
// and Bytes or SaveTo then serialises its current state. Document calls are checked with EXPECT,
// so a failed edit marks the running test as failed but does not stop it.
class PmiTestDoc
{
public:
    PmiTestDoc() { EXPECT_EQ(m_doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u); }

    void Set(std::vector<int32_t> path, uint32_t type, uint32_t count, const void* bytes)
    {
        // The document takes a bare pointer, so -1 marks the end of the path. The path is a copy,
        // which leaves the caller's vector unchanged.
        path.push_back(-1);
        EXPECT_EQ(m_doc.SetValue(path.data(), type, count, bytes), 0u);
    }
    void Ints(std::vector<int32_t> path, std::vector<int32_t> v, uint32_t type = TDFF_TYPE_SINT32)
    {
        Set(std::move(path), type, static_cast<uint32_t>(v.size()), v.empty() ? nullptr : v.data());
    }
    void Text(std::vector<int32_t> path, const std::string& s)
    {
        // The count includes the terminator: "P770" is stored as 5 bytes.
        Set(std::move(path), TDFF_TYPE_STR, static_cast<uint32_t>(s.size() + 1), s.c_str());
    }
    void Dir(std::vector<int32_t> parent, int32_t tag)
    {
        // An empty parent becomes just -1 and names the top level.
        parent.push_back(-1);
        std::unique_ptr<CDirectoryEntry> e(CDirectoryEntry::NewDirectoryEntry(tag, TDFF_TYPE_OFFSET));
        EXPECT_EQ(m_doc.GetDirectory()->SetDirectoryEntry(parent.data(), e.get()), 0u);
    }
    void Delete(std::vector<int32_t> path)
    {
        path.push_back(-1);
        EXPECT_EQ(m_doc.GetDirectory()->DeleteDirectoryEntry(path.data()), 0u);
    }
    // A parameter definition with every entry the readers know.
    void Param(int32_t id, int32_t type, int32_t access, std::vector<int32_t> def, int32_t publicId = 0,
               std::vector<int32_t> ranges = {}, uint32_t defType = TDFF_TYPE_SINT32)
    {
        std::vector<int32_t> b = {PMI_PARAMINFO, PMI_PARAM_DEFS, id};
        auto at = [&](int32_t t) {
            std::vector<int32_t> p(b);
            p.push_back(t);
            return p;
        };
        Ints(at(PMI_DEF_TYPE), {type});
        Ints(at(PMI_DEF_ACCESS), {access});
        Ints(at(PMI_DEF_CHECK), {ranges.empty() ? 0 : 1});
        Ints(at(PMI_DEF_RANGES), ranges);
        Ints(at(PMI_DEF_ALLOWED), {});
        if (defType == TDFF_TYPE_SINT32) {
            Ints(at(PMI_DEF_DEFAULT), def);
        } else {
            // Each default is narrowed to one byte, so values belong in 0 to 255; 300 would be
            // stored as 44.
            std::vector<unsigned char> bytes(def.begin(), def.end());
            Set(at(PMI_DEF_DEFAULT), defType, static_cast<uint32_t>(bytes.size()), bytes.data());
        }
        Text(at(PMI_DEF_NAME), "P" + std::to_string(id));
        if (publicId)
            Ints(at(PMI_DEF_PUBLIC_ID), {publicId});
    }
    // A minimal valid index: parameters 258 and 770, mode 0 with item 770, empty convert tables.
    explicit PmiTestDoc(const char* signature, uint32_t model = 3) : PmiTestDoc()
    {
        PmiTestDoc& d = *this;
        d.Text({PMI_SIGNATURE}, signature);
        d.Ints({PMI_MODEL_CODE}, {static_cast<int32_t>(model)}, TDFF_TYPE_UINT32);
        // 720 differs from the default 360 that parameter 770 gets below, so a test can tell the
        // two apart.
        d.Ints({PMI_PRINTMODE, PMI_MODES, 0, 770}, {720});
        d.Ints({PMI_PRINTMODE, PMI_PUBLIC_ITEMS}, {770});
        d.Ints({PMI_PRINTMODE, PMI_ITEMS}, {770});
        d.Dir({}, PMI_CONVTABLE);
        d.Param(258, 1, 0, {0});
        d.Param(770, 1, 3, {360}, 0, {360, 1440});
    }
    std::vector<unsigned char> Bytes()
    {
        uint32_t needed = 0;
        // The first Save has no buffer and is expected to fail, but it reports the size that the
        // second one needs.
        EXPECT_EQ(m_doc.Save(nullptr, 0, &needed, 0), TDFF_ERR_INSUFFICENT_BUFFER);
        std::vector<unsigned char> out(needed);
        EXPECT_EQ(m_doc.Save(out.data(), needed, &needed, 0), 0u);
        return out;
    }
    void SaveTo(const std::string& path)
    {
        std::vector<unsigned char> b = Bytes();
        // The temporary stream closes at the end of this statement, so the file is complete when
        // SaveTo returns.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

private:
    CTdffData m_doc;
};

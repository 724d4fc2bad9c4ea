// A tone resource file written by the model kit's own writers from the sample description with
// edits (extra resources and index records), for device-image cases the sample model does not hold.
#pragma once

#include "JobModel.h"
#include "ModelKit.h"
#include "TestFiles.h"
#include "ToneResourceWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace tnktest {

class KitTone
{
public:
    KitTone()
    {
        const std::string err =
            picojson::parse(root, lwtest::ReadFile(std::string(LW_SOURCE_DIR) + "/samples/models/03R.json"));
        EXPECT_EQ("", err);
    }
    // Adds a resource or an index record given as JSON text.
    void AddResource(const std::string& json)
    {
        Tone()["resources"].get<picojson::array>().push_back(Parse(json));
    }
    void AddRecord(const std::string& json)
    {
        Tone()["index"].get<picojson::object>()["records"].get<picojson::array>().push_back(Parse(json));
    }
    // Writes the tone resource file; its path, or "" with the kit's message as a test failure.
    std::string Write()
    {
        std::vector<modelkit::OutputFile> files;
        try {
            modelkit::WriteToneTables(modelkit::Node{&root, ""}, files);
        } catch (const modelkit::KitError& e) {
            ADD_FAILURE() << e.what();
            return "";
        }
        const std::string path = dir.File("tone.tdf");
        const std::string bytes(files.at(0).bytes.begin(), files.at(0).bytes.end());
        return lwtest::WriteFile(path, bytes) ? path : "";
    }

private:
    picojson::object& Tone() { return root.get<picojson::object>()["tone"].get<picojson::object>(); }
    static picojson::value Parse(const std::string& json)
    {
        picojson::value v;
        EXPECT_EQ("", picojson::parse(v, json)) << json;
        return v;
    }
    picojson::value root;
    lwtest::TempDir dir;
};

// A memory manager and a provider over a kit variant of the sample model that Write makes per test.
class KitJobFixture : public MemFixture
{
protected:
    virtual std::string Write(KitTone& tone) = 0;
    void SetUp() override
    {
        MemFixture::SetUp();
        file = Write(kit);
        ASSERT_FALSE(file.empty());
        res.reset(new JobResources(mgr, 0, nullptr, file));
        ASSERT_TRUE(res->ok);
    }
    void TearDown() override
    {
        res.reset();
        MemFixture::TearDown();
    }

    KitTone kit;
    std::string file;
    std::unique_ptr<JobResources> res;
};

} // namespace tnktest

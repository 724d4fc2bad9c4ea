// The weave resource's tables: the compressor's fixed bytes, the band-transform table of the sample
// model and descriptions it refuses, naming the field.
#include "ModelKit.h"
#include "SampleDescription.h"
#include "TestFiles.h"
#include "WeaveCompressor.h"
#include "WeaveResourceWriter.h"

#include "tdff/TdffData.h"

#include <gtest/gtest.h>

namespace {

using kittest::Edit;
using kittest::ErrorOf;
using kittest::Sample;

// Nine header bytes stay as they are, except byte 4, which goes from 0 to 1. The three data bytes
// become nine-bit codes, here the byte plus 120: 0xAB gives 0x123, 0xB0 gives 0x128 and 0xA0 gives
// 0x118. Written highest bit first, these 27 bits and five zero bits make 91 CA 23 00.
TEST(WeaveCompressor, FirstCodeGivesNineBitLiterals)
{
    const std::vector<uint8_t> plain{0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0xAB, 0xB0, 0xA0};
    EXPECT_EQ(
        modelkit::CompressWeaveResource(plain),
        (std::vector<uint8_t>{0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x91, 0xCA, 0x23, 0x00}));
}

TEST(WeaveCompressor, SizeBytesAreStoredInTheirOrder)
{
    // The header is left all zero, so the size found in the result must come from the 16 data
    // bytes behind it.
    std::vector<uint8_t> plain(9 + 16, 0);
    plain[9] = 0xAB;
    const auto stored = modelkit::CompressWeaveResource(plain);
    // The lowest byte of the size is the second of the four, at index 6, so 16 reads 0, 0x10, 0,
    // 0.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 5, stored.begin() + 9),
              (std::vector<uint8_t>{0, 0x10, 0, 0}));
}

TEST(WeaveResourceKit, SampleBandTable)
{
    picojson::value root;
    ASSERT_EQ(picojson::parse(root, Sample()), "");
    const modelkit::Node model{&root, ""};
    const auto table = modelkit::BandTransformTable(model);
    // Twelve header bytes and two lists of ten, one entry per ink and layer. The second layer
    // repeats the five inks with 0x80 added to the halftone code and 16 added to the colour code:
    // 0x10 and 9 become 0x90 and 25.
    const std::vector<unsigned char> expect{
        1,    0,    0,    0,    0,    64,   0,    0,    0,    2,    10, 0, // header: L 64, p +2, 10 entries
        0x01, 0x02, 0x03, 0x00, 0x10, 0x81, 0x82, 0x83, 0x80, 0x90,        // layered halftone codes
        2,    1,    4,    0,    9,    18,   17,   20,   16,   25};         // printer colour codes
    EXPECT_EQ(table, expect);
    // The file carries it under the weave directory.
    for (const auto& f : modelkit::BuildModel(Sample())) {
        if (f.name != "QXRN_WLR_03R.tdf")
            continue;
        CTdffData doc;
        ASSERT_EQ(doc.Load(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), 0), 0u);
        const int32_t path[] = {0x40000016, 768, -1};
        std::vector<unsigned char> got(table.size());
        uint32_t type = 0, count = 0;
        ASSERT_EQ(doc.GetValue(path, &type, &count, got.data(), static_cast<uint32_t>(got.size()), nullptr),
                  0u);
        EXPECT_EQ(type, 99u);
        EXPECT_EQ(got, table);
    }
}

TEST(WeaveResourceKit, BadDescriptionsNameTheField)
{
    // The fifth ink fails with 3 because another ink has that code already, and with 32 because of
    // the value itself. A single colour code is too few for a mode of two layers. The last case
    // adds a field the description doesn't know.
    const struct
    {
        std::string from, to, field;
    } cases[] = {
        {"\"lines_per_band\": 64", "\"lines_per_band\": 0", "weave.lines_per_band"},
        {"\"run_length\": 2", "\"run_length\": -128", "weave.run_length"},
        {"\"halftone_code\": 16", "\"halftone_code\": 3", "inks[4].halftone_code"},
        {"\"halftone_code\": 16", "\"halftone_code\": 32", "inks[4].halftone_code"},
        {"\"colour_codes\": [9, 25]", "\"colour_codes\": [9]", "weave.modes[1].inks[4]"},
        {"\"inks\": [200, 201, 202, 203], \"layers\": 1", "\"inks\": [200, 201, 202, 204], \"layers\": 1",
         "weave.modes[0].inks[3]"},
        {"\"layers\": 2", "\"layers\": 5", "weave.modes[1].layers"},
        {"\"run_length\": 2,", "\"run_length\": 2, \"lines\": 3,", "weave.lines"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(Edit(c.from, c.to));
        // Searching back from position 0 can match just there, so this is a test of how the error
        // starts. The colon keeps "weave.lines" from matching "weave.lines_per_band".
        EXPECT_EQ(error.rfind(c.field + ":", 0), 0u) << c.to << " -> " << error;
    }
}

// The sample with its described model resource replaced by `with`.
std::string WithModelResource(const std::string& with)
{
    std::string s = Sample();
    const std::string key = "\"model_resource\": ";
    const size_t at = s.find(key);
    EXPECT_NE(at, std::string::npos);
    size_t end = at + key.size();
    // Counts braces to find the end of the old value, which must be an object: {"a": {}} goes 1,
    // 2, 1, 0 and stops. The test comes after the step because the depth is still 0 before the
    // first brace.
    int depth = 0;
    do {
        depth += s[end] == '{' ? 1 : s[end] == '}' ? -1 : 0;
        ++end;
    } while (depth > 0 && end < s.size());
    return s.replace(at + key.size(), end - at - key.size(), with);
}

TEST(WeaveResourceKit, BadPlainModelResources)
{
    // The second case states a size of 4 with three data bytes behind the header, and the error
    // points at index 5, where the size starts.
    const struct
    {
        std::string bytes, field;
    } cases[] = {
        {"[3, 0, 4, 0, 0, 0, 3, 0, 0, 171, 176, 0]", "weave.model_resource"},
        {"[3, 0, 4, 0, 0, 0, 4, 0, 0, 171, 176, 160]", "weave.model_resource[5]"},
        {"{\"version\": 3}", "weave.model_resource.logics"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(WithModelResource(c.bytes));
        EXPECT_EQ(error.rfind(c.field + ":", 0), 0u) << c.bytes << " -> " << error;
    }
}

} // namespace

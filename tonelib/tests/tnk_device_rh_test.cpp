// The RH header record of a job: every block against the job data the engine builds for conversion,
// and the refusals, with fixtures written through the model kit's writers.
#include "AllocationWatch.h"
#include "JobModel.h"
#include "KitTone.h"

#include "tnk/TnkDevice.h"
#include "tnk/TnkLutMctp.h"

using namespace tnktest;

namespace {

// Exactly 16 characters, so the 16-byte copies made from it below leave out the terminating zero.
const char kMarker[] = "DUTY_FACTOR_MODE";

// Joins the bytes low byte first, whatever the host's byte order or the pointer's alignment: 0x34,
// 0x12 gives 0x1234.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

class RhImage : public JobFixture
{
protected:
    // Reads the resources of the mode into r, then creates the image from them. It returns null
    // when the read fails as well as when creation is refused, so tests also check the error
    // detail. The caller releases the result with TNKDeleteRHData and the same mgr. Without from,
    // the fixture's own resources are used.
    _TnkRHData* Build(const _TNK_HALFTONE_INFO& ht, const _TNK_OPTION_INFO& o, const _SET_VALUE_PARAM_INFO& v,
                      JobResources* from = nullptr)
    {
        JobResources* r = from ? from : res.get();
        if (r->Read(ht, &o) != 0)
            return nullptr;
        // Cleared after the read, so a detail found later comes from TNKCreateRHData.
        TNKSetErrorInfo(0);
        _TnkRHData* rh = nullptr;
        long newAttempts = -1;
        {
            // The inner scope ends this guard before the expectation below runs, since the test
            // framework may itself allocate with new. The attempt count is therefore taken while
            // the guard is still alive.
            const FailingNew failing; // every table, also the SML copies, comes from mgr
            rh = TNKCreateRHData(r->rc, &ht, &o, &v, &r->cb, r->cm, mgr, kMarker);
            newAttempts = FailingNew::Attempts();
        }
        EXPECT_EQ(0, newAttempts);
        return rh;
    }
    // Every block's size plus 600.
    static uint32_t BlockSum(const _TnkRHHeader& h)
    {
        // The result must equal rh->size, so a block that is not built has to carry size 0.
        // pre_pos exists once and is added here; the other blocks are arrays and are added by the
        // loops.
        uint32_t s = 600 + h.pre_pos.size;
        // These eight kinds of block exist once for each of the two LUT sets.
        for (int i = 0; i < 2; ++i)
            for (const _TnkRHBlock* b : {&h.pre_lut[i], &h.additional[i], &h.gray[i], &h.encode[i],
                                         &h.decode[i], &h.grid_pos[i], &h.lut[i], &h.mctp_ramp[i]})
                s += b->size;
        // Both arrays have TNK_RH_INKS entries but different indexes: calib goes by output ink,
        // while dot_rate goes by the SML number found in sml_of_ink.
        for (int i = 0; i < TNK_RH_INKS; ++i)
            s += h.calib[i].size + h.dot_rate[i].size;
        for (int i = 0; i < 4; ++i)
            s += h.mask[i].size + h.ubec_encode[i].size + h.ubec_pre_decode[i].size +
                 h.ubec_post_decode[i].size + h.ubec_order[i].size;
        return s;
    }
};

// The colour-only 720-dpi dither mode: blocks read back against the conversion's job data.
TEST_F(RhImage, ColourOnlyDitherModeBlocks)
{
    const _TNK_OPTION_INFO o = DefaultOption();
    _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    std::vector<uint8_t> extra(64 * 4);
    // Since 7 is odd, the 256 values i * 7 modulo 256 are all different, so a shifted or swapped
    // byte shows up in the comparison below.
    for (size_t i = 0; i < extra.size(); ++i)
        extra[i] = static_cast<uint8_t>(i * 7);
    // The parameter holds a pointer into extra, so the vector must stay alive and unresized until
    // the last build of the loop.
    v.additional[0] = {static_cast<int>(extra.size()), extra.data()};
    for (int intent : {0, 2, 12}) {
        SCOPED_TRACE("intent " + std::to_string(intent));
        const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[0], intent);
        _TnkRHData* rh = Build(ht, o, v);
        ASSERT_NE(nullptr, rh) << "detail " << TNKGetErrorInfo(nullptr);
        const _TnkRHHeader& h = rh->header;
        EXPECT_EQ(4, h.ink_num);
        EXPECT_EQ(1, h.lut_set_num);
        EXPECT_EQ(64, h.grid_num);
        EXPECT_EQ(0, h.ink_flag[0]);

        _TnkHtRequest req;
        ASSERT_EQ(0, TNKGetHtRequest(3, intent, &req));
        // The reference data comes from the same resources, which Build has already read into res
        // for this intent. Creating it before Build would use the resources of another intent.
        _PXCL2DataInfo* job = TNKCreatePXCL2Data(res->rc, &req, &ht, &o, &v, &res->cb, res->cm, mgr, kMarker);
        ASSERT_NE(nullptr, job);
        const _PXCL2LutColorDataInfo* c = TNKGetLut3DData(job, 0);
        // LUT: the rebuilt nodes, inks in output order (here the LUT order), padded to 4.
        ASSERT_EQ(64u * 64 * 64 * 4, h.lut[0].size);
        // A node is one 32-bit word with inks 0, 1, 2 and 3 at shifts 0, 16, 8 and 24, so the two
        // middle inks are swapped. The word 0xAABBCCDD must appear in the image as the bytes DD,
        // BB, CC, AA.
        for (size_t node = 0; node < 64 * 64 * 64; ++node)
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ((c->nodes[node] >> (j == 1   ? 16
                                              : j == 2 ? 8
                                                       : 8 * j)) &
                              0xFF,
                          h.lut[0].data[node * 4 + j])
                    << node;
        ASSERT_EQ(17u * 17 * 17 * 4, h.pre_lut[0].size);
        // The source nodes are stored as they lie in memory, without the reordering of the rebuilt
        // LUT, so a plain byte comparison is enough for all 17 * 17 * 17 * 4 = 19652 bytes.
        EXPECT_EQ(0, std::memcmp(c->src_nodes, h.pre_lut[0].data, h.pre_lut[0].size));
        EXPECT_EQ(nullptr, h.gray[0].data);
        int r[64];
        ASSERT_EQ(0, TNKGetRebuildGridPos(r, 64, 3));
        ASSERT_EQ(128u, h.grid_pos[0].size);
        // r[i] is the input value at which rebuilt grid point i lies. The table entry there keeps
        // its low seven bits in the low byte, and the bits above them move to the high byte. For g
        // = 300 that is 2 and 44, stored as 2 * 256 + 44 = 556.
        for (int i = 0; i < 64; ++i) {
            const int g = c->grid_index[r[i]];
            EXPECT_EQ(((g >> 7) << 8) | (g & 127), Le16(h.grid_pos[0].data + 2 * i)) << i;
        }
        // 514 bytes are 257 two-byte entries, one more than in the decode and pre_pos tables. The
        // loop below compares the first 256 of each.
        ASSERT_EQ(514u, h.encode[0].size);
        ASSERT_EQ(512u, h.decode[0].size);
        ASSERT_EQ(512u, h.pre_pos.size);
        for (int i = 0; i < 256; ++i) {
            // The image keeps 16 bits of an encode entry, so the wider table value is masked
            // before comparing: 65536 would be expected as 0.
            EXPECT_EQ(c->enc_table[i] & 0xFFFF, Le16(h.encode[0].data + 2 * i));
            EXPECT_EQ(c->dec_table[i], Le16(h.decode[0].data + 2 * i));
            EXPECT_EQ(c->pre_table[i], Le16(h.pre_pos.data + 2 * i));
        }
        EXPECT_EQ(extra,
                  std::vector<uint8_t>(h.additional[0].data, h.additional[0].data + h.additional[0].size));
        EXPECT_EQ(nullptr, h.lut[1].data);

        // Dither: one 16 x 16 matrix row after row, horizontal offsets per plane.
        const _DthResManageInfo* rm = TNKGetDthResMgr(res->rc, 0);
        EXPECT_EQ(1, h.matrix_num);
        EXPECT_EQ(16, h.matrix_w[0]);
        EXPECT_EQ(16, h.matrix_h[0]);
        EXPECT_EQ(8, h.matrix_shift_h[0]);
        ASSERT_EQ(512u, h.mask[0].size);
        // Entries are two bytes, row after row, so x = 3, y = 2 is entry 35 at byte 70. The 256
        // entries make up the 512 bytes asserted above.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(TNKGetDthResMgrThresh(rm, 0, 0, x, y), Le16(h.mask[0].data + 2 * (y * 16 + x)));
        // The offsets are stored by halftone plane but the resource keeps them by output ink, so
        // each plane is first translated to its ink. With a single matrix, every plane must name
        // matrix 0.
        for (int p = 0; p < 4; ++p) {
            const int out = TNKGetOutputColorOrderByHalftoneIndex(res->cm, p);
            EXPECT_EQ(TNKGetDthResMgrOffsetH(rm, 0, out), h.dither_x_offset[p]) << p;
            EXPECT_EQ(0, h.matrix_of_plane[p]);
        }

        // SML: dot rates three times per level, calibration from the index table.
        const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(TNKGetSmlDataMgr(job, 0, 0));
        ASSERT_GE(h.sml_num, 1);
        for (int out = 0; out < 4; ++out) {
            // Dot rates are found through this index rather than by ink, which lets inks share a
            // block. It is checked against sml_num before it is used to reach a block.
            const int k = h.sml_of_ink[0][out];
            ASSERT_LT(k, h.sml_num);
            ASSERT_EQ(256u * 6, h.dot_rate[k].size);
            // A level takes six bytes, the same rate in three two-byte entries. Level 10 therefore
            // starts at byte 60 and its last entry at byte 64.
            for (int l = 0; l < 256; ++l)
                for (int e = 0; e < 3; ++e)
                    ASSERT_EQ(sml->color[out].rate[l], Le16(h.dot_rate[k].data + 6 * l + 2 * e));
            EXPECT_EQ(0, h.sml_rate_flag[k]); // one dot size
            int index[256];
            ASSERT_EQ(0, TNKGetSDMSmlIndexTable(index, TNKGetSmlDataMgr(job, 0, 0),
                                                TNKGetOutputColorCode(res->cm, out)));
            ASSERT_EQ(512u, h.calib[out].size);
            // The index is divided by 16 and rounded to nearest: 23 gives 1 and 24 gives 2.
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ((index[i] + 8) >> 4, Le16(h.calib[out].data + 2 * i));
        }
        EXPECT_EQ(0, h.ubec_num);
        EXPECT_EQ(BlockSum(h), rh->size);

        const _TnkRHDescriptor& d = rh->descriptor;
        EXPECT_EQ(0, d.zero);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(TNKGetOutputColorCode(res->cm, j), d.output_codes[j]);
            EXPECT_EQ(TNKGetLutColorCode(res->cm, j), d.lut_codes[j]);
        }
        EXPECT_EQ(2200, d.dg0);
        EXPECT_EQ(1800, d.dg255);
        EXPECT_EQ(3, d.lut_dim);
        EXPECT_EQ(64, d.grid_num);
        EXPECT_EQ(4, d.ink_num);
        // The loop runs over all TNK_RH_INKS entries, not just the four inks in use, so the unused
        // ones must hold 1024 too.
        for (int j = 0; j < TNK_RH_INKS; ++j)
            EXPECT_EQ(1024, d.duty[j]);
        // Job data and image are separate objects from the same mgr, and each has its own delete
        // function. Both go at the end of every pass, as the next intent builds new ones.
        EXPECT_EQ(0, TNKDeletePXCL2Data(job, mgr));
        EXPECT_EQ(0, TNKDeleteRHData(rh, mgr));
    }
}

// Jobs of the sample model the image refuses, with their details.
TEST_F(RhImage, SampleRefusals)
{
    _TNK_OPTION_INFO o = DefaultOption();
    _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    const struct
    {
        int mode, intent, detail;
    } cases[] = {
        {0, 7, 7213}, // monochrome tone with 4 inks
        {2, 0, 7701}, // the second matrix starts with a vertical offset
        {0, 1, 6366}, // a four-input table cannot be rebuilt to the three-input grid
    };
    // A null result alone would also fit a failed resource read, so the detail is what pins down
    // the reason for each refusal.
    for (const auto& c : cases) {
        EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[c.mode], c.intent), o, v))
            << c.mode << "/" << c.intent;
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr)) << c.mode << "/" << c.intent;
    }
    // Calibration sets holding duty-factor text need a valid duty block in the option.
    std::memcpy(v.calib_mdf[0], kMarker, 16);
    EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[0], 0), o, v));
    EXPECT_EQ(7251, TNKGetErrorInfo(nullptr));
    // The marker takes the first 16 bytes of the block and the values start at entry 4. Now the
    // block is found but its value 9000 is refused, so the detail changes from 7251 to 7253.
    std::memcpy(o.multi_duty, kMarker, 16);
    o.multi_duty[4] = 9000;
    for (int i = 5; i < 12; ++i)
        o.multi_duty[i] = -1;
    EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[0], 0), o, v));
    EXPECT_EQ(7253, TNKGetErrorInfo(nullptr));
    // The expected refusals leave a detail behind, which is reset here so that it does not reach
    // code that runs later.
    TNKSetErrorInfo(0);
}

// Fixtures written through the kit: each a mode of its own media with its own resources.
TEST_F(RhImage, KitFixtureDetails)
{
    // Resources refer to each other by id: a dither_switch lists dither ids, and the records added
    // below name a LUT, an SML, a switch and an offset resource. Ids 1, 20, 41, 43 and 51 are used
    // but not added here, so the kit must already hold them.
    KitTone kit;
    for (const char* r : {
             R"({"id": 60, "kind": "lut", "ink_set": 2, "dim": 3, "grid": 17, "cdbg": [2200, 1800],
                 "mdbg": [2200, 1800], "gama": 220})",
             R"({"id": 61, "kind": "sml", "colors": [1, 2, 3], "dots": 1, "levels": 256, "weights": [100],
                 "dbg": [2200, 1800]})",
             R"({"id": 62, "kind": "dither_switch", "areas": [[41, 41, 41]]})",
             R"({"id": 63, "kind": "dither_offset", "offsets": [[0, 1, 0, 0, 1, 0], [1, 2, 0, 0, 1, 0],
                 [1, 4, 0, 0, 1, 0]]})",
             R"({"id": 70, "kind": "lut", "ink_set": 36, "dim": 3, "grid": 17, "cdbg": [2200, 1800],
                 "mdbg": [2200, 1800], "gama": 220,
                 "mctp": {"inks": [1, 2, 3, 0, 16, 20, 10], "grid": 256, "gamma": 100, "duty": 1000}})",
             R"({"id": 71, "kind": "sml", "colors": [1, 2, 3, 0, 16, 20, 10], "dots": 1, "levels": 256,
                 "weights": [100], "dbg": [2200, 1800]})",
             R"({"id": 72, "kind": "dither_switch", "areas": [[41, 41, 41, 41, 41, 41, 41]]})",
             R"({"id": 73, "kind": "dither_offset", "offsets": [[0, 1, 0, 0, 1, 0], [0, 1, 0, 0, 1, 0],
                 [0, 1, 0, 0, 1, 0], [0, 1, 0, 0, 1, 0], [0, 1, 0, 0, 1, 0], [0, 1, 0, 0, 1, 0], [0, 1, 0, 0, 1, 0]]})",
             R"({"id": 74, "kind": "lut", "ink_set": 35, "dim": 3, "grid": 17, "cdbg": [2200, 1800],
                 "mdbg": [2200, 1800], "gama": 220,
                 "mctp": {"inks": [1, 2, 3, 0, 16, 10], "grid": 256, "gamma": 100, "duty": 1000}})",
             R"({"id": 75, "kind": "sml", "colors": [1, 2, 3, 0, 16, 10], "dots": 1, "levels": 256,
                 "weights": [100], "dbg": [2200, 1800]})",
             R"({"id": 76, "kind": "dither_switch", "areas": [[41, 41, 41, 41, 41, 41]]})",
             R"({"id": 80, "kind": "dither", "bits": 16, "size": 64, "shift": 0})",
             R"({"id": 81, "kind": "dither_switch", "areas": [[80, 80, 80, 80]]})",
             R"({"id": 82, "kind": "dither", "bits": 16, "size": 32, "shift": 0})",
             R"({"id": 83, "kind": "dither_switch", "areas": [[41, 82, 41, 41]]})",
             R"({"id": 84, "kind": "lut", "ink_set": 1, "dim": 3, "grid": 9, "cdbg": [2200, 1800],
                 "mdbg": [2200, 1800], "gama": 220})",
         })
        kit.AddResource(r);
    // media, document type, ink set text, LUT, SML, dither switch, offsets
    const struct
    {
        const char* media;
        const char* doc;
        int lut, sml, dither, offsets;
        // The intent has to go with the document type of its row: 0 with AUTO, 7 with MONOTONE and
        // 1 with PHOTO. A detail of 0 marks the row that must build.
        int inkSet, intent, detail;
    } cases[] = {
        {"M6", "AUTO", 60, 61, 62, 63, 2, 0, 7211},      // 3 inks
        {"M7", "MONOTONE", 70, 71, 72, 73, 36, 7, 7213}, // monochrome tone with 7 inks
        {"M8", "MONOTONE", 74, 75, 76, 73, 35, 7, 0},    // monochrome tone with 6 inks builds
        {"M8", "AUTO", 1, 20, 81, 51, 1, 0, 7703},       // a 64-wide matrix
        {"M9", "AUTO", 1, 20, 83, 51, 1, 0, 7706},       // two matrix shapes
        {"M9", "PHOTO", 84, 20, 43, 51, 1, 1, 7215},     // a 9-point resource table has no pre-LUT block
    };
    // All records go into one file, so the pair of media and document type must be unique. M8 and
    // M9 each appear twice, but with different document types.
    for (const auto& c : cases)
        kit.AddRecord(
            std::string(R"({"DocType": ")") + c.doc + R"(", "CMM-ID": )" + std::to_string(c.lut) +
            R"(, "media": ")" + c.media +
            R"(", "Halftone": "DITHER", "H-RES": 720, "V-RES": 720, "OUT_BIT": 1, "ink_set": ")" +
            std::to_string(c.inkSet) + R"(", "Micro": "W720", "SMB-ID": )" + std::to_string(c.sml) +
            R"(, "INK-ID": -1, "ubec_dither": )" + std::to_string(c.dither) + R"(, "ubec_vinfo": )" +
            std::to_string(c.offsets) +
            R"(, "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200, "mDbg255": 1800, "subType": [0, 1]})");
    const std::string file = kit.Write();
    ASSERT_FALSE(file.empty());
    JobResources fixture(mgr, 0, nullptr, file);
    ASSERT_TRUE(fixture.ok);
    const _TNK_OPTION_INFO o = DefaultOption();
    const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + c.doc);
        // Takes the single digit after the letter, so "M6" gives 6. A media name with two digits
        // would need other parsing.
        const int media = c.media[1] - '0';
        // Filled by position, so the values depend on the field order of the struct. Ink set,
        // media and intent come from the row, and the two 720s agree with the resolutions written
        // in the records.
        const _TNK_HALFTONE_INFO ht{c.inkSet, media, c.intent, 0, 3, 720, 720, 1, 0, 1, 1};
        _TnkRHData* rh = Build(ht, o, v, &fixture);
        // Checked for the successful row as well, where a build that leaves a detail behind also
        // fails.
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
        if (c.detail) {
            EXPECT_EQ(nullptr, rh);
            // Only the six-ink monochrome row gets past this point, which is why the checks below
            // can use fixed numbers.
            continue;
        }
        ASSERT_NE(nullptr, rh);
        // Monochrome tone: no LUT blocks, the ramp, ramp calibration, dot rates merged with the tone table.
        const _TnkRHHeader& h = rh->header;
        EXPECT_EQ(6, h.ink_num);
        EXPECT_EQ(256, h.grid_num);
        EXPECT_EQ(nullptr, h.lut[0].data);
        ASSERT_EQ(256u, h.mctp_ramp[0].size);
        // The ramp maps each tone to itself in one byte. The calibration of the last of the six
        // inks, index 5, maps tone i to i * 16, so 255 becomes 4080.
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(i, h.mctp_ramp[0].data[i]);
            EXPECT_EQ(i * 16, Le16(h.calib[5].data + 2 * i));
        }
        // Tone 0 (black) lays the most ink, tone 255 none.
        const int k = h.sml_of_ink[0][0];
        ASSERT_LT(k, h.sml_num);
        // Levels are six bytes apart, so this compares the first entry of level 0 with that of
        // level 255 at byte 1530.
        EXPECT_GT(Le16(h.dot_rate[k].data), Le16(h.dot_rate[k].data + 6 * 255));
        EXPECT_EQ(BlockSum(h), rh->size);
        EXPECT_EQ(0, TNKDeleteRHData(rh, mgr));
    }
    TNKSetErrorInfo(0);
}

TEST(RhDotRate, Classification)
{
    // Per level (r0, r1, r2): 0 all sums zero, 3 only the large sum, 1 or 2 by the differences.
    const struct
    {
        // Two levels of three rates each. In the rows with form 3 the expected value matches the
        // first nonzero one of r0 - r1, r1 - r2 and r2: 9, 5, 5 gives 4, 0, 5 and so 1, while 5,
        // 5, 2 gives 0, 3, 2 and so 2.
        std::vector<int> rates;
        // The last two rows hold the same rates and differ only in form, which turns the result
        // from 1 to 0.
        int form, expected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 3, 0}, {{5, 5, 5, 9, 9, 9}, 3, 3}, {{9, 5, 5, 0, 0, 0}, 3, 1},
        {{5, 5, 2, 0, 0, 0}, 3, 2}, {{9, 5, 2, 0, 0, 0}, 3, 1}, {{9, 5, 2, 0, 0, 0}, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, TNKCheckSMLDotRate(c.rates.data(), 2, c.form));
}

} // namespace

// The chunk image of a job: the writers' two passes, the chunk walk, and every chunk read back
// against the job data the engine builds for conversion.
#include "JobModel.h"
#include "KitTone.h"

#include "tnk/TnkDevice.h"
#include "tnk/TnkLutMctp.h"

using namespace tnktest;

namespace {

// Exactly 16 characters, so the 16-byte copies made from it below leave out the terminating zero.
const char kMarker[] = "DUTY_FACTOR_MODE";

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The upper half is cast to unsigned before the shift, because a 16-bit value is promoted to int
// and one of 0x8000 or more would not fit there after shifting by 16. The bytes 78 56 34 12 give
// 0x12345678.
uint32_t Le32(const uint8_t* p)
{
    return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

// The payload points into the image just behind the chunk's header and is not a copy, so a chunk
// may only be read until the image is deleted.
struct Chunk
{
    uint32_t tag;
    const uint8_t* payload;
    uint32_t length;
};

// Walks the image: 8-byte headers, lengths of 4n, and a 0/0 header exactly at the end.
std::vector<Chunk> Walk(const _TnkDeviceImage* image)
{
    // An empty list means a broken image, or one with nothing but the end header. Callers catch
    // both when they check the size. For a single chunk with 16 payload bytes, the end header is
    // at 24 and the image length is 32.
    std::vector<Chunk> chunks;
    uint32_t at = 0;
    while (true) {
        // The expectation only records the failure, and the condition after it keeps the walk from
        // reading past the image. A fatal assertion cannot be used here, as it needs a function
        // that returns void.
        EXPECT_LE(at + 8, image->length);
        if (at + 8 > image->length)
            return {};
        const uint32_t tag = Le32(image->data + at), length = Le32(image->data + at + 4);
        if (tag == 0 && length == 0) {
            EXPECT_EQ(image->length, at + 8) << "end header before the end";
            return chunks;
        }
        EXPECT_EQ(0u, length % 4) << std::hex << tag;
        EXPECT_LE(at + 8 + length, image->length);
        // The same two conditions stop the walk, since a wrong length would make every later
        // header be read from the wrong place.
        if (length % 4 || at + 8 + length > image->length)
            return {};
        chunks.push_back({tag, image->data + at + 8, length});
        at += 8 + length;
    }
}

// Build leaves the request, colour manager and resource reader of its last call in the members,
// and the tests use them to create the matching job data. The last two pointers are borrowed from
// the JobResources and must not be used after it is gone.
class SlutImage : public JobFixture
{
protected:
    // The image of a job and, built beside it, the job data of the same mode.
    _TnkDeviceImage* Build(const _TNK_HALFTONE_INFO& ht, int input, const _TNK_OPTION_INFO& o,
                           const _SET_VALUE_PARAM_INFO& v, JobResources* from = nullptr)
    {
        // Only the image is created here. A null result can come from the request, the resource
        // read or the creation itself. The caller releases the image with TNKDeletePXCL3Data and
        // the same mgr.
        JobResources* r = from ? from : res.get();
        if (TNKGetHtRequest(input, ht.intent_type, &req) != 0 || r->Read(ht, &o) != 0)
            return nullptr;
        cm = r->cm;
        rc = r->rc;
        return TNKCreatePXCL3Data(r->rc, &req, &ht, &o, v.calib_mdf, &r->cb, r->cm, mgr, kMarker);
    }
    _TnkHtRequest req{};
    _ColorManageInfo* cm = nullptr;
    _ResourceReadInfo* rc = nullptr;
};

// Chunk order: LUT(s), grid, SML per output ink, dither header, matrices, indexes of areas 0-2,
// offsets. Every chunk's content against the job data built for conversion.
TEST_F(SlutImage, EveryColourOnlyModeAndIntent)
{
    const _TNK_OPTION_INFO o = DefaultOption();
    const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    for (int mode = 0; mode < 4; ++mode)
        for (int intent : kServedIntents) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " intent " + std::to_string(intent));
            const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[mode], intent);
            // Intent 1 is served by a table with four inputs, the others by three inputs or a tone
            // ramp.
            const int input = intent == 1 ? 4 : 3;
            TNKSetErrorInfo(0);
            _TnkDeviceImage* image = Build(ht, input, o, v);
            ASSERT_NE(nullptr, image) << "detail " << TNKGetErrorInfo(nullptr);
            std::vector<Chunk> chunks = Walk(image);
            const int n = TNKGetOutputColorNum(cm);
            // Must follow Build, which sets req, cm and rc for this mode and intent. Both results
            // then come from the same inputs.
            _PXCL2DataInfo* job = TNKCreatePXCL2Data(rc, &req, &ht, &o, &v, &res->cb, cm, mgr, kMarker);
            ASSERT_NE(nullptr, job);
            // Index of the next chunk to check. Each section asserts that it is in range before
            // reading and then moves it on, so the comparison at the end shows that no chunk is
            // left over.
            size_t k = 0;

            // LUT: the rebuilt nodes unpacked, or the MCTP table as 16-bit values.
            ASSERT_LT(k, chunks.size());
            // The table begins 16 bytes into the payload. Before it come a 32-bit 1, the ink count
            // at byte 4, the output type at byte 5 and the grid size at byte 6.
            const Chunk& lut = chunks[k++];
            EXPECT_EQ(1u, Le32(lut.payload));
            EXPECT_EQ(n, lut.payload[4]);
            EXPECT_EQ(ht.output_type, lut.payload[5]);
            const uint8_t* table = lut.payload + 16;
            if (req.lut_type == TNK_LUT_TYPE_MCTP) {
                EXPECT_EQ(0x20u, lut.tag);
                EXPECT_EQ(256, Le16(lut.payload + 6));
                const auto* m = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(job, 0));
                // With four inks this is 16 + 256 * 4 * 2 = 2064 bytes, which needs no padding.
                ASSERT_EQ(16u + 256u * n * 2, lut.length);
                for (int i = 0; i < 256 * n; ++i)
                    ASSERT_EQ(m->table[i], Le16(table + 2 * i)) << i;
            } else {
                const _PXCL2LutColorDataInfo* c =
                    req.lut_type == TNK_LUT_TYPE_3D ? TNKGetLut3DData(job, 0) : TNKGetLut4DData(job, 0);
                EXPECT_EQ(req.lut_type == TNK_LUT_TYPE_3D ? 0x10u : 0x30u, lut.tag);
                EXPECT_EQ(c->grid, Le16(lut.payload + 6));
                // The node count is the grid size to the power of the number of inputs.
                size_t nodes = 1;
                for (int d = 0; d < c->dim; ++d)
                    nodes *= c->grid;
                // The unsigned subtraction wraps round, and its remainder is the number of bytes
                // missing to the next multiple of 4. For 81 table bytes that is 3, giving 84; for
                // 84 it is 0.
                ASSERT_EQ(16 + nodes * n + (0u - nodes * n) % 4, lut.length);
                // Bit positions of four inks in a packed word, with the middle two swapped. A node
                // with more inks goes on in further words: ink 5 is in word 1 at shift 16.
                static const int kShift[4] = {0, 16, 8, 24};
                for (size_t node = 0; node < nodes; ++node)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ((c->nodes[node * TNKGetLutUnitSizeU32(n) + i / 4] >> kShift[i % 4]) & 0xFF,
                                  table[node * n + i])
                            << node << "/" << i;
            }
            // Grid: the rebuild grid.
            ASSERT_LT(k, chunks.size());
            EXPECT_EQ(0x20001u, chunks[k].tag);
            int grid[256];
            // The last argument is the number of inputs. The LUT type serves as that number,
            // except for an MCTP table, which has one input.
            ASSERT_EQ(0, TNKGetRebuildGridPos(grid, req.lut_grid,
                                              req.lut_type == TNK_LUT_TYPE_MCTP ? 1 : req.lut_type));
            EXPECT_EQ(req.lut_grid, Le16(chunks[k].payload + 4));
            // Positions are single bytes from offset 6, right after the 16-bit count.
            for (int i = 0; i < req.lut_grid; ++i)
                EXPECT_EQ(grid[i], chunks[k].payload[6 + i]) << i;
            ++k;

            // SML: weights, base rates and the rate points of every output ink.
            const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(TNKGetSmlDataMgr(job, 0, 0));
            for (int out = 0; out < n; ++out, ++k) {
                ASSERT_LT(k, chunks.size());
                const Chunk& s = chunks[k];
                uint32_t smlTag, offTag, indexTag;
                // Tags depend on the ink's colour code and not on its output position, so they are
                // looked up for each ink.
                ASSERT_TRUE(TNKGetSlutTags(TNKGetOutputColorCode(cm, out), &smlTag, &offTag, &indexTag));
                EXPECT_EQ(smlTag, s.tag);
                EXPECT_EQ(2u, Le32(s.payload));
                // L is the number of dot sizes and N the number of levels. Together they fix where
                // each later part of the payload must start.
                const int L = s.payload[4], N = Le16(s.payload + 10);
                const auto& col = sml->color[out];
                EXPECT_EQ(col.dot_num, L);
                EXPECT_EQ(4080, Le16(s.payload + 8));
                // For an MCTP table the image carries 512 levels instead of the resource's own
                // count. The rates of that case are therefore left out of the comparison below.
                EXPECT_EQ(req.lut_type == TNK_LUT_TYPE_MCTP ? 512 : col.grad_num, N);
                const uint32_t tableAt = Le32(s.payload + 12), correctAt = Le32(s.payload + 16),
                               ratesAt = Le32(s.payload + 20);
                // The weights start at byte 28 with two bytes per dot size, so for one dot size
                // the rate table starts at 30. With 256 levels it takes 512 bytes and the
                // correction part follows at 542.
                EXPECT_EQ(28u + 2 * L, tableAt);
                // Weights are stored times ten, so 100 becomes 1000.
                for (int d = 0; d < L; ++d)
                    EXPECT_EQ(col.weight[d] * 10, Le16(s.payload + 28 + 2 * d));
                for (int l = 0; req.lut_type != TNK_LUT_TYPE_MCTP && l < N; ++l)
                    for (int d = 0; d < L; ++d)
                        ASSERT_EQ(col.rate[l * L + d], Le16(s.payload + tableAt + 2 * (l * L + d))) << l;
                // The sample's configuration names a correction mode for every colour-only mode.
                ASSERT_NE(0u, correctAt);
                EXPECT_EQ(tableAt + 2u * N * L, correctAt);
                // F and S are single bytes at the start of the correction part, followed by F * S
                // bytes for every dot size.
                const int F = s.payload[correctAt], S = s.payload[correctAt + 1];
                EXPECT_EQ(TNKGetIdPosSize(TNKGetCfgRateParser(rc, 0)), S);
                uint32_t expectRates = correctAt + 2 + L * F * S;
                // The rate points hold 16-bit values and start at an even offset, so an odd end
                // such as 545 is moved to 546.
                expectRates += expectRates & 1;
                EXPECT_EQ(expectRates, ratesAt);
                EXPECT_EQ(1, Le16(s.payload + ratesAt));
                for (int d = 0; d < L; ++d) {
                    int pt[4];
                    // When the parser has no points for this ink and dot size, the image must hold
                    // the default 0, 128, 255, 128.
                    if (TNKGetRateData2Point(TNKGetRateParser(rc, 0), pt, TNKGetOutputColorCode(cm, out),
                                             d) != 0)
                        pt[0] = 0, pt[1] = 128, pt[2] = 255, pt[3] = 128;
                    // Each dot size has four two-byte points after the leading 16-bit 1, so point
                    // 2 of dot size 1 is 14 bytes behind ratesAt. The cast restores the sign:
                    // 0xFFFF is read as -1.
                    for (int e = 0; e < 4; ++e)
                        EXPECT_EQ(pt[e], static_cast<int16_t>(Le16(s.payload + ratesAt + 2 + 8 * d + 2 * e)));
                }
            }

            // Dither: header, matrices in row pairs, indexes of three areas, area 0's offsets.
            const _PXCL2DthDataMgrInfo* dm = TNKGetDthDataMgr(job, 0);
            const _DthResManageInfo* rm = TNKGetDthResMgr(rc, 0);
            ASSERT_LT(k, chunks.size());
            EXPECT_EQ(0x40000u, chunks[k].tag);
            const int matrices = chunks[k++].payload[4];
            EXPECT_EQ(TNKGetPXCL2DthDataNum(dm), matrices);
            // Filled from the threshold comparison below. An ink that matches no matrix stays at
            // -1, which no index byte can equal, so the index check then fails.
            std::vector<int> matrixOf(n, -1);
            for (int m = 0; m < matrices; ++m, ++k) {
                ASSERT_LT(k, chunks.size());
                EXPECT_EQ(0x40010u + m, chunks[k].tag);
                const uint8_t* p = chunks[k].payload;
                const int W = Le16(p + 4), H = Le16(p + 6);
                // The start of the thresholds depends on byte 9 of the payload: 16 for the values
                // 1 and 2, otherwise 13.
                const int thresholdsAt = p[9] == 2 || p[9] == 1 ? 16 : 13;
                // Find the inks with this matrix by their resource thresholds.
                for (int out = 0; out < n; ++out) {
                    if (TNKGetDthResMgrSizeH(rm, 0, out) != W || TNKGetDthResMgrSizeV(rm, 0, out) != H)
                        continue;
                    bool same = true;
                    // Two rows are stored interleaved, the upper row's threshold before the lower
                    // one's for every x. With W = 16, the pair at x = 3 of rows 2 and 3 is at
                    // entries 38 and 39.
                    for (int y = 0; y < H && same; y += 2)
                        for (int x = 0; x < W && same; ++x)
                            same = Le16(p + thresholdsAt + 2 * ((y / 2) * 2 * W + 2 * x)) ==
                                       TNKGetDthResMgrThresh(rm, 0, out, x, y) &&
                                   Le16(p + thresholdsAt + 2 * ((y / 2) * 2 * W + 2 * x + 1)) ==
                                       TNKGetDthResMgrThresh(rm, 0, out, x, y + 1);
                    // The first match is kept, so a later matrix with the same thresholds does not
                    // replace it.
                    if (same && matrixOf[out] < 0)
                        matrixOf[out] = m;
                }
                // With thresholds from byte 16, a 16 x 16 matrix makes a chunk of 16 + 512 = 528
                // bytes.
                EXPECT_EQ(static_cast<uint32_t>(thresholdsAt + 2 * W * H), chunks[k].length);
            }
            // Three areas are expected for every ink. In these modes all of them must name the
            // matrix found for area 0, with the area number added to the ink's index tag.
            for (int a = 0; a < 3; ++a)
                for (int out = 0; out < n; ++out, ++k) {
                    ASSERT_LT(k, chunks.size());
                    uint32_t smlTag, offTag, indexTag;
                    TNKGetSlutTags(TNKGetOutputColorCode(cm, out), &smlTag, &offTag, &indexTag);
                    EXPECT_EQ(indexTag + a, chunks[k].tag);
                    EXPECT_EQ(matrixOf[out], chunks[k].payload[4]) << "area " << a << " ink " << out;
                }
            for (int out = 0; out < n; ++out, ++k) {
                ASSERT_LT(k, chunks.size());
                // Reads area 0 of the conversion data. Its first two values are stored as 16-bit
                // numbers at bytes 4 and 6.
                const int* off = TNKGetPXCL2DthDataMgrDthOffSingleInfo(dm, 0, out);
                EXPECT_EQ(off[0], Le16(chunks[k].payload + 4));
                EXPECT_EQ(off[1], Le16(chunks[k].payload + 6));
            }
            // Fails when the image has chunks beyond those checked above.
            EXPECT_EQ(chunks.size(), k);
            EXPECT_EQ(0, TNKDeletePXCL2Data(job, mgr));
            EXPECT_EQ(0, TNKDeletePXCL3Data(image, mgr));
        }
}

TEST_F(SlutImage, RefusalsAndDutyBlocks)
{
    _TNK_OPTION_INFO o = DefaultOption();
    _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    // The W ink (code 16) of the white modes has no chunk tags.
    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[4], 0), 3, o, v));
    // Direct input uses no LUT.
    EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[0], 0), 104, o, v));

    // Calibration sets holding duty-factor text: the option must carry a valid duty block.
    std::memcpy(v.calib_mdf[1], kMarker, 16);
    EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[0], 0), 3, o, v));
    EXPECT_EQ(7151, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // The marker fills the first 16 bytes and the values start at entry 4. The block is now
    // recognised but its value 100 is refused, so the detail moves from 7151 to 7152.
    std::memcpy(o.multi_duty, kMarker, 16);
    o.multi_duty[4] = 100;
    for (int i = 5; i < 12; ++i)
        o.multi_duty[i] = -1;
    EXPECT_EQ(nullptr, Build(HalftoneOf(kPrintModes[0], 0), 3, o, v));
    EXPECT_EQ(7152, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // Only entry 4 changes, and the same job now builds. The entries of -1 after it are therefore
    // accepted.
    o.multi_duty[4] = 1024;
    _TnkDeviceImage* image = Build(HalftoneOf(kPrintModes[0], 0), 3, o, v);
    ASSERT_NE(nullptr, image);
    EXPECT_FALSE(Walk(image).empty());
    EXPECT_EQ(0, TNKDeletePXCL3Data(image, mgr));
}

// A working set whose LUT holds other inks than the output, an MCTP table of fewer than 256 tones,
// and a write pass into a buffer shorter than the size pass: each refused.
TEST_F(SlutImage, MendedImageFaults)
{
    const _TNK_OPTION_INFO o = DefaultOption();
    const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    // Intent 7 gives an MCTP table, which the calls below need because they pass that LUT type.
    const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[0], 7);
    ASSERT_EQ(0, TNKGetHtRequest(3, 7, &req));
    ASSERT_EQ(0, res->Read(ht, &o));
    _PXCL2DataInfo* set = TNKCreatePXCL2Data(res->rc, &req, &ht, &o, &v, &res->cb, res->cm, mgr, kMarker);
    ASSERT_NE(nullptr, set);
    // The steps from here on prepare the conversion data for a direct call to the writer: first
    // the dot rates are expanded with the MCTP table, then the dither data is exchanged.
    ASSERT_EQ(0, TNKPXCL2SmlMCTPExpandDotRate(set->sml[0]->sml, set->sml[0]->mctp));
    const _TnkDthLayout order2{2, 0, 2, 2, 1, 1};
    // The old dither data is deleted before its pointer is overwritten. The new one belongs to the
    // set and goes with it in the final delete.
    ASSERT_EQ(0, TNKDeletePXCL2DthDataMgr(set->dth[0], mgr));
    set->dth[0] = TNKCreatePXCL2DthDataMgr(res->rc, 0, &order2, res->cm, mgr);
    // Without a cursor the function only counts. It returns the number of bytes needed, or 0 when
    // it refuses the set.
    auto size = [&](const _ColorManageInfo* with) {
        return CreateSlutResource(nullptr, set, res->rc, 256, with, 1, 1, TNK_LUT_TYPE_MCTP, Memcpy);
    };
    const uint32_t full = size(res->cm);
    ASSERT_NE(0u, full);

    _ColorManageInfo* three = TNKCreateClrMgr(2, 1, 0, mgr); // C, M, Y
    ASSERT_NE(nullptr, three);
    TNKSetErrorInfo(0);
    // The set was built for four inks and is now offered with a colour manager for three, so the
    // ink counts disagree.
    EXPECT_EQ(0u, size(three));
    EXPECT_EQ(TNK_SLUT_ERR_LUT_INKS, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);

    auto* m = static_cast<_PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(set, 0));
    // The loaded table is changed in place and must be set back to 256 afterwards, or the write
    // passes below would be refused for the same reason.
    m->grid = 128;
    EXPECT_EQ(0u, size(res->cm));
    EXPECT_EQ(TNK_SLUT_ERR_MCTP_GRID, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    m->grid = 256;

    // The write pass fills exactly the size pass's bytes; one byte short fails without writing past.
    std::vector<uint8_t> exact(full), shortBuf(full - 1);
    _TnkWriteCursor c{exact.data(), exact.data() + full, 0};
    EXPECT_EQ(full, CreateSlutResource(&c, set, res->rc, 256, res->cm, 1, 1, TNK_LUT_TYPE_MCTP, Memcpy));
    // The cursor must stop exactly at the end of the buffer, so both passes agree not only in the
    // returned count but in the bytes written.
    EXPECT_EQ(exact.data() + full, c.pos);
    // The end pointer is one byte too early. The call must return 0 and set the overflow flag,
    // which tells this failure from a refused set.
    _TnkWriteCursor s{shortBuf.data(), shortBuf.data() + shortBuf.size(), 0};
    EXPECT_EQ(0u, CreateSlutResource(&s, set, res->rc, 256, res->cm, 1, 1, TNK_LUT_TYPE_MCTP, Memcpy));
    EXPECT_EQ(1, s.overflow);
    EXPECT_EQ(0, TNKDeletePXCL2Data(set, mgr));
}

TEST(SlutWriters, SizePassEqualsWritePass)
{
    // Each writer counts the same bytes with and without output and writes little-endian.
    const struct
    {
        // All writers share one signature, so one table can drive them. For TNKWrite0 the value is
        // the number of zero bytes; for the others it is the number to write, cut to their width,
        // so 0x1FFFF gives FF FF.
        uint32_t (*write)(_TnkWriteCursor*, uint32_t);
        uint32_t value, count;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {TNKWriteLe4Byte, 0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
        {TNKWriteLe2Byte, 0xABCD, 2, {0xCD, 0xAB}},
        {TNKWriteLe2Byte, 0x1FFFF, 2, {0xFF, 0xFF}},
        {TNKWrite1Byte, 0x1A5, 1, {0xA5}},
        {TNKWrite0, 3, 3, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A cursor with null pointers makes the writer count without storing anything.
        _TnkWriteCursor counter{nullptr, nullptr, 0};
        EXPECT_EQ(c.count, c.write(&counter, c.value));
        // The buffer starts as 0xEE so that a byte left unwritten is noticed. In a zeroed buffer,
        // TNKWrite0 would pass without doing anything.
        std::vector<uint8_t> buf(c.count, 0xEE);
        _TnkWriteCursor w{buf.data(), buf.data() + buf.size(), 0};
        EXPECT_EQ(c.count, c.write(&w, c.value));
        EXPECT_EQ(c.bytes, buf);
        EXPECT_EQ(0, w.overflow);
    }
    // A null cursor is accepted as well, and the tag and length still count as eight bytes.
    EXPECT_EQ(8u, TNKWriteSlutHeader(nullptr, 1, 2));
    // These return the missing bytes and not the rounded size: 13 needs 3 to reach 16 and 1 to
    // reach 14.
    EXPECT_EQ(3u, TNKGetBurySizeAlign4(13));
    EXPECT_EQ(0u, TNKGetBurySizeAlign4(16));
    EXPECT_EQ(1u, TNKGetBurySizeAlign2(13));

    // A 13-byte payload gets 3 padding bytes and a header length of 16, in both passes.
    auto thirteen = [](_TnkWriteCursor* w) -> int64_t {
        int64_t s = 0;
        for (int i = 1; i <= 13; ++i)
            s += TNKWrite1Byte(w, i);
        return s;
    };
    _TnkWriteCursor counter{nullptr, nullptr, 0};
    // 8 header bytes, 13 payload bytes and 3 of padding make 24.
    EXPECT_EQ(24, TNKWriteSlutChunk(&counter, 0x40110, thirteen));
    std::vector<uint8_t> buf(24, 0xEE);
    _TnkWriteCursor w{buf.data(), buf.data() + 24, 0};
    EXPECT_EQ(24, TNKWriteSlutChunk(&w, 0x40110, thirteen));
    // Tag 0x40110 appears low byte first as 10 01 04 00, then the padded length 16, the bytes 1 to
    // 13 and three zeros.
    const std::vector<uint8_t> expected = {0x10, 0x01, 0x04, 0, 16, 0,  0,  0,  1,  2, 3, 4,
                                           5,    6,    7,    8, 9,  10, 11, 12, 13, 0, 0, 0};
    EXPECT_EQ(expected, buf);
    // One byte short: nothing past the end, the overflow is flagged.
    std::vector<uint8_t> small(23, 0xEE);
    // The missing byte falls in the padding, so the limit must hold there as well as in the
    // payload.
    _TnkWriteCursor s{small.data(), small.data() + 23, 0};
    TNKWriteSlutChunk(&s, 0x40110, thirteen);
    EXPECT_EQ(1, s.overflow);
}

// A dither switch with two areas: the index chunks of area 2 carry area 0's matrices.
TEST_F(SlutImage, TwoAreasRepeatAreaZero)
{
    KitTone kit;
    kit.AddResource(R"({"id": 44, "kind": "dither", "bits": 16, "size": 32, "shift": 0})");
    // The two areas use the same two matrices with the ink pairs exchanged, so every ink has a
    // different matrix in area 1 than in area 0.
    kit.AddResource(R"({"id": 45, "kind": "dither_switch", "areas": [[41, 41, 44, 44], [44, 44, 41, 41]]})");
    kit.AddRecord(R"({"DocType": "AUTO", "CMM-ID": 1, "media": "M6", "Halftone": "DITHER", "H-RES": 720,
        "V-RES": 720, "OUT_BIT": 1, "ink_set": "1", "Micro": "W720", "SMB-ID": 20, "INK-ID": -1,
        "ubec_dither": 45, "ubec_vinfo": 51, "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200, "mDbg255": 1800,
        "subType": [0, 1]})");
    const std::string file = kit.Write();
    ASSERT_FALSE(file.empty());
    JobResources two(mgr, 0, nullptr, file);
    ASSERT_TRUE(two.ok);
    const _TNK_OPTION_INFO o = DefaultOption();
    const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    _TnkDeviceImage* image = Build(HalftoneOf(kPrintModes[0], 0, 0, 6), 3, o, v, &two);
    ASSERT_NE(nullptr, image) << TNKGetErrorInfo(nullptr);
    std::map<uint32_t, int> index;
    // Collects the index chunks by tag. The lower bound leaves out the dither header at 0x40000
    // and the matrices from 0x40010 on.
    for (const Chunk& c : Walk(image))
        if (c.tag >= 0x40110 && c.tag < 0x40200)
            index[c.tag] = c.payload[4];
    // Four inks times three areas. This check must come before the lookups below, because the
    // map's bracket operator would silently add a zero for a missing tag.
    ASSERT_EQ(12u, index.size());
    // The base tag of an ink is its area 0, and adding 1 or 2 gives the other areas.
    for (uint32_t colour : {0x40110u, 0x40120u, 0x40130u, 0x40140u}) {
        EXPECT_EQ(index[colour], index[colour + 2]) << std::hex << colour;
        EXPECT_NE(index[colour], index[colour + 1]) << std::hex << colour; // area 1 swaps the matrices
    }
    EXPECT_EQ(0, TNKDeletePXCL3Data(image, mgr));
}

} // namespace

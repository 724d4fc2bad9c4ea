// The model resource module over kit-written resources: the four records, both forms, selection of
// unit, source and logics, and damaged resources refused with their codes.
#include "Irac.h"
#include "Platform.h"
#include "resource/ResourceData.h"
#include "resource/Rsc.h"

#include "EngineFixture.h"
#include "ModelFixture.h"
#include "ModelResourceWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using namespace weavetest;

// The smallest model: one head of 8 nozzles, one unit, one source, one logic of one layer.
std::string Minimal(const std::string& version = "\"version\": 3, \"revision\": 0",
                    const std::string& unitExtra = "", const std::string& logicExtra = "",
                    const std::string& commandExtra = "")
{
    // Each extra goes in after the fixed fields of its object. A repeated key such as
    // "v_resolution": 0 therefore takes effect only if the later value wins, and the kit refusal
    // cases below depend on that. An extra has to begin with its own comma.
    return "{" + version + R"(, "length_unit": 720, "nozzles": [8], "core_pairs": [],
        "units": [{"unit": 0, "repeat_base": 2, "v_resolution": 720, "bit_length": 1,
                   "paper_sources": [0], "logic_ids": [[5]], "ink_codes": [7])" +
           unitExtra + R"(}],
        "logics": [{"id": 5, "nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 1000,
                    "feeds": [1], "ranges": [[0, 8]]}])" +
           logicExtra + R"(}],
        "commands": [{"unit": 0, "head_heights": [16], "base_resolution": 1440, "h_resolution": 720,
                      "v_resolution": 720, "repeat_div": 1)" +
           commandExtra + "}]}";
}

// Byte offsets of the minimal model's fields (checked against their values below).
constexpr std::size_t kLengthUnit = 16, kHeadCount = 22, kUnitCount = 52, kUnitSize = 55, kEntry = 59,
                      kVResolution = kEntry + 6, kInkCount = kEntry + 22, kEntryCount = kEntry + 18,
                      kLogicSection = 128, kLogicSize = 134, kPitch = 138, kLayerCount = 142,
                      kStepCount = 172, kCommandSection = 186, kInitCount = 200, kRepeatDiv = 208;

// Reads two bytes, low byte first: D0 02 gives 0x02D0 = 720. Bounds are checked through at(), so
// an offset past the end throws instead of reading stray memory.
std::int16_t At16(const Bytes& b, std::size_t at)
{
    // The shift binds tighter than the OR, and both work on promoted ints. The cast back to 16
    // bits is what turns FF FF into -1 rather than 65535.
    return static_cast<std::int16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Takes the resources by value and returns the changed copy, so one good set can serve many damage
// cases without one patch leaking into the next.
Resources Patched(Resources r, std::size_t at, std::initializer_list<std::uint8_t> bytes)
{
    // Only resource 256 can be patched here, so the byte offsets above apply to the single form,
    // where that one resource holds every section.
    Bytes& b = r.at(256);
    std::size_t i = at;
    for (std::uint8_t x : bytes)
        b.at(i++) = x;
    return r;
}

// Pins the byte layout first and then the records loaded from it. The damage cases further down
// patch by these offsets, so if the kit's layout shifts, this test fails before those cases start
// hitting the wrong fields.
TEST(WeaveModelResource, MinimalLayoutAndRecords)
{
    const Resources r = Build(Minimal());
    const Bytes& b = r.at(256);
    ASSERT_EQ(At16(b, kLengthUnit), 720);
    ASSERT_EQ(At16(b, kHeadCount), 1);
    ASSERT_EQ(At16(b, kUnitCount), 1);
    ASSERT_EQ(At16(b, kVResolution), 720);
    ASSERT_EQ(At16(b, kInkCount), 1);
    // The size counts the bytes after the size field itself: the entry runs from 59 up to the
    // logic section at 128, so 69 is stored. The field is four bytes wide and At16 reads its low
    // half.
    ASSERT_EQ(At16(b, kUnitSize), kLogicSection - kEntry);
    ASSERT_EQ(At16(b, kLogicSection), 1);
    // The same rule for the logic entry: it starts at the pitch, 138, and ends at the command
    // section, 186, so 48 is stored.
    ASSERT_EQ(At16(b, kLogicSize), kCommandSection - kPitch);
    ASSERT_EQ(At16(b, kPitch), 2);
    ASSERT_EQ(At16(b, kStepCount), 1);
    ASSERT_EQ(At16(b, kCommandSection), 1);
    ASSERT_EQ(At16(b, kRepeatDiv), 1);
    // With the total fixed as well, a field added at the very end of the command entry is noticed
    // even though no offset before it moves.
    ASSERT_EQ(b.size(), 212u);

    Rsc rsc(r);
    ASSERT_EQ(rsc.code, 0);
    EXPECT_EQ(rsc.Mle().head.head_num, 1);
    EXPECT_EQ(rsc.Mle().head.nozzle_num, (std::vector<std::int16_t>{8}));
    EXPECT_TRUE(rsc.Mle().head.overlap_nozzle_num.empty());
    // Compares addresses, not contents: both records must point at the one head description.
    EXPECT_EQ(rsc.Icm().head_info, &rsc.Mle().head);
    EXPECT_EQ(rsc.Mle().logic_num, 1);
    // The unit lists a single logic id, so slot 0 leads to record 0 and the slot after it holds
    // -1, the mark for no logic.
    EXPECT_EQ(rsc.Mle().logic_index[0], 0);
    EXPECT_EQ(rsc.Mle().logic_index[1], -1);
    EXPECT_EQ(rsc.Mle().logics.at(0).layers.at(0).nozzle_range.at(0).last, 8);
    // The JSON names neither this field nor the dummy pass mode; -2 and 2 are what they come out
    // as when left out.
    EXPECT_EQ(rsc.Mle().prebuffer_position, -2);
    EXPECT_EQ(rsc.Mle().dummy_pass_mode, 2);
    EXPECT_EQ(rsc.Icm().head_byte_num, 1);
    EXPECT_EQ(rsc.Qxc().base_resolution, 1440);
    // The height is written in the command entry but ends up in the Icm record, so loading the
    // command section fills more than the Qxc record.
    EXPECT_EQ(rsc.Icm().head_height, 16);
    ASSERT_NE(rsc.Rbm(), nullptr);
    // The base comes from the unit entry and the divisor from the command entry, so this record is
    // complete only after both sections are read.
    EXPECT_EQ(rsc.Rbm()->repeat_base, 2);
    EXPECT_EQ(rsc.Rbm()->repeat_div, 1);
    EXPECT_EQ(wl::RSC_isPXCLBufferingResourceEnabled(rsc.instance), 1);
}

// Unit 0 is listed after unit 1 in both the units and the commands, and the chosen source is in
// the middle of its list. A reader that takes the first entry instead of matching numbers gets
// wrong values nearly everywhere below.
TEST(WeaveModelResource, FieldsOfTheSingleForm)
{
    const std::string json = R"({"version": 3, "revision": 4, "length_unit": 360, "bottom_length": 99,
        "nozzles": [10, 12], "overlaps": [3], "ink_position_rates": [4, 5],
        "offarea_top_length": 7, "offarea_bottom_length": 8,
        "tables": {"word_table_2": [70000, -1], "byte_table_1": [9], "matrix_table_1": [{"row_length": 2, "bytes": [1, 2, 3, 4]}],
                   "matrix_table_2": [{"row_length": 1, "bytes": [5, 6, 7]}], "byte_table_4": [8, 9]},
        "core_pairs": [[0, 11], [128, 12]],
        "units": [
          {"unit": 1, "repeat_base": 4, "v_resolution": 720, "bit_length": 2, "entries": [], "paper_sources": [1],
           "logic_ids": [[9]], "ink_codes": [1]},
          {"unit": 0, "repeat_base": 4, "v_resolution": 1440, "bit_length": 2, "mir_entry_num": 6, "overlap_num": 2,
           "unit_flags": 77, "mask_group_num": 2,
           "entries": [{"flags": 0, "values": [3, 4]}, {"flags": 16704, "n": -2, "record_40": [5, 6, 7], "record_4000": [8, 9, 10]},
                       {"flags": 512, "record_200": [11, 12]}],
           "unit_bytes": [1, 2, 3], "paper_sources": [3, 2, 0],
           "logic_ids": [[5, 6, 5, -1], [6, 5, -1, 6], [9, -1, -1, -1]], "auto_bottom_range": 33,
           "unit_values": [100, 200],
           "head_top_position": [1, 2, 3], "source_mode": [-1, -2, -3], "top_skip": [10, 20, 30],
           "bottom_skip": [11, 21, 31], "minimum_length": [12, 22, 32], "prebuffer_position": [13, 23, 33],
           "source_flags": [15776, 11681, 15776],
           "ink_codes": [1, 2], "ink_code_table_rest": [3, 4], "ink_nozzle_offsets": [-1, 2],
           "ink_pair_table": [1, 2, 3, 4, 5, 6, 7, 8],
           "cycle_table": {"head": 1, "first": [1, 2], "second": [1, 2, 3, 4]},
           "switch_record": {"values": [1, 2, 3], "passes": 2, "bytes": [9]},
           "offarea_table": {"value": 720, "entries": [1, 2]},
           "dummy_pass_mode": 3, "mask_index_table": [0, 1, 0, 1],
           "switching_position": [40, 50, 60], "switching_method": [41, 51, 61], "switching_offset": [42, 52, 62],
           "head_bytes": [7, 8]}],
        "logics": [
          {"id": 5, "nozzle_pitch": 2, "start_offset": -3, "logic_flags": 97, "zero_margin_flags": 3,
           "null_passes": [[10, 4], [2, 5], [10, 6]], "extra_value_1": 17, "extra_value_2": 18,
           "offset_table": [1, 2, 3],
           "pattern_a": [[1], [2], [3], [4]], "pattern_c": [[1, 2], [3, 4], [5, 6]],
           "layers": [{"kind": 1, "start": 0, "end": 500, "feeds": [1, 7], "ranges": [[0, 8], [0, 8]],
                       "list_1": [1, 2, 3], "pol": [4, 5]},
                      {"kind": 2, "start": 500, "end": 600, "feeds": [3], "ranges": [[2, 20]], "list_2": [9]}]},
          {"id": 6, "nozzle_pitch": 3, "layers": [{"kind": 1, "start": 0, "end": 9, "feeds": [2], "ranges": [[0, 1]]}]},
          {"id": 9, "nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 9, "feeds": [2], "ranges": [[0, 1]]}]}],
        "commands": [
          {"unit": 1, "head_heights": [1], "base_resolution": 1, "h_resolution": 1, "v_resolution": 1, "repeat_div": 1},
          {"unit": 0, "head_heights": [60, 70, 80], "dot_size": 3, "print_method": 4, "rle_param": -2,
           "init_bytes": [1, 2, 3], "base_resolution": 1440, "h_resolution": 720, "v_resolution": 1440,
           "repeat_div": 2, "command_flags": 4, "colour_remap": [[1, 9], [2, 8]]}]})";
    // Source flags 0x2DA0 (cycle, ink pair, switch, off-area, mask groups, dummy pass); 0x1000 only on
    // the other sources.
    Rsc rsc(Build(json), 0, 2); // paper source 2: listed second, stored second (rank 1 of {0, 2, 3})
    ASSERT_EQ(rsc.code, 0);
    const wl::MLES_RESOURCE& m = rsc.Mle();
    const wl::ICMS_RESOURCE& c = rsc.Icm();
    EXPECT_EQ(m.length_unit, 360);
    EXPECT_EQ(m.bottom_length, 99);
    EXPECT_EQ(m.head.overlap_nozzle_num, (std::vector<std::int16_t>{3}));
    EXPECT_EQ(m.ink_position_rate, (std::vector<std::int16_t>{4, 5}));
    // 70000 does not fit in 16 bits, so this value fails if the table is ever read or stored with
    // narrower words.
    EXPECT_EQ(c.word_table_2, (std::vector<std::int32_t>{70000, -1}));
    EXPECT_TRUE(c.word_table_1.empty());
    EXPECT_EQ(c.byte_table_1, (std::vector<std::uint8_t>{9}));
    ASSERT_EQ(c.matrix_table_1.size(), 1u);
    // The row count is worked out from the byte count: 4 bytes in rows of 2 give 2 rows, and the
    // second matrix table's 3 bytes in rows of 1 give 3.
    EXPECT_EQ(c.matrix_table_1[0].row_count, 2);
    ASSERT_EQ(c.matrix_table_2.size(), 1u);
    EXPECT_EQ(c.matrix_table_2[0].row_count, 3);
    EXPECT_EQ(c.byte_table_4, (std::vector<std::uint8_t>{8, 9}));
    EXPECT_EQ(c.core_pair_second, (std::vector<std::uint8_t>{11, 12}));
    EXPECT_EQ(c.v_resolution, 1440);
    EXPECT_EQ(c.entry_num, 3);
    EXPECT_EQ(c.entries[0].values, (std::vector<std::int16_t>{3, 4}));
    // Each entry's flags say which records follow. 16704 is 0x4140, which includes bits 0x4000 and
    // 0x40 for the two records given here, while the next entry's 512 is 0x200. Misjudging one
    // flag would shift everything read after it.
    EXPECT_EQ(c.entries[1].n, -2);
    EXPECT_EQ(c.entries[1].words_4000[2], 10);
    EXPECT_EQ(c.entries[2].byte_200, 12);
    EXPECT_EQ(c.unit_bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(m.auto_bottom_range, 33);
    EXPECT_EQ(c.unit_value_2, 200);
    // From here on, lists with one value per paper source must give their middle item: 2 out of
    // [1, 2, 3], 20 out of [10, 20, 30]. Picking a neighbouring source shows up as a value one or
    // ten off.
    EXPECT_EQ(m.head_top_position, 2);
    EXPECT_EQ(m.source_mode, -2);
    EXPECT_EQ(c.top_skip, 20);
    EXPECT_EQ(c.bottom_skip, 21);
    EXPECT_EQ(m.minimum_length, 22);
    EXPECT_EQ(m.prebuffer_position, 23);
    // 11681 is 0x2DA1, while the other two sources hold 15776, which is 0x3DA0 and has bit 0x1000
    // set. The ink correction of 0 on the next line thus also shows that a neighbour's flags were
    // not used.
    EXPECT_EQ(m.source_flags, 11681);
    EXPECT_EQ(m.ink_correction, 0);
    // The table joins the unit's two ink codes with the rest that follows them: [1, 2] and [3, 4].
    EXPECT_EQ(c.ink_code_table, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(m.ink_nozzle_offset, (std::vector<std::int16_t>{-1, 2}));
    EXPECT_EQ(m.ink_pair_enable, 1);
    EXPECT_EQ(c.cycle_table.second.size(), 4u);
    EXPECT_EQ(c.switch_record.bytes, (std::vector<std::uint8_t>{9}));
    EXPECT_EQ(c.offarea_table.entries.size(), 2u);
    EXPECT_EQ(m.dummy_pass_enable, 1);
    EXPECT_EQ(m.dummy_pass_mode, 3);
    EXPECT_EQ(c.mask_group_num, 2);
    EXPECT_EQ(c.mask_index_table, (std::vector<std::int16_t>{0, 1, 0, 1}));
    EXPECT_EQ(m.switching_method, 51);
    EXPECT_EQ(c.head_bytes, (std::vector<std::uint8_t>{7, 8}));
    // Source 2's slots {6, 5, -1, 6}: slot 0 and 3 share a record, slot 2 has none.
    EXPECT_EQ(m.logic_num, 2);
    // Records are numbered by first use among the slots, not by their place in the JSON: id 6 in
    // slot 0 becomes record 0, id 5 in slot 1 becomes record 1, and slot 3 names id 6 again and
    // returns to record 0.
    EXPECT_EQ(m.logic_index[0], 0);
    EXPECT_EQ(m.logic_index[1], 1);
    EXPECT_EQ(m.logic_index[2], -1);
    EXPECT_EQ(m.logic_index[3], 0);
    ASSERT_EQ(m.logics.size(), 2u);
    EXPECT_EQ(m.logics[0].nozzle_pitch, 3);
    // Record 1 is the logic with id 5, although the JSON lists it first; the pitch of 3 checked
    // just above belongs to id 6.
    const wl::MLES_LOGIC_RESOURCE& l = m.logics[1];
    EXPECT_EQ(l.start_offset, -3);
    // The pairs [10, 4], [2, 5], [10, 6] are counted by kind, two of kind 10 and one other, while
    // their numbers stay together in the listed order.
    EXPECT_EQ(l.null_pass_info.kind10_count, 2);
    EXPECT_EQ(l.null_pass_info.other_count, 1);
    EXPECT_EQ(l.null_pass_info.numbers, (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(l.extra_value_1, 17);
    EXPECT_EQ(l.extra_value_2, 18);
    EXPECT_EQ(l.offset_table_num, 3);
    EXPECT_EQ(l.pattern_a.tables[3], (std::vector<std::int16_t>{4}));
    // Pattern B is left out of the JSON and must come out with length 0, without shifting pattern
    // C, which is read correctly on the next line.
    EXPECT_EQ(l.pattern_b.length, 0);
    EXPECT_EQ(l.pattern_c.tables[2], (std::vector<std::int16_t>{5, 6}));
    ASSERT_EQ(l.layers.size(), 2u);
    EXPECT_EQ(l.layers[0].pol_no, (std::vector<std::int16_t>{4, 5}));
    EXPECT_EQ(l.layers[0].list_1_num, 3);
    EXPECT_EQ(l.layers[1].list_2, (std::vector<std::int16_t>{9}));
    EXPECT_EQ(l.layers[1].nozzle_range[0].last, 20);
    const wl::QXCS_RESOURCE& q = rsc.Qxc();
    // The command entry has one height per paper source too, so the middle one of 60, 70 and 80 is
    // expected.
    EXPECT_EQ(c.head_height, 70);
    EXPECT_EQ(q.dot_size, 3);
    EXPECT_EQ(q.rle_param, -2);
    EXPECT_EQ(q.init_byte_num, 3);
    EXPECT_EQ(q.init_bytes[2], 3);
    // The command entry has no bit length; this 2 is the unit's value carried over into the
    // command record.
    EXPECT_EQ(q.bit_length, 2);
    // The JSON stores 4 and the record holds 5, so bit 0 is added to the stored flags on the way.
    EXPECT_EQ(q.command_flags, 5);
    EXPECT_EQ(c.no_compress_buffer, 1);
    // A fatal check, because the next line reads through the pointer.
    ASSERT_NE(q.colour_remap, nullptr);
    EXPECT_EQ(q.colour_remap->to, (std::vector<std::uint8_t>{9, 8}));
    ASSERT_NE(rsc.Rbm(), nullptr);
    EXPECT_EQ(rsc.Rbm()->repeat_div, 2);
    EXPECT_EQ(rsc.Rbm()->overlap_num, 2);

    // Unit 1 and source 1 select the first entries.
    Rsc other(Build(json), 1, 1);
    // The same bytes with another unit and source: 720 is unit 1's resolution, and logic 9 is the
    // only one it lists. This shows that the results above come from the selection and not from
    // fixed positions.
    ASSERT_EQ(other.code, 0);
    EXPECT_EQ(other.Icm().v_resolution, 720);
    EXPECT_EQ(other.Mle().logics.at(0).id, 9);
}

// With a two-row table the stored nozzle counts 8 and 9 are loaded as 16 and 18, and the overlap
// of 2 as 4. Code that works with head geometry has to use these loaded numbers, not the stored
// ones.
TEST(WeaveModelResource, NozzleRowTableMultipliesHeads)
{
    const std::string json =
        R"({"version": 3, "length_unit": 720, "nozzles": [8, 9], "overlaps": [2], "core_pairs": [],
        "units": [{"unit": 0, "repeat_base": 2, "v_resolution": 720, "bit_length": 1, "entries": [],
                   "paper_sources": [0], "logic_ids": [[5]], "ink_codes": [7], "source_flags": [512],
                   "nozzle_row_table": {"kind": 2, "row_count": 2, "rows": [1, 2, 3, 4]}}],
        "logics": [{"id": 5, "nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 9, "feeds": [1], "ranges": [[0, 8]]}]}],
        "commands": [{"unit": 0, "head_heights": [16], "base_resolution": 1440, "h_resolution": 720,
                      "v_resolution": 720, "repeat_div": 1}]})";
    Rsc rsc(Build(json));
    ASSERT_EQ(rsc.code, 0);
    EXPECT_EQ(rsc.Mle().head.nozzle_num, (std::vector<std::int16_t>{16, 18}));
    EXPECT_EQ(rsc.Mle().head.overlap_nozzle_num, (std::vector<std::int16_t>{4}));
    EXPECT_EQ(rsc.Icm().ink_code_table, (std::vector<std::uint8_t>{7})); // K bytes only with a row table
}

TEST(WeaveModelResource, SplitForm)
{
    // Version 1 revision 2 reads the extended fields; revision 0 counts its mask index table 0, 1, ...
    for (int revision : {0, 2}) {
        SCOPED_TRACE(revision);
        // Only revision 2 is given the extended fields. The two entries are present in both cases,
        // and they are why the table counted for revision 0 has exactly the two numbers 0 and 1.
        const std::string json =
            Minimal("\"version\": 1, \"revision\": " + std::to_string(revision),
                    revision == 2 ? R"(, "source_mode": [-4], "entries": [{"flags": 0}, {"flags": 0}],
                                                          "mask_index_table": [7, 8])"
                                  : R"(, "entries": [{"flags": 0}, {"flags": 0}])");
        const Resources r = Build(json);
        // The split form spreads the model over five resources: 256 and one each for the core,
        // unit, logic and command parts.
        ASSERT_EQ(r.size(), 5u);
        Rsc rsc(r);
        ASSERT_EQ(rsc.code, 0);
        // The order matters as well as the set: the parts are fetched one after another, starting
        // from 256, and none is fetched twice.
        EXPECT_EQ(rsc.provider.fetched,
                  (std::vector<std::int32_t>{256, modelkit::kSplitCoreId, modelkit::kSplitUnitId,
                                             modelkit::kSplitLogicId, modelkit::kSplitCommandId}));
        EXPECT_EQ(rsc.Mle().source_mode, revision == 2 ? -4 : 0);
        EXPECT_EQ(rsc.Icm().mask_index_table,
                  revision == 2 ? (std::vector<std::int16_t>{7, 8}) : (std::vector<std::int16_t>{0, 1}));
        EXPECT_EQ(rsc.Qxc().h_resolution, 720);

        // No buffering: the command section is never fetched and no buffering record exists.
        Rsc plain(r, 0, 0, 4);
        ASSERT_EQ(plain.code, 0);
        EXPECT_EQ(plain.provider.fetched.size(), 4u);
        EXPECT_EQ(plain.Rbm(), nullptr);
        // The stored value is 720. It reads 0 here because the command part that holds it was not
        // loaded, so a caller without buffering cannot rely on the Qxc fields in the split form.
        EXPECT_EQ(plain.Qxc().h_resolution, 0);
        EXPECT_EQ(wl::RSC_isPXCLBufferingResourceEnabled(plain.instance), 0);
    }
}

// Unlike the split form, the command section sits in the same resource and is read anyway. The
// resolution is therefore filled in and the buffering record exists, but its base stays 0 although
// the unit stores 2.
TEST(WeaveModelResource, NoBufferingInTheSingleFormKeepsOnlyTheDivisor)
{
    Rsc rsc(Build(Minimal()), 0, 0, 4);
    ASSERT_EQ(rsc.code, 0);
    ASSERT_NE(rsc.Rbm(), nullptr);
    EXPECT_EQ(rsc.Rbm()->repeat_base, 0);
    EXPECT_EQ(rsc.Rbm()->repeat_div, 1);
    EXPECT_EQ(rsc.Qxc().h_resolution, 720);
}

TEST(WeaveModelResource, RefusedResources)
{
    const Resources good = Build(Minimal());
    const Resources split = Build(Minimal("\"version\": 1, \"revision\": 2"));
    // Writes the start of a resource header: version in bytes 0 and 1, revision in bytes 2 and 3,
    // and the compression flag in byte 4. The high byte of the revision is set to 0, so only
    // revisions up to 255 can be expressed.
    auto header = [](Resources r, std::int32_t id, std::int16_t version, std::int16_t revision,
                     std::uint8_t flag) {
        Bytes& b = r.at(id);
        b[0] = static_cast<std::uint8_t>(version);
        b[1] = static_cast<std::uint8_t>(version >> 8);
        b[2] = static_cast<std::uint8_t>(revision);
        b[3] = 0;
        b[4] = flag;
        return r;
    };
    // Drops one resource from a copy, so that the fetch of that part fails while every other part
    // stays intact.
    auto without = [](Resources r, std::int32_t id) {
        r.erase(id);
        return r;
    };
    // Byte 14 of a split part takes part in the serial check. The untouched set loads, so changing
    // this byte alone to 2 must be enough for a refusal.
    auto serial = [](Resources r, std::int32_t id) {
        r.at(id)[14] = 2;
        return r;
    };
    // Each row makes one change to a set that loads, or asks it for a unit or source it lacks, so
    // the expected code points at a single check. Sizes are tried one short and one long, 68 and
    // 70 against 69, because either would misplace the next section. The init count 0x0101 is 257,
    // and the repeat divisor 3 is just above the base of 2.
    const struct
    {
        const char* name;
        Resources res;
        std::uint8_t unit;
        std::int32_t source;
        std::int32_t code;
    } cases[] = {
        {"no resource 256", {}, 0, 0, wl::RSC_ERR_NO_MODEL},
        {"version 2.0", header(good, 256, 2, 0, 0), 0, 0, wl::RSC_ERR_DAMAGED}, // v2 has no v3 fields
        {"version 2.1", header(good, 256, 2, 1, 0), 0, 0, wl::RSC_ERR_HEADER},
        {"version 3.5", header(good, 256, 3, 5, 0), 0, 0, wl::RSC_ERR_HEADER},
        {"version 4", header(good, 256, 4, 0, 0), 0, 0, wl::RSC_ERR_HEADER},
        {"still compressed", header(good, 256, 3, 0, 1), 0, 0, wl::RSC_ERR_COMPRESSED},
        {"no unit 1", good, 1, 0, wl::RSC_ERR_NO_UNIT},
        {"source 1 not in the mask", good, 0, 1, wl::RSC_ERR_PAPER_SOURCE},
        {"source 7", good, 0, 7, wl::RSC_ERR_PAPER_SOURCE},
        {"no command entry for the unit", Patched(good, kCommandSection + 2, {1}), 0, 0,
         wl::RSC_ERR_NO_COMMAND},
        {"logic id without entry", Patched(good, kLogicSection + 2, {6}), 0, 0, wl::RSC_ERR_NO_LOGIC},
        {"source flag 0x8000", Patched(good, kEntry + 47, {0x00, 0x80}), 0, 0, wl::RSC_ERR_HEADER},
        {"sub-resource missing", without(split, modelkit::kSplitUnitId), 0, 0, wl::RSC_ERR_NO_SUBRESOURCE},
        {"sub-resource 2.1", header(split, modelkit::kSplitCoreId, 2, 1, 0), 0, 0, wl::RSC_ERR_HEADER},
        {"logic serial", serial(split, modelkit::kSplitLogicId), 0, 0, wl::RSC_ERR_SERIAL},
        {"command serial", serial(split, modelkit::kSplitCommandId), 0, 0, wl::RSC_ERR_SERIAL},
        // Counts and sizes from the resource.
        {"negative head count", Patched(good, kHeadCount, {0xFF, 0xFF}), 0, 0, wl::RSC_ERR_DAMAGED},
        {"no head", Patched(good, kHeadCount, {0, 0}), 0, 0, wl::RSC_ERR_DAMAGED},
        {"negative unit count", Patched(good, kUnitCount, {0xFE, 0xFF}), 0, 0, wl::RSC_ERR_DAMAGED},
        {"unit entry size one short", Patched(good, kUnitSize, {kLogicSection - kEntry - 1}), 0, 0,
         wl::RSC_ERR_DAMAGED},
        {"unit entry size one long", Patched(good, kUnitSize, {kLogicSection - kEntry + 1}), 0, 0,
         wl::RSC_ERR_DAMAGED},
        {"negative unit entry size", Patched(good, kUnitSize, {0xFF, 0xFF, 0xFF, 0xFF}), 0, 0,
         wl::RSC_ERR_DAMAGED},
        {"core entry count past the entry", Patched(good, kEntryCount, {0xFF, 0x7F}), 0, 0,
         wl::RSC_ERR_DAMAGED},
        {"negative ink count", Patched(good, kInkCount, {0xFF, 0xFF}), 0, 0, wl::RSC_ERR_DAMAGED},
        {"logic entry size one short", Patched(good, kLogicSize, {kCommandSection - kPitch - 1}), 0, 0,
         wl::RSC_ERR_DAMAGED},
        {"negative layer count", Patched(good, kLayerCount, {0xFF, 0xFF, 0xFF, 0xFF}), 0, 0,
         wl::RSC_ERR_DAMAGED},
        {"init bytes past their room", Patched(good, kInitCount, {0x01, 0x01}), 0, 0, wl::RSC_ERR_DAMAGED},
        // Values the engine divides by.
        {"length unit 0", Patched(good, kLengthUnit, {0, 0}), 0, 0, wl::RSC_ERR_DIVISOR},
        {"vertical resolution 0", Patched(good, kVResolution, {0, 0}), 0, 0, wl::RSC_ERR_DIVISOR},
        {"nozzle pitch 0", Patched(good, kPitch, {0, 0}), 0, 0, wl::RSC_ERR_DIVISOR},
        {"step count 0", Patched(good, kStepCount, {0, 0}), 0, 0, wl::RSC_ERR_DIVISOR},
        {"repeat divisor 0", Patched(good, kRepeatDiv, {0, 0}), 0, 0, wl::RSC_ERR_DIVISOR},
        {"repeat divisor above the base", Patched(good, kRepeatDiv, {3, 0}), 0, 0, wl::RSC_ERR_DIVISOR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rsc rsc(c.res, c.unit, c.source);
        // Not fatal, so one wrong code does not hide the remaining rows; the trace above gives the
        // row's name.
        EXPECT_EQ(rsc.code, c.code);
    }
}

// Cuts each resource to every length below its own, from empty up to one byte short; for the
// 212-byte minimal model that is 212 loads. The split set is included so that each part's own
// bounds checks are covered, not just those of resource 256.
TEST(WeaveModelResource, EveryTruncationIsRefused)
{
    for (const Resources& full : {Build(Minimal()), Build(Minimal("\"version\": 1, \"revision\": 2"))}) {
        for (const auto& [id, bytes] : full) {
            for (std::size_t n = 0; n < bytes.size(); ++n) {
                // Starts again from the whole set for every cut, so exactly one resource is short
                // at a time.
                Resources r = full;
                r[id].resize(n);
                Rsc rsc(r);
                // Any refusal will do: which code appears depends on the field the cut falls in,
                // and pinning it would tie the test to the order of the checks.
                EXPECT_NE(rsc.code, 0) << id << " cut to " << n;
            }
        }
    }
}

// Checks the kit itself: a faulty description must be rejected with the path of the offending
// field. Otherwise a mistake in a test's JSON would surface later as a puzzling engine code. Most
// rows override a field of the minimal model by repeating its key.
TEST(WeaveModelResource, KitRefusesWhatTheEngineCannotUse)
{
    const struct
    {
        std::string json;
        std::string field;
    } cases[] = {
        {Minimal("\"version\": 2, \"revision\": 1"), "model_resource.revision"},
        {Minimal("\"version\": 3", R"(, "logic_ids": [[4]])"), "model_resource.units[0].logic_ids[0]"},
        {Minimal("\"version\": 3", R"(, "logic_ids": [[-1]])"), "model_resource.units[0].logic_ids[0][0]"},
        {Minimal("\"version\": 3", R"(, "paper_sources": [0, 0])"), "model_resource.units[0].paper_sources"},
        {Minimal("\"version\": 3", R"(, "top_skip": [1, 2])"), "model_resource.units[0].top_skip"},
        {Minimal("\"version\": 3", R"(, "v_resolution": 0)"), "model_resource.units[0].v_resolution"},
        {Minimal("\"version\": 3", "", R"(, "nozzle_pitch": 0)"), "model_resource.logics[0].nozzle_pitch"},
        {Minimal("\"version\": 3", "",
                 R"(, "layers": [{"kind": 1, "start": 0, "end": 9, "feeds": [0], "ranges": [[0, 8]]}])"),
         "model_resource.logics[0].layers[0].feeds"},
        {Minimal("\"version\": 3", "",
                 R"(, "layers": [{"kind": 1, "start": 0, "end": 9, "feeds": [], "ranges": []}])"),
         "model_resource.logics[0].layers[0].feeds"},
        {Minimal("\"version\": 3", "",
                 R"(, "layers": [{"kind": 1, "start": 0, "end": 9, "feeds": [1], "ranges": [[0, 9]]}])"),
         "model_resource.logics[0].layers[0].ranges[0][1]"},
        {Minimal("\"version\": 3", "", "", R"(, "repeat_div": 3)"), "model_resource.commands[0].repeat_div"},
        {Minimal("\"version\": 3", R"(, "source_flags": [2048])"), "model_resource.units[0].source_flags"},
        {Minimal("\"version\": 3", R"(, "mask_index_table": [1])"),
         "model_resource.units[0].mask_index_table"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KitError(c.json), c.field) << c.json;
    }
    // Builds 257 values, the first one and then 256 more, the same count as the damaged init count
    // tried against the reader above.
    std::string init = "1";
    for (int i = 0; i < 256; ++i)
        init += ",1";
    EXPECT_EQ(KitError(Minimal("\"version\": 3", "", "", ", \"init_bytes\": [" + init + "]")),
              "model_resource.commands[0].init_bytes");
}

// The sample model's weave resource, through the real provider and decompressor.
TEST(WeaveModelResource, SampleModelThroughTheProvider)
{
    const std::string path = std::string(LW_MODULE_DIR) + "03R/QXRN_WLR_03R.tdf";
    wl::CIRACResourceData provider;
    ASSERT_EQ(provider.Initialize(path.c_str()), 0);
    std::int32_t size = 0;
    auto* packed = static_cast<std::uint8_t*>(provider.GetResource(256, &size));
    ASSERT_NE(packed, nullptr);
    std::uint32_t full = 0;
    // The unpacked size has to be known first, since the buffer for the decompressor is allocated
    // to exactly that size below.
    ASSERT_EQ(IRAC_GetResourceDataSize(packed, static_cast<std::uint32_t>(size), &full), 0);
    QXF_COMMON table{};
    wl::FillPlatformTable(table);
    const IRACS_DECOMPRESS_INFO info = wl::DecompressInfo(table);
    // The buffer comes from the provider's own allocator because it is handed to the provider as a
    // resource a few lines down, and this test does not release it itself.
    auto* plain = static_cast<std::uint8_t*>(provider.AllocResource(static_cast<std::int32_t>(full)));
    ASSERT_EQ(IRAC_DecompressResource(packed, static_cast<std::uint32_t>(size), plain, full, nullptr, &info),
              0);
    // The packed bytes are needed until decompression is done, and the check on the line above has
    // ended the test if that failed.
    provider.ReleaseResource(packed);
    // Puts the unpacked bytes in place under the same id. The model reader refuses a resource
    // still marked as compressed, so this must happen before it is constructed.
    ASSERT_EQ(provider.AddReplaceResource(256, plain, static_cast<std::int32_t>(full)), 0);
    // Points the table's resource calls at this provider, with the provider as their context. This
    // has to follow the call that fills the table and precede the first constructor, and the
    // provider must outlive everything that uses the table.
    table.IRAC_QXF_GetResource = wl::CIRACResourceData::TableGetResource;
    table.IRAC_QXF_FreeResource = wl::CIRACResourceData::TableFreeResource;
    table.resourceContext = &provider;

    const std::vector<std::uint8_t> inks{2, 1, 4, 0, 9, 18, 17, 20, 16, 25};
    for (std::uint8_t unit : {0, 1}) {
        SCOPED_TRACE(unit);
        IRACS_IDENTIFIER id{unit, 0};
        wl::RSC_INSTANCE_DEF* rsc = nullptr;
        ASSERT_EQ(wl::RSC_Constructor(&rsc, &id, &table, 0), 0);
        wl::ICMS_RESOURCE* icm = nullptr;
        wl::MLES_RESOURCE* mle = nullptr;
        wl::QXCS_RESOURCE* qxc = nullptr;
        wl::RSC_GetICMResourceData(rsc, &icm);
        wl::RSC_GetMLEResourceData(rsc, &mle);
        wl::RSC_GetESCResourceData(rsc, &qxc);
        // Unit 0 works with 1 bit and unit 1 with 2, so the loop also shows that the two units are
        // told apart.
        EXPECT_EQ(icm->bit_length, unit + 1);
        EXPECT_EQ(mle->ink_code, inks);
        EXPECT_EQ(icm->top_skip, 0);
        EXPECT_EQ(icm->bottom_skip, 0);
        // Every layered code of resource 768 reaches one of the unit's ink codes.
        EXPECT_EQ(icm->core_pair_num, 10);
        for (std::uint8_t to : icm->core_pair_second)
            EXPECT_NE(std::find(inks.begin(), inks.end(), to), inks.end());
        ASSERT_EQ(mle->logic_num, 1);
        const wl::MLES_LAYER& layer = mle->logics[0].layers.at(0);
        const std::int32_t nozzles = mle->head.nozzle_num.at(0);
        EXPECT_EQ(mle->logics[0].nozzle_pitch, 2);
        // Two passes interleave at pitch 2: a feed of 1 moves to the rasters the first pass
        // skipped, and the second feed completes a cycle of twice the nozzle count. With 32
        // nozzles the feeds would be 1 and 63, together 64 rasters.
        EXPECT_EQ(layer.feed, (std::vector<std::int16_t>{1, static_cast<std::int16_t>(2 * nozzles - 1)}));
        EXPECT_GT(qxc->init_byte_num, 0);
        // The scheduling engine prints every raster of every ink exactly once.
        IRACS_OPTION option{};
        wl::MLE_INSTANCE_DEF* engine = nullptr;
        ASSERT_EQ(wl::MLE_Constructor(&engine, &option, &table, rsc), 0);
        // One raster is the shortest page; the longer ones let the feed cycle come into play.
        for (std::int32_t length : {1, 100, 1000}) {
            const Coverage cov = PageCoverage(engine, length, inks);
            ASSERT_EQ(cov.code, 0);
            // No nozzle may print above or below the page, which the counts per raster alone would
            // not reveal.
            EXPECT_EQ(cov.outside, 0);
            for (const std::vector<int>& counts : cov.counts)
                EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), length);
        }
        // The engine was built on the resource instance, so it is destroyed first; both are made
        // anew for the next unit.
        wl::MLE_Destructor(engine);
        wl::RSC_Destructor(rsc);
    }
}

} // namespace

// The record of a drawn combination case: read back, it is the case that was drawn, field by field, so
// that a recorded case weaves and is read as the seed drew it.
#include "CaseRecord.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using wltest::CombinationCase;

// The fields in which two cases differ, by name ("" when none).
std::string Differences(const CombinationCase& a, const CombinationCase& b)
{
    std::string out;
    const auto field = [&out](const char* name, bool same) {
        if (!same)
            out += std::string(" ") + name;
    };
    field("json", a.json == b.json);
    field("summary", a.summary == b.summary);
    field("length", a.length == b.length);
    field("paperSource", a.paperSource == b.paperSource);
    field("page", a.page == b.page);
    field("perRecord", a.perRecord == b.perRecord);
    field("codes", a.codes == b.codes);
    field("combination", a.combination == b.combination);
    field("switches", a.switches == b.switches);
    field("span", a.span == b.span);
    field("firstPart", a.firstPart == b.firstPart);
    field("arcMoves", a.arcMoves == b.arcMoves);
    field("longMono", a.longMono == b.longMono);
    field("splitHeads", a.splitHeads == b.splitHeads);
    field("plainJson", a.plainJson == b.plainJson);

    const wltest::PassReading &r = a.read, &s = b.read;
    field("read.inks", r.inks == s.inks);
    field("read.bits", r.bits == s.bits);
    field("read.hSize", r.hSize == s.hSize);
    field("read.pitch", r.pitch == s.pitch);
    field("read.monoShift", r.monoShift == s.monoShift);
    bool split = r.split.size() == s.split.size();
    for (auto i = r.split.begin(), j = s.split.begin(); split && i != r.split.end(); ++i, ++j)
        split = i->first == j->first && i->second.ink == j->second.ink && i->second.row == j->second.row &&
                i->second.rows == j->second.rows;
    field("read.split", split);
    field("read.splitWhileMono", r.splitWhileMono == s.splitWhileMono);
    field("read.colourOffsets", r.colourOffsets == s.colourOffsets);
    field("read.left", r.left == s.left);
    field("read.repeat", r.repeat == s.repeat);
    field("read.colours", r.colours == s.colours);
    bool members = r.members.size() == s.members.size();
    for (auto i = r.members.begin(), j = s.members.begin(); members && i != r.members.end(); ++i, ++j) {
        members = i->first == j->first && i->second.size() == j->second.size();
        for (std::size_t n = 0; members && n < i->second.size(); ++n)
            members = i->second[n].from == j->second[n].from && i->second[n].to == j->second[n].to &&
                      i->second[n].ink == j->second[n].ink;
    }
    field("read.members", members);

    const wltest::BottomModel &p = a.bottom, &q = b.bottom;
    field("bottom.on", p.on == q.on);
    field("bottom.family", p.family == q.family);
    field("bottom.pitch", p.pitch == q.pitch);
    field("bottom.headNozzles", p.headNozzles == q.headNozzles);
    field("bottom.feeds", p.feeds == q.feeds);
    field("bottom.firsts", p.firsts == q.firsts);
    field("bottom.bottomLength", p.bottomLength == q.bottomLength);
    field("bottom.lengthUnit", p.lengthUnit == q.lengthUnit);
    field("bottom.vResolution", p.vResolution == q.vResolution);
    field("bottom.range", p.range == q.range);
    field("bottom.firstPassOnly", p.firstPassOnly == q.firstPassOnly);
    field("bottom.inkOffsets", p.inkOffsets == q.inkOffsets);
    field("bottom.lowerFooter", p.lowerFooter == q.lowerFooter);
    field("bottom.lowerStart", p.lowerStart == q.lowerStart);
    field("bottom.lowerEnd", p.lowerEnd == q.lowerEnd);
    field("bottom.startOffset", p.startOffset == q.startOffset);
    return out;
}

// Every case the suite's seeds and as many more draw, every family and switch among them (overlap planes
// with their repeat factors, split heads, layered inks, auto bottom, continuous paper), comes back whole.
TEST(CaseRecord, ADrawnCaseReadsBackAsItWasDrawn)
{
    int bad = 0, repeated = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed);
        wltest::Choices choices(bytes.data(), bytes.size());
        CombinationCase drawn = wltest::DrawCase(choices);
        // The generator hands the engine a line a record; a recorded page may hand two.
        drawn.perRecord = 1 + static_cast<int>(seed % 2);
        repeated += drawn.read.repeat != 1 ? 1 : 0;
        std::istringstream record(wltest::WriteCase(drawn));
        const std::string differences = Differences(drawn, wltest::ReadCase(record));
        if (!differences.empty() && bad++ < 10)
            ADD_FAILURE() << "seed " << seed << " (" << drawn.combination << "):" << differences;
    }
    EXPECT_EQ(bad, 0);
    // The seeds draw the fields whose loss the check would show.
    EXPECT_GT(repeated, 0);
}

// A case found is saved as its record, or the save says it failed: a record that could not be written
// (its folder missing) is not taken for one that was.
TEST(CaseRecord, ASavedCaseIsReadBackOrItsSaveFails)
{
    lwtest::TempDir dir;
    const std::vector<std::uint8_t> bytes = wltest::SeedBytes(7);
    wltest::Choices choices(bytes.data(), bytes.size());
    const CombinationCase drawn = wltest::DrawCase(choices);
    ASSERT_TRUE(wltest::SaveCase(dir.File("seed-7.case"), drawn));
    std::ifstream saved(dir.File("seed-7.case"));
    EXPECT_EQ(Differences(drawn, wltest::ReadCase(saved)), "");
    EXPECT_FALSE(wltest::SaveCase(dir.File("missing/seed-7.case"), drawn));
    EXPECT_FALSE(wltest::SaveCase("/dev/full", drawn));
}

} // namespace

// The weave families the generator draws for the whole model resource (Focus::reader): overlapping
// weaves sharing half or a third of the head, second normal layers (kinds 6-8), priority overlap layers
// (kinds 13, 14), top sections with their POL layer (kinds 0, 9, 11), and the monochrome column's own
// logic of every kind. Included by PassWeaveCombination.h, which owns the types they fill.
#pragma once

#include <string>

namespace wltest {

// One head of 6-48 nozzles (a multiple of 6, so that half and a third of it are whole nozzles) fed half
// or two thirds of it, or any feed that leaves at most half the head shared. A raster shared by more
// than two passes would need a third mask part: the POL layers give a raster two parts only (a kind-3
// first part and a kind-4 second part), so a weave sharing more than half its head prints some dots
// twice whatever the engine does.
inline void DrawHalfThird(Choices& c, CombinationCase& k, ModelSpec& m, std::string&, std::string& sum,
                          WeaveFacts& w)
{
    const int N = 6 * c.Pick(1, 8);
    const int form = c.Pick(0, 2);
    w.shared = form == 0 ? N / 2 : form == 1 ? N / 3 : c.Pick(1, N / 2);
    const int F = N - w.shared;
    m.nozzles = N;
    m.logic = PolLogic(N, F);
    w.span = w.passSpan = N;
    w.lastFeed = F;
    sum += "pol N" + std::to_string(N) + " shared " + std::to_string(w.shared);
    k.combination += form == 0 ? " half" : form == 1 ? " third" : "";
}

// A normal layer of 8 nozzles fed 8 and a second normal layer (kind 6, pattern C) of 4 nozzles fed 4 over
// the last rasters, as the schedule builds a bottom that continues the normal weave: the normal layer
// ends 16 above the page end, the second starts 20 above it. Where the two layers' head values differ
// the second's pass prints the rasters both reach (the normal pass excludes them); a role-7 or role-8
// layer makes them two overlap parts instead. The list values are drawn.
inline void DrawSecondNormal(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit,
                             std::string& sum, WeaveFacts& w)
{
    const int overlapRole = c.Pick(0, 2); // 0 none, 1 kind 7, 2 kind 8
    const int normal2 = overlapRole ? 2 : 1, second2 = overlapRole ? 3 : 2;
    std::string overlap;
    if (overlapRole)
        overlap =
            R"(, {"kind": )" + std::to_string(overlapRole == 1 ? 7 : 8) +
            R"(, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "pol": [0], "list_1": [1], "list_2": [3]})";
    m.nozzles = 8;
    m.logic =
        R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "pattern_c": [[4], [4], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -16, "feeds": [8], "ranges": [[0, 8]], "list_1": [1], "list_2": [)" +
        std::to_string(normal2) + R"(]},
            {"kind": 6, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "list_1": [1], "list_2": [)" +
        std::to_string(second2) + "]}" + overlap + "]";
    unit += kFixedMasks;
    w.span = w.passSpan = w.lastFeed = 8;
    sum += std::string("second normal") + (overlapRole == 1 ? " kind 7" : overlapRole == 2 ? " kind 8" : "");
    k.combination += overlapRole ? " overlap" + std::to_string(overlapRole == 1 ? 7 : 8) : "";
}

// Priority overlap layers: N nozzles fed F share s = N - F rasters; the kind-3 and kind-4 layers mark one
// raster fewer than shared, and the role-13 and role-14 layers widen the parts to the whole share (both
// or one of them with the other part's layer at the full width). Or a top pass (kind 0) of N nozzles
// before normal passes from F, the role-13 layer taking back the top pass's shared rasters as a second
// part.
inline void DrawPriority(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit, std::string& sum,
                         WeaveFacts& w)
{
    const auto n = [](int v) { return std::to_string(v); };
    const int N = c.Pick(4, 12);
    const int s = c.Pick(2, N / 2);
    const int F = N - s;
    const bool top = c.Chance(35);
    const std::string feed = R"(, "end": 100000, "feeds": [)" + n(F) + "], ";
    const std::string start = R"("start": )" + n(top ? F : 0);
    m.nozzles = N;
    if (top) {
        m.logic = R"("nozzle_pitch": 1, "layers": [
            {"kind": 0, "start": 0, "end": 1, "feeds": [)" +
                  n(N) + R"(], "ranges": [[0, )" + n(N) + R"(]], "list_1": [1]},
            {"kind": 1, )" +
                  start + feed + R"("ranges": [[0, )" + n(N) + R"(]], "list_1": [1]},
            {"kind": 3, )" +
                  start + feed + R"("ranges": [[0, )" + n(s) + R"(]], "pol": [0], "list_1": [1]},
            {"kind": 4, )" +
                  start + feed + R"("ranges": [[)" + n(F) + ", " + n(N) + R"(]], "pol": [0], "list_1": [1]},
            {"kind": 13, )" +
                  start + feed + R"("ranges": [[0, )" + n(s) + R"(]], "pol": [0], "list_1": [1]}])";
        sum += "priority top N" + n(N) + " fed " + n(F);
        k.combination += " top";
    } else {
        const int which = c.Pick(0, 2); // both widen, only 13, only 14
        const std::string r3 = n(which == 2 ? s : s - 1), r4 = n(which == 1 ? F : F + 1);
        m.logic = R"("nozzle_pitch": 1, "layers": [
            {"kind": 1, )" +
                  start + feed + R"("ranges": [[0, )" + n(N) + R"(]]},
            {"kind": 3, )" +
                  start + feed + R"("ranges": [[0, )" + r3 + R"(]], "pol": [0]},
            {"kind": 4, )" +
                  start + feed + R"("ranges": [[)" + r4 + ", " + n(N) + R"(]], "pol": [0]})";
        if (which != 2)
            m.logic +=
                R"(, {"kind": 13, )" + start + feed + R"("ranges": [[0, )" + n(s) + R"(]], "pol": [0]})";
        if (which != 1)
            m.logic += R"(, {"kind": 14, )" + start + feed + R"("ranges": [[)" + n(F) + ", " + n(N) +
                       R"(]], "pol": [0]})";
        m.logic += "]";
        sum += "priority N" + n(N) + " fed " + n(F) + (which == 0 ? " 13+14" : which == 1 ? " 13" : " 14");
    }
    unit += kFixedMasks;
    w.span = w.passSpan = N;
    w.lastFeed = F;
    w.shared = s;
}

// Top sections: a kind-0 pass of N nozzles and kind-9 passes fed F before the normal passes fed F, every
// two consecutive passes sharing s = N - F rasters. The kind-11 layer makes the shared rasters' first part
// the kind-9 pass's top nozzles and, in the top pass, the second part the nozzles its steps reach; the
// kind-3 layer, from the first kind-9 pass on, makes each pass's bottom nozzles the second part of the
// rasters the next pass shares, and the kind-4 layer the normal passes' own. The three sections' head
// values (list 1) differ, and the kind-9 passes' alternate, so that no pass gives its rasters up to a later
// pass of the same value (a pass two feeds on shares none of them: F is at least half the head). A POL
// layer marks a pass's nozzles only under its steps whose head value is the pass's own: the kind-11 layer
// carries the top pass's, the kind-3 layer at each step the value of the pass one feed above it.
inline void DrawTopSections(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit, std::string& sum,
                            WeaveFacts& w)
{
    const auto n = [](int v) { return std::to_string(v); };
    const int N = c.Pick(4, 12);
    const int s = c.Pick(1, N / 2);
    const int F = N - s;
    const int tops = c.Pick(1, 3); // kind-9 passes
    const int normal = F * (tops + 1);
    const std::string range = R"("ranges": [[0, )" + n(N) + "]]";
    const std::string feed = R"("feeds": [)" + n(F) + "], ";
    const std::string first = R"("ranges": [[0, )" + n(s) + R"(]], "pol": [0])";
    m.nozzles = N;
    m.logic = R"("nozzle_pitch": 1, "layers": [
        {"kind": 0, "start": 0, "end": 1, )" +
              feed + range + R"(, "list_1": [1]},
        {"kind": 9, "start": )" +
              n(F) + R"(, "end": )" + n(normal - 1) + ", " + feed + range + R"(, "list_1": [2, 3]},
        {"kind": 11, "start": )" +
              n(F) + R"(, "end": )" + n(normal - 1) + ", " + feed + first + R"(, "list_1": [1]},
        {"kind": 1, "start": )" +
              n(normal) + R"(, "end": 100000, )" + feed + range + R"(, "list_1": [4]},
        {"kind": 3, "start": )" +
              n(F) + R"(, "end": 100000, )" + feed + first + R"(, "list_1": [3, 2]},
        {"kind": 4, "start": )" +
              n(normal) + R"(, "end": 100000, )" + feed + R"("ranges": [[)" + n(F) + ", " + n(N) +
              R"(]], "pol": [0]}])";
    unit += kFixedMasks;
    w.span = w.passSpan = N;
    w.lastFeed = F;
    w.shared = s;
    sum += "top N" + n(N) + " fed " + n(F) + " kind-9 passes " + n(tops);
    k.combination += " tops" + n(tops);
}

// The monochrome column's own logic (slot 2) over the same head and at the colour logic's nozzle pitch
// (the column's dots land on the colour pitch's rasters: a column at another pitch would print between
// them): a band fed the whole head, an overlapping weave sharing half or a third of it, a footer logic,
// or a fixed-transport logic (its layers are worked for 8 nozzles). `feed` gets its largest feed.
struct ColumnDraw
{
    std::string logic; // the logic object's fields after its id
    std::string name;
    bool masks = false; // the logic prints POL parts: the unit needs the mask of POL number 0
    int feed = 0;
};

inline ColumnDraw DrawColumnLogic(Choices& c, int nozzles, int pitch)
{
    ColumnDraw d;
    const int N = nozzles;
    const int kinds = pitch != 1 || N < 2 ? 1 : N == 8 ? 4 : 3;
    switch (c.Pick(0, kinds - 1)) {
    case 0:
        d.logic = BandLogic(pitch, N);
        d.name = "band";
        d.feed = N * pitch - (pitch - 1);
        break;
    case 1: {
        const int shared = c.Chance(50) ? N / 2 : std::max(1, N / 3);
        d.logic = PolLogic(N, N - shared);
        d.name = "pol " + std::to_string(shared);
        d.masks = true;
        d.feed = N - shared;
        break;
    }
    case 2: {
        const int f = c.Pick(1, N);
        // Drawn one by one, the last argument first (see Choices).
        const bool tail = c.Chance(30);
        const int lead = c.Pick(-1, 0);
        d.logic = FooterLogic(N, f, lead, tail);
        d.name = "footer f" + std::to_string(f);
        d.feed = N;
        break;
    }
    default: {
        static const int kFlags[] = {0, 0x01, 0x02, 0x20, 0x22, 0x04};
        const int flags = kFlags[c.Pick(0, 5)];
        d.logic = TransportLogic(flags, c.Pick(-3, 3));
        d.name = "transport " + std::to_string(flags);
        d.masks = true;
        d.feed = 6;
        break;
    }
    }
    return d;
}

// The model text with a logic added to its logic table (after the last one).
inline std::string WithLogic(std::string json, int id, const std::string& logic)
{
    const std::size_t commands = json.find(R"("commands": [)");
    const std::size_t close = json.rfind(']', commands);
    json.insert(close, R"(, {"id": )" + std::to_string(id) + ", " + logic + "}");
    return json;
}

} // namespace wltest

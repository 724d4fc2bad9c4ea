// tonekernel's colour-conversion cases: rows of every table against the scalar reference, white-print
// values through the handlers, upper values and clear positions, and refused cases answered with an
// error.
#include <gtest/gtest.h>

#include <picojson.h>

#include "KernelReference.h"
#include "ToneKernel.h"

#include <random>
#include <string>

namespace {

using namespace cctest;

// Sends JSON cases to RunToneKernelCases and checks the replies. The first test draws rules,
// samples, intents and recipes from one random generator, puts them both into the JSON text and
// into the structures KernelReference reads, and compares the two results position by position.
// The second sends cases that must be refused and looks for an error. Whatever changes on the JSON
// side of the first test has to change on the reference side too, or the two will no longer
// describe the same input.
std::string List(const std::vector<int>& v)
{
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

// One row of the table test. variant steers the reference and also decides which extra fields the
// JSON gets. form goes to the reference only, since the tool picks its kernel from pair and h.
// start and end count input pixels, so output positions are these times h.
struct CcCase
{
    const char* table;
    int D, n, h, pair, size, start, end;
    bool doubled, intents;
    Form form;
    unsigned variant;
    int clear = -1;
};

// Each case is built twice from the same draws, run through the tool and the reference, then
// compared over the range from start * h to end * h.
TEST(ToneKernelCc, TablesRunAsTheReferenceSays)
{
    // The rows cover all thirteen tables. Every row with pair 1 has doubled lines, because the
    // tool refuses that pair otherwise. Form::Expand goes with pair 1 and an even h, except in the
    // last row, which has both but runs the reference as Normal.
    const CcCase cases[] = {
        {"Color3DFuncTable", 3, 5, 2, 0, 1, 1, 9, false, true, Form::Normal, kRefPlain},
        {"Color3DFuncTable", 3, 4, 4, 1, 2, 0, 6, true, false, Form::Expand, kRefPlain},
        {"Color3DFuncTable", 3, 1, 1, 1, 1, 0, 7, true, true, Form::Normal, kRefPlain},
        {"Color3DUserSpecFuncTable", 3, 6, 1, 0, 1, 2, 11, false, true, Form::Normal, kRefUser},
        {"Color3DWprintFuncTable", 3, 5, 2, 0, 1, 0, 8, false, true, Form::Normal, kRefWp},
        {"Color3DWprintFuncTable", 3, 12, 8, 1, 1, 1, 4, true, false, Form::Expand, kRefWp},
        {"Color4DFuncTable", 4, 7, 2, 1, 1, 0, 9, true, true, Form::Expand, kRefPlain},
        {"Color4DFuncTable", 4, 8, 1, 0, 2, 1, 10, false, true, Form::Normal, kRefPlain},
        {"Color4DUserSpecFuncTable", 4, 10, 2, 0, 1, 0, 9, false, true, Form::Normal, kRefUser},
        {"Color3DPatternDFuncTable", 3, 4, 2, 1, 1, 0, 9, true, true, Form::Expand, kRefPd},
        {"Color3DPatternDFuncTable", 3, 9, 1, 0, 2, 1, 12, false, true, Form::Normal, kRefPd},
        {"Color3DUserSpecPatternDFuncTable", 3, 5, 1, 0, 1, 0, 11, false, true, Form::Normal,
         kRefUser | kRefPd},
        {"Color4DPatternDFuncTable", 4, 6, 4, 1, 1, 0, 5, true, true, Form::Expand, kRefPd},
        {"Color4DPatternDFuncTable", 4, 12, 1, 0, 1, 1, 9, false, true, Form::Normal, kRefPd},
        {"Color4DUnderWhiteFuncTable", 4, 5, 2, 1, 2, 0, 8, true, true, Form::Expand, kRefUw, 4},
        {"Color4DUnderWhiteFuncTable", 4, 8, 1, 0, 1, 0, 9, false, true, Form::Normal, kRefUw, 0},
        {"Color4DUnderWhitePatternDFuncTable", 4, 9, 2, 1, 1, 0, 7, true, true, Form::Expand, kRefUw | kRefPd,
         2},
        {"Color4DUnderWhitePatternDFuncTable", 4, 10, 1, 0, 1, 1, 9, false, true, Form::Normal,
         kRefUw | kRefPd, 0},
        {"Color4DUserSpecPatternDFuncTable", 4, 7, 2, 0, 1, 0, 8, false, true, Form::Normal,
         kRefUser | kRefPd},
        {"Color4DUserSpecUnderWhiteFuncTable", 4, 4, 1, 0, 1, 0, 9, false, true, Form::Normal,
         kRefUser | kRefUw, 3},
        {"Color4DUserSpecUnderWhitePatternDFuncTable", 4, 12, 2, 1, 2, 0, 6, true, true, Form::Normal,
         kRefUser | kRefUw | kRefPd, 11},
    };
    // Upper values of inks 0 and 2 per set (the others are never read).
    std::vector<int> upper[2] = {std::vector<int>(12, 0), std::vector<int>(12, 0)};
    // The two sets differ at both inks, 255 against 1 and 90 against 255, so taking values from
    // the wrong set can change the result.
    upper[0][0] = 255;
    upper[0][2] = 90;
    upper[1][0] = 1;
    upper[1][2] = 255;
    // One generator with a constant seed serves all cases in turn, so adding, removing or
    // reordering a case, or a draw within one, changes the data of those that follow. Remainders
    // are used instead of library distributions, whose results may differ between standard
    // libraries.
    std::mt19937 rng(3);
    for (const CcCase& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " n " + std::to_string(c.n));
        // LUT rules, lines and intents.
        std::vector<std::vector<long long>> rules[2];
        std::string lut = "[";
        for (int s = 0; s < 2; ++s) {
            lut += s ? ",[" : "[";
            for (int j = 0; j < c.n; ++j) {
                std::vector<int> r;
                for (int k = 0; k <= c.D; ++k)
                    r.push_back(static_cast<int>(rng() % 19) - 6);
                rules[s].emplace_back(r.begin(), r.end());
                lut += (j ? "," : "") + List(r);
            }
            lut += "]";
        }
        lut += "]";
        LinePair in;
        // The same fields that ReadLines sets in the tool, so both sides lay their samples out
        // alike.
        in.D = c.D;
        in.es = c.size;
        in.po = c.D;
        in.width = c.end;
        in.doubled = c.doubled;
        std::string px = "[", it = "[";
        for (int l = 0; l < (c.doubled ? 1 : 2); ++l) {
            std::vector<int> flat, ib;
            for (int ch = 0; ch < c.D; ++ch)
                in.s[l][ch].resize(static_cast<size_t>(c.end));
            for (int k = 0; k < c.end; ++k) {
                for (int ch = 0; ch < c.D; ++ch) {
                    // Dark pixels (some empty) for the clear, colours near 135 for the block test.
                    const int dark =
                        (c.variant & kRefUw) && rng() % 3 == 0 ? static_cast<int>(rng() % 2) : -1;
                    // The high byte drawn before the low one (one expression would leave the order to
                    // the compiler).
                    const int high =
                        dark >= 0 ? dark : static_cast<int>(rng() % 8 == 0 ? rng() % 256 : 120 + rng() % 30);
                    // Drawn only for two-byte samples, so one-byte cases use up no extra number
                    // from the generator.
                    const int low = c.size == 2 ? static_cast<int>(rng() % 256) : 0;
                    // A high byte of 130 with a low byte of 7 gives 130 * 256 + 7 = 33287; with
                    // one-byte samples the value is just the high byte.
                    const int v = high * (c.size == 2 ? 256 : 1) + low;
                    in.s[l][ch][static_cast<size_t>(k)] = static_cast<uint16_t>(v);
                    flat.push_back(v);
                }
                // Intents 0 to 5 are drawn even for cases that don't use them, so switching the
                // intents flag leaves the later draws as they were.
                ib.push_back(static_cast<int>(rng() % 6));
            }
            in.intent[l].assign(ib.begin(), ib.end());
            px += (l ? "," : "") + List(flat);
            it += (l ? "," : "") + List(ib);
        }
        px += "]";
        it += "]";
        // The JSON holds a doubled line once, while the reference input needs both, so the second
        // is copied here as ReadLines does in the tool.
        if (c.doubled) {
            for (int ch = 0; ch < c.D; ++ch)
                in.s[1][ch] = in.s[0][ch];
            in.intent[1] = in.intent[0];
        }
        // Emptying both lists matches the null sent as "it" for these cases. It has to happen
        // before Lay, as the tool also lays out its lines with the intents already settled.
        if (!c.intents)
            in.intent[0].clear(), in.intent[1].clear();
        in.Lay();
        // User recipes and white-print values.
        std::string extra;
        std::vector<uint32_t> user(static_cast<size_t>(256 * WordsOf(c.n)), 0);
        if (c.variant & kRefUser) {
            extra = ",\"user\":[";
            // Four recipes are given; the remaining entries of the 256 stay zero here and in
            // BuildUser alike.
            for (int u = 0; u < 4; ++u) {
                std::vector<int> r;
                for (int j = 0; j < c.n; ++j)
                    r.push_back(static_cast<int>(rng() % 256));
                TNKRearrangeLut(&user[static_cast<size_t>(u * WordsOf(c.n))], r.data(), c.n);
                extra += (u ? "," : "") + List(r);
            }
            extra += "]";
        }
        _TNK_COLOR_CVT_W_PRINT_PARAM wp;
        std::vector<int> curve(256);
        if (c.variant == kRefWp) {
            TNKSetTNKColorCvtWPrintParamDefaultValue(&wp);
            // Rates and caps are sent for all twelve inks, the white one included, which lets the
            // case show that BuildWp clears the entries of the white ink.
            std::vector<int> rate(12, 3000), cap(12, 900000);
            extra = ",\"wp\":{\"type\":2,\"white\":" + std::to_string(c.n - 1) +
                    ",\"calc\":{\"reduction_rate\":" + List(rate) + ",\"reduction_w_min\":" + List(cap) +
                    ",\"w_max\":1044480,\"w_min\":100000,\"rate\":2},\"reduction\":{\"dimension\":3,\"target_"
                    "color\":[1,2,3],"
                    "\"range_color\":[90,150,30],\"reduction_color_idx\":0,\"reduction_white_idx\":0,"
                    "\"table\":[1,0,1,2,12";
            // Each curve value is sent as two bytes, low byte first. Entry 0 is 4096, sent as 0
            // and 16; entry 255 is 4096 - 2040 = 2056, sent as 8 and 8. With the five bytes before
            // them the table is 517 bytes long.
            for (int i = 0; i < 256; ++i) {
                curve[static_cast<size_t>(i)] = 4096 - 8 * i;
                extra += "," + std::to_string(curve[static_cast<size_t>(i)] & 255) + "," +
                         std::to_string(curve[static_cast<size_t>(i)] >> 8);
            }
            extra += "]}}";
            // The expected block is written out by hand instead of through the handlers, so a
            // mistake in a handler isn't repeated on both sides. Caps are sent as 900000 and
            // expected as 900000 * 256 = 230400000, which still fits an int.
            for (int j = 0; j < 12; ++j) {
                wp.value[TNK_WP_REDUCTION_RATE + j] = j == c.n - 1 ? 0 : 3000;
                wp.value[TNK_WP_REDUCTION_W_MIN + j] = j == c.n - 1 ? 0 : 900000 * 256;
            }
            wp.value[TNK_WP_TYPE] = 2;
            wp.value[TNK_WP_FLAGS] = 3;
            wp.value[TNK_WP_WHITE_INK] = c.n - 1;
            wp.value[TNK_WP_W_MAX] = 1044480 * 256;
            wp.value[TNK_WP_W_MIN] = 100000 * 256;
            wp.value[TNK_WP_RATE] = 2;
            // The same number as the W_MAX entry above: 1044480 * 256 = 267386880.
            wp.value[TNK_WP_UPPER_LIMIT] = 0xFF00000;
            // Twice the W_MIN entry, with a rate of 2: 25600000 * 2 = 51200000.
            wp.value[TNK_WP_LOWER_LIMIT] = 100000 * 256 * 2;
            // Equals the largest of the three range colours sent, 90, 150 and 30.
            wp.value[TNK_WP_RANGE_LIMIT] = 150;
            // Both index fields in the JSON are 0 and the table carries one curve, so both
            // pointers name the same vector. It is declared outside this block because the
            // reference reads it later, in ref.Run.
            wp.color_curve = wp.white_curve = curve.data();
        }
        // The seed is above the largest int, so it also tries the separate seed reading in
        // ColorConvertCase; ref.Run must be given the same number. upper is sent only for the
        // pattern-dither variants, and clear is sent each time, with -1 for none.
        const std::string json =
            std::string("{\"op\":\"cc\",\"table\":\"") + c.table + "\",\"n\":" + std::to_string(c.n) +
            ",\"pair\":" + std::to_string(c.pair) + ",\"h\":" + std::to_string(c.h) +
            ",\"size\":" + std::to_string(c.size) + ",\"seed\":4000000000,\"lut\":" + lut + ",\"px\":" + px +
            ",\"it\":" + (c.intents ? it : "null") + ",\"doubled\":" + (c.doubled ? "true" : "false") +
            ",\"start\":" + std::to_string(c.start) + ",\"end\":" + std::to_string(c.end) + extra +
            ((c.variant & kRefPd) ? ",\"upper\":[" + List(upper[0]) + "," + List(upper[1]) + "]" : "") +
            ",\"clear\":" + std::to_string(c.clear) + "}";
        picojson::value v;
        ASSERT_EQ(picojson::parse(v, RunToneKernelCases(json)), "");
        // A refused case has no "ink", and the reply printed here then shows the tool's error
        // text.
        ASSERT_TRUE(v.contains("ink")) << v.serialize();

        KernelLut luts[2];
        // The JSON has no dg, so the tool passes 100 and 100 to Build, while these calls rely on
        // Build's own defaults. The comparison needs the two to agree.
        ASSERT_TRUE(luts[0].Build(c.D, c.n, rules[0]));
        ASSERT_TRUE(luts[1].Build(c.D, c.n, rules[1]));
        for (int s = 0; s < 2 && (c.variant & kRefPd); ++s)
            std::copy(upper[s].begin(), upper[s].end(), luts[s].rec.pd_upper);
        KernelReference ref;
        ref.D = c.D;
        ref.N = c.n;
        ref.variant = c.variant;
        ref.form = c.form;
        ref.luts[0] = &luts[0].rec;
        ref.luts[1] = &luts[1].rec;
        ref.user = user.data();
        ref.wp = &wp;
        ref.clear = c.clear;
        RefRows out;
        // The rows are indexed from position 0, not from start * h, so they must reach at least
        // end * h.
        out.Reset(c.n, c.end * c.h + 8);
        ref.Run(in, 4000000000u, c.h, c.start, c.end, out, c.intents);
        // The first case, with start 1, end 9 and h 2, expects an area from 2 to 18.
        EXPECT_EQ(v.get("area").get(0).get<double>(), c.start * c.h);
        EXPECT_EQ(v.get("area").get(1).get<double>(), c.end * c.h);
        for (int l = 0; l < 2; ++l) {
            const int rl = c.doubled ? 0 : l;
            // The tool's lists begin at start * h while the reference rows begin at 0, hence the
            // subtraction on one side only. ASSERT_EQ leaves the test at the first difference, so
            // later cases aren't run after a mismatch.
            for (int j = 0; j < c.n; ++j)
                for (int p = c.start * c.h; p < c.end * c.h; ++p)
                    ASSERT_EQ(v.get("ink")
                                  .get(static_cast<size_t>(l))
                                  .get(static_cast<size_t>(j))
                                  .get(static_cast<size_t>(p - c.start * c.h))
                                  .get<double>(),
                              out.ink[rl][static_cast<size_t>(j)][static_cast<size_t>(p)])
                        << "line " << l << " ink " << j << " position " << p;
            if (c.intents)
                for (int p = c.start * c.h; p < c.end * c.h; ++p)
                    ASSERT_EQ(v.get("it")
                                  .get(static_cast<size_t>(l))
                                  .get(static_cast<size_t>(p - c.start * c.h))
                                  .get<double>(),
                              out.intent[rl][static_cast<size_t>(p)]);
            else
                EXPECT_TRUE(v.get("it").is<picojson::null>());
        }
    }
}

// Each case goes through the whole JSON path, so this also checks that a refusal comes back as a
// parseable reply and not as an exception.
TEST(ToneKernelCc, RefusedCasesAnswerAnError)
{
    // One set of four rules with D + 1 = 4 numbers each, which suits a 3D table at n 4.
    const std::string lut4 = R"("lut":[[[1,0,0,0],[0,1,0,0],[0,0,1,0],[1,1,1,3]]])";
    // Two lines of two pixels with three samples each, just enough for an end of 2.
    const std::string px = R"("px":[[0,0,0,9,9,9],[1,1,1,9,9,9]])";
    // Ends in a comma because further fields always follow it.
    const std::string base =
        R"("n":4,"pair":0,"h":2,"size":1,"seed":1,"it":null,"doubled":false,"start":0,"end":2,)";
    struct Refusal
    {
        const char* name;
        std::string json;
    };
    // Cases that change n, pair, h, end or the intents spell out their fields, since base already
    // sets those. The tool stops at the first check that fails, so its order matters: the row for
    // 11 inks is looked up before the four rules are counted. An end of 3 would need nine samples
    // a line where px has six, and the clear case brings its own four-channel rules and samples.
    const Refusal cases[] = {
        {"unknown table", R"({"op":"cc","table":"ColorXD",)" + base + lut4 + "," + px + "}"},
        {"no row for 11 inks",
         R"({"op":"cc","table":"Color3DFuncTable","n":11,"pair":0,"h":2,"size":1,"seed":1,"doubled":false,"start":0,"end":2,)" +
             lut4 + "," + px + "}"},
        {"no 1-ink pattern-dither kernel",
         R"({"op":"cc","table":"Color3DPatternDFuncTable","n":1,"pair":0,"h":2,"size":1,"seed":1,"it":null,"doubled":false,"start":0,"end":2,"lut":[[[1,0,0,0]]],)" +
             px + "}"},
        {"upper of one set", R"({"op":"cc","table":"Color3DPatternDFuncTable",)" + base + lut4 + "," + px +
                                 R"(,"upper":[[0,0,0,0,0,0,0,0,0,0,0,0]]})"},
        {"upper set of 11", R"({"op":"cc","table":"Color3DPatternDFuncTable",)" + base + lut4 + "," + px +
                                R"(,"upper":[[0,0,0,0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0,0,0,0,0]]})"},
        {"clear position 12",
         R"({"op":"cc","table":"Color4DUnderWhiteFuncTable",)" + base +
             R"("lut":[[[1,0,0,0,0],[0,1,0,0,0],[0,0,1,0,0],[1,1,1,0,3]]],"px":[[0,0,0,0,9,9,9,9],[1,1,1,1,9,9,9,9]],"clear":12})"},
        {"h 3",
         R"({"op":"cc","table":"Color3DFuncTable","n":4,"pair":0,"h":3,"size":1,"seed":1,"doubled":false,"start":0,"end":2,)" +
             lut4 + "," + px + "}"},
        {"doubled kernel on distinct lines",
         R"({"op":"cc","table":"Color3DFuncTable","n":4,"pair":1,"h":2,"size":1,"seed":1,"doubled":false,"start":0,"end":2,)" +
             lut4 + "," + px + "}"},
        {"px shorter than end",
         R"({"op":"cc","table":"Color3DFuncTable","n":4,"pair":0,"h":2,"size":1,"seed":1,"doubled":false,"start":0,"end":3,)" +
             lut4 + "," + px + "}"},
        {"sample above 255", R"({"op":"cc","table":"Color3DFuncTable",)" + base + lut4 +
                                 R"(,"px":[[0,0,0,9,9,256],[1,1,1,9,9,9]]})"},
        {"rule of three numbers", R"({"op":"cc","table":"Color3DFuncTable",)" + base +
                                      R"("lut":[[[1,0,0],[0,1,0,0],[0,0,1,0],[1,1,1,3]]],)" + px + "}"},
        {"bad double-gamma points",
         R"({"op":"cc","table":"Color3DFuncTable",)" + base + lut4 + R"(,"dg":[50,100],)" + px + "}"},
        {"user table without recipes",
         R"({"op":"cc","table":"Color3DUserSpecFuncTable",)" + base + lut4 + "," + px + "}"},
        {"white print without values",
         R"({"op":"cc","table":"Color3DWprintFuncTable",)" + base + lut4 + "," + px + "}"},
        {"white only without white data", R"({"op":"cc","table":"Color3DWprintFuncTable",)" + base + lut4 +
                                              "," + px + R"(,"wp":{"type":0,"white":3}})"},
        {"reduction table shorter than its curves",
         R"({"op":"cc","table":"Color3DWprintFuncTable",)" + base + lut4 + "," + px +
             R"(,"wp":{"type":1,"white":3,"reduction":{"dimension":3,"target_color":[0,0,0],"range_color":[9,9,9],"reduction_color_idx":0,"reduction_white_idx":0,"table":[1,0,1,2,12,0,16]}}})"},
        {"intent line short",
         R"({"op":"cc","table":"Color3DFuncTable","n":4,"pair":0,"h":2,"size":1,"seed":1,"doubled":false,"start":0,"end":2,"it":[[0],[0,0]],)" +
             lut4 + "," + px + "}"},
    };
    // Only the presence of "error" is tested, not its wording, so messages can change without
    // touching this test. The case name is printed because the loop has no trace of its own.
    for (const Refusal& c : cases) {
        picojson::value v;
        ASSERT_EQ(picojson::parse(v, RunToneKernelCases(c.json)), "") << c.name;
        EXPECT_TRUE(v.contains("error")) << c.name << ": " << v.serialize();
    }
}

} // namespace

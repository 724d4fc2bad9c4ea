// Pages for the time-saving steps' pay-off: the recorded step cases (a model with the steps on and off,
// a page and how to read it) and the plausible two-head white/colour models with the pages a textile
// printer prints on them (white lettering, motifs), drawn at any length.
#pragma once

#include "PassWeaveCombination.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wltest {

// A file under the tests' step-case data, whole.
inline std::string StepData(const std::string& name)
{
    const std::string path = std::string(LW_SOURCE_DIR) + "/weavelib/tests/data/steps/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A recorded step case: the model with the steps on and off, the page and its reading.
struct StepCase
{
    CombinationCase k; // json: the model with the steps on
    std::string off;   // the model with blank skipping and head switching off
    int perRecord = 1; // lines per raster record handed to the engine
};

// The case of folder `name` (model_on.json, model_off.json, page.bin and params.txt: "key value ..."
// pairs, codes, offsets ("code:offset") and split blocks ("code:ink") on lines of their own).
inline StepCase LoadStepCase(const std::string& name)
{
    StepCase c;
    CombinationCase& k = c.k;
    k.json = StepData(name + "/model_on.json");
    c.off = StepData(name + "/model_off.json");
    const std::string page = StepData(name + "/page.bin");
    k.page.assign(page.begin(), page.end());
    std::istringstream params(StepData(name + "/params.txt"));
    for (std::string line; std::getline(params, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "codes") {
            for (int code; in >> code;) {
                k.codes.push_back(static_cast<std::int8_t>(code));
                k.read.colours.push_back(code);
            }
            continue;
        }
        if (key == "offsets") {
            for (std::string pair; in >> pair;)
                k.read.colourOffsets[std::stoi(pair)] = std::stoi(pair.substr(pair.find(':') + 1));
            continue;
        }
        // A further head's blocks ("code:ink"): they go out under their own code and print the ink's dots
        // at the code's offset, with head switching on or off.
        if (key == "split") {
            for (std::string pair; in >> pair;) {
                k.read.split[std::stoi(pair)] = {std::stoi(pair.substr(pair.find(':') + 1)), 0, 1};
                k.read.splitWhileMono = false;
            }
            continue;
        }
        for (std::string value; !key.empty() && in >> value; in >> key) {
            const int v = std::stoi(value);
            if (key == "inks")
                k.read.inks = v;
            else if (key == "hsize")
                k.read.hSize = v;
            else if (key == "lines")
                k.length = v;
            else if (key == "perrecord")
                c.perRecord = v;
            else if (key == "left")
                k.read.left = v;
            else if (key == "source")
                k.paperSource = v;
            else if (key == "pitch")
                k.read.pitch = v;
            else if (key == "repeat")
                k.read.repeat = v;
            else if (key == "bits")
                k.read.bits = v;
            else if (key == "third")
                k.read.monoShift = v;
        }
    }
    return c;
}

// A recorded step case's page drawn at `lines` lines: its whole periods of `period` lines repeated (all its
// lines where it holds less than one).
inline StepCase StepCaseAt(const std::string& name, std::int32_t lines, std::int32_t period)
{
    StepCase c = LoadStepCase(name);
    const std::size_t width = static_cast<std::size_t>(c.k.read.inks) * c.k.read.hSize;
    const std::int64_t have = static_cast<std::int64_t>(width ? c.k.page.size() / width : 0);
    const std::int64_t whole =
        have >= period && period > 0 ? have / period * period : std::max<std::int64_t>(have, 1);
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * width);
    for (std::int64_t l = 0; l < lines && have > 0; ++l)
        std::copy_n(c.k.page.begin() + static_cast<std::ptrdiff_t>(l % whole * width), width,
                    page.begin() + static_cast<std::ptrdiff_t>(l * width));
    c.k.page = std::move(page);
    c.k.length = lines;
    return c;
}

// The recorded declined-switch model (one 8-nozzle head at pitch 2 fed 16 lines in two passes; the
// monochrome column (ink code 1) fed 32 in two, which leaves lines between its nozzles unprinted: no switch
// to it is sound) on continuous paper, with a page of `lines` lines: ink 1 on every line, ink 0 on the first
// 100 and the last 56 (a monochrome stretch between, where every switch is declined).
inline StepCase DeclinedSwitchAt(std::int32_t lines)
{
    StepCase c = LoadStepCase("switch_declined");
    const std::size_t hSize = static_cast<std::size_t>(c.k.read.hSize);
    c.k.page.assign(static_cast<std::size_t>(lines) * 2 * hSize, 0);
    std::mt19937 rng(7);
    for (std::int32_t l = 0; l < lines; ++l)
        for (int ink = 0; ink < 2; ++ink)
            if (ink == 1 || l < 100 || l >= lines - 56)
                for (std::size_t x = 0; x < hSize; ++x)
                    c.k.page[(static_cast<std::size_t>(l) * 2 + ink) * hSize + x] =
                        static_cast<std::uint8_t>(rng() % 255 + 1);
    c.k.length = lines;
    return c;
}

// The plausible white/colour models: white (code 4) staggered 90 nozzles behind the colour inks, a switch
// record naming the white ink.
enum class WhiteModel { Overlap, Band };

inline std::string WhiteModelJson(WhiteModel m)
{
    return StepData(m == WhiteModel::Overlap ? "plausible/overlap_white_colour.json"
                                             : "plausible/band_white_colour.json");
}

// The pages printed on them, five inks (codes 0-4, white last).
enum class WhitePage {
    Lettering, // colour over white on the first tenth after an 8 % blank top, white alone on the next
               // 70 %, colour over white to 4 % above the end
    Motifs,    // colour over white 20 %, white 10 %, colour 8 %, a blank gap 15 %, colour over white 12 %,
               // white 12 %, black 5 %, colour over white to the bottom margin (4 %)
};

inline const char* WhitePageName(WhitePage p)
{
    return p == WhitePage::Lettering ? "lettering" : "motifs";
}

// The page at `lines` lines, `hSize` bytes an ink: per line the five inks in code order. The colour inks
// are a halftone of smooth tones, white a solid underbase with letters cut out of it.
inline CombinationCase WhitePageCase(WhiteModel m, WhitePage p, std::int32_t lines, std::int32_t hSize = 16)
{
    constexpr int kInks = 5;
    CombinationCase k;
    k.json = WhiteModelJson(m);
    k.length = lines;
    k.read.inks = kInks;
    k.read.hSize = hSize;
    // The band model's nozzles lie 2 rasters apart; white lies 90 nozzles below the colour inks, and the
    // monochrome column the switch record's third value above the head.
    k.read.pitch = m == WhiteModel::Band ? 2 : 1;
    k.read.colourOffsets[4] = -90;
    k.read.monoShift = m == WhiteModel::Band ? 100 : 60;
    k.codes = {0, 1, 2, 3, 4};
    k.page.assign(static_cast<std::size_t>(lines) * kInks * hSize, 0);
    std::mt19937 rng(static_cast<unsigned>(lines));
    // Stretches in hundredths of the page: the inks that print there (bits of the page inks).
    struct Stretch
    {
        int upTo;
        unsigned inks;
    };
    constexpr unsigned kColour = 0x0F, kWhite = 0x10, kBlack = 0x08;
    const std::vector<Stretch> lettering = {
        {8, 0}, {18, kColour | kWhite}, {88, kWhite}, {96, kColour | kWhite}, {100, 0}};
    const std::vector<Stretch> motifs = {
        {20, kColour | kWhite}, {30, kWhite}, {38, kColour},          {53, 0}, {65, kColour | kWhite},
        {77, kWhite},           {82, kBlack}, {96, kColour | kWhite}, {100, 0}};
    const std::vector<Stretch>& stretches = p == WhitePage::Lettering ? lettering : motifs;
    std::size_t s = 0;
    for (std::int32_t l = 0; l < lines; ++l) {
        while (std::int64_t{l} * 100 >= std::int64_t{stretches[s].upTo} * lines)
            ++s;
        for (int ink = 0; ink < kInks; ++ink) {
            if (!(stretches[s].inks >> ink & 1))
                continue;
            std::uint8_t* in = k.page.data() + (static_cast<std::size_t>(l) * kInks + ink) * hSize;
            for (std::int32_t x = 0; x < hSize; ++x) {
                if (ink == 4) {
                    // Letters 24 lines tall, 8 bytes wide, a byte apart: their strokes are gaps.
                    const bool stroke = (l / 3 + x) % 9 == 0 && (l / 24) % 2 == 0;
                    in[x] = stroke ? 0x0F : 0xFF;
                } else {
                    const unsigned level = static_cast<unsigned>(x / 8 + l / 40 + ink) % 8;
                    std::uint8_t b = 0;
                    for (int bit = 0; bit < 8; ++bit)
                        if (rng() % 8 <= level)
                            b = static_cast<std::uint8_t>(b | 1u << bit);
                    in[x] = b;
                }
            }
            in[0] |= 0x80; // every line of the stretch has data
        }
    }
    // The overlapping weave's first pass prints its top 60 rasters with one mask part, which no pass
    // completes: the page leaves them blank.
    if (m == WhiteModel::Overlap) {
        k.firstPart = 60;
        ClearTop(k);
    }
    return k;
}

} // namespace wltest

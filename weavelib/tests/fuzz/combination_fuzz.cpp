// Fuzz target: any input draws a page and a combination of the pass-weave engine's switches over the
// whole model resource (the cases of PassWeaveCombination.h with Focus::reader), or changes the page of a
// recorded case, and weaves it through the module interface; a page that loses a raster, prints one twice,
// moves the head back or fails with a code no listed check gives aborts with what went wrong.
#include "CaseRecord.h"
#include "StepVerdict.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Pages past this are left to the suite's fixed seeds. The steps' judgements are bounded, so the wide
// models' pages and the long monochrome stretches weave to this length too (the generator's seeds 1-3,000
// of those between 400 and 1,536 lines: 0.6 s a page at the most under the sanitizers).
const std::int32_t kLongestPage = 1536;
const std::uint8_t kFocusTag[] = {'A', 'B', 'E', '1'};
// Inputs that start with it draw the first families only, as the suite's fixed seeds do.
const std::uint8_t kFirstFamiliesTag[] = {'F', 'A', 'M', '0'};
const std::uint8_t kCaseTag[] = {'C', 'A', 'S', 'E'};
// Recorded cases whose models the generator does not draw, and the most lines of their pages: on the
// one-nozzle model with eight planes every pass checks a jump, so sparse dots take about 2 s an input
// under the sanitizers at 130 lines, and longer pages more: its pages are cut at 130 lines, where the
// fault it was recorded for already showed. The recorded four-head page with eight planes (steps-back1)
// stays in the suite: any return to colour on it takes 7-11 s an input here.
struct Recorded
{
    const char* name;
    std::size_t lines; // 0: the whole page
};
const Recorded kRecorded[] = {{"steps-mono2_250", 0},
                              {"steps-mono2_250_gen", 0},
                              {"steps-lost_mono2", 0},
                              {"steps-lost_skip_switch", 0},
                              {"steps-r408_min", 130}};

// The recorded case the first byte picks, its page cut to the lines the next two give (0: all of them)
// and changed by the bytes after: each four set the byte at a place in a line (line: two bytes; place;
// value).
wltest::CombinationCase RecordedInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<wltest::CombinationCase> cases = [] {
        std::vector<wltest::CombinationCase> out;
        for (const Recorded& r : kRecorded)
            out.push_back(wltest::RecordedCase(std::string("found/") + r.name + ".case"));
        return out;
    }();
    const std::size_t pick = size ? data[0] % cases.size() : 0;
    wltest::CombinationCase k = cases[pick];
    const std::size_t width = static_cast<std::size_t>(k.read.inks) * static_cast<std::size_t>(k.read.hSize);
    std::size_t lines = width ? k.page.size() / width : 0;
    std::size_t cut = size >= 3 ? std::size_t{data[1]} << 8 | data[2] : 0;
    if (kRecorded[pick].lines && (cut == 0 || cut > kRecorded[pick].lines))
        cut = kRecorded[pick].lines;
    if (cut && cut < lines) {
        lines = cut;
        k.page.resize(lines * width);
        k.length = static_cast<std::int32_t>(lines);
    }
    for (std::size_t at = 3; lines && at + 4 <= size; at += 4) {
        const std::size_t line = (std::size_t{data[at]} << 8 | data[at + 1]) % lines;
        k.page[line * width + data[at + 2] % width] = data[at + 3];
    }
    return k;
}

void Check(const wltest::CombinationCase& k)
{
    const std::string fault = wltest::RunCase(k);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n%s", k.summary.c_str(), fault.c_str());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    // Inputs that start with kCaseTag weave a recorded case's model with a page the bytes after it change.
    if (size >= sizeof(kCaseTag) && std::memcmp(data, kCaseTag, sizeof(kCaseTag)) == 0) {
        Check(RecordedInput(data + sizeof(kCaseTag), size - sizeof(kCaseTag)));
        return 0;
    }
    // Inputs that start with kFocusTag draw the directed auto-bottom family from the bytes after it.
    wltest::Focus focus;
    focus.reader = true;
    if (size >= sizeof(kFocusTag) && std::memcmp(data, kFocusTag, sizeof(kFocusTag)) == 0) {
        focus.autoBottomEnd = true;
        focus.reader = false;
        data += sizeof(kFocusTag);
        size -= sizeof(kFocusTag);
    } else if (size >= sizeof(kFirstFamiliesTag) &&
               std::memcmp(data, kFirstFamiliesTag, sizeof(kFirstFamiliesTag)) == 0) {
        focus.reader = false;
        data += sizeof(kFirstFamiliesTag);
        size -= sizeof(kFirstFamiliesTag);
    }
    wltest::Choices choices(data, size);
    const wltest::CombinationCase k = wltest::DrawCase(choices, focus);
    // The lines counted are the page's (continuous paper's may run past the job's length).
    const std::size_t width = static_cast<std::size_t>(k.read.inks) * static_cast<std::size_t>(k.read.hSize);
    const std::size_t lines = width ? k.page.size() / width : 0;
    if (std::max<std::size_t>(lines, static_cast<std::size_t>(k.length)) >
        static_cast<std::size_t>(kLongestPage))
        return 0;
    Check(k);
    return 0;
}

// Fuzz target: any input draws a page and a combination of the pass-weave engine's switches (the
// cases of PassWeaveCombination.h) and weaves it through the module interface; a page that loses a
// raster, prints one twice, moves the head back or fails with a code no listed check gives aborts
// with what went wrong.
#include "PassWeaveCombination.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const std::int32_t kLongestPage = 1536;
// Pages of the wide models (180 or 360 nozzles) past three head heights of 180.
const std::int32_t kLongestWidePage = 540;
// The generator's long pages with long monochrome stretches, past this: switching at every period there
// (a period of one pass) judges each return over the rest of the page, a minute and more an input under
// the sanitizers at 969 lines (5 s without them).
const std::int32_t kLongestMonoPage = 400;
const std::uint8_t kFocusTag[] = {'A', 'B', 'E', '1'};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    // Inputs that start with kFocusTag draw the directed auto-bottom family from the bytes after it.
    wltest::Focus focus;
    if (size >= sizeof(kFocusTag) && std::memcmp(data, kFocusTag, sizeof(kFocusTag)) == 0) {
        focus.autoBottomEnd = true;
        data += sizeof(kFocusTag);
        size -= sizeof(kFocusTag);
    }
    wltest::Choices choices(data, size);
    const wltest::CombinationCase k = wltest::DrawCase(choices, focus);
    // A wide model's long pages judge each return to colour over the rest of the page and take tens
    // of seconds under the sanitizers (1,316 lines: 26 s), past the input time limit; the suite's fixed
    // seeds weave them. The lines counted are the page's (continuous paper's may run past the job's
    // length).
    const bool wide = k.combination.rfind("wide", 0) == 0;
    const bool longMono = std::find(k.switches.begin(), k.switches.end(), "long page") != k.switches.end();
    const std::size_t width = static_cast<std::size_t>(k.read.inks) * static_cast<std::size_t>(k.read.hSize);
    const std::size_t lines = width ? k.page.size() / width : 0;
    if (std::max<std::size_t>(lines, static_cast<std::size_t>(k.length)) >
        static_cast<std::size_t>(wide       ? kLongestWidePage
                                 : longMono ? kLongestMonoPage
                                            : kLongestPage))
        return 0;
    const std::string fault = wltest::RunCase(k);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n%s", k.summary.c_str(), fault.c_str());
        std::abort();
    }
    return 0;
}

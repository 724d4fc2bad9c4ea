// The line pair every converter starts from: the caller's input and intent line tables checked and
// widened to two lines (line 1 repeating line 0 for a single line), and whether the pair is one
// line doubled.
#pragma once

#include "tnk/TnkColorCvt.h"

#include <cstdint>

namespace tnkcvt {

inline _ColorCvtImageInfo ImageFields(const _TNK_IMAGE_INFO* image, int e)
{
    return _ColorCvtImageInfo{image->pixel_offset, image->element_size, image->intent_offset,
                              image->h_size_max, e};
}

struct LinePair
{
    const void* lines[24];    // line 0's channels, then line 1's
    const uint8_t* intent[2]; // intent lines, or the zero byte / null without an intent plane
    unsigned v = 0;           // 1: line 1 is line 0
    uint8_t zero = 0;

    // False when the span leaves the line, v_size is not 1 or 2, the input table is missing or
    // (`allChannels`) one of its pointers is null, or an intent plane's lines are missing.
    // `zeroIntent`: without an intent plane both intent pointers address one zero byte.
    bool Take(int channels, const void* const* input, const uint8_t* const* intentIn, bool hasIntent,
              int h_size, int h_offset, int v_size, int h_size_max, bool allChannels,
              bool intentRequired = true, bool zeroIntent = false)
    {
        if (channels <= 0 || channels > 12 || h_size < 0 || h_offset < 0 ||
            static_cast<int64_t>(h_size) + h_offset > h_size_max || (v_size != 1 && v_size != 2) || !input)
            return false;
        for (int k = 0; k < channels * v_size; ++k)
            if (allChannels && !input[k])
                return false;
        if (hasIntent && intentRequired && (!intentIn || !intentIn[0] || (v_size == 2 && !intentIn[1])))
            return false;
        for (int l = 0; l < 2; ++l)
            for (int c = 0; c < channels; ++c)
                lines[l * channels + c] = input[(l < v_size ? l : 0) * channels + c];
        if (hasIntent) {
            intent[0] = intentIn ? intentIn[0] : nullptr;
            intent[1] = intentIn ? intentIn[v_size == 2 ? 1 : 0] : nullptr;
        } else {
            intent[0] = intent[1] = zeroIntent ? &zero : nullptr;
        }
        v = 1;
        for (int c = 0; c < channels; ++c)
            if (lines[channels + c] != lines[c])
                v = 0;
        if (hasIntent && intent[0] != intent[1])
            v = 0;
        return true;
    }
};

} // namespace tnkcvt

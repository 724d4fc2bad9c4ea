// The tone resource file ("JAR") and the custom-media override files, built from the description's
// "tone" member: the index text, LUT, SML, rate, configuration, dither and offset resources from
// small generators, each checked before anything is written.
#pragma once

#include "ModelKit.h"

#include <cstdint>
#include <vector>

namespace modelkit {

void WriteToneTables(const Node& model, std::vector<OutputFile>& out);

// One resource of the "resources" list as the file stores it (plain, compressed or LUT blob).
std::vector<unsigned char> BuildToneResource(const Node& resource);

// A plain 4D LUT resource of grid count g over the ink codes (the benchmark's large table).
std::vector<unsigned char> BuildLut4D(int grid, const std::vector<int>& inks, size_t* nodeOffset,
                                      size_t* nodeBytes);

} // namespace modelkit

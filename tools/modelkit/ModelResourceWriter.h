// The pass-weave model resource (resource 256) from its structured description: the single form
// (version 3 or 2) as one resource, or the split form (version 1) as resource 256 plus sub-resources.
#pragma once

#include "ModelKit.h"

#include <cstdint>
#include <map>
#include <vector>

namespace modelkit {

// Sub-resource ids of the split form and their section serial.
constexpr int32_t kSplitCoreId = 257;
constexpr int32_t kSplitUnitId = 258;
constexpr int32_t kSplitLogicId = 259;
constexpr int32_t kSplitCommandId = 260;
constexpr int16_t kSplitSerial = 1;

// Plain resources by id: 256 alone for the single form, 256 and the four sub-resources for the split
// form. Each begins with the 16-byte header (byte 4 = 0, bytes 5-8 the data size, data beginning
// AB B0 A0). Counts and declared sizes are computed; a description the engine would refuse throws
// KitError naming the field.
std::map<int32_t, std::vector<uint8_t>> ModelResources(const Node& desc);

} // namespace modelkit

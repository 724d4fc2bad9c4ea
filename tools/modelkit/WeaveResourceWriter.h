// The weave resource's tables from the description: the band-transform table (resource 768) from the
// ink table and the weave modes, and the model resource (256), given plain and stored compressed.
#pragma once

#include "ModelKit.h"
#include "TdffBuilder.h"

namespace modelkit {

// Adds resources 768 and, when described, 256 to the weave directory 0x40000016 of b.
void AddWeaveTables(const Node& model, TdffBuilder& b);

// Resource 768's bytes for the description's "inks" and "weave" members; throws KitError.
std::vector<unsigned char> BandTransformTable(const Node& model);

} // namespace modelkit

// Header tags shared by every TDFF file the kit writes (print-mode indexes, tone and weave resources).
#pragma once

#include <cstdint>

namespace modelkit {
enum : int32_t {
    TAG_SIGNATURE = 0x40000001,  // text: "PMID", "QXMI", "JAR", "WLR"
    TAG_VERSION = 0x40000002,    // two 16-bit numbers
    TAG_MODEL_CODE = 0x40000003, // 32-bit model code
};
} // namespace modelkit

// Fuzz target for the TDFF reader: read-only queries, the editable load, and a save/load/save round trip
// that must reproduce its own bytes.
#include "tdff/TdffData.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Walks the directory tree depth first. The path holds the tags from the root down, and -1 is
// pushed before each call as its terminator and popped afterwards, so every return leaves the path
// as the caller passed it. Depth 4 and eight entries per directory bound the work on deeply nested
// input.
void Query(CTdffData& doc, int depth, std::vector<int32_t>& path)
{
    if (depth > 4)
        return;
    path.push_back(-1);
    uint32_t n = 0;
    TDFF_ERR_CODE rc = doc.GetEntryCount(path.data(), &n, nullptr);
    std::vector<CEntryData> all;
    doc.GetValueAll(path.data(), all, nullptr);
    path.pop_back();
    if (rc != 0)
        return;
    for (uint32_t i = 0; i < n && i < 8; ++i) {
        path.push_back(-1);
        int32_t tag = 0;
        uint32_t type = 0, count = 0;
        rc = doc.EnumTag(path.data(), int32_t(i), &tag, &type, &count, nullptr);
        path.pop_back();
        // A tag of -1 cannot be addressed: it would end the path early and name the enclosing
        // directory instead.
        if (rc != 0 || tag == -1)
            continue;
        path.push_back(tag);
        path.push_back(-1);
        uint32_t t = 0, c = 0;
        if (doc.GetValue(path.data(), &t, &c, nullptr, 0, nullptr) == TDFF_ERR_INSUFFICENT_BUFFER &&
            c <= 4096) {
            // Twelve bytes per element covers a date, and the extra byte keeps the pointer
            // non-null for count 0. With c capped at 4096 the buffer stays below 50 KB.
            std::vector<uint8_t> buf(size_t(c) * 12 + 1);
            doc.GetValue(path.data(), &t, &c, buf.data(), c, nullptr);
        }
        path.pop_back();
        if (type == TDFF_TYPE_OFFSET) {
            ENTRY_POINT point;
            path.push_back(-1);
            doc.GetEntryPoint(path.data(), &point);
            path.pop_back();
            Query(doc, depth + 1, path);
        }
        path.pop_back();
    }
}

// Asks for the size first, then saves into a buffer of exactly that size; failing after a matching
// size query is a trap. An empty result means the document is not compared, for instance above 16
// MiB.
std::vector<uint8_t> SaveToMemory(CTdffData& doc, uint16_t word)
{
    uint32_t needed = 0;
    if (doc.Save(nullptr, 0, &needed, word) != TDFF_ERR_INSUFFICENT_BUFFER || needed > (1u << 24))
        return {};
    // The writer skips reserved header bytes and unused value tails, so the zero fill is what
    // makes two saves comparable byte for byte.
    std::vector<uint8_t> out(needed, 0);
    if (doc.Save(out.data(), needed, &needed, word) != 0)
        __builtin_trap();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<int32_t> path;
    {
        CTdffData doc;
        if (doc.Load(data, uint32_t(size), 0) == 0)
            Query(doc, 0, path);
    }
    CTdffData doc;
    if (doc.Load(data, uint32_t(size), 1) != 0)
        return 0;
    Query(doc, 0, path);
    // Bytes 4 and 5 hold the byte-order word, and 0x1111 reads the same in either order. Saving
    // with the input's own order lets both writers be exercised.
    const uint16_t word = size > 5 && data[4] == 0x11 && data[5] == 0x11 ? 0x1111 : 0;
    std::vector<uint8_t> first = SaveToMemory(doc, word);
    if (first.empty())
        return 0;
    CTdffData again;
    if (again.Load(first.data(), uint32_t(first.size()), 1) != 0)
        __builtin_trap();
    std::vector<uint8_t> second = SaveToMemory(again, word);
    // The first save is compared with the second, not with the input, because an accepted input
    // may be laid out differently from what the writer produces.
    if (second != first)
        __builtin_trap();
    return 0;
}

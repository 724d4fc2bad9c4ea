// Reading the render plug-in's parameters through its GET_VALUE_FUNC: the value pointer is pre-set
// to null, a null pointer or no elements means absent, values are copied and never written.
#pragma once

#include "QxrnHost.h"

#include <cstdint>
#include <optional>
#include <string>

namespace htf {

// Result codes of the tone library interface.
enum : int {
    HT_OK = 0,
    HT_ERR_RANGE = 0x3000000,
    HT_ERR_INPUT = 0x4000000,
    HT_ERR_INKS = 0x5000000,
    HT_ERR_MEMORY = 0x9000000,
    HT_ERR_CCC_MEMORY = 0x9100000,
    HT_ERR_PARAM = 0xa000000,
    HT_ERR_RESOURCE = 0xc000000,
    HT_ERR_UNEXPECTED = 0x7f000000,
    HT_ERR_ENGINE = 0x7f100000,
};

// Sizes of the context's tables.
constexpr int kMaxCodes = 20;     // codes of an ink or channel list
constexpr int kMaxImages = 200;   // image descriptions
constexpr int kMaxCcc = 200;      // CCC entries and values per entry
constexpr int kMaxDuty = 12;      // per-ink duties and white-print rates
constexpr int kMaxColors = 12;    // engine output colours
constexpr size_t kMaxText = 1023; // characters of a path or folder parameter

// One parameter as the callback reports it.
struct ParamView
{
    const void* data = nullptr; // the caller's live value; null when absent
    int count = 0;              // elements
    int size = 0;               // bytes per element
    int type = 0;               // value type

    bool present() const { return data != nullptr && count > 0; }
    // Element i as an int (elements of 1, 2 or 4 bytes; others read as 0).
    int at(int i) const;
    // Bytes of the value (count x element size, 64-bit).
    int64_t bytes() const;
};

class ParamSource
{
public:
    ParamSource() = default;
    ParamSource(GET_VALUE_FUNC fn, void* table) : m_fn(fn), m_table(table) {}
    bool valid() const { return m_fn != nullptr && m_table != nullptr; }

    ParamView Get(int id) const;
    // First element as an int; false when absent.
    bool Int(int id, int* value) const;
    // Up to `max` elements into `out`; the element count, or -1 when there are more than `max`.
    // Absent gives 0.
    int Ints(int id, int* out, int max) const;
    // A text value (stops at the first NUL or at the value's end). An absent parameter leaves no text
    // at all, which is not the empty text. False when the text is longer than kMaxText.
    bool Text(int id, std::optional<std::string>* out) const;

private:
    GET_VALUE_FUNC m_fn = nullptr;
    void* m_table = nullptr;
};

// A kept text as the C interfaces take it: null when the parameter was absent, so that an absent
// text is never handed on as an empty one.
inline const char* TextOrNull(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

} // namespace htf

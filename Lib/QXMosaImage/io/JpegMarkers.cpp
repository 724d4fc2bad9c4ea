// ICC profile markers and EXIF resolution. Every offset and count read from a marker is checked
// against the marker's length before use.
#include "io/JpegMarkers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace CI {

namespace {

// Turns the markers libjpeg has kept on the decompressor into an ICC profile and a pixel density,
// and splits a profile into markers when writing. Both readers walk cinfo->marker_list, so the
// markers must have been saved while the header was read. Profile assembly takes one pass to
// validate and measure the pieces and a second to copy them. The EXIF path reads through a
// bounds-checked view and overwrites the density fields in cinfo, so a caller must run it before
// reading them.
const int kIccMarker = JPEG_APP0 + 2;
const int kExifMarker = JPEG_APP0 + 1;
const unsigned kIccOverhead = 14; // "ICC_PROFILE\0", sequence number, marker count
// A marker's 16-bit length counts its own two bytes, leaving 65533 for the payload; less the 14
// overhead bytes that is 65519.
const unsigned kIccMaxDataPerMarker = 65533 - kIccOverhead;

// The length test comes first so that the 12 compared bytes, which include the terminating zero,
// and the two numbers after them exist.
bool IsIccMarker(jpeg_saved_marker_ptr m)
{
    return m->marker == kIccMarker && m->data_length >= kIccOverhead &&
           std::memcmp(m->data, "ICC_PROFILE", 12) == 0;
}

// Reads from the TIFF structure of an EXIF marker in its byte order, within its length.
class TiffView
{
public:
    // Anything other than "II" is read as big-endian.
    TiffView(JOCTET const* p, uint64_t n) : bytes(p), size(n), little(n >= 2 && p[0] == 'I' && p[1] == 'I') {}

    bool U16(uint64_t at, uint32_t& v) const
    {
        // The sum is 64-bit, so a 32-bit offset taken from the file cannot wrap past this test.
        if (at + 2 > size)
            return false;
        v = little ? (bytes[at] | bytes[at + 1] << 8) : (bytes[at] << 8 | bytes[at + 1]);
        return true;
    }
    bool U32(uint64_t at, uint32_t& v) const
    {
        if (at + 4 > size)
            return false;
        uint32_t b0 = bytes[at], b1 = bytes[at + 1], b2 = bytes[at + 2], b3 = bytes[at + 3];
        v = little ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
        return true;
    }

private:
    JOCTET const* bytes;
    uint64_t size;
    bool little;
};

// HandleEXIF moves on to the next marker after Outside, but stops altogether after Malformed.
enum class EntryResult { Ok, Outside, Malformed };

// The value of a resolution entry: count 1, type SHORT or RATIONAL.
EntryResult ReadEntryValue(TiffView const& t, uint64_t entry, double& value)
{
    uint32_t type = 0, count = 0;
    if (!t.U16(entry + 2, type) || !t.U32(entry + 4, count))
        return EntryResult::Outside;
    if (count != 1 || (type != 3 && type != 5))
        return EntryResult::Malformed;
    // A SHORT sits in the entry's own value field; a RATIONAL needs eight bytes, so the field
    // holds the offset of its numerator and denominator instead.
    if (type == 3) {
        uint32_t v = 0;
        if (!t.U16(entry + 8, v))
            return EntryResult::Outside;
        value = v;
        return EntryResult::Ok;
    }
    uint32_t offset = 0, num = 0, den = 0;
    if (!t.U32(entry + 8, offset) || !t.U32(offset, num) || !t.U32(uint64_t(offset) + 4, den))
        return EntryResult::Outside;
    if (den == 0)
        return EntryResult::Malformed;
    value = static_cast<double>(num) / den;
    return EntryResult::Ok;
}

bool ToDensity(double v, UINT16& out)
{
    // Rounds halves up: 72.5 becomes 73.
    double d = std::floor(v + 0.5);
    if (!(d >= 0 && d <= 65535))
        return false;
    out = static_cast<UINT16>(d);
    return true;
}

} // namespace

int read_icc_profile(j_decompress_ptr cinfo, JOCTET** bytes, unsigned int* length)
{
    *bytes = nullptr;
    *length = 0;
    unsigned count = 0;
    bool seen[256] = {};
    unsigned sizes[256] = {};
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (!IsIccMarker(m))
            continue;
        unsigned seq = m->data[12];
        unsigned markers = m->data[13];
        if (count == 0)
            count = markers;
        else if (markers != count)
            return 0;
        // Also rejects a first marker that declares a count of 0, since any sequence number then
        // exceeds it. Accepted numbers stay within 1 to 255 and fit the arrays.
        if (seq == 0 || seq > count || seen[seq])
            return 0;
        seen[seq] = true;
        sizes[seq] = m->data_length - kIccOverhead;
    }
    if (count == 0)
        return 0;
    uint64_t total = 0;
    unsigned offsets[256] = {};
    // Offsets follow sequence numbers, not file order: if piece 1 has 65519 bytes, piece 2 goes to
    // offset 65519 even when it comes first in the file.
    for (unsigned seq = 1; seq <= count; ++seq) {
        if (!seen[seq])
            return 0;
        offsets[seq] = static_cast<unsigned>(total);
        total += sizes[seq];
    }
    if (total == 0)
        return 0;
    JOCTET* out = static_cast<JOCTET*>(std::malloc(total));
    if (!out)
        return 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (IsIccMarker(m))
            std::memcpy(out + offsets[m->data[12]], m->data + kIccOverhead, m->data_length - kIccOverhead);
    }
    *bytes = out;
    *length = static_cast<unsigned int>(total);
    return 1;
}

void write_icc_profile(j_compress_ptr cinfo, JOCTET const* bytes, unsigned int length)
{
    // Rounds up: 70000 bytes need 2 markers, of 65519 and 4481 bytes. An empty profile, or one
    // needing more than 255 markers, writes nothing, because the count must fit one byte.
    unsigned markers = (length + kIccMaxDataPerMarker - 1) / kIccMaxDataPerMarker;
    if (markers == 0 || markers > 255)
        return;
    unsigned seq = 0;
    while (length > 0) {
        unsigned part = length < kIccMaxDataPerMarker ? length : kIccMaxDataPerMarker;
        length -= part;
        jpeg_write_m_header(cinfo, kIccMarker, part + kIccOverhead);
        for (char const* p = "ICC_PROFILE"; *p; ++p)
            jpeg_write_m_byte(cinfo, *p);
        jpeg_write_m_byte(cinfo, 0);
        jpeg_write_m_byte(cinfo, static_cast<int>(++seq));
        jpeg_write_m_byte(cinfo, static_cast<int>(markers));
        while (part-- > 0)
            jpeg_write_m_byte(cinfo, *bytes++);
    }
}

// Must run before jpeg_read_header, which is when the markers are kept or skipped.
void setup_read_icc_profile(j_decompress_ptr cinfo)
{
    jpeg_save_markers(cinfo, kIccMarker, 0xFFFF);
}

int HandleEXIF(j_decompress_ptr cinfo)
{
    // -1 means not found, as stored values are unsigned; the unit defaults to 2, inches.
    double x = -1, y = -1, unit = 2;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != kExifMarker || m->data_length <= 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        TiffView t(m->data + 6, m->data_length - 6);
        uint32_t ifd = 0, entries = 0;
        if (!t.U32(4, ifd) || !t.U16(ifd, entries))
            continue;
        bool outside = false;
        for (uint32_t i = 0; i < entries && !outside; ++i) {
            // Entries are 12 bytes each after a two-byte count: with the directory at 8, entry 1
            // starts at 22.
            uint64_t entry = uint64_t(ifd) + 2 + uint64_t(i) * 12;
            uint32_t tag = 0;
            if (!t.U16(entry, tag)) {
                outside = true;
                break;
            }
            if (tag != 282 && tag != 283 && tag != 296)
                continue;
            double value = 0;
            switch (ReadEntryValue(t, entry, value)) {
            case EntryResult::Malformed:
                return 0;
            case EntryResult::Outside:
                outside = true;
                // Continues the for loop, whose condition then ends it.
                continue;
            case EntryResult::Ok:
                break;
            }
            if (tag == 282)
                x = value;
            else if (tag == 283)
                y = value;
            else
                unit = value;
        }
        // A directory reaching outside its marker gives no resolution.
        if (outside || x == -1 || y == -1)
            continue;
        UINT16 dx = 0, dy = 0;
        if (unit == 2) {
            if (!ToDensity(x, dx) || !ToDensity(y, dy))
                continue;
        } else if (unit == 3) {
            // Dots per centimetre become dots per inch: 100 gives 254.
            if (!ToDensity(x * 2.54, dx) || !ToDensity(y * 2.54, dy))
                continue;
        } else {
            return 0;
        }
        cinfo->X_density = dx;
        cinfo->Y_density = dy;
        // Unit 1 is dots per inch, so CJpegLoader::LoadInfo does not scale the values by 2.54
        // again.
        cinfo->density_unit = 1;
    }
    return 0;
}

} // namespace CI

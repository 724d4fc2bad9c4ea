// JPEG loader: gray, RGB and inverted CMYK against the source samples (within a tolerance),
// band-by-band against whole reads, JFIF/EXIF resolution, ICC profile markers, damaged files.
#include "TestFiles.h"
#include "io/JpegLoader.h"
#include "io/JpegMarkers.h"
#include "support/DamagedFiles.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using fixtures::Bytes;

namespace {

// JPEG is lossy, so decoded samples may differ from the source by up to 4 levels. Two decodes of
// the same file are compared exactly instead.
const int kTolerance = 4;

int MaxDifference(Bytes const& a, Bytes const& b)
{
    // Two bytes differ by at most 255, so starting at 256 makes a size mismatch fail whatever
    // tolerance is used. The loop stops at the shorter array and cannot read past either one.
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The band's rows without the filler: n rows of lineSize bytes.
Bytes Rows(CI::CImageData const* d, long n, long lineSize)
{
    // This relies on rows lying packed at lineSize bytes, with the filler after the last one. For
    // the gray 37 x 29 image the buffer has 29 * 40 = 1160 bytes, of which the first 29 * 37 =
    // 1073 are samples. The caller must not ask for more rows than the band holds.
    return Bytes(d->buffer, d->buffer + n * lineSize);
}

struct FormatCase
{
    const char* name;
    int components;
    int type;
    bool progressive;
};

TEST(JpegLoader, DeliversEveryColourSpaceWholeAndInBands)
{
    const FormatCase cases[] = {{"gray", 1, CI::GRAY, false},
                                {"rgb", 3, CI::RGB, false},
                                {"cmyk", 4, CI::CMYK, false},
                                {"rgb_progressive", 3, CI::RGB, true}};
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        // Neither side is a multiple of 8, so the image has partly filled blocks at its right and
        // bottom edges, and its last band is short.
        const uint32_t width = 37, height = 29;
        fixtures::JpegSpec spec;
        spec.width = width;
        spec.height = height;
        spec.components = c.components;
        spec.progressive = c.progressive;
        // The wanted samples keep 0 as no ink. For CMYK only the copy given to the writer is
        // inverted, so a loader that did not invert them back would miss the tolerance.
        Bytes wanted = fixtures::Gradient(width, height, c.components);
        spec.samples = wanted;
        if (c.components == 4) {
            // Stored inverted, as Adobe applications write CMYK; delivered with 0 = no ink.
            for (auto& v : spec.samples)
                v = static_cast<unsigned char>(255 - v);
        }
        std::string path = dir.File(std::string(c.name) + ".jpg");
        fixtures::WriteJpeg(path, spec);

        CI::CJpegLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_NE(nullptr, info) << c.name;
        EXPECT_EQ(c.type, info->type) << c.name;
        EXPECT_EQ(c.components, info->channelNum);
        EXPECT_EQ(8, info->bitsPerSample);
        EXPECT_EQ(long(width) * c.components, info->lineSize);

        // A row count of 0 asks for the whole image.
        CI::CImageData* whole = loader.GetImgData(0, 0);
        ASSERT_NE(nullptr, whole) << c.name;
        // Rows are padded to a width that is a multiple of 4.
        EXPECT_EQ(size_t(height) * 40 * c.components, whole->length);
        // Copied out so that the later comparison does not depend on what the next GetImgData
        // calls do with the loader's buffer.
        Bytes all = Rows(whole, height, info->lineSize);
        EXPECT_LE(MaxDifference(wanted, all), kTolerance) << c.name;

        Bytes banded;
        for (long row = 0; row < long(height); row += 8) {
            CI::CImageData* band = loader.GetImgData(row, 8);
            ASSERT_NE(nullptr, band) << c.name << " " << row;
            // With 29 rows the bands start at 0, 8, 16 and 24. The last one asks for 8 rows but
            // only 29 - 24 = 5 exist, so only 5 are taken.
            long n = std::min(8L, long(height) - row);
            Bytes part = Rows(band, n, info->lineSize);
            banded.insert(banded.end(), part.begin(), part.end());
        }
        // No tolerance here: reading in bands must decode to the same bytes as reading the whole.
        EXPECT_EQ(all, banded) << c.name;
        // The same band twice restarts decompression and gives the same bytes.
        CI::CImageData* first = loader.GetImgData(0, 8);
        ASSERT_NE(nullptr, first);
        // Taken with the full length, filler included, so the filler must also be the same on both
        // reads.
        Bytes once(first->buffer, first->buffer + first->length);
        first = loader.GetImgData(0, 8);
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(once, Bytes(first->buffer, first->buffer + first->length));
        // Rows count from 0, so row 29 is the first one past the end and is refused with null. The
        // loader must still close successfully afterwards.
        EXPECT_EQ(nullptr, loader.GetImgData(height, 1));
        EXPECT_TRUE(loader.Close());
    }
}

// "Exif\0\0" and a TIFF structure with one directory of resolution entries.
struct ExifEntry
{
    uint16_t tag;
    uint16_t type;
    // Written to the entry as given, while MakeExif stores just one value. This lets a case state
    // a wrong count.
    uint32_t count;
    uint32_t num; // SHORT value, or rational numerator
    // Used for type 5, the rational; for other types it is ignored.
    uint32_t den;
};

// Builds the directory in t and collects the rationals separately, appending them once the
// directory is complete. The directory is placed at offset 8 whatever ifdOffset says, so another
// value, such as 4000, gives a header that points outside the data.
Bytes MakeExif(bool little, std::vector<ExifEntry> const& entries, uint32_t ifdOffset = 8)
{
    Bytes t;
    auto put16 = [&](uint32_t v) {
        if (little) {
            t.push_back(v & 0xFF);
            t.push_back(v >> 8 & 0xFF);
        } else {
            t.push_back(v >> 8 & 0xFF);
            t.push_back(v & 0xFF);
        }
    };
    auto put32 = [&](uint32_t v) {
        if (little) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        } else {
            put16(v >> 16);
            put16(v & 0xFFFF);
        }
    };
    t.push_back(little ? 'I' : 'M');
    t.push_back(little ? 'I' : 'M');
    put16(42);
    put32(ifdOffset);
    put16(static_cast<uint32_t>(entries.size()));
    // Offset of the first byte after the directory: 8 for the header, 2 for the entry count, 12
    // per entry and 4 for the link to the next directory. With three entries this is 50, so the
    // first rational is at 50 and the second at 58. It must change if anything is added before the
    // rationals.
    uint32_t extra = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    Bytes rationals;
    for (auto const& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        if (e.type == 5) {
            put32(extra + static_cast<uint32_t>(rationals.size()));
            Bytes saved;
            // put32 appends to t, so t is emptied for a moment to catch the numerator and
            // denominator in the chosen byte order. The second swap brings the directory back;
            // without it the entries written so far would be lost.
            saved.swap(t);
            put32(e.num);
            put32(e.den);
            rationals.insert(rationals.end(), t.begin(), t.end());
            t.swap(saved);
        } else {
            // A short value sits in the first two bytes of the four-byte value field in either
            // byte order, and zeros fill the rest.
            put16(e.num);
            put16(0);
        }
    }
    // A zero link ends the chain of directories. Its four bytes are already counted in extra, so
    // the rationals have to follow directly.
    put32(0);
    t.insert(t.end(), rationals.begin(), rationals.end());
    // The prefix goes on last because offsets inside the TIFF structure count from its byte order
    // mark, not from the start of the marker.
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

TEST(JpegLoader, ResolutionFromJfifAndExif)
{
    // Tags 282 and 283 hold the X and Y resolution as 350/1, and 296 holds the unit, where 2 means
    // inch and 3 centimetre.
    const ExifEntry x350{282, 5, 1, 350, 1}, y350{283, 5, 1, 350, 1}, inch{296, 3, 1, 2, 0};
    const struct
    {
        const char* name;
        int unit;
        uint16_t density;
        // Each element becomes a marker of its own, in this order, so a case can check that a
        // later block replaces an earlier one: 600/2 = 300 wins over 350.
        std::vector<Bytes> exif;
        // Values per centimetre are multiplied by 2.54, so 100 gives 254. The EXIF cases carry a
        // JFIF density of 72, which differs from their EXIF values; an expected 72 therefore means
        // that the EXIF block was ignored.
        double dpi;
    } cases[] = {
        {"jfif_inch", 1, 300, {}, 300},
        {"jfif_cm", 2, 118, {}, 118 * 2.54},
        {"jfif_none", 0, 1, {}, 1},
        {"exif_inch", 1, 72, {MakeExif(true, {x350, y350, inch})}, 350},
        {"exif_big_endian", 1, 72, {MakeExif(false, {x350, y350, inch})}, 350},
        {"exif_cm",
         1,
         72,
         {MakeExif(true, {{282, 5, 1, 100, 1}, {283, 5, 1, 100, 1}, {296, 3, 1, 3, 0}})},
         254},
        {"exif_unit_none", 1, 72, {MakeExif(true, {x350, y350, {296, 3, 1, 1, 0}})}, 72},
        {"exif_no_unit", 1, 72, {MakeExif(true, {x350, y350})}, 350},
        {"exif_short_values", 1, 72, {MakeExif(true, {{282, 3, 1, 200, 0}, {283, 3, 1, 200, 0}})}, 200},
        {"exif_x_only", 1, 72, {MakeExif(true, {x350})}, 72},
        {"exif_wrong_type", 1, 72, {MakeExif(true, {{282, 4, 1, 350, 0}, y350})}, 72},
        {"exif_wrong_count", 1, 72, {MakeExif(true, {{282, 5, 2, 350, 1}, y350})}, 72},
        {"exif_zero_denominator", 1, 72, {MakeExif(true, {{282, 5, 1, 350, 0}, y350})}, 72},
        {"exif_ifd_outside", 1, 72, {MakeExif(true, {x350, y350}, 4000)}, 72},
        {"exif_later_wins",
         1,
         72,
         {MakeExif(true, {x350, y350}), MakeExif(true, {{282, 5, 1, 600, 2}, {283, 5, 1, 600, 2}})},
         300},
    };
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        fixtures::JpegSpec spec;
        spec.width = 8;
        spec.height = 8;
        spec.samples = fixtures::Gradient(8, 8, 3);
        spec.densityUnit = c.unit;
        spec.xDensity = spec.yDensity = c.density;
        for (auto const& e : c.exif)
            spec.markers.push_back({JPEG_APP0 + 1, e});
        std::string path = dir.File(std::string(c.name) + ".jpg");
        fixtures::WriteJpeg(path, spec);
        CI::CJpegLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_NE(nullptr, info) << c.name;
        // Both axes are checked against one number, so EXIF values count only as a pair. With X
        // alone, or with a bad X beside a good Y, both stay at 72.
        EXPECT_NEAR(c.dpi, info->resX, 1e-9) << c.name;
        EXPECT_NEAR(c.dpi, info->resY, 1e-9) << c.name;
    }
}

// Builds one profile chunk: a 12-byte signature with its closing zero, then the chunk number and
// the total in one byte each, then the data. Numbers start at 1, which makes 0 an invalid one.
Bytes IccMarker(unsigned seq, unsigned count, Bytes const& part)
{
    Bytes m = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    m.push_back(static_cast<unsigned char>(seq));
    m.push_back(static_cast<unsigned char>(count));
    m.insert(m.end(), part.begin(), part.end());
    return m;
}

TEST(JpegLoader, IccProfileFromMarkers)
{
    // A marker segment holds less than 64 KB, so 150000 bytes need at least three. The parts here
    // have 60000, 40000 and 50000 bytes.
    Bytes profile = fixtures::MakeIcc(150000, "RGB ");
    Bytes p1(profile.begin(), profile.begin() + 60000), p2(profile.begin() + 60000, profile.begin() + 100000),
        p3(profile.begin() + 100000, profile.end());
    const int app2 = JPEG_APP0 + 2;
    const struct
    {
        const char* name;
        std::vector<std::pair<int, Bytes>> markers;
        // When set, the fixture writer receives the whole profile through spec.icc instead of
        // chunks made by IccMarker.
        bool writeWhole;
        bool found;
    } cases[] = {
        {"written", {}, true, true},
        {"order_2_1_3",
         {{app2, IccMarker(2, 3, p2)}, {app2, IccMarker(1, 3, p1)}, {app2, IccMarker(3, 3, p3)}},
         false,
         true},
        {"missing_2", {{app2, IccMarker(1, 3, p1)}, {app2, IccMarker(3, 3, p3)}}, false, false},
        {"repeated", {{app2, IccMarker(1, 2, p1)}, {app2, IccMarker(1, 2, p2)}}, false, false},
        {"count_differs", {{app2, IccMarker(1, 2, p1)}, {app2, IccMarker(2, 3, p2)}}, false, false},
        {"seq_zero", {{app2, IccMarker(0, 1, p1)}}, false, false},
        {"seq_above_count", {{app2, IccMarker(2, 1, p1)}}, false, false},
        {"short_marker", {{app2, Bytes({'I', 'C', 'C'})}}, false, false},
        {"none", {}, false, false},
    };
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        fixtures::JpegSpec spec;
        spec.width = 8;
        spec.height = 8;
        spec.samples = fixtures::Gradient(8, 8, 3);
        spec.markers = c.markers;
        if (c.writeWhole)
            spec.icc = profile;
        std::string path = dir.File(std::string(c.name) + ".jpg");
        fixtures::WriteJpeg(path, spec);
        CI::CJpegLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        ASSERT_NE(nullptr, loader.GetImgInfo()) << c.name;
        // A broken set of chunks costs only the profile. Opening and reading the header have
        // already succeeded above, and the profile is reported as null with size 0.
        if (!c.found) {
            EXPECT_EQ(nullptr, loader.GetICCProfile()) << c.name;
            EXPECT_EQ(0, loader.GetProfileSize()) << c.name;
            continue;
        }
        // This has to be an ASSERT: the comparisons below read profile.size() bytes from the
        // loader's copy and would run past a shorter one.
        ASSERT_EQ(int(profile.size()), loader.GetProfileSize()) << c.name;
        unsigned char* copy = loader.GetICCProfile();
        EXPECT_EQ(0, std::memcmp(profile.data(), copy, profile.size())) << c.name;
        // A rewind to an earlier band keeps the copy in place.
        ASSERT_NE(nullptr, loader.GetImgData(4, 4)) << c.name;
        ASSERT_NE(nullptr, loader.GetImgData(0, 4)) << c.name;
        EXPECT_EQ(copy, loader.GetICCProfile()) << c.name;
        EXPECT_EQ(0, std::memcmp(profile.data(), copy, profile.size())) << c.name;
        loader.Close();
        // The copy stays valid until the loader is destroyed.
        EXPECT_EQ(0, std::memcmp(profile.data(), loader.GetICCProfile(), profile.size())) << c.name;
    }
}

// JPEG-specific damage; what every loader does with damaged files is in loader_conformance_test.cpp.
TEST(JpegLoader, DamagedFilesFailCleanly)
{
    using damaged::At;
    using damaged::Refusal;
    const damaged::MakeLoader make = damaged::Make<CI::CJpegLoader>;
    lwtest::TempDir dir;
    fixtures::JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.samples = fixtures::Pattern(64 * 64 * 3, 4);
    fixtures::WriteJpeg(dir.File("good.jpg"), spec);
    Bytes good = fixtures::ReadFile(dir.File("good.jpg"));
    // The undamaged file's bands of 8 rows serve as the reference for all the cases below.
    const damaged::Reference reference = damaged::ReadReference(make, dir.File("good.jpg"), 8);
    spec.progressive = true;
    fixtures::WriteJpeg(dir.File("prog.jpg"), spec);
    Bytes prog = fixtures::ReadFile(dir.File("prog.jpg"));

    size_t sof = fixtures::JpegFrame(good);
    // An offset of 0 cannot be a frame header, since the file starts with another marker. Stopping
    // here keeps the edits below from changing unrelated bytes.
    ASSERT_GT(sof, 0u);
    Bytes badComponents = good;
    // Counted from the frame marker: 2 marker bytes, 2 for the length, 1 for the precision, 2 each
    // for height and width, then the component count at 9.
    badComponents[sof + 9] = 7;
    // The frame header claims twice the rows the scan holds; the EOI marker follows the last real row.
    Bytes tallHeader = good;
    // The height is stored high byte first, so 0 and 128 state 128 rows where the scan holds 64.
    tallHeader[sof + 5] = 0;
    tallHeader[sof + 6] = 128;

    // Cut anywhere, a band is either refused or exactly the complete file's band, never padded with
    // invented rows; a file that lacks only its EOI marker still holds every row.
    const struct
    {
        std::string name;
        Bytes bytes;
        // Cutting 2 bytes removes just the EOI marker, so nothing may be refused. Cutting 3 also
        // takes the last byte before it, which may or may not cost rows, hence a range. The
        // progressive file cut in half has to be refused at Open already.
        damaged::Expect expect;
    } cases[] = {
        {"bad_components", badComponents, At(Refusal::Open)},
        {"header_past_data", tallHeader, At(Refusal::Rows, 0)},
        {"cut_progressive", Bytes(prog.begin(), prog.begin() + prog.size() / 2), At(Refusal::Open)},
        {"cut2", Bytes(good.begin(), good.end() - 2), At(Refusal::None)},
        {"cut3", Bytes(good.begin(), good.end() - 3), damaged::Between(Refusal::Rows, Refusal::None)},
        {"cut40", Bytes(good.begin(), good.end() - 40), At(Refusal::Rows)},
        {"cut_quarter", Bytes(good.begin(), good.end() - good.size() / 4), At(Refusal::Rows, 0)},
        {"cut_half", Bytes(good.begin(), good.end() - good.size() / 2), At(Refusal::Rows, 0)},
    };
    for (auto const& c : cases)
        damaged::CheckBytes(make, dir.Path(), c.name, ".jpg", c.bytes, c.expect, reference);
}

} // namespace

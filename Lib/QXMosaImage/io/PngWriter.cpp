// PNG writer on libpng: compression level 1, all filters, 128 KiB compression buffer.
#include "io/PngWriter.h"

#include "io/BandLimits.h"
#include "io/LibraryMessages.h"

#include <png.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace CI {

namespace {

// Cuts the fraction: 72 dpi gives 2834.6 and is stored as 2834, which the loader's rounding turns
// back into 72.
png_uint_32 PixelsPerMetre(double dpi)
{
    double ppm = dpi / 25.4 * 1000;
    // Written as a negated comparison so that NaN also ends here, along with zero and negative
    // values.
    if (!(ppm > 0))
        return 0;
    // Converting a double beyond the 32-bit range would be undefined, so large values and infinity
    // stop at the maximum.
    if (ppm >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<png_uint_32>(ppm);
}

// Plain values only, so a longjmp out of the guarded function has no destructor to skip.
struct PngHeaderOut
{
    png_uint_32 width;
    png_uint_32 height;
    int depth;
    int colorType;
    png_uint_32 ppmX;
    png_uint_32 ppmY;
};

bool WriteHeaderGuarded(png_structp png, png_infop hdr, std::FILE* f, PngHeaderOut const* h,
                        png_size_t* rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_buffer_size(png, 0x20000);
    png_init_io(png, f);
    // Every filter is enabled at the start; WriteRowsGuarded narrows this to one filter per row
    // when it makes the choice itself.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, hdr, h->width, h->height, h->depth, h->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, hdr, h->ppmX, h->ppmY, PNG_RESOLUTION_METER);
    png_write_info(png, hdr);
    *rowBytes = png_get_rowbytes(png, hdr);
    return true;
}

} // namespace

namespace detail {

void PngFilterCosts(unsigned char const* row, unsigned char const* prev, size_t n, size_t bpp,
                    uint64_t costs[5])
{
    // Reads a filtered byte as a signed difference and takes its size: 3 costs 3, 250 stands for
    // -6 and costs 6, 128 costs 128.
    auto cost = [](unsigned v) -> uint32_t { return v < 128 ? v : 256 - v; };
    uint64_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    // The first pixel has no left neighbour, so left and upper left count as 0. Average then
    // predicts half of the byte above, and Paeth picks the byte above, which makes its cost equal
    // to Up's. The minimum covers rows shorter than one pixel.
    const size_t head = std::min(n, bpp);
    for (size_t i = 0; i < head; ++i) {
        const unsigned x = row[i], b = prev[i];
        none += cost(x);
        sub += cost(x);
        up += cost((x - b) & 0xFF);
        avg += cost((x - (b >> 1)) & 0xFF);
        paeth += cost((x - b) & 0xFF);
    }
    size_t i = head;
#ifdef __SSE2__
    // Sixteen bytes at a time: each filter's bytes, their costs min(v, 256 - v) summed by sad.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i t0 = zero, t1 = zero, t2 = zero, t3 = zero, t4 = zero;
    // Subtracting from zero wraps to 256 - v, so the unsigned minimum equals the scalar cost. The
    // sums land in two 64-bit halves, which total adds together at the end.
    auto cost16 = [&](__m128i v) { return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero); };
    // SSE2 has no absolute value for 16-bit lanes, so the larger of v and -v is taken.
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    // Paeth's predictor on eight 16-bit lanes.
    auto predict = [&](__m128i a, __m128i b, __m128i c) {
        // The Paeth estimate is a + b - c, so its distance to a is |b - c|, to b |a - c| and to c
        // |a + b - 2c|, the sum of the two differences. The last can reach 510, hence 16-bit
        // lanes.
        const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(p), pb = abs16(q), pc = abs16(_mm_add_epi16(p, q));
        // Strict comparisons let a win ties over b and c, and b win over c, the order the PNG
        // filter prescribes. With a = 10, b = 20, c = 10 the distances are 10, 0 and 10, so b is
        // taken.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        // SSE2 has no blend instruction; the masks are all ones or all zeros per lane, so and,
        // andnot and or select the value.
        const __m128i bc = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bc));
    };
    // Starting at head keeps row + i - bpp inside the row. The neighbours are unfiltered bytes, so
    // no result depends on an earlier one and sixteen can be worked out together. Loads are
    // unaligned because bpp shifts the addresses freely.
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + i - bpp));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(prev + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(prev + i - bpp));
        t0 = _mm_add_epi64(t0, cost16(x));
        t1 = _mm_add_epi64(t1, cost16(_mm_sub_epi8(x, a)));
        t2 = _mm_add_epi64(t2, cost16(_mm_sub_epi8(x, b)));
        // The instruction rounds the mean up while PNG rounds down, so 1 is taken off when a + b
        // is odd: 3 and 4 average to 4, their xor is odd, and the result is 3.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        t3 = _mm_add_epi64(t3, cost16(_mm_sub_epi8(x, mean)));
        const __m128i lo =
            predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi =
            predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        // Each predictor is one of the bytes a, b or c, so packing back to 8 bits never saturates.
        t4 = _mm_add_epi64(t4, cost16(_mm_sub_epi8(x, _mm_packus_epi16(lo, hi))));
    }
    auto total = [](__m128i t) {
        return static_cast<uint64_t>(_mm_cvtsi128_si64(t)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t)));
    };
    none += total(t0);
    sub += total(t1);
    up += total(t2);
    avg += total(t3);
    paeth += total(t4);
#endif
    // Finishes the bytes that do not fill a block of sixteen, or everything after the first pixel
    // when SSE2 is not compiled in. Both ways must give equal sums, or the chosen filter would
    // depend on the build.
    for (; i < n; ++i) {
        const int x = row[i], a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        // Ties go to a, then b, then c, as in the vector code. With a = 50, b = 60, c = 55 the
        // distances are 5, 5 and 0, so c is taken.
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
        none += cost(static_cast<unsigned>(x));
        // A negative difference wraps and the mask keeps it modulo 256: 3 - 5 becomes 254, which
        // costs 2.
        sub += cost(static_cast<unsigned>(x - a) & 0xFF);
        up += cost(static_cast<unsigned>(x - b) & 0xFF);
        avg += cost(static_cast<unsigned>(x - ((a + b) >> 1)) & 0xFF);
        paeth += cost(static_cast<unsigned>(x - predicted) & 0xFF);
    }
    // This order is shared with the kFilters table in ChooseFilter; the two must change together.
    costs[0] = none;
    costs[1] = sub;
    costs[2] = up;
    costs[3] = avg;
    costs[4] = paeth;
}

} // namespace detail

namespace {

// libpng's filter choice made ahead of it: the least cost, the earlier of None, Sub, Up, Average, Paeth on
// a tie.
int ChooseFilter(unsigned char const* row, unsigned char const* prev, size_t n, size_t bpp)
{
    uint64_t costs[5];
    detail::PngFilterCosts(row, prev, n, bpp, costs);
    static const int kFilters[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                    PNG_FILTER_PAETH};
    int best = 0;
    // The strict comparison keeps the earlier filter: costs of 40, 25, 25, 30 and 31 choose Sub.
    for (int f = 1; f < 5; ++f)
        if (costs[f] < costs[best])
            best = f;
    return kFilters[best];
}

// Rows `first` on; with `prev`, each row after the image's first is filtered as ChooseFilter says. The
// first row keeps all five filters, so that libpng sets up what every filter needs.
bool WriteRowsGuarded(png_structp png, unsigned char const* rows, long first, long count, size_t lineSize,
                      std::vector<unsigned char>* prev, size_t bpp)
{
    // The vector behind prev belongs to the writer object and this frame holds only plain values,
    // so the jump skips no destructor.
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (long i = 0; i < count; ++i) {
        unsigned char const* row = rows + static_cast<size_t>(i) * lineSize;
        if (prev) {
            // libpng then filters the row with the one filter it would have chosen among all five.
            if (first + i > 0)
                png_set_filter(png, PNG_FILTER_TYPE_BASE, ChooseFilter(row, prev->data(), prev->size(), bpp));
            png_write_row(png, row);
            // Keeps the unfiltered row, which the next row is compared with, so it has to follow
            // the write. The copy takes the row size libpng reported, not lineSize, so padding at
            // the end of a line is left out.
            std::copy(row, row + prev->size(), prev->begin());
        } else {
            png_write_row(png, row);
        }
    }
    return true;
}

// libpng raises an error when the stream is ended without image data, which is why Close calls
// this only after rows were written.
bool WriteEndGuarded(png_structp png, png_infop hdr)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, hdr);
    return true;
}

} // namespace

// The result of Close is lost here, so a caller that needs to know whether the file was completed
// has to call Close itself.
CPngWriter::~CPngWriter()
{
    Close();
}

void CPngWriter::DestroyWriter()
{
    if (writer || header) {
        png_structp png = writer;
        png_infop hdr = header;
        png_destroy_write_struct(&png, hdr ? &hdr : nullptr);
    }
    writer = nullptr;
    header = nullptr;
}

// Finishes any earlier file first. The flags are cleared here, so KeepWhenIncomplete has to be
// called after Open to have an effect.
bool CPngWriter::Open(std::string const& path)
{
    Close();
    rowsWritten = false;
    rowCount = 0;
    keepIncomplete = false;
    failed = false;
    file = out.Open(path.c_str()) ? out.Stream() : nullptr;
    if (!file)
        out.Abandon();
    return file != nullptr;
}

bool CPngWriter::Close()
{
    // A stream libpng gave up on is never finished or kept.
    bool ok = !failed;
    if (failed)
        keepIncomplete = false;
    // Before the header is written rowsExpected is 0 and no padding is tried. If padding fails,
    // the file is no longer kept.
    if (!failed && writer && header && keepIncomplete && rowCount < rowsExpected && !PadRows())
        ok = keepIncomplete = false;
    // The failed flag is tested again because PadRows may just have set it. After successful
    // padding rowCount equals rowsExpected, so the row check below passes.
    if (!failed && writer && header) {
        if (rowsWritten) {
            if (rowCount < rowsExpected)
                ok = false;
            if (!WriteEndGuarded(writer, header))
                ok = false;
        }
    }
    // The test for a positive height matters when no header was written: both counters are then 0
    // and would otherwise compare as complete.
    const bool complete = ok && rowsExpected > 0 && rowCount >= rowsExpected;
    // Comes before the output is committed or dropped because libpng still holds the stream
    // pointer.
    DestroyWriter();
    if (file) {
        // The file replaces an older one only when complete (or when told to keep what it has).
        if (complete || keepIncomplete)
            ok = out.Commit() && ok;
        else
            out.Abandon();
        // Only the pointer is cleared; the stream belongs to out, so there is no fclose here.
        file = nullptr;
    }
    keepIncomplete = false;
    failed = false;
    rowsWritten = false;
    rowCount = 0;
    rowsExpected = 0;
    padBytes = 0;
    return ok;
}

void CPngWriter::KeepWhenIncomplete()
{
    keepIncomplete = true;
}

// Uses the normal row path, so filter choice and previousRow stay in step with the rows before.
// rowCount is the loop counter itself and therefore stays exact when a write fails midway.
bool CPngWriter::PadRows()
{
    if (padBytes == 0)
        return false;
    const std::vector<unsigned char> zero(padBytes, 0);
    for (; rowCount < rowsExpected; ++rowCount) {
        if (!WriteRowsGuarded(writer, zero.data(), rowCount, 1, padBytes, Chooser(), filterBpp))
            return Fail();
    }
    // Needed when no real row was written before, or Close would skip ending the stream.
    rowsWritten = true;
    return true;
}

bool CPngWriter::Write()
{
    return WriteInfo() && WriteData();
}

bool CPngWriter::SetImgType(TImageType* t)
{
    type = t;
    return true;
}

// Only the pointer is kept: the description must stay alive and unchanged while rows are written,
// because WriteLineData and WriteData read height and lineSize from it.
bool CPngWriter::SetImgInfo(TImageInfo* i)
{
    info = i;
    return true;
}

bool CPngWriter::SetImgData(CImageData* d)
{
    data = d;
    return true;
}

TImageType* CPngWriter::GetImgType()
{
    return type;
}

TImageInfo* CPngWriter::GetImgInfo()
{
    return info;
}

CImageData* CPngWriter::GetImgData()
{
    return data;
}

bool CPngWriter::SetICCProfile(void const* bytes, int size)
{
    iccProfile = bytes;
    profileSize = size;
    return true;
}

// Used where a libpng call jumped out, when the stream may be half written. Refusals made before
// libpng is called return plain false and leave the writer usable.
bool CPngWriter::Fail()
{
    failed = true;
    return false;
}

bool CPngWriter::WriteInfo()
{
    if (!info || !file || failed)
        return false;
    // Writer and info struct are created on first use and kept when a description is refused, so a
    // later call can try again with the same pair.
    if (!writer) {
        writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::PngErrorJump,
                                         detail::PngIgnoreWarning);
        if (!writer)
            return false;
    }
    if (!header) {
        header = png_create_info_struct(writer);
        if (!header)
            return false;
    }
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    // The type indexes kColorTypes and, plus one, serves as the channel count below, so both rely
    // on the four types being numbered 0 to 3 in this order.
    if (info->type < GRAY || info->type > RGBA)
        return false;
    // Sizes libpng cannot hold are refused as any other header value it refuses.
    if (info->width <= 0 || info->height <= 0 || info->width > INT32_MAX || info->height > INT32_MAX)
        return false;
    // A row of lineSize bytes must hold what libpng reads for one row.
    uint64_t rowBits = 0;
    // Ten 16-bit RGB pixels need 480 bits or 60 bytes, ten 1-bit gray pixels 10 bits rounded up to
    // 2 bytes. The limit of half the 64-bit range leaves room for adding 7.
    if (info->bitsPerSample > 0 &&
        detail::CheckedProduct(info->width, int64_t(info->type + 1) * info->bitsPerSample, UINT64_MAX / 2,
                               rowBits) &&
        (info->lineSize < 0 || static_cast<uint64_t>(info->lineSize) < (rowBits + 7) / 8))
        return false;
    PngHeaderOut h{static_cast<png_uint_32>(info->width),
                   static_cast<png_uint_32>(info->height),
                   info->bitsPerSample,
                   kColorTypes[info->type],
                   PixelsPerMetre(info->resX),
                   PixelsPerMetre(info->resY)};
    png_size_t rowBytes = 0;
    if (!WriteHeaderGuarded(writer, header, file, &h, &rowBytes))
        return Fail();
    rowsExpected = info->height;
    padBytes = rowBytes;
    // The filter is chosen here where libpng would try all five; a row or column alone it keeps to itself.
    filterBpp = static_cast<size_t>((int64_t(info->type + 1) * info->bitsPerSample + 7) / 8);
    choose = info->width > 1 && info->height > 1 && filterBpp > 0;
    // Zeros stand for the missing row above the first one. The size also tells PngFilterCosts how
    // many bytes a row has.
    previousRow.assign(choose ? rowBytes : 0, 0);
    return true;
}

// A null result makes WriteRowsGuarded leave the filter choice to libpng.
std::vector<unsigned char>* CPngWriter::Chooser()
{
    return choose ? &previousRow : nullptr;
}

bool CPngWriter::WriteLineData(void* row)
{
    if (failed || !writer || !header || !info || !row || rowCount >= info->height)
        return false;
    // rowCount goes in as the row's place in the image, so that row 0 keeps all five filters. With
    // a single row the line size has no effect.
    if (!WriteRowsGuarded(writer, static_cast<unsigned char const*>(row), rowCount, 1,
                          static_cast<size_t>(info->lineSize), Chooser(), filterBpp))
        return Fail();
    rowsWritten = true;
    ++rowCount;
    return true;
}

bool CPngWriter::WriteData()
{
    if (failed || !writer || !header || !info || !data || !data->buffer)
        return false;
    uint64_t need = 0;
    // The whole image can only follow the header directly: once a row has been written singly, the
    // rows would no longer line up with the image.
    if (rowCount != 0 || !detail::CheckedProduct(info->height, info->lineSize, UINT64_MAX, need) ||
        data->length < need)
        return false;
    if (!WriteRowsGuarded(writer, data->buffer, 0, info->height, static_cast<size_t>(info->lineSize),
                          Chooser(), filterBpp))
        return Fail();
    rowsWritten = true;
    // Lets Close see the image as complete.
    rowCount = info->height;
    return true;
}

} // namespace CI

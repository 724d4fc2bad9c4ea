// Windows bitmap band reader (all values little-endian).
#include "io/BmpReader.h"

#include "SafeFile.h"

#include "io/BandLimits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Decodes uncompressed and 16-bit bit-field bitmaps into a reusable buffer of four-byte pixels, a
// band of rows at a time. ReadFromFile parses and checks the headers, palette and masks and leaves
// the file open; GetPixel(first, count) then seeks to the band, reads one stored row after another
// and lets the row reader for the bit depth expand it. Callers count rows from the top whichever
// way the file stores them. The buffer grows on demand and each band overwrites the last. The
// warning switch is shared by all readers in the process.
std::atomic<bool> warningsOn{true};

const double kMetresPerInch = 39.37007874015748;
const int kDefaultPixelsPerMetre = 3780;
const long kFileHeaderSize = 14;
const long kMinInfoHeaderSize = 40;
// 14 + 40: the masks directly follow a 40-byte information header, and in a longer header the same
// offset lies inside it.
const long kMaskOffset = 54;

// Each byte is widened before its shift, so a high top byte cannot reach the sign bit of an int.
// Bytes 76 02 00 00 (hex) give 0x276 = 630.
uint32_t Le32(unsigned char const* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(unsigned char const* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>(v >> 8 | v << 8);
}

// 0x11223344 becomes 0x44332211; the two masks keep the middle bytes from bringing their
// neighbours along.
uint32_t Swap32(uint32_t v)
{
    return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
}

int32_t SwapSigned32(int32_t v)
{
    return static_cast<int32_t>(Swap32(static_cast<uint32_t>(v)));
}

// The shift that brings a 16-bit channel mask below 32 (0 for masks already below 32).
int MaskShift(unsigned mask)
{
    int s = 0;
    // Mask 0x7C00 gives 10 (0x7C00 >> 10 = 31). A six-bit mask such as 0x07E0 gives 6, which drops
    // its lowest bit, so a channel has at most five bits after the shift.
    while ((mask >> s) >= 32)
        ++s;
    return s;
}

bool SeekTo(std::FILE* f, long long offset)
{
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

} // namespace

void SetBmpWarningsOff()
{
    warningsOn = false;
}

void SetBmpWarningsOn()
{
    warningsOn = true;
}

bool GetBmpWarningState()
{
    return warningsOn;
}

// True only when all count items arrive; a short read is a failure. The end-of-file flag of an
// earlier read also fails the call until a successful SeekTo clears it.
bool SafeFread(char* buffer, int size, int count, std::FILE* file)
{
    if (!file || std::feof(file) || size < 0 || count < 0)
        return false;
    return std::fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), file) ==
           static_cast<size_t>(count);
}

BMFH::BMFH() : bfType(0x4D42), bfSize(0), bfReserved1(0), bfReserved2(0), bfOffBits(0) {}

// Reverses the bytes of each field in place, so a second call restores the first state.
void BMFH::SwitchEndianess()
{
    bfType = Swap16(bfType);
    bfSize = Swap32(bfSize);
    bfReserved1 = Swap16(bfReserved1);
    bfReserved2 = Swap16(bfReserved2);
    bfOffBits = Swap32(bfOffBits);
}

BMIH::BMIH()
    : biSize(0), biWidth(0), biHeight(0), biPlanes(1), biBitCount(0), biCompression(0), biSizeImage(0),
      biXPelsPerMeter(kDefaultPixelsPerMetre), biYPelsPerMeter(kDefaultPixelsPerMetre), biClrUsed(0),
      biClrImportant(0)
{
}

void BMIH::SwitchEndianess()
{
    biSize = Swap32(biSize);
    biWidth = SwapSigned32(biWidth);
    biHeight = SwapSigned32(biHeight);
    biPlanes = Swap16(biPlanes);
    biBitCount = Swap16(biBitCount);
    biCompression = Swap32(biCompression);
    biSizeImage = Swap32(biSizeImage);
    biXPelsPerMeter = SwapSigned32(biXPelsPerMeter);
    biYPelsPerMeter = SwapSigned32(biYPelsPerMeter);
    biClrUsed = Swap32(biClrUsed);
    biClrImportant = Swap32(biClrImportant);
}

int IntPow(int base, int exponent)
{
    // Unsigned, so that a product past 32 bits wraps instead of being undefined. An exponent of 0
    // or less gives 1.
    unsigned result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= static_cast<unsigned>(base);
    return static_cast<int>(result);
}

bool EasyBMPcheckDataSize()
{
    // Checked at compile time: SetBufRows counts on four bytes per pixel for its size limit.
    static_assert(sizeof(RGBApixel) == 4, "a buffered pixel is four bytes");
    static_assert(sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4 && sizeof(int32_t) == 4,
                  "header fields of 16 and 32 bits");
    return true;
}

BMP::BMP() = default;

// The copy gets its own pixels and its own descriptor, so either reader can be closed or destroyed
// alone. When the descriptor cannot be duplicated, the copy has no file and GetPixel for a band
// returns null, while the buffered pixels stay usable.
BMP::BMP(BMP const& other)
    : bitDepth(other.bitDepth), width(other.width), height(other.height), bufferedRows(other.bufferedRows),
      compression(other.compression), topDown(other.topDown), dataOffset(other.dataOffset),
      fileSize(other.fileSize), pixels(other.pixels), rows(other.rows.size()), colours(other.colours),
      horizontalResolution(other.horizontalResolution), verticalResolution(other.verticalResolution)
{
    for (int c = 0; c < 3; ++c) {
        masks[c] = other.masks[c];
        shifts[c] = other.shifts[c];
    }
    // The row pointers lead into this reader's own pixels.
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = pixels.data() + r * static_cast<size_t>(width);
    if (other.file) {
        const int fd = ::fcntl(::fileno(other.file), F_DUPFD_CLOEXEC, 0);
        file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        // No FILE took the descriptor over, so it has to be closed by hand.
        if (fd >= 0 && !file)
            ::close(fd);
    }
}

BMP::~BMP()
{
    Close();
}

// Returns false so that ReadFromFile can report, clean up and leave in one statement.
bool BMP::Fail(const char* message)
{
    if (warningsOn)
        std::fprintf(stderr, "BMP: %s\n", message);
    Close();
    width = height = 0; // nothing to describe
    return false;
}

// Can be called repeatedly, since file is null after the first time. The buffered pixels remain;
// only reading further bands ends.
bool BMP::Close()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    return true;
}

bool BMP::ReadFromFile(const char* path)
{
    Close();
    width = height = 0;
    // Zero makes SetBufRows allocate afresh; rows kept from an earlier bitmap would be spaced for
    // its width.
    bufferedRows = 0;
    pixels.clear();
    rows.clear();
    file = QXMosa::SafeFile::OpenInputStream(path);
    if (!file)
        return Fail("cannot open file");
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return Fail("cannot size file");
    fileSize = static_cast<long long>(st.st_size);

    unsigned char header[kFileHeaderSize + kMinInfoHeaderSize];
    // The two signature bytes are read on their own, so a tiny file of another kind is reported as
    // no bitmap rather than as a short header.
    if (!SafeFread(reinterpret_cast<char*>(header), 1, 2, file) || header[0] != 'B' || header[1] != 'M')
        return Fail("not a bitmap");
    if (!SafeFread(reinterpret_cast<char*>(header) + 2, 1, sizeof(header) - 2, file))
        return Fail("header too short");
    uint32_t offset = Le32(header + 10);
    uint32_t infoSize = Le32(header + 14);
    int32_t fileWidth = static_cast<int32_t>(Le32(header + 18));
    int32_t fileHeight = static_cast<int32_t>(Le32(header + 22));
    int depth = Le16(header + 28);
    compression = static_cast<int>(Le32(header + 30));
    horizontalResolution = static_cast<int32_t>(Le32(header + 38));
    verticalResolution = static_cast<int32_t>(Le32(header + 42));

    // Older, shorter information headers have another layout.
    if (infoSize < kMinInfoHeaderSize || infoSize > fileSize)
        return Fail("unsupported information header");
    // Leaves 0 (uncompressed) and 3 (bit fields) at 16 bits. The test below 0 catches stored
    // values above INT32_MAX, which turn negative in the cast to int.
    if (compression == 1 || compression == 2 || compression >= 4 || compression < 0 ||
        (compression == 3 && depth != 16))
        return Fail("unsupported compression");
    if (!SetBitDepth(depth))
        return Fail("unsupported bit depth");
    // INT32_MIN is refused because its magnitude does not fit 32 bits.
    if (fileWidth <= 0 || fileHeight == 0 || fileHeight == INT32_MIN)
        return Fail("unsupported size");
    // A negative height marks rows stored top first: -480 means 480 rows, top-down.
    topDown = fileHeight < 0;
    width = fileWidth;
    height = topDown ? -static_cast<long>(fileHeight) : fileHeight;

    long long tableStart = kFileHeaderSize + static_cast<long long>(infoSize);
    // Pixel rows never start inside the headers (or the bit-field masks after a 40-byte header).
    long long headerEnd = compression == 3 && tableStart < kMaskOffset + 12 ? kMaskOffset + 12 : tableStart;
    // With a 40-byte header tableStart is 54; bit-field masks move headerEnd to 54 + 12 = 66, so a
    // stored offset of 54 is raised to 66. Raising it also keeps room below from going negative.
    dataOffset = offset < headerEnd ? headerEnd : offset;
    if (dataOffset > fileSize)
        return Fail("pixel data offset beyond the file");

    if (bitDepth <= 8) {
        // The palette size follows from the gap between headers and pixels, not from the header's
        // colour count. For 8 bits, a pixel offset of 118 after a table at 54 leaves 64 bytes,
        // hence 16 entries; larger gaps are cut to the palette's size.
        long long room = dataOffset - tableStart;
        long long entries = room >= 4 ? room / 4 : 0;
        if (entries > static_cast<long long>(colours.size()))
            entries = static_cast<long long>(colours.size());
        const RGBApixel white = {255, 255, 255, 255};
        // Entries the file does not supply stay white, so the palette made by SetBitDepth does not
        // show through.
        for (auto& c : colours)
            c = white;
        if (entries > 0) {
            std::vector<unsigned char> table(static_cast<size_t>(entries) * 4);
            if (!SeekTo(file, tableStart) ||
                !SafeFread(reinterpret_cast<char*>(table.data()), 4, static_cast<int>(entries), file))
                return Fail("colour table too short");
            for (long long i = 0; i < entries; ++i)
                colours[static_cast<size_t>(i)] =
                    RGBApixel{table[4 * i], table[4 * i + 1], table[4 * i + 2], 255};
        }
    }
    if (bitDepth == 16) {
        if (compression == 3) {
            unsigned char m[12];
            if (!SeekTo(file, kMaskOffset) || !SafeFread(reinterpret_cast<char*>(m), 1, 12, file))
                return Fail("bit-field masks missing");
            for (int c = 0; c < 3; ++c)
                masks[c] = Le32(m + 4 * c) & 0xFFFF;
        } else {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
        for (int c = 0; c < 3; ++c)
            shifts[c] = MaskShift(masks[c]);
    }
    return true;
}

// Makes room for count rows and never shrinks. Both vectors are built before either is swapped in,
// so a failed allocation leaves the old buffer and its row pointers intact.
bool BMP::SetBufRows(long count)
{
    if (count < 1 || width < 1)
        return false;
    if (count <= bufferedRows)
        return true;
    uint64_t bytes = 0;
    if (!CI::detail::CheckedProduct(count, width * static_cast<long>(sizeof(RGBApixel)),
                                    CI::detail::kMaxBandBytes, bytes))
        return false;
    try {
        // Opaque from the start: the 16-bit and 24-bit row readers do not write alpha and rely on
        // this 255.
        std::vector<RGBApixel> fresh(static_cast<size_t>(count) * width, RGBApixel{255, 255, 255, 255});
        std::vector<RGBApixel*> pointers(static_cast<size_t>(count));
        for (long r = 0; r < count; ++r)
            pointers[r] = fresh.data() + static_cast<size_t>(r) * width;
        pixels.swap(fresh);
        rows.swap(pointers);
    } catch (std::bad_alloc const&) {
        return false;
    }
    bufferedRows = count;
    return true;
}

// Returns pointers to count rows, top row first, or null on failure. They belong to the reader:
// the next band overwrites the pixels, and a larger band or another ReadFromFile replaces the
// storage.
RGBApixel** BMP::GetPixel(long first, long count)
{
    if (!file || count < 1 || first < 0 || first >= height || count > height - first)
        return nullptr;
    // All stored rows of the band must lie inside the file.
    uint64_t rowBits = 0;
    if (!CI::detail::CheckedProduct(width, bitDepth, UINT64_MAX / 2, rowBits))
        return nullptr;
    // Stored rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4
    // = 16 bytes.
    uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    // In a bottom-up file of 10 rows, first 2 and count 3 start at stored row 10 - 2 - 3 = 5. That
    // row is image row 4, the band's last, so the loop below fills the buffer from count - 1 down
    // to 0.
    long firstStored = topDown ? first : height - first - count;
    uint64_t end = 0;
    // The limit of half the 64-bit range leaves space to add dataOffset without wrapping.
    if (!CI::detail::CheckedProduct(firstStored + count, static_cast<int64_t>(rowBytes), UINT64_MAX / 2,
                                    end) ||
        static_cast<uint64_t>(dataOffset) + end > static_cast<uint64_t>(fileSize))
        return nullptr;
    // SafeFread takes its count as an int, so a longer row could not be requested.
    if (rowBytes > static_cast<uint64_t>(INT32_MAX) || !SetBufRows(count))
        return nullptr;
    try {
        stored.resize(static_cast<size_t>(rowBytes));
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
    if (!SeekTo(file, dataOffset + static_cast<long long>(firstStored) * static_cast<long long>(rowBytes)))
        return nullptr;
    for (long i = 0; i < count; ++i) {
        if (!SafeFread(reinterpret_cast<char*>(stored.data()), 1, static_cast<int>(rowBytes), file))
            return nullptr;
        long row = topDown ? i : count - 1 - i;
        long length = static_cast<long>(rowBytes);
        bool ok = false;
        switch (bitDepth) {
        case 1:
            ok = Read1bitRow(stored.data(), length, row);
            break;
        case 4:
            ok = Read4bitRow(stored.data(), length, row);
            break;
        case 8:
            ok = Read8bitRow(stored.data(), length, row);
            break;
        case 16:
            ok = Read16bitRow(stored.data(), length, row);
            break;
        case 24:
            ok = Read24bitRow(stored.data(), length, row);
            break;
        case 32:
            ok = Read32bitRow(stored.data(), length, row);
            break;
        default:
            break;
        }
        if (!ok)
            return nullptr;
    }
    return rows.data();
}

bool BMP::Read1bitRow(unsigned char const* src, long length, long row)
{
    if (length * 8 < width || row < 0 || row >= bufferedRows)
        return false;
    // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5. The index
    // needs no check, as the palette has 2 to the power of the bit depth entries.
    for (long x = 0; x < width; ++x)
        rows[row][x] = colours[(src[x / 8] >> (7 - x % 8)) & 1];
    return true;
}

bool BMP::Read4bitRow(unsigned char const* src, long length, long row)
{
    if (length * 2 < width || row < 0 || row >= bufferedRows)
        return false;
    for (long x = 0; x < width; ++x)
        rows[row][x] = colours[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F];
    return true;
}

bool BMP::Read8bitRow(unsigned char const* src, long length, long row)
{
    if (length < width || row < 0 || row >= bufferedRows)
        return false;
    for (long x = 0; x < width; ++x)
        rows[row][x] = colours[src[x]];
    return true;
}

bool BMP::Read16bitRow(unsigned char const* src, long length, long row)
{
    if (length < 2 * width || row < 0 || row >= bufferedRows)
        return false;
    for (long x = 0; x < width; ++x) {
        unsigned v = Le16(src + 2 * x);
        RGBApixel& p = rows[row][x];
        // Five bits scaled by 8 reach at most 31 * 8 = 248.
        p.Red = static_cast<unsigned char>(((v & masks[0]) >> shifts[0]) * 8);
        p.Green = static_cast<unsigned char>(((v & masks[1]) >> shifts[1]) * 8);
        p.Blue = static_cast<unsigned char>(((v & masks[2]) >> shifts[2]) * 8);
    }
    return true;
}

bool BMP::Read24bitRow(unsigned char const* src, long length, long row)
{
    if (length < 3 * width || row < 0 || row >= bufferedRows)
        return false;
    for (long x = 0; x < width; ++x) {
        RGBApixel& p = rows[row][x];
        // Samples are stored blue first.
        p.Blue = src[3 * x];
        p.Green = src[3 * x + 1];
        p.Red = src[3 * x + 2];
    }
    return true;
}

bool BMP::Read32bitRow(unsigned char const* src, long length, long row)
{
    if (length < 4 * width || row < 0 || row >= bufferedRows)
        return false;
    for (long x = 0; x < width; ++x)
        rows[row][x] = RGBApixel{src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]};
    return true;
}

int BMP::Dpi(int pixelsPerMetre) const
{
    if (pixelsPerMetre <= 0)
        pixelsPerMetre = kDefaultPixelsPerMetre;
    return static_cast<int>(pixelsPerMetre / kMetresPerInch + 0.5);
}

int BMP::TellHorizontalDPI() const
{
    return Dpi(horizontalResolution);
}

int BMP::TellVerticalDPI() const
{
    return Dpi(verticalResolution);
}

void BMP::SetDPI(int horizontal, int vertical)
{
    horizontalResolution = static_cast<int>(horizontal * kMetresPerInch);
    verticalResolution = static_cast<int>(vertical * kMetresPerInch);
}

// Sets the depth and rebuilds the palette, which stays empty above 8 bits. An unsupported depth
// changes nothing.
bool BMP::SetBitDepth(int depth)
{
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    bitDepth = depth;
    colours.clear();
    if (depth > 8)
        return true;
    // Standard palettes: two-level, the sixteen basic colours, or a 3-3-2 colour cube.
    size_t n = size_t(1) << depth;
    colours.resize(n);
    if (depth == 1) {
        colours[0] = RGBApixel{0, 0, 0, 255};
        colours[1] = RGBApixel{255, 255, 255, 255};
    } else if (depth == 4) {
        static const unsigned char basic[16][3] = {
            {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
            {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
            {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        for (size_t i = 0; i < n; ++i)
            colours[i] = RGBApixel{basic[i][2], basic[i][1], basic[i][0], 255};
    } else {
        for (size_t i = 0; i < n; ++i) {
            // Index 181 splits into r 5, g 5, b 1, giving red and green 5 * 255 / 7 = 182 and blue
            // 85.
            unsigned r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
            colours[i] =
                RGBApixel{static_cast<unsigned char>(b * 85), static_cast<unsigned char>(g * 255 / 7),
                          static_cast<unsigned char>(r * 255 / 7), 255};
        }
    }
    return true;
}

bool BMP::SetSize(long w, long h)
{
    if (w < 1 || h < 1)
        return false;
    width = w;
    height = h;
    return true;
}

bool BMP::SetColor(int index, RGBApixel color)
{
    if (index < 0 || static_cast<size_t>(index) >= colours.size())
        return false;
    colours[static_cast<size_t>(index)] = color;
    return true;
}

RGBApixel BMP::GetColor(int index) const
{
    // Alpha 0 tells this answer from a palette colour loaded from a file, which has alpha 255.
    if (index < 0 || static_cast<size_t>(index) >= colours.size())
        return RGBApixel{255, 255, 255, 0};
    return colours[static_cast<size_t>(index)];
}

int BMP::TellNumberOfColors() const
{
    if (bitDepth <= 0)
        return 1;
    // 32 bits report the same count as 24; shifting an int by 32 would be undefined.
    if (bitDepth >= 32)
        return 16777216;
    return 1 << bitDepth;
}

// Rows count from the top of the buffer, not of the image. Positions outside move to the nearest
// edge, so column 150 of a 100-pixel row becomes 99; null means nothing is buffered.
RGBApixel* BMP::Clamped(long row, long column) const
{
    if (bufferedRows < 1 || width < 1)
        return nullptr;
    row = row < 0 ? 0 : row >= bufferedRows ? bufferedRows - 1 : row;
    column = column < 0 ? 0 : column >= width ? width - 1 : column;
    return &rows[row][column];
}

RGBApixel* BMP::operator()(long row, long column)
{
    return Clamped(row, column);
}

void BMP::SetPixel(long row, long column, RGBApixel color)
{
    // Does nothing while the buffer is empty; otherwise an outside position changes the nearest
    // edge pixel.
    if (RGBApixel* p = (*this)(row, column))
        *p = color;
}

RGBApixel BMP::GetPixel(long row, long column) const
{
    RGBApixel const* p = Clamped(row, column);
    return p ? *p : RGBApixel{255, 255, 255, 0};
}

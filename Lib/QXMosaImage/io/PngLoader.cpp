// PNG loader on libpng. Library errors longjmp back into small guarded functions that hold
// no C++ objects; messages are dropped.
#include "io/PngLoader.h"

#include "SafeFile.h"

#include "io/BandLimits.h"
#include "io/LibraryMessages.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

namespace CI {

namespace {

// SignatureMatches consumes these bytes before libpng sees the stream, so ReadHeaderGuarded has to
// announce the same count or libpng would look for the signature where the first chunk starts.
const int kSignatureBytes = 8;

// Header fields after the transformations are set up.
struct PngHeader
{
    png_uint_32 width;
    png_uint_32 height;
    int channels;
    int type;
    // Asked for after the transformations are applied, so it counts a delivered row; LoadInfo
    // compares it with width times channels.
    png_size_t rowBytes;
    double resX;
    double resY;
    // Borrowed from the info struct and gone once DestroyReader runs.
    png_bytep profile;
    png_uint_32 profileSize;
};

// Rounds to whole dots per inch: 2835 pixels per metre give 72.009, plus 0.5 cut to 72. Zero, used
// for an unknown resolution, stays zero.
double DotsPerInch(png_uint_32 pixelsPerMetre)
{
    return static_cast<double>(static_cast<long>(pixelsPerMetre * 25.4 / 1000 + 0.5));
}

// Returns 0 on success, 1 on a library error, 2 for an image the loader does not read.
int ReadHeaderGuarded(png_structp png, png_infop hdr, std::FILE* f, PngHeader* out)
{
    // An error in a libpng call below returns here a second time with a nonzero value. No local is
    // read after that jump, and the caller ignores what was already stored in out.
    if (setjmp(png_jmpbuf(png)))
        return 1;
    png_init_io(png, f);
    png_set_sig_bytes(png, kSignatureBytes);
    png_read_info(png, hdr);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, hdr, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, hdr, &ppmX, &ppmY, &unit) == 0 || unit != PNG_RESOLUTION_METER)
        ppmX = ppmY = 0;
    out->resX = DotsPerInch(ppmX);
    out->resY = DotsPerInch(ppmY);

    // ReadRowsGuarded reads each row once from top to bottom, while an interlaced image would need
    // several passes.
    if (interlace != PNG_INTERLACE_NONE)
        return 2;
    int channels = 0, type = 0;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        // Values are scaled as well as widened, so a 1-bit sample of 1 becomes 255.
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        channels = 1;
        type = GRAY;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        type = GRAY_ALPHA;
        break;
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        type = RGB;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        if (depth < 8)
            png_set_packing(png);
        channels = 3;
        type = RGB;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 4;
        type = RGBA;
        break;
    default:
        return 2;
    }
    if (depth == 16)
        png_set_strip_16(png);
    // Transparency adds one channel to the delivered rows: gray goes from 1 to 2, RGB and expanded
    // palettes from 3 to 4. It has to be requested before png_read_update_info.
    if (png_get_valid(png, hdr, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        if (type == GRAY) {
            channels = 2;
            type = GRAY_ALPHA;
        } else if (type == RGB) {
            channels = 4;
            type = RGBA;
        }
    }
    // Brings the info struct in line with the requested transformations; the channel, depth and
    // row size queries below would otherwise describe the stored rows.
    png_read_update_info(png, hdr);
    // What libpng will deliver must be what the description says.
    if (png_get_channels(png, hdr) != channels || png_get_bit_depth(png, hdr) != 8)
        return 2;

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, hdr, &name, &compression, &profile, &profileSize) == 0) {
        profile = nullptr;
        profileSize = 0;
    }

    out->width = width;
    out->height = height;
    out->channels = channels;
    out->type = type;
    out->rowBytes = png_get_rowbytes(png, hdr);
    out->profile = profile;
    out->profileSize = profileSize;
    return 0;
}

// Decodes skip rows into skipRow, then rows rows into dst at lineSize intervals.
bool ReadRowsGuarded(png_structp png, unsigned char* skipRow, long skip, unsigned char* dst, long rows,
                     size_t lineSize)
{
    // No object with a destructor lives in this frame, so the jump skips no cleanup. The buffers
    // belong to the caller.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Skipped rows must still be decoded, as each PNG row may be filtered against the one above.
    // LoadData passes the band itself as skipRow: every skipped row lands on its first line and is
    // then overwritten by the first wanted row.
    for (long i = 0; i < skip; ++i)
        png_read_row(png, skipRow, nullptr);
    for (long i = 0; i < rows; ++i)
        png_read_row(png, dst + static_cast<size_t>(i) * lineSize, nullptr);
    return true;
}

// Needs the stream at byte 0 and leaves it just behind the signature, where the header read goes
// on. A file shorter than 8 bytes does not match.
bool SignatureMatches(std::FILE* f)
{
    unsigned char sig[kSignatureBytes];
    if (std::fread(sig, 1, kSignatureBytes, f) != static_cast<size_t>(kSignatureBytes))
        return false;
    return png_sig_cmp(sig, 0, kSignatureBytes) == 0;
}

} // namespace

// A failed allocation leaves a null pointer instead of throwing, so methods test info and data
// before using them.
CPngLoader::CPngLoader()
    : info(new (std::nothrow) TImageInfo), type(new (std::nothrow) TImageType),
      data(new (std::nothrow) CImageData)
{
}

CPngLoader::~CPngLoader()
{
    Close();
    delete info;
    delete data;
    delete type;
}

// Drops the decoder but leaves the file open. The profile pointer is cleared too because it points
// into the memory freed here. Calling it with nothing allocated does no harm.
void CPngLoader::DestroyReader()
{
    if (reader || header) {
        png_structp png = reader;
        png_infop hdr = header;
        png_destroy_read_struct(&png, hdr ? &hdr : nullptr, nullptr);
    }
    reader = nullptr;
    header = nullptr;
    iccProfile = nullptr;
    profileSize = 0;
}

bool CPngLoader::Open(std::string const& path)
{
    Close();
    // Clearing the flag makes the next GetImgInfo read the new file's header instead of answering
    // with the old description.
    if (info)
        info->isInfo = false;
    nextRow = 0;
    file = QXMosa::SafeFile::OpenInputStream(path.c_str());
    if (!file)
        return false;
    return SignatureMatches(file);
}

bool CPngLoader::Close()
{
    DestroyReader();
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    return true;
}

TImageType* CPngLoader::GetImgType()
{
    return type;
}

TImageInfo* CPngLoader::GetImgInfo()
{
    if (!info)
        return nullptr;
    if (info->isInfo)
        return info;
    return LoadInfo() ? info : nullptr;
}

// The header must have been read through GetImgInfo first, since LoadData refuses without it. The
// returned object stays the loader's own, and the next call replaces its pixels.
CImageData* CPngLoader::GetImgData(long firstRow, long rows)
{
    if (!data)
        return nullptr;
    if (!LoadData(firstRow, rows) || !data->isData)
        return nullptr;
    return data;
}

unsigned char* CPngLoader::GetICCProfile()
{
    return iccProfile;
}

int CPngLoader::GetProfileSize()
{
    return profileSize;
}

// Expects the stream just behind the signature, as Open and ReInit leave it. Every failure after
// the reader is created destroys it again, so LoadData cannot go on with a half-read header.
bool CPngLoader::LoadInfo()
{
    if (!file || !info)
        return false;
    DestroyReader();
    reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::PngErrorJump,
                                    detail::PngIgnoreWarning);
    if (!reader)
        return false;
    header = png_create_info_struct(reader);
    if (!header) {
        DestroyReader();
        return false;
    }
    PngHeader h{};
    if (ReadHeaderGuarded(reader, header, file, &h) != 0) {
        DestroyReader();
        return false;
    }
    uint64_t lineSize = 0;
    // Width times channels must match libpng's own row size, as LoadData sizes its buffer from
    // this value: 100 RGBA pixels must give 400 bytes. The height has to fit the signed row
    // counters.
    if (!detail::CheckedProduct(h.width, h.channels, UINT32_MAX, lineSize) || lineSize != h.rowBytes ||
        h.height > static_cast<png_uint_32>(INT32_MAX)) {
        DestroyReader();
        return false;
    }
    // An empty profile or one too large for the int size is left out without failing the image.
    if (h.profile && h.profileSize > 0 && h.profileSize <= static_cast<png_uint_32>(INT32_MAX)) {
        iccProfile = h.profile;
        profileSize = static_cast<int>(h.profileSize);
    }
    info->height = static_cast<long>(h.height);
    info->width = static_cast<long>(h.width);
    info->resX = h.resX;
    info->resY = h.resY;
    info->bitsPerSample = 8;
    info->channelNum = h.channels;
    info->type = h.type;
    info->lineSize = static_cast<long>(lineSize);
    info->isInfo = true;
    return true;
}

// Rows can only be decoded forwards, so going back means a new reader from byte 0. Reading the
// signature again also moves the stream to where LoadInfo expects it.
bool CPngLoader::ReInit()
{
    if (!file)
        return false;
    DestroyReader();
    if (info)
        info->isInfo = false;
    nextRow = 0;
    if (std::fseek(file, 0, SEEK_SET) != 0 || !SignatureMatches(file))
        return false;
    return LoadInfo();
}

bool CPngLoader::LoadData(long firstRow, long rows)
{
    if (!info || !data || !info->isInfo || !reader)
        return false;
    data->isData = false;
    long n = detail::ClipBand(firstRow, rows, info->height);
    if (n <= 0)
        return false;
    // With rows 0 to 99 decoded, nextRow is 100: a band at 100 continues, one at 150 skips 50
    // rows, and one at 40 rewinds, which sets nextRow to 0 and then skips 40.
    if (firstRow < nextRow && !ReInit())
        return false;
    uint64_t bytes = 0;
    if (!detail::CheckedProduct(n, info->lineSize, detail::kMaxBandBytes, bytes))
        return false;
    data->FreeImgBuf();
    // Owned here, outside the guarded function, so the buffer is freed after a library error as
    // well.
    std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
    if (!scratch)
        return false;
    if (!ReadRowsGuarded(reader, scratch.get(), firstRow - nextRow, scratch.get(), n,
                         static_cast<size_t>(info->lineSize))) {
        // The decoder state is lost: the next band starts again from the top.
        nextRow = info->height;
        return false;
    }
    // Advanced only after the whole band has been decoded, so it matches the decoder's position.
    nextRow = firstRow + n;
    data->AdoptImgBuf(scratch.release(), static_cast<unsigned long>(bytes));
    data->isData = true;
    return true;
}

} // namespace CI

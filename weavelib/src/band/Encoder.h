// The raster-command encoder: vertical and horizontal position, raster header and data, carriage
// return, and the run-length packing of raster data (PackBits codes, two minimum-run variants).
#pragma once

#include "Irac.h"
#include "resource/Rsc.h"

#include <cstddef>
#include <cstdint>

namespace wl {

enum : std::int32_t {
    QXC_ERR_MEMORY = 301,
    QXC_ERR_PACK_BUFFER = 302,
    QXC_ERR_HPOS_NEGATIVE = 317,
    QXC_ERR_SHORT_HEADER_RANGE = 318,
    QXC_ERR_HEADER_RANGE = 319,
    QXC_ERR_RESOLUTION = 331,
    QXC_ERR_PRINT_METHOD = 332,
    QXC_ERR_INIT_HEAD = 333,
    QXC_ERR_INIT_BYTES = 334,
    QXC_ERR_VPOS = 335,
    QXC_ERR_HPOS = 336,
    QXC_ERR_SHORT_HEADER = 337,
    // Raster data of the pass-weave forms; also a line whose packing would not fit its buffer.
    QXC_ERR_RASTER_DATA = 338,
    QXC_ERR_CR = 339,
    QXC_ERR_DOT_SIZE = 341,
    QXC_ERR_TC = 342,
    QXC_ERR_COLOUR_MONO = 343,
    QXC_ERR_HEADER = 344,
    QXC_ERR_DATA = 345,
    QXC_ERR_VPOS_ZERO = 346,
};

// Packs n bytes with minimum run m (1..127); plus selects variant Plus (a literal starts with m bytes)
// over Minus (a literal starts with the run at hand). With out null only counts; otherwise never writes
// more than capacity bytes and returns -1 when the packing would need more. Returns the packed size.
std::int64_t PackRun(const std::uint8_t* in, std::int32_t n, int m, bool plus, std::uint8_t* out,
                     std::size_t capacity);

class QxcEncoder
{
public:
    // Band-transform form: the encoder with its own run-length parameter; 301 when memory runs out.
    static std::int32_t CreateForStm(const QXF_COMMON* table, std::int8_t rle, QxcEncoder** out);
    static void Destroy(QxcEncoder* encoder);
    // Pass-weave form: settings from the model resource; for width > 0 a one-line buffer (unless the
    // resource says no line buffer) and a packing buffer for lines lines, each line allowed twice its
    // width, the most packing can make of it (301, 302, or the resource module's code).
    static std::int32_t Create(const QXF_COMMON* table, RSC_INSTANCE_DEF* rsc, std::int32_t width,
                               std::int16_t lines, QxcEncoder** out);

    // Pass-weave page start: position becomes current.
    void StartPage(std::int32_t position)
    {
        current_ = position;
        pendingMove_ = 0;
        headShift_ = 0;
        packFill_ = 0;
        moved_ = false;
        selection_ = 2;
        selected_ = 2;
    }
    // Resolutions, print method, initialisation bytes, dot size and, with withTc, the TC sequence.
    std::int32_t SendInitializeCommand(std::int32_t position, bool withTc);
    std::int32_t SendTCCommand(std::int32_t position);
    // The colour/monochrome selection (1 monochrome, 2 colour) is sent before the next pass's move, and only
    // when it differs from the one the passes sent so far printed under (a page starts in colour): a switch
    // made and undone before any pass sends nothing.
    std::int32_t SendColorMonoSelection(std::int8_t value);
    // Short header; when packing, the zero line (width bytes) is packed into the one-line buffer.
    std::int32_t SendRasterHead(std::int16_t colour, std::int32_t width, std::int32_t lines, bool packed,
                                const std::uint8_t* zeroLine);
    // One line of the short-header block: raw, the packed zero line (useLine), or packed now.
    std::int32_t SendRasterData(const std::uint8_t* bytes, bool useLine);
    // Long header of the pass-weave forms.
    std::int32_t SendRasterHeadMulti(std::int8_t value, std::int16_t colour, std::int32_t width,
                                     std::int32_t size, std::int32_t lines, bool packed);
    std::uint8_t GetDotSize() const { return res_ ? res_->dot_size : 0; }

    // Vertical position 0; at the first page a packing buffer of lineCapacity x lines bytes (301).
    std::int32_t StartPageForStm(std::int32_t lineCapacity, std::uint32_t lines);

    std::int32_t SendVPos(std::int32_t target);
    std::int32_t SendVPosZero();
    std::int32_t SetVPos(std::int32_t target);
    void SetArcVPos(std::int32_t d) { pendingMove_ += d; }
    // The printing column changes by d: the next move is d shorter, arc amount or not.
    void ChangeCurrentHeadPos(std::int32_t d)
    {
        current_ += d;
        headShift_ += d;
    }
    std::int32_t CurrentVPos() const { return current_; }
    // A vertical move was sent since page start, or a pass printed where the head stood: the head stands
    // at a pass.
    bool Moved() const { return moved_; }
    std::int32_t SendHPos(std::int32_t x);
    std::int32_t SendRasterHeadStm(std::int16_t value, std::int16_t colour, std::int32_t width,
                                   std::int32_t size, std::int32_t lines, bool packed, std::uint8_t bits,
                                   std::int8_t form);
    std::int32_t SendRasterDataMulti(const std::uint8_t* bytes);
    std::int32_t SendCR();

    // Packs n bytes (or n zero bytes) into the packing buffer at its fill: the packed count; -1 when
    // packing is off or the packing would need more than the buffer's room or than limit bytes.
    std::int32_t EncodeRaster(const std::uint8_t* bytes, std::int32_t n, std::int64_t limit = INT64_MAX);
    std::int32_t EncodeNullRaster(std::int32_t n, std::int64_t limit = INT64_MAX);
    // Empties the packing buffer.
    void DropPacked() { packFill_ = 0; }
    // Bytes packing would produce; 0x7FFFFFFF when packing is off.
    std::int64_t EstimateRunLength(const std::uint8_t* bytes, std::int32_t n) const;
    bool CheckCompress() const { return rle_ != 0; }

private:
    QxcEncoder() = default;
    bool Send(const void* bytes, std::int32_t length, std::int8_t flag = 0);
    // Sends the selection the next pass prints under where it is not the one sent last.
    bool SendSelection();
    // The colour and bits byte of a pass-weave header, remapped when the resource says so.
    void HeaderColour(std::int16_t colour, std::uint8_t* colourByte, std::uint8_t* bits) const;
    int MinRun() const { return rle_ > 0 ? rle_ : -rle_; }
    // Room left in the packing buffer, at most limit bytes.
    std::size_t PackRoom(std::int64_t limit) const;

    const QXF_COMMON* table_ = nullptr;
    std::int8_t rle_ = 0;
    std::int32_t current_ = 0;           // vertical position, lines from the page top
    std::int32_t pendingMove_ = 0;       // relative move still to send
    std::int32_t headShift_ = 0;         // column changes since the last move
    bool moved_ = false;                 // the head stands at a pass (Moved)
    std::int8_t selection_ = 2;          // the selection the next pass prints under
    std::int8_t selected_ = 2;           // the one last sent (a page starts in colour)
    const QXCS_RESOURCE* res_ = nullptr; // pass-weave forms: the model resource's record
    std::uint8_t* line_ = nullptr;       // one-line buffer (pass-weave forms)
    std::size_t lineCapacity_ = 0;
    std::int32_t lineSize_ = 0;    // packed size of the line in it
    std::uint8_t* pack_ = nullptr; // packing buffer
    std::size_t packCapacity_ = 0;
    std::size_t packFill_ = 0;
    std::int32_t announcedBytes_ = 0; // bytes per data call of the announced block
    std::int32_t announcedSize_ = 0;
    bool announcedPacked_ = false;
};

} // namespace wl

// Printer commands and run-length packing of the band transform.
#include "Encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wl {
namespace {

// Both count codes must fit one byte: a run of r is written as 1 - r, so 128 becomes -127, or
// 0x81, and a literal of k bytes as k - 1. A larger limit would make the two ranges collide.
constexpr int kMaxRun = 128;
constexpr std::int32_t kHeaderMax = 0x7FFF;

// Writes the low n bytes of v, lowest first. Signed moves are cast to unsigned before the call, so
// -2 over four bytes goes out as FE FF FF FF.
void PutLe(std::uint8_t* p, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Word-at-a-time scans: unaligned 8-byte loads; the byte order decides which end is the first byte.
std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index of the first byte in memory order that is not zero, of a word that is not zero.
int FirstByte(std::uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_clzll(v) >> 3;
#else
    return __builtin_ctzll(v) >> 3;
#endif
}

// The high bit of every zero byte of v, nothing else (no carry crosses a byte).
std::uint64_t ZeroBytes(std::uint64_t v)
{
    constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL;
    // Adding 0x7F sets a byte's high bit when its low seven bits are not all zero, and or-ing v
    // catches 0x80 itself. The largest sum, 0x7F + 0x7F = 0xFE, stays inside the byte. After the
    // complement only bytes that were zero keep a high bit.
    return ~(((v & k7F) + k7F) | v | k7F);
}

// Length of the run of equal bytes at in[0], at most limit.
int RunAt(const std::uint8_t* in, int limit)
{
    // The multiplication copies the byte into all eight places (0x41 gives 0x4141414141414141), so
    // the XOR below is zero exactly where the run goes on.
    const std::uint64_t first = in[0] * 0x0101010101010101ULL;
    int r = 1;
    // A word is loaded only when all eight bytes lie below limit, so the scan doesn't read past
    // the caller's data. The byte loop after it handles the remaining tail.
    for (; r + 8 <= limit; r += 8) {
        if (const std::uint64_t x = Load64(in + r) ^ first)
            return r + FirstByte(x);
    }
    while (r < limit && in[r] == in[0])
        ++r;
    return r;
}

// First j from j up to to where in[j] equals in[j + 1], or to; in[to] must be readable.
int FirstPair(const std::uint8_t* in, int j, int to)
{
    for (; j + 8 <= to; j += 8) {
        // XOR of the word at j with the word at j + 1 has a zero byte wherever two neighbours are
        // equal. For 1 2 3 3 the first zero is at index 2, where the pair starts. The second load
        // reaches in[j + 8], which is why in[to] must be readable.
        if (const std::uint64_t z = ZeroBytes(Load64(in + j) ^ Load64(in + j + 1)))
            return j + FirstByte(z);
    }
    while (j < to && in[j] != in[j + 1])
        ++j;
    return j;
}

// PackRun's body; kWrite false only counts.
template <bool kWrite>
std::int64_t Pack(const std::uint8_t* in, std::int32_t n, int m, bool plus, std::uint8_t* out,
                  std::size_t capacity)
{
    std::size_t size = 0;
    // When writing, size never exceeds capacity because each write is checked here first, so the
    // subtraction cannot wrap. The counting form accepts everything.
    const auto fits = [&](std::size_t k) { return !kWrite || k <= capacity - size; };
    const auto literal = [&](const std::uint8_t* from, int k) {
        if (kWrite) {
            out[size] = static_cast<std::uint8_t>(k - 1);
            std::memcpy(out + size + 1, from, static_cast<std::size_t>(k));
        }
        size += static_cast<std::size_t>(k) + 1;
    };
    int pos = 0;
    int handed = 0; // run length handed on from the previous step, 0 = none
    while (n - pos >= m) {
        const int rem = n - pos;
        const std::uint8_t* at = in + pos;
        // A run already measured at the end of the last literal is reused here instead of being
        // scanned again.
        const int r = handed ? handed : RunAt(at, std::min(rem, kMaxRun));
        handed = 0;
        // With m = 1 this branch takes every step, so a lone byte costs two bytes.
        if (r >= m) {
            if (!fits(2))
                return -1;
            if (kWrite) {
                out[size] = static_cast<std::uint8_t>(1 - r);
                out[size + 1] = *at;
            }
            size += 2;
            pos += r;
            continue;
        }
        // A literal: runs shorter than m join it, up to the next run of m or its longest length.
        int k = plus ? m : r;
        // k is the literal's length so far and doesn't pass rem; reaching it means the literal
        // takes the rest of the input.
        while (k != rem) {
            // Single bytes (a byte unlike the next) are runs of 1: pass them all at once.
            const int to = std::min(rem - 1, kMaxRun);
            if (k < to) {
                k = FirstPair(at, k, to);
                if (k >= kMaxRun) {
                    // No pair was found up to byte 128, so the literal is cut at 127 bytes and the
                    // byte left over is handed on as a run of 1.
                    handed = k - (kMaxRun - 1);
                    k = kMaxRun - 1;
                    break;
                }
            }
            const int r2 = RunAt(at + k, std::min(rem - k, kMaxRun));
            if (r2 >= m) {
                handed = r2;
                break;
            }
            k += r2;
            // A short run may straddle the limit. With k = 126 and a run of 3 the sum is 129: the
            // literal keeps 127 bytes and the other 2 bytes of that run are handed on, still a
            // correct run length for the next position.
            if (k >= kMaxRun) {
                handed = k - (kMaxRun - 1);
                k = kMaxRun - 1;
                break;
            }
        }
        if (!fits(static_cast<std::size_t>(k) + 1))
            return -1;
        literal(at, k);
        pos += k;
    }
    // Fewer than m bytes are left, too few for a run, so they go out as one literal even when they
    // are all equal.
    if (pos < n) {
        if (!fits(static_cast<std::size_t>(n - pos) + 1))
            return -1;
        literal(in + pos, n - pos);
    }
    return static_cast<std::int64_t>(size);
}

} // namespace

std::int64_t PackRun(const std::uint8_t* in, std::int32_t n, int m, bool plus, std::uint8_t* out,
                     std::size_t capacity)
{
    // Counting and writing share one body, so a size obtained with out null is exactly what a
    // later write with the same arguments produces.
    return out ? Pack<true>(in, n, m, plus, out, capacity) : Pack<false>(in, n, m, plus, nullptr, 0);
}

std::int32_t QxcEncoder::CreateForStm(const QXF_COMMON* table, std::int8_t rle, QxcEncoder** out)
{
    *out = nullptr;
    // The object lives in memory from the table's allocator, hence the placement new here and the
    // explicit destructor call in Destroy. The table is kept by pointer and must outlive the
    // encoder.
    void* block = table->IRAC_QXF_malloc(sizeof(QxcEncoder));
    if (!block)
        return QXC_ERR_MEMORY;
    auto* e = new (block) QxcEncoder;
    e->table_ = table;
    // The sign of rle picks the variant (above 0 Plus, below 0 Minus), its magnitude is the
    // minimum run, and 0 turns packing off. The packing buffer is allocated later, by
    // StartPageForStm.
    e->rle_ = rle;
    *out = e;
    return 0;
}

void QxcEncoder::Destroy(QxcEncoder* e)
{
    if (!e)
        return;
    // The table pointer is copied out first because it is still needed to free the block after the
    // object in it has been destroyed.
    const QXF_COMMON* table = e->table_;
    table->IRAC_QXF_free(e->pack_);
    table->IRAC_QXF_free(e->line_);
    e->~QxcEncoder();
    table->IRAC_QXF_free(e);
}

std::int32_t QxcEncoder::Create(const QXF_COMMON* table, RSC_INSTANCE_DEF* rsc, std::int32_t width,
                                std::int16_t lines, QxcEncoder** out)
{
    *out = nullptr;
    void* block = table->IRAC_QXF_malloc(sizeof(QxcEncoder));
    if (!block)
        return QXC_ERR_MEMORY;
    auto* e = new (block) QxcEncoder;
    // Must be set before the first failure exit, since Destroy frees through it.
    e->table_ = table;
    QXCS_RESOURCE* res = nullptr;
    if (std::int32_t code = RSC_GetESCResourceData(rsc, &res)) {
        Destroy(e);
        return code;
    }
    e->res_ = res;
    e->rle_ = res ? res->rle_param : 0;
    if (width > 0) {
        // PackBits with a minimum run of 1 writes a lone byte as two.
        const std::size_t capacity = static_cast<std::size_t>(width) * 2 + 2;
        if (!res || !(res->command_flags & 4)) {
            e->line_ =
                static_cast<std::uint8_t*>(table->IRAC_QXF_malloc(static_cast<std::uint32_t>(capacity)));
            e->lineCapacity_ = capacity;
        }
        // Room for every line at its worst: width 100 and 10 lines give 202 x 10 = 2020 bytes. The
        // product is formed in 64 bits because the allocator takes a 32-bit size; a larger product
        // leaves pack_ null and ends in QXC_ERR_PACK_BUFFER.
        const std::uint64_t bytes = capacity * static_cast<std::uint64_t>(std::max<std::int16_t>(lines, 1));
        if (bytes <= UINT32_MAX)
            e->pack_ = static_cast<std::uint8_t*>(table->IRAC_QXF_malloc(static_cast<std::uint32_t>(bytes)));
        if (!e->pack_ || (e->lineCapacity_ && !e->line_)) {
            Destroy(e);
            return QXC_ERR_PACK_BUFFER;
        }
        e->packCapacity_ = static_cast<std::size_t>(bytes);
    }
    *out = e;
    return 0;
}

std::int32_t QxcEncoder::StartPageForStm(std::int32_t lineCapacity, std::uint32_t lines)
{
    current_ = 0;
    pendingMove_ = 0;
    headShift_ = 0;
    packFill_ = 0;
    // The buffer is allocated once and kept for later pages, which therefore work with the first
    // page's size whatever they pass. A later block that needs more makes the encode calls return
    // -1.
    if (pack_)
        return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(lineCapacity, 0)) * lines;
    if (bytes == 0 || bytes > UINT32_MAX)
        return QXC_ERR_MEMORY;
    pack_ = static_cast<std::uint8_t*>(table_->IRAC_QXF_malloc(static_cast<std::uint32_t>(bytes)));
    if (!pack_)
        return QXC_ERR_MEMORY;
    packCapacity_ = static_cast<std::size_t>(bytes);
    return 0;
}

bool QxcEncoder::Send(const void* bytes, std::int32_t length, std::int8_t flag)
{
    return table_->IRAC_QXF_SendData(table_->sendDataContext, bytes, length, flag) != 0;
}

std::int32_t QxcEncoder::SendVPos(std::int32_t target)
{
    if (!SendSelection())
        return QXC_ERR_COLOUR_MONO;
    // A pending arc amount takes precedence over target, which then only becomes the new current
    // position. Column changes since the last move are taken off: pending 10 with a shift of 3
    // sends 7.
    std::int64_t amount = std::int64_t{pendingMove_} - headShift_;
    if (pendingMove_ == 0) {
        // A pass printed where the head stands places it as a sent move does.
        if (target == current_) {
            moved_ = true;
            return 0;
        }
        // headShift_ is not subtracted here because ChangeCurrentHeadPos has already added it to
        // current_: from 100, shifted by 3 to 103, a target of 110 sends 7.
        amount = std::int64_t{target} - current_;
    }
    // ESC ( v, a two-byte parameter length of 4, then the signed relative amount.
    std::uint8_t cmd[9] = {0x1B, 0x28, 0x76, 0x04, 0x00};
    PutLe(cmd + 5, static_cast<std::uint32_t>(amount), 4);
    if (!Send(cmd, sizeof cmd))
        return QXC_ERR_VPOS;
    // The position state changes only once the move has been sent, so a failed send leaves the
    // pending amount in place.
    pendingMove_ = 0;
    headShift_ = 0;
    current_ = target;
    moved_ = true;
    return 0;
}

// Sends an explicit move of 0, where SendVPos would send nothing. Position, pending amount and
// head shift stay as they are.
std::int32_t QxcEncoder::SendVPosZero()
{
    static constexpr std::uint8_t kCmd[9] = {0x1B, 0x28, 0x76, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (!SendSelection())
        return QXC_ERR_COLOUR_MONO;
    if (!Send(kCmd, sizeof kCmd))
        return QXC_ERR_VPOS_ZERO;
    moved_ = true;
    return 0;
}

// Does the arithmetic of SendVPos without sending: the state advances to target and the caller
// gets the amount. Neither the colour selection nor moved_ is touched.
std::int32_t QxcEncoder::SetVPos(std::int32_t target)
{
    const std::int32_t amount = pendingMove_ != 0 ? pendingMove_ - headShift_ : target - current_;
    pendingMove_ = 0;
    headShift_ = 0;
    current_ = target;
    return amount;
}

std::int32_t QxcEncoder::SendHPos(std::int32_t x)
{
    if (x < 0)
        return QXC_ERR_HPOS_NEGATIVE;
    if (x == 0)
        return 0;
    std::uint8_t cmd[9] = {0x1B, 0x28, 0x24, 0x04, 0x00};
    PutLe(cmd + 5, static_cast<std::uint32_t>(x), 4);
    return Send(cmd, sizeof cmd) ? 0 : QXC_ERR_HPOS;
}

std::int32_t QxcEncoder::SendRasterHeadStm(std::int16_t value, std::int16_t colour, std::int32_t width,
                                           std::int32_t size, std::int32_t lines, bool packed,
                                           std::uint8_t bits, std::int8_t form)
{
    // Both values go into two-byte fields, and the limit also keeps width * lines below within 32
    // bits.
    if (width < 0 || width > kHeaderMax || lines < 0 || lines > kHeaderMax)
        return QXC_ERR_HEADER_RANGE;
    // With packing off the block is announced as raw, even if the caller asked for packing.
    packed = packed && rle_ != 0;
    const bool longForm = form == 1;
    std::uint8_t cmd[14] = {0x1B, 0x69};
    cmd[2] = static_cast<std::uint8_t>(colour);
    cmd[3] = static_cast<std::uint8_t>((longForm ? 4 : 0) | (packed ? 1 : 0));
    cmd[4] = bits;
    PutLe(cmd + 5, static_cast<std::uint32_t>(width), 2);
    PutLe(cmd + 7, static_cast<std::uint32_t>(lines), 2);
    if (longForm) {
        cmd[9] = static_cast<std::uint8_t>(value);
        PutLe(cmd + 10, static_cast<std::uint32_t>(size), 4);
    }
    // The data call that follows relies on these values, so header and data must be sent in pairs:
    // SendRasterDataMulti sends size bytes of the packing buffer, or width bytes of raw data per
    // call.
    announcedPacked_ = packed;
    announcedBytes_ = packed ? width * lines : width;
    announcedSize_ = size;
    return Send(cmd, longForm ? 14 : 9) ? 0 : QXC_ERR_HEADER;
}

void QxcEncoder::HeaderColour(std::int16_t colour, std::uint8_t* colourByte, std::uint8_t* bits) const
{
    *colourByte = static_cast<std::uint8_t>(colour);
    *bits = res_ ? res_->bit_length : 1;
    if (!res_ || !(res_->command_flags & 1) || !res_->colour_remap)
        return;
    const QXCS_COLOUR_REMAP& remap = *res_->colour_remap;
    // The count in the record is not taken on its own: a negative one becomes 0, and it is cut to
    // the shorter of the two lists.
    const std::size_t n = std::min({static_cast<std::size_t>(std::max<std::int16_t>(remap.count, 0)),
                                    remap.from.size(), remap.to.size()});
    // Each entry is compared with the colour passed in, not with a value already remapped, so
    // entries 1 to 2 and 2 to 3 turn colour 1 into 2, not 3.
    const auto original = static_cast<std::uint8_t>(colour);
    for (std::size_t i = 0; i < n; ++i) {
        if (remap.from[i] == original)
            *colourByte = remap.to[i]; // the last match counts
    }
    *bits = 3;
}

std::int32_t QxcEncoder::SendRasterHead(std::int16_t colour, std::int32_t width, std::int32_t lines,
                                        bool packed, const std::uint8_t* zeroLine)
{
    if (width < 0 || width > kHeaderMax || lines < 0 || lines > kHeaderMax)
        return QXC_ERR_SHORT_HEADER_RANGE;
    packed = packed && rle_ != 0;
    std::uint8_t cmd[9] = {0x1B, 0x69};
    HeaderColour(colour, &cmd[2], &cmd[4]);
    cmd[3] = packed ? 1 : 0;
    PutLe(cmd + 5, static_cast<std::uint32_t>(width), 2);
    PutLe(cmd + 7, static_cast<std::uint32_t>(lines), 2);
    announcedPacked_ = packed;
    announcedBytes_ = width;
    lineSize_ = 0;
    if (packed) {
        if (!line_ || !zeroLine)
            return QXC_ERR_RASTER_DATA;
        // A blank line is packed once, with the header, and SendRasterData can then repeat it
        // cheaply. At width 300 and a minimum run of 2 it is three runs (128, 128, 44), six bytes.
        const std::int64_t n = PackRun(zeroLine, width, MinRun(), rle_ > 0, line_, lineCapacity_);
        if (n < 0)
            return QXC_ERR_RASTER_DATA;
        lineSize_ = static_cast<std::int32_t>(n);
    }
    return Send(cmd, sizeof cmd) ? 0 : QXC_ERR_SHORT_HEADER;
}

std::int32_t QxcEncoder::SendRasterData(const std::uint8_t* bytes, bool useLine)
{
    if (!announcedPacked_)
        return Send(bytes, announcedBytes_) ? 0 : QXC_ERR_RASTER_DATA;
    if (useLine)
        return Send(line_, lineSize_) ? 0 : QXC_ERR_RASTER_DATA;
    if (!pack_)
        return QXC_ERR_RASTER_DATA;
    // Packs at the start of the buffer regardless of packFill_, so it overwrites whatever
    // EncodeRaster has queued there.
    const std::int64_t n = PackRun(bytes, announcedBytes_, MinRun(), rle_ > 0, pack_, packCapacity_);
    if (n < 0)
        return QXC_ERR_RASTER_DATA;
    return Send(pack_, static_cast<std::int32_t>(n)) ? 0 : QXC_ERR_RASTER_DATA;
}

// size must be the total that the encode calls returned for this block, because
// SendRasterDataMulti later sends exactly that many packed bytes.
std::int32_t QxcEncoder::SendRasterHeadMulti(std::int8_t value, std::int16_t colour, std::int32_t width,
                                             std::int32_t size, std::int32_t lines, bool packed)
{
    if (width < 0 || width > kHeaderMax || lines < 0 || lines > kHeaderMax)
        return QXC_ERR_HEADER_RANGE;
    packed = packed && rle_ != 0;
    std::uint8_t cmd[14] = {0x1B, 0x69};
    HeaderColour(colour, &cmd[2], &cmd[4]);
    cmd[3] = packed ? 5 : 4;
    PutLe(cmd + 5, static_cast<std::uint32_t>(width), 2);
    PutLe(cmd + 7, static_cast<std::uint32_t>(lines), 2);
    cmd[9] = static_cast<std::uint8_t>(value);
    PutLe(cmd + 10, static_cast<std::uint32_t>(size), 4);
    announcedPacked_ = packed;
    announcedBytes_ = width;
    announcedSize_ = size;
    return Send(cmd, sizeof cmd) ? 0 : QXC_ERR_HEADER;
}

std::int32_t QxcEncoder::SendInitializeCommand(std::int32_t position, bool withTc)
{
    if (!res_)
        return QXC_ERR_RESOLUTION;
    const QXCS_RESOURCE& r = *res_;
    // Resolutions go out as divisors of the base: base 1440 with 360 gives 4. A resolution of 0 or
    // less gives 0 instead of dividing by it.
    const auto ratio = [&](std::int16_t d) {
        return static_cast<std::uint8_t>(d > 0 ? r.base_resolution / d : 0);
    };
    std::uint8_t res[9] = {0x1B, 0x28, 0x44, 0x04, 0x00};
    PutLe(res + 5, static_cast<std::uint16_t>(r.base_resolution), 2);
    res[7] = ratio(r.v_resolution);
    res[8] = ratio(r.h_resolution);
    if (!Send(res, sizeof res))
        return QXC_ERR_RESOLUTION;
    const std::uint8_t method[6] = {0x1B, 0x28, 0x6D, 0x01, 0x00, r.print_method};
    if (!Send(method, sizeof method))
        return QXC_ERR_PRINT_METHOD;
    // Clamped to the range 0 to kInitBytes, so a bad count in the record cannot read beyond
    // init_bytes.
    const int initBytes = std::min<int>(std::max<std::int16_t>(r.init_byte_num, 0), kInitBytes);
    if (initBytes > 0) {
        std::uint8_t head[6] = {0x1B, 0x28, 0x66, 0, 0, 0x01};
        // The parameter length counts the fixed 0x01 as well as the bytes sent next: four
        // initialisation bytes give 05 00.
        PutLe(head + 3, static_cast<std::uint32_t>(initBytes + 1), 2);
        if (!Send(head, sizeof head))
            return QXC_ERR_INIT_HEAD;
        if (!Send(r.init_bytes, initBytes))
            return QXC_ERR_INIT_BYTES;
    }
    const std::uint8_t dot[7] = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, r.dot_size};
    if (!Send(dot, sizeof dot))
        return QXC_ERR_DOT_SIZE;
    return withTc ? SendTCCommand(position) : 0;
}

std::int32_t QxcEncoder::SendTCCommand(std::int32_t position)
{
    // The move comes first, and through it any colour selection still waiting to be sent.
    if (std::int32_t code = SendVPos(position))
        return code;
    static constexpr std::uint8_t kTc[6] = {0x1B, 0x28, 0x64, 0x01, 0x00, 0x00};
    return Send(kTc, sizeof kTc, 1) ? 0 : QXC_ERR_TC;
}

std::int32_t QxcEncoder::SendColorMonoSelection(std::int8_t value)
{
    selection_ = value;
    return 0;
}

bool QxcEncoder::SendSelection()
{
    if (selection_ == selected_)
        return true;
    const std::uint8_t cmd[7] = {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, static_cast<std::uint8_t>(selection_)};
    // Remembered so that later moves under the same selection send nothing more.
    selected_ = selection_;
    return Send(cmd, sizeof cmd);
}

std::int32_t QxcEncoder::SendRasterDataMulti(const std::uint8_t* bytes)
{
    // Only the fill is reset, the packed bytes stay in place for the send below. The next block
    // starts at the front of the buffer even when this send fails.
    packFill_ = 0;
    const bool ok = announcedPacked_ ? Send(pack_, announcedSize_) : Send(bytes, announcedBytes_);
    return ok ? 0 : QXC_ERR_DATA;
}

std::int32_t QxcEncoder::SendCR()
{
    static constexpr std::uint8_t kCR = 0x0D;
    return Send(&kCR, 1, 1) ? 0 : QXC_ERR_CR;
}

std::size_t QxcEncoder::PackRoom(std::int64_t limit) const
{
    const std::size_t room = packCapacity_ - packFill_;
    // A negative limit has to be caught before the unsigned cast, which would turn it into a huge
    // allowance.
    if (limit < 0)
        return 0;
    return static_cast<std::uint64_t>(limit) < room ? static_cast<std::size_t>(limit) : room;
}

std::int32_t QxcEncoder::EncodeRaster(const std::uint8_t* bytes, std::int32_t n, std::int64_t limit)
{
    if (rle_ == 0 || !pack_)
        return -1;
    // Appends behind what earlier calls packed. On failure packFill_ is unchanged, so the block
    // packed so far remains intact, though bytes beyond the fill may have been overwritten.
    const std::int64_t packed = PackRun(bytes, n, MinRun(), rle_ > 0, pack_ + packFill_, PackRoom(limit));
    if (packed < 0)
        return -1;
    packFill_ += static_cast<std::size_t>(packed);
    return static_cast<std::int32_t>(packed);
}

// Writes what EncodeRaster would for n zero bytes, without needing a zero line to read. With a
// minimum run of 3, n = 258 gives two full runs and a literal of two zeros: 81 00 81 00 01 00 00.
std::int32_t QxcEncoder::EncodeNullRaster(std::int32_t n, std::int64_t limit)
{
    if (rle_ == 0 || !pack_)
        return -1;
    const int m = MinRun();
    std::size_t need = static_cast<std::size_t>(n / kMaxRun) * 2;
    const int r = n % kMaxRun;
    need += r >= m ? 2 : (r > 0 ? static_cast<std::size_t>(r) + 1 : 0);
    // The whole size is known before anything is written, so a refusal leaves the buffer
    // untouched. The sign of n is tested first because need means nothing for a negative n.
    if (n < 0 || need > PackRoom(limit))
        return -1;
    std::uint8_t* p = pack_ + packFill_;
    for (int i = 0; i < n / kMaxRun; ++i) {
        *p++ = 0x81;
        *p++ = 0x00;
    }
    if (r >= m) {
        *p++ = static_cast<std::uint8_t>(1 - r);
        *p++ = 0x00;
    } else if (r > 0) {
        *p++ = static_cast<std::uint8_t>(r - 1);
        std::fill(p, p + r, std::uint8_t{0});
    }
    packFill_ += need;
    return static_cast<std::int32_t>(need);
}

std::int64_t QxcEncoder::EstimateRunLength(const std::uint8_t* bytes, std::int32_t n) const
{
    // With packing off the answer is the largest 32-bit value, so no raw size of that type exceeds
    // it.
    if (rle_ == 0)
        return 0x7FFFFFFF;
    return PackRun(bytes, n, MinRun(), rle_ > 0, nullptr, 0);
}

} // namespace wl

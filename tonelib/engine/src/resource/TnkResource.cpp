// Resource cache, compressed form and the LUT blob's plane reordering.
#include "tnk/TnkResource.h"

#include "TnkBytes.h"

#include "qxcodec/Codec.h"

// Fetches resources through host callbacks, unpacks those that carry a compression signature and
// keeps the result in a linked cache. TNKGetResource is the entry point: it looks in the cache,
// calls getres, passes the bytes through TNKDeComp and stores a copy owned by the manager. LUT
// blobs are also reordered after unpacking, so that the inks of one node lie together. The decoder
// state is created once with the manager and reused for each unpacking. Returned pointers belong
// to the cache and stay valid until TNKDeleteResMgr, which matters because parsers keep pointers
// into them.
struct DecompCommonInfo
{
    qxc::DecodeState state;
};

namespace {

using tnk::detail::Reader;

// The engine takes no C library calls outside its callback table: small byte loops instead.
bool Same(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

const uint8_t kClut[4] = {'c', 'l', 'u', 't'};

bool HasSignature(const uint8_t* bytes, uint32_t size, const uint8_t (&sig)[8])
{
    return size >= 8 && Same(bytes, sig, 8);
}

// Node block of an unpacked LUT blob: planes (ink k of every node) become nodes (n inks each).
int ReorderLutBlob(uint8_t* data, uint32_t size, _MemoryManageInfo* mem)
{
    Reader r{data, size};
    // Seventeen bytes cover the two magic bytes and the format bytes 14 to 16 that choose the
    // layout below.
    if (!r.Has(0, 17) || data[0] != 'Q' || data[1] != 'X')
        return -300;
    uint64_t nodes = 0, f = 1;
    unsigned n = 0;
    if (data[14] == ' ' || data[14] == '2') {
        if (data[15] != '1' && data[15] != '2' && data[15] != '3')
            return -300;
        if (!r.Has(72, 4))
            return -300;
        n = r.U8(75);
        for (int i = 0; i < 3; ++i)
            f *= r.U8(72 + i);
        // The node block starts after the 76-byte header and as many bytes as the three grid sizes
        // add up to. Grids of 9, 9 and 9 put it at 76 + 27 = 103.
        nodes = 76ull + r.U8(72) + r.U8(73) + r.U8(74);
    } else if (data[15] == '5' && data[16] == '5') {
        uint64_t chunk = 0;
        bool found = false;
        // Looks for the tag at 4-byte steps from offset 16; the 32-bit value after it is the
        // offset of the chunk, which must begin with the same tag.
        for (uint64_t k = 0; 16 + k < size && !found; k += 4) {
            if (r.Has(16 + k, 8) && Same(data + 16 + k, kClut, 4)) {
                chunk = r.U32(16 + k + 4);
                found = true;
            }
        }
        if (!found || !r.Has(chunk, 11) || !Same(data + chunk, kClut, 4))
            return -300;
        const unsigned d = r.U8(chunk + 4);
        if (d != 3 && d != 4)
            return -300;
        n = r.U8(chunk + 5);
        uint64_t grid = 0;
        for (unsigned i = 0; i < d; ++i) {
            f *= r.U8(chunk + 7 + i);
            grid += r.U8(chunk + 7 + i);
        }
        // Seven fixed bytes and d grid sizes come first (10 or 11 bytes), then n bytes, then as
        // many bytes as the grid sizes add up to. With d = 3, n = 4 and grids of 9 the nodes start
        // at chunk + 10 + 4 + 27 = chunk + 41.
        nodes = chunk + (d == 3 ? 10 : 11) + n + grid;
    } else {
        return -300;
    }
    f *= n; // in 64 bits: 255^4 x 255 does not fit 32
    // f is the byte count of the node block. Holding it to size before allocating also makes the
    // narrowing to 32 bits below lossless.
    if (n == 0 || f == 0 || f > size || f % n != 0 || !r.Has(nodes, f))
        return -300;
    auto* tmp = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(f)));
    if (!tmp)
        return 3201;
    const uint64_t perPlane = f / n;
    // With 2 inks and 3 nodes, a0 a1 a2 b0 b1 b2 becomes a0 b0 a1 b1 a2 b2: for j = 1 and k = 1,
    // output byte 3 comes from input byte 4. Source and target positions overlap, hence the
    // temporary buffer.
    for (uint64_t j = 0; j < perPlane; ++j)
        for (unsigned k = 0; k < n; ++k)
            tmp[j * n + k] = data[nodes + k * perPlane + j];
    for (uint64_t i = 0; i < f; ++i)
        data[nodes + i] = tmp[i];
    TNKFreeMem(mem, tmp);
    return 0;
}

} // namespace

int TNKDeCompNew(DecompCommonInfo** state, _MemoryManageInfo* mem)
{
    if (!state || !mem)
        return 3202;
    *state = static_cast<DecompCommonInfo*>(TNKAllocMem(mem, sizeof(DecompCommonInfo)));
    return *state ? 0 : 3201;
}

int TNKDeCompDelete(DecompCommonInfo* state, _MemoryManageInfo* mem)
{
    if (!state || !mem)
        return 3202;
    return TNKFreeMem(mem, state);
}

// p covers the 4-byte length and the stream behind it. The stored length must equal n, so the
// output buffer is known to match before decoding starts; 0 reports a failure.
uint32_t TNKDecompress(const uint8_t* input, uint32_t p, uint8_t* output, uint32_t n, DecompCommonInfo* state)
{
    if (!input || !state || p < 4)
        return 0;
    const uint32_t stored = Reader{input, p}.U32(0);
    if (stored == 0)
        return p;
    if (!output || stored != n)
        return 0;
    qxc::DecodeResult res = qxc::Decode(state->state, input + 4, p - 4, output, n);
    return res.status == qxc::DecodeStatus::Ok ? static_cast<uint32_t>(res.written) : 0;
}

// Gives back either the input pointer itself, when there is no known signature, or a new buffer
// that the caller must free. Callers tell the two apart by comparing *out with bytes.
int TNKDeComp(DecompCommonInfo* state, const uint8_t* bytes, uint32_t size, const uint8_t** out,
              uint32_t* outSize, _MemoryManageInfo* mem)
{
    if (!state || !bytes || !out || !outSize || !mem)
        return -200;
    const bool blob = HasSignature(bytes, size, TNK_SIG_LUT_BLOB);
    if (!blob && !HasSignature(bytes, size, TNK_SIG_COMPRESSED)) {
        *out = bytes;
        *outSize = size;
        return 0;
    }
    // P counts the bytes from offset 12: it must hold N and lie inside the resource, and the stream after
    // N must be able to give N bytes.
    if (size < 16)
        return -200;
    Reader r{bytes, size};
    const uint32_t p = r.U32(8), n = r.U32(12);
    // For a 100-byte resource p may be at most 88, which leaves 84 bytes of stream. The limits on
    // n come before the allocation, so a tiny resource cannot ask for a huge buffer.
    if (p < 4 || p > size - 12 || n > TNK_MAX_UNPACKED || n > qxc::MostDecodedBytes(p - 4))
        return -200;
    auto* dst = static_cast<uint8_t*>(TNKAllocMem(mem, n + TNK_RESOURCE_PAD));
    if (!dst)
        return 3201;
    const uint32_t got = TNKDecompress(bytes + 12, p, dst, n, state);
    if (got == 0 || got == p - 12) {
        TNKFreeMem(mem, dst);
        return -200;
    }
    // Reordering works in place on the unpacked bytes, so the cached LUT is already in node order
    // and must not be reordered again.
    if (blob) {
        int rc = ReorderLutBlob(dst, n, mem);
        if (rc != 0) {
            TNKFreeMem(mem, dst);
            return rc;
        }
    }
    *out = dst;
    *outSize = n;
    return 0;
}

_ResMgrInfo* TNKCreateResMgr(TNK_GETRES_FUNC getres, TNK_FREERES_FUNC freeres, void* user,
                             TNK_MEMCPY_FUNC memcpyf, _MemoryManageInfo* mem)
{
    if (!getres || !freeres || !memcpyf || !mem)
        return nullptr;
    auto* m = static_cast<_ResMgrInfo*>(TNKAllocMem(mem, sizeof(_ResMgrInfo)));
    if (!m)
        return nullptr;
    if (TNKDeCompNew(&m->decomp, mem) != 0) {
        TNKFreeMem(mem, m);
        return nullptr;
    }
    m->cache = nullptr;
    m->getres = getres;
    m->freeres = freeres;
    m->user = user;
    m->memcpyf = memcpyf;
    m->mem = mem;
    return m;
}

// The cache is searched by id alone; kind is only handed to getres. Two resources of different
// kinds therefore need different ids. Returns null when the host has no such resource, or when
// unpacking or an allocation fails.
const uint8_t* TNKGetResource(_ResMgrInfo* m, int32_t id, int32_t kind, uint32_t* size)
{
    if (!m)
        return nullptr;
    for (_ResCacheNode* node = m->cache; node; node = node->next)
        if (node->id == static_cast<uint32_t>(id) && node->bytes) {
            if (size)
                *size = node->size;
            return node->bytes;
        }
    uint32_t got = 0;
    auto* raw = static_cast<uint8_t*>(m->getres(m->user, &got, id, kind));
    if (!raw)
        return nullptr;
    const uint8_t* unpacked = nullptr;
    uint32_t unpackedSize = 0;
    int rc = TNKDeComp(m->decomp, raw, got, &unpacked, &unpackedSize, m->mem);
    uint8_t* kept = nullptr;
    // An unpacked resource still lies in host memory, which goes back through freeres below, so it
    // has to be copied. A decompressed one is already in a buffer from the manager's own
    // allocator.
    if (rc == 0 && unpacked == raw) {
        // Keeps the padded size from wrapping around 32 bits; an oversized resource ends as null.
        if (got <= UINT32_MAX - TNK_RESOURCE_PAD - 32)
            kept = static_cast<uint8_t*>(TNKAllocMem(m->mem, got + TNK_RESOURCE_PAD));
        if (kept)
            m->memcpyf(kept, raw, got);
    } else if (rc == 0) {
        kept = const_cast<uint8_t*>(unpacked);
    }
    // The host buffer is returned on failure as well, so this must stay ahead of the null check.
    m->freeres(m->user, raw);
    if (!kept)
        return nullptr;
    auto* node = static_cast<_ResCacheNode*>(TNKAllocMem(m->mem, sizeof(_ResCacheNode)));
    if (!node)
        return nullptr;
    node->id = static_cast<uint32_t>(id);
    node->bytes = kept;
    node->size = unpackedSize;
    node->next = m->cache;
    m->cache = node;
    if (size)
        *size = unpackedSize;
    return kept;
}

// Frees the cached bytes, so parsers that point into them must no longer be read afterwards.
int TNKDeleteResMgr(_ResMgrInfo* m)
{
    if (!m)
        return 3203;
    int rc = TNKDeCompDelete(m->decomp, m->mem);
    if (rc != 0)
        return rc;
    _ResCacheNode* node = m->cache;
    while (node) {
        // The link is read before the node is freed.
        _ResCacheNode* next = node->next;
        rc = TNKFreeMem(m->mem, node->bytes);
        if (rc == 0)
            rc = TNKFreeMem(m->mem, node);
        node = next;
    }
    int last = TNKFreeMem(m->mem, m);
    return last ? last : rc;
}

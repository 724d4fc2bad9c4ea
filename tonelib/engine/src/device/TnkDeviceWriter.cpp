// Byte writers of the device images: a counting pass without output and a bounded write pass.
#include "tnk/TnkDevice.h"

namespace {

// Room for n bytes at the cursor: false in the size pass and when the buffer is short (flagged).
bool Room(_TnkWriteCursor* c, uint32_t n)
{
    if (!c || !c->pos)
        return false;
    if (c->overflow || static_cast<size_t>(c->end - c->pos) < n) {
        c->overflow = 1;
        return false;
    }
    return true;
}

} // namespace

void TNKWriteLe2ByteCore(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t TNKWriteLe4Byte(_TnkWriteCursor* c, uint32_t v)
{
    if (Room(c, 4)) {
        TNKWriteLe2ByteCore(c->pos, v & 0xFFFF);
        TNKWriteLe2ByteCore(c->pos + 2, v >> 16);
        c->pos += 4;
    }
    return 4;
}

uint32_t TNKWriteLe2Byte(_TnkWriteCursor* c, uint32_t v)
{
    if (Room(c, 2)) {
        TNKWriteLe2ByteCore(c->pos, v);
        c->pos += 2;
    }
    return 2;
}

uint32_t TNKWrite1Byte(_TnkWriteCursor* c, uint32_t v)
{
    if (Room(c, 1))
        *c->pos++ = static_cast<uint8_t>(v);
    return 1;
}

uint32_t TNKWrite0(_TnkWriteCursor* c, uint32_t n)
{
    if (Room(c, n)) {
        for (uint32_t i = 0; i < n; ++i)
            c->pos[i] = 0;
        c->pos += n;
    }
    return n;
}

uint32_t TNKWriteSlutHeader(uint8_t* at, uint32_t tag, uint32_t length)
{
    if (at) {
        TNKWriteLe2ByteCore(at, tag & 0xFFFF);
        TNKWriteLe2ByteCore(at + 2, tag >> 16);
        TNKWriteLe2ByteCore(at + 4, length & 0xFFFF);
        TNKWriteLe2ByteCore(at + 6, length >> 16);
    }
    return 8;
}

uint32_t TNKGetBurySizeAlign4(uint32_t size)
{
    return (0u - size) & 3u;
}

uint32_t TNKGetBurySizeAlign2(uint32_t size)
{
    return size & 1u;
}

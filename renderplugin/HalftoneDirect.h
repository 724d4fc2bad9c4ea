// Copier of pre-halftoned input (1 or 2 bits per pixel): places the band's dot planes at their
// absolute position in the output lines, restricted to the clip rectangle.
#pragma once

#include "QxrnTypes.h"

struct HORIZONTAL_CLIP_INFO
{
    int firstByte;           // first output byte touched
    int leftPartial;         // the first byte is partial
    int middleCount;         // whole bytes after it; -1 when the clip lies inside one byte
    int rightPartial;        // a partial byte follows the middle
    unsigned char leftMask;  // bits of the first byte inside the clip
    unsigned char rightMask; // bits of the last byte inside the clip
};

class CHalftoneDirect
{
public:
    virtual ~CHalftoneDirect() = default;
    virtual int AssignHalftoneDirectData(const unsigned char** planes, unsigned char* dst,
                                         const int* in_codes, int in_count, int x_shift, int unused,
                                         int width, int height, int bpl, int line_bytes, int ink_offset,
                                         int heads, const tagQXRN_RECT& clip, const int* out_codes,
                                         int out_count) = 0;

    void Initialize(int bits, char* error_area, int error_size);
    int GetHorizontalClipInformation(int left, int width, HORIZONTAL_CLIP_INFO* info) const;
    int ShiftCopyHalftoneDataOneLine(const unsigned char* src, int x_shift, unsigned char* dst,
                                     const HORIZONTAL_CLIP_INFO& info) const;
    static const unsigned char* GetSrcPointer(const unsigned char** planes, int index, int line, int bpl);
    static unsigned char* GetDestPointer(unsigned char* dst, int ink, int head, int line, int head_inks,
                                         int line_bytes, int ink_offset);
    int GetBits() const { return m_bits; }

protected:
    int m_bits = 0;
    unsigned char m_mask[16] = {};
    char* m_error = nullptr;
    int m_errorSize = 0;
};

class CHalftoneDirectLFP : public CHalftoneDirect
{
public:
    int AssignHalftoneDirectData(const unsigned char** planes, unsigned char* dst, const int* in_codes,
                                 int in_count, int x_shift, int unused, int width, int height, int bpl,
                                 int line_bytes, int ink_offset, int heads, const tagQXRN_RECT& clip,
                                 const int* out_codes, int out_count) override;
};

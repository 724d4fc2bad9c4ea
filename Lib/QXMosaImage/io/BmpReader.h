// Windows bitmap band reader: headers and colour table at open, then any band of rows read
// straight from the file into a row buffer of 32-bit pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// One pixel of the row buffer.
struct RGBApixel
{
    unsigned char Blue;
    unsigned char Green;
    unsigned char Red;
    unsigned char Alpha;
};

// Process-wide switch (on at start) for the reader's diagnostic messages, which go to standard
// error. CI::CBmpLoader turns it off before every read.
void SetBmpWarningsOff();
void SetBmpWarningsOn();
bool GetBmpWarningState();

// Reads count items of size bytes; false when the file is already at its end or fewer were read.
bool SafeFread(char* buffer, int size, int count, std::FILE* file);

// The file header of the format, as stored (little-endian).
struct BMFH
{
    BMFH();
    // Swaps the byte order of every field (for a host of the other byte order).
    void SwitchEndianess();

    uint16_t bfType;      // "BM" (0x4D42)
    uint32_t bfSize;      // file size in bytes
    uint16_t bfReserved1; // 0
    uint16_t bfReserved2; // 0
    uint32_t bfOffBits;   // offset of the first pixel row
};

// The 40-byte information header of the format, as stored (little-endian).
struct BMIH
{
    BMIH();
    // Swaps the byte order of every field (for a host of the other byte order).
    void SwitchEndianess();

    uint32_t biSize;         // header size in bytes
    int32_t biWidth;         // pixels per row
    int32_t biHeight;        // rows; negative when stored top row first
    uint16_t biPlanes;       // 1
    uint16_t biBitCount;     // bits per pixel
    uint32_t biCompression;  // 0 none, 3 bit fields
    uint32_t biSizeImage;    // pixel data size in bytes (0 allowed when uncompressed)
    int32_t biXPelsPerMeter; // horizontal resolution
    int32_t biYPelsPerMeter; // vertical resolution
    uint32_t biClrUsed;      // colour-table entries used (0: all)
    uint32_t biClrImportant; // colour-table entries required (0: all)
};

// base to the power exponent; 1 for an exponent below 1. Wraps as unsigned arithmetic does.
int IntPow(int base, int exponent);
// The record and pixel types have the sizes the format needs (checked when this library is built).
bool EasyBMPcheckDataSize();

// Accepts 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed (16 bits also with bit-field masks),
// stored bottom-up or top-down (negative height), with information headers of 40 bytes or more.
// Every size and offset from the headers is checked against the file before it is used; a band
// whose rows are not all in the file fails.
class BMP
{
public:
    BMP();
    // A copy of the description, colour table and buffered rows; an open file is shared through a
    // descriptor of its own, so either reader can read bands and close without the other.
    BMP(BMP const& other);
    BMP& operator=(BMP const&) = delete;
    ~BMP();

    // Reads headers and colour table; keeps the file open on success.
    bool ReadFromFile(const char* path);
    // Reads rows rows from image row first (top row 0) into the row buffer, top row first;
    // null when rows < 1, the band lies outside the image, or its rows cannot be read.
    RGBApixel** GetPixel(long first, long rows);
    // Sizes the row buffer for rows rows of width pixels (new rows are white, alpha 255).
    bool SetBufRows(long rows);
    bool Close();

    long TellWidth() const { return width; }
    long TellHeight() const { return height; }
    int TellBitDepth() const { return bitDepth; }
    // Dots per inch, rounded; a resolution of 0 (or less) counts as 3780 pixels per metre (96 dpi).
    int TellHorizontalDPI() const;
    int TellVerticalDPI() const;
    void SetDPI(int horizontal, int vertical);
    // 1, 4, 8, 16, 24 or 32; depths 1-8 get a standard palette of 2^depth entries.
    bool SetBitDepth(int depth);
    // Both at least 1.
    bool SetSize(long w, long h);
    bool SetColor(int index, RGBApixel color);
    // White with alpha 0 for an index outside the table.
    RGBApixel GetColor(int index) const;
    int TellNumberOfColors() const;
    // The buffered pixel, both indexes clamped into range; null when nothing is buffered.
    RGBApixel* operator()(long row, long column);
    void SetPixel(long row, long column, RGBApixel color);
    RGBApixel GetPixel(long row, long column) const;

    // Convert one stored row into a buffer row; false when the stored row is too short.
    bool Read1bitRow(unsigned char const* stored, long length, long row);
    bool Read4bitRow(unsigned char const* stored, long length, long row);
    bool Read8bitRow(unsigned char const* stored, long length, long row);
    bool Read24bitRow(unsigned char const* stored, long length, long row);
    bool Read32bitRow(unsigned char const* stored, long length, long row);
    bool Read16bitRow(unsigned char const* stored, long length, long row);

private:
    bool Fail(const char* message);
    // The buffered pixel with both indexes clamped into range; null when nothing is buffered.
    RGBApixel* Clamped(long row, long column) const;
    int Dpi(int pixelsPerMetre) const;

    std::FILE* file = nullptr;
    int bitDepth = 24;
    long width = 0;
    long height = 0;
    long bufferedRows = 0;
    int compression = 0;
    bool topDown = false;     // rows stored top row first (negative height in the file)
    long long dataOffset = 0; // first stored pixel row
    long long fileSize = 0;
    unsigned masks[3] = {0x7C00, 0x03E0, 0x001F}; // 16-bit red, green, blue masks
    int shifts[3] = {10, 5, 0};
    std::vector<RGBApixel> pixels;     // bufferedRows x width
    std::vector<RGBApixel*> rows;      // row pointers into pixels
    std::vector<RGBApixel> colours;    // colour table (depths 1, 4, 8)
    std::vector<unsigned char> stored; // one stored row
    int horizontalResolution = 0;      // pixels per metre
    int verticalResolution = 0;
};

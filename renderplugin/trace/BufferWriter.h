// Page images for diagnosis: the halftoned output of an output group or the ink amounts of a
// conversion, written as raw image files with a description file.
#pragma once

#include <memory>

class CBufferWriter
{
public:
    static constexpr int kMaxHeads = 20;
    static constexpr int kMaxInks = 20;

    CBufferWriter();
    virtual ~CBufferWriter() = default;

    int Initialize(int enabled);
    int StartPageHalftoneData(const char* prefix, const char* name, int h_res, int v_res, int h_size,
                              int v_size, int ink_num, const int* codes, int heads, int bits);
    int StartPageColorData(const char* prefix, const char* name, int h_res, int v_res, int width, int height,
                           int ink_num, const int* codes, int conv_index);
    int WriteBufferHT(const unsigned char* data, int first_line, int line_bytes, int lines, int ink_num,
                      const int* codes, int heads, int ink_offset, int buffer_height);
    int WriteBufferIN(const unsigned char* data, int first_line, int line_bytes, int lines, int ink_num,
                      int ink_offset);
    int EndPageHalftoneData();

    int GetPageCount() const { return m_pageCount; }
    const char* GetDataFileName(int head) const { return m_dataFile[head]; }
    const char* GetInfoFileName() const { return m_infoFile; }

private:
    int StartCommon(const char* prefix, const char* name, int ink_num, const int* codes);
    // Stores the page layout, names the description file and writes the description.
    int DescribePage(const char* prefix, const char* name, int type, int h_res, int v_res, int width,
                     int height, int heads, int bits, int byte_width);
    int WriteDescription();
    int WriteAt(int head, long long offset, const unsigned char* data, int length);

    char m_dataFile[kMaxHeads][1024]; // one data file per head (slot 0 for colour data)
    char m_infoFile[1024];            // description file
    int m_enabled = 0;
    int m_pageCount = 0;
    int m_dataType = 0; // 0 halftone, 1 colour
    short m_hResolution = 0, m_vResolution = 0;
    int m_hSize = 0, m_vSize = 0;
    short m_inkNum = 0;
    int m_inkCodes[kMaxInks];
    short m_headNum = 0;
    short m_bitPerPixel = 0;
    int m_byteNextColor = 0;                  // bytes from one ink's line to the next
    int m_byteNextLine = 0;                   // bytes of one image line (all inks)
    int m_byteWidthColor = 0;                 // bytes of one ink's line
    std::unique_ptr<unsigned char[]> m_blank; // a zero line of one ink
    int m_writtenLines = 0;                   // lines written or passed
};

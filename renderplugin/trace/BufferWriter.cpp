// Raw page images of halftoned and ink-amount data, for diagnosis.
#include "BufferWriter.h"

#include "QxrnTypes.h"
#include "TraceFormat.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <lw/SafeOpen.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The page methods return 0 on success or one of these codes. While the writer is disabled they
// return 0 before looking at their arguments.
const int kErrParam = QXRN_ERR_PARAM;
const int kErrMemory = QXRN_ERR_MEMORY;
const int kErrOutput = QXRN_ERR_OUTPUT;
// 64 MiB for one line of all inks. Both start methods check the product against it, which keeps
// the later int products of line width and ink count in range.
const int kMaxLineBytes = 64 << 20;

// Opens a dump file without following a link; only regular files are written. The open itself never
// blocks: a named pipe at a dump name would otherwise wait for a reader for good.
int OpenNoFollow(const char* path, int flags)
{
    return lw::OpenFile(path, flags | O_NOFOLLOW);
}

// Truncating drops what an earlier run left under the same name. The file is closed again because
// each later write opens it by name.
bool CreateEmpty(const char* path)
{
    const int fd = OpenNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A short write counts as a failure just like an error return; whatever part was written stays in
// the file.
bool Append(const char* path, const std::string& text)
{
    const int fd = OpenNoFollow(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

} // namespace

// Zeroed names make the getters return empty strings before the first page is started.
CBufferWriter::CBufferWriter()
{
    std::memset(m_dataFile, 0, sizeof m_dataFile);
    std::memset(m_infoFile, 0, sizeof m_infoFile);
    std::memset(m_inkCodes, 0, sizeof m_inkCodes);
}

// Page numbers restart here, so the next page started is number 1.
int CBufferWriter::Initialize(int enabled)
{
    m_enabled = enabled;
    m_pageCount = 0;
    std::memset(m_dataFile, 0, sizeof m_dataFile);
    std::memset(m_infoFile, 0, sizeof m_infoFile);
    return 0;
}

// The arguments are checked before anything changes, so a refused call leaves the previous page's
// state as it was. The callers make their size checks afterwards, so a page refused there has
// already taken a page number.
int CBufferWriter::StartCommon(const char* prefix, const char* name, int ink_num, const int* codes)
{
    if (!prefix || !name || !codes || ink_num < 1 || ink_num > kMaxInks)
        return kErrParam;
    ++m_pageCount;
    m_writtenLines = 0;
    std::memset(m_dataFile, 0, sizeof m_dataFile);
    std::memset(m_infoFile, 0, sizeof m_infoFile);
    m_inkNum = static_cast<short>(ink_num);
    // The codes are copied because later blocks are matched against them; ink_num is already known
    // to fit the array.
    std::memcpy(m_inkCodes, codes, sizeof(int) * ink_num);
    return 0;
}

// Needs the ink count and codes that StartCommon stored. For a 100 by 50 page with 2 bits and 4
// inks the file name ends in 100x50_2bit_4c.ini. It has no page number, so a later page with the
// same prefix, name and layout starts this file afresh.
int CBufferWriter::DescribePage(const char* prefix, const char* name, int type, int h_res, int v_res,
                                int width, int height, int heads, int bits, int byte_width)
{
    m_dataType = type;
    m_hResolution = static_cast<short>(h_res);
    m_vResolution = static_cast<short>(v_res);
    m_hSize = width;
    m_vSize = height;
    m_headNum = static_cast<short>(heads);
    m_bitPerPixel = static_cast<short>(bits);
    // The two are equal because the lines of the inks follow each other without padding.
    m_byteWidthColor = m_byteNextColor = byte_width;
    m_byteNextLine = byte_width * m_inkNum;
    std::snprintf(m_infoFile, sizeof m_infoFile, "%s%s%dx%d_%dbit_%dc.ini", prefix, name, width, height, bits,
                  static_cast<int>(m_inkNum));
    return WriteDescription();
}

// The text is built completely before the file is emptied and written. The data file names are
// appended later by the start methods, once those files exist.
int CBufferWriter::WriteDescription()
{
    std::string d = TraceFmt("[Information_Page_%d]\n\n", m_pageCount);
    d += TraceFmt("data_type=%d\n", m_dataType);
    d += TraceFmt("h_resolution=%d\n", m_hResolution);
    d += TraceFmt("v_resolution=%d\n", m_vResolution);
    d += TraceFmt("h_size=%d\n", m_hSize);
    d += TraceFmt("v_size=%d\n", m_vSize);
    d += TraceFmt("head_num=%d\n", m_headNum);
    d += TraceFmt("bit_p_pixel=%d\n", m_bitPerPixel);
    d += TraceFmt("byte_p_next_color=%d\n", m_byteNextColor);
    d += TraceFmt("byte_p_next_line=%d\n", m_byteNextLine);
    d += TraceFmt("byte_width_p_color=%d\n", m_byteWidthColor);
    d += TraceFmt("ink_num=%d\n", m_inkNum);
    for (int i = 0; i < m_inkNum; ++i)
        d += TraceFmt("ink_code[%d]=%d\n", i, m_inkCodes[i]);
    d += "\n\n";
    if (!CreateEmpty(m_infoFile) || !Append(m_infoFile, d))
        return kErrOutput;
    return 0;
}

// Runs in a fixed order: common state, limits, blank line, description, then one data file per
// head. The description must exist before the file names can be appended to it.
int CBufferWriter::StartPageHalftoneData(const char* prefix, const char* name, int h_res, int v_res,
                                         int h_size, int v_size, int ink_num, const int* codes, int heads,
                                         int bits)
{
    if (!m_enabled)
        return 0;
    int code = StartCommon(prefix, name, ink_num, codes);
    if (code)
        return code;
    // Rounds up to whole bytes: 1001 pixels of 2 bits are 2002 bits, and (2002 + 7) / 8 gives 251.
    // The 64-bit product keeps large arguments from overflowing before they are checked.
    const long long width = (static_cast<long long>(bits) * h_size + 7) / 8;
    // A height of 0 is accepted and leaves the data files empty.
    if (heads < 1 || heads > kMaxHeads || bits < 1 || h_size < 1 || v_size < 0 ||
        width * ink_num > kMaxLineBytes)
        return kErrParam;
    // The trailing parentheses zero the array. WriteBufferHT copies from it for inks a block does
    // not bring, and a failed allocation becomes an error code instead of an exception.
    m_blank.reset(new (std::nothrow) unsigned char[width]());
    if (!m_blank)
        return kErrMemory;
    if ((code = DescribePage(prefix, name, 0, h_res, v_res, h_size, v_size, heads, bits,
                             static_cast<int>(width))) != 0)
        return code;
    std::string names;
    // The files have to be created here because WriteAt opens them without O_CREAT. For head 0 of
    // page 1 the name ends in _0h_1p.dat.
    for (int h = 0; h < heads; ++h) {
        std::snprintf(m_dataFile[h], sizeof m_dataFile[h], "%s%s%dx%d_%dbit_%dc_%dh_%dp.dat", prefix, name,
                      h_size, v_size, bits, ink_num, h, m_pageCount);
        if (!CreateEmpty(m_dataFile[h]))
            return kErrOutput;
        names += TraceFmt("head%d_page%d_filename=%s\n", h, m_pageCount, m_dataFile[h]);
    }
    names += "\n";
    return Append(m_infoFile, names) ? 0 : kErrOutput;
}

// Colour data has one byte per pixel and ink, so a line of one ink is width bytes. There is a
// single data file, in slot 0, and conv_index takes the place of the head number in its name. The
// stored type 1 keeps the halftone methods from writing to such a page.
int CBufferWriter::StartPageColorData(const char* prefix, const char* name, int h_res, int v_res, int width,
                                      int height, int ink_num, const int* codes, int conv_index)
{
    if (!m_enabled)
        return 0;
    int code = StartCommon(prefix, name, ink_num, codes);
    if (code)
        return code;
    if (width < 1 || height < 0 || static_cast<long long>(width) * ink_num > kMaxLineBytes)
        return kErrParam;
    if ((code = DescribePage(prefix, name, 1, h_res, v_res, width, height, 1, 8, width)) != 0)
        return code;
    std::snprintf(m_dataFile[0], sizeof m_dataFile[0], "%s%s%dx%d_%dbit_%dc_%d_%dp.dat", prefix, name, width,
                  height, 8, ink_num, conv_index, m_pageCount);
    if (!CreateEmpty(m_dataFile[0]))
        return kErrOutput;
    return Append(m_infoFile, TraceFmt("conv%d_page%d_filename=%s\n", conv_index, m_pageCount, m_dataFile[0]))
               ? 0
               : kErrOutput;
}

// Writes at an absolute position in the head's existing file, so writing a line again replaces it.
// A position past the end leaves a gap that reads as zeros.
int CBufferWriter::WriteAt(int head, long long offset, const unsigned char* data, int length)
{
    const int fd = OpenNoFollow(m_dataFile[head], O_RDWR);
    if (fd < 0)
        return kErrOutput;
    const bool ok = ::pwrite(fd, data, length, offset) == length;
    ::close(fd);
    return ok ? 0 : kErrOutput;
}

// Turns ink planes into lines that hold all inks side by side, in the order given at page start.
// The source holds one block per head, in it planes ink_offset apart, and in those lines of
// line_bytes.
int CBufferWriter::WriteBufferHT(const unsigned char* data, int first_line, int line_bytes, int lines,
                                 int ink_num, const int* codes, int heads, int ink_offset, int buffer_height)
{
    if (!m_enabled)
        return 0;
    // Only a halftone page has the blank line; the last line number must fit an int.
    if (m_dataType != 0 || !m_blank || !data || !codes || first_line < 0 || lines < 0 ||
        lines > INT_MAX - first_line || ink_num < 1 || ink_num > kMaxInks || heads < 1 || heads > m_headNum ||
        line_bytes < 0 || line_bytes > m_byteWidthColor)
        return kErrParam;
    // Sized for the full page line; the check above keeps line_bytes from exceeding one ink's
    // share.
    std::vector<unsigned char> row(static_cast<size_t>(m_byteNextLine));
    for (int h = 0; h < heads; ++h) {
        for (int j = 0; j < lines; ++j) {
            // The writer's ink order; an ink the block lacks is a blank line.
            for (int k = 0; k < m_inkNum; ++k) {
                const unsigned char* src = m_blank.get();
                // If a code occurs twice in the block, the first plane with it is used.
                for (int i = 0; i < ink_num; ++i) {
                    if (codes[i] == m_inkCodes[k]) {
                        src = data + static_cast<long long>(h) * line_bytes * ink_num * buffer_height +
                              static_cast<long long>(j) * line_bytes + static_cast<long long>(i) * ink_offset;
                        break;
                    }
                }
                std::memcpy(row.data() + static_cast<size_t>(k) * line_bytes, src, line_bytes);
            }
            // The line number counts from the top of the page, and the cast comes before the
            // product so that large files do not overflow an int.
            const int code = WriteAt(h, static_cast<long long>(first_line + j) * m_byteNextLine, row.data(),
                                     line_bytes * m_inkNum);
            if (code)
                return code;
        }
    }
    // EndPageHalftoneData blanks everything from here down, so blocks have to arrive from top to
    // bottom.
    m_writtenLines = first_line + lines;
    return 0;
}

// Writes all inks in the order they come, without matching codes. The file position follows from
// this call's line_bytes and ink_num, so both must stay the same for the whole page or the lines
// do not join up.
int CBufferWriter::WriteBufferIN(const unsigned char* data, int first_line, int line_bytes, int lines,
                                 int ink_num, int ink_offset)
{
    if (!m_enabled)
        return 0;
    if (!data || first_line < 0 || lines < 0 || lines > INT_MAX - first_line || ink_num < 1 ||
        ink_num > kMaxInks || line_bytes < 0 || static_cast<long long>(line_bytes) * ink_num > kMaxLineBytes)
        return kErrParam;
    std::unique_ptr<unsigned char[]> row(
        new (std::nothrow) unsigned char[static_cast<size_t>(line_bytes) * ink_num]);
    if (!row)
        return kErrMemory;
    for (int j = 0; j < lines; ++j) {
        for (int k = 0; k < ink_num; ++k)
            std::memcpy(row.get() + static_cast<size_t>(k) * line_bytes,
                        data + static_cast<long long>(k) * ink_offset +
                            static_cast<long long>(j) * line_bytes,
                        line_bytes);
        const int code = WriteAt(0, static_cast<long long>(first_line + j) * line_bytes * ink_num, row.get(),
                                 line_bytes * ink_num);
        if (code)
            return code;
    }
    m_writtenLines = first_line + lines;
    return 0;
}

int CBufferWriter::EndPageHalftoneData()
{
    if (!m_enabled)
        return 0;
    if (m_dataType != 0 || !m_blank)
        return 0;
    std::vector<unsigned char> blank(static_cast<size_t>(m_byteNextLine), 0);
    for (int h = 0; h < m_headNum; ++h) {
        for (int line = m_writtenLines; line < m_vSize; ++line) {
            const int code =
                WriteAt(h, static_cast<long long>(line) * m_byteNextLine, blank.data(), m_byteNextLine);
            if (code)
                return code;
        }
    }
    // Makes a second call find nothing left to fill. After a failed write the count is unchanged,
    // so another call starts from the same line.
    if (m_writtenLines < m_vSize)
        m_writtenLines = m_vSize;
    return 0;
}

// Diagnostic log: folder and level selection, run naming, error lines, text and structure dumps.
#include "CLog.h"

#include "ZOD2Common/OSFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <lw/SafeOpen.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens `path` for appending without following a symbolic link; the file is created when missing.
std::FILE* OpenAppend(const char* path, bool binary)
{
    if (!path || !*path)
        return nullptr;
    // Read and write access is needed because the a+ modes below also read, and fdopen wants a
    // mode that fits the descriptor. O_NOFOLLOW makes the open fail when the last part of the path
    // is a link, so the caller gets null and writes nothing.
    const int fd = lw::OpenFile(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, binary ? "ab+" : "a+");
    // A failed fdopen leaves the descriptor open, so it is closed here. On success the stream owns
    // it and the caller's fclose ends both.
    if (!f)
        ::close(fd);
    return f;
}

// Uses lstat, so a link whose target is gone still counts as present and its name is not taken as
// free.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Edits the caller's buffer in place and removes a single slash: "/logs/" becomes "/logs", and "/"
// becomes an empty text, which IsUsableFolder refuses.
void StripOneSlash(char* folder)
{
    size_t len = std::strlen(folder);
    if (len > 0 && folder[len - 1] == '/')
        folder[len - 1] = '\0';
}

} // namespace

// Starts with logging off: the level is 0, and DumpErrSTR does nothing while m_errLogPath is
// empty.
CLog::CLog()
    : m_dataPath(nullptr), m_file(nullptr), m_level(0), m_runNumber(0), m_month(0), m_day(0), m_hour(0)
{
    m_logPrefix[0] = m_imagePrefix[0] = m_errLogPath[0] = '\0';
    std::memset(m_lastError, 0, sizeof m_lastError);
    std::memset(m_text, 0, sizeof m_text);
}

// m_file is owned here and may be null. The text behind m_dataPath belongs to the caller of
// SetDataPath and is not freed.
CLog::~CLog()
{
    delete m_file;
}

// Both setters strip the trailing slash before calling this, since lstat on a link written with a
// slash at its end would report the folder behind it instead of the link.
bool CLog::IsUsableFolder(const char* folder)
{
    if (!folder || !*folder)
        return false;
    struct stat st;
    // Shared temporary folders: only a real folder owned by the running user, so nobody else
    // can redirect the logs or read them through a folder of their own.
    if (std::strncmp(folder, "/tmp/", 5) == 0 || std::strcmp(folder, "/tmp") == 0) {
        // lstat looks at the link itself, so a link under /tmp fails the S_ISDIR test below even
        // when it leads to a folder of the user. The prefix compared includes the slash, so a path
        // like /tmpdata takes the stat branch instead.
        if (::lstat(folder, &st) != 0)
            return false;
        return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    }
    return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 1 with logging on, or 0 with logging off. The buffer must be writable, as a trailing
// slash is cut in place, and must outlive the use of the data path, because m_dataPath keeps the
// pointer and not a copy.
int CLog::SetDataPath(char* folder)
{
    // The old state is cleared before the checks, so a failed second call also switches off the
    // logging that an earlier call had turned on.
    m_level = 0;
    m_dataPath = nullptr;
    m_errLogPath[0] = '\0';
    if (!folder)
        return 0;
    StripOneSlash(folder);
    if (!IsUsableFolder(folder))
        return 0;

    // Month and day from one reading of the clock, the hour from a second.
    std::time_t now = std::time(nullptr);
    std::tm t1{};
    localtime_r(&now, &t1);
    now = std::time(nullptr);
    std::tm t2{};
    localtime_r(&now, &t2);
    m_month = t1.tm_mon + 1;
    m_day = t1.tm_mday;
    m_hour = t2.tm_hour;

    int run = 0;
    // Takes the lowest number whose API.log does not exist: with _1_API.log and _2_API.log
    // present, n stops at 3. Counting starts again each hour, since the hour is part of the name.
    for (int n = 1; n <= 99998; ++n) {
        // For the folder /logs on 7 March at 9 o'clock the first prefix is /logs/ZOD2_0307_09h_1_.
        int len = std::snprintf(m_logPrefix, sizeof m_logPrefix, "%s%cZOD2_%02d%02d_%02dh_%d_", folder, '/',
                                m_month, m_day, m_hour, n);
        // A prefix that does not fit leaves no room for file names: logging stays off.
        if (len < 0 || static_cast<size_t>(len) + 32 >= sizeof m_logPrefix)
            return 0;
        if (!Exists(std::string(m_logPrefix) + "API.log")) {
            run = n;
            break;
        }
    }
    // Still 0 when all 99998 numbers of the hour are taken.
    if (run == 0)
        return 0;
    m_runNumber = run;

    m_level = 1;
    // The highest marker wins, so the search runs downwards: with files named 4 and 2 the level is
    // 4. Names outside 2 to 16 are not looked at and leave level 1.
    for (int marker = 16; marker >= 2; --marker) {
        if (Exists(std::string(folder) + "/" + std::to_string(marker))) {
            m_level = static_cast<unsigned>(marker);
            break;
        }
    }
    // Set after the last failing exit, so the pointer stays null unless the whole setup succeeded.
    m_dataPath = folder;
    // The 32 characters kept free above cover the 14 of this name and its terminator.
    std::string err = std::string(m_logPrefix) + "ErrStrInfo.log";
    std::memcpy(m_errLogPath, err.c_str(), err.size() + 1);
    return 1;
}

// Call this after SetDataPath when both are used: it then reuses that call's date, hour and run
// number, so images and logs of one run carry the same stamp. The folder text is copied into the
// prefix and need not live on.
int CLog::SetImagePath(char* folder)
{
    if (!folder)
        return 0;
    StripOneSlash(folder);
    if (!IsUsableFolder(folder))
        return 0;
    // Without a numbered run the stamp comes from the clock and the name carries run 0.
    if (m_runNumber == 0) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        m_month = t.tm_mon + 1;
        m_day = t.tm_mday;
        m_hour = t.tm_hour;
    }
    std::snprintf(m_imagePrefix, sizeof m_imagePrefix, "%s%c\\ZOD2_%02d%02d_%02dh_%d_", folder, '/', m_month,
                  m_day, m_hour, m_runNumber);
    return 1;
}

// Makes DumpErrSTR store the next error line as the reported one. The log file is left as it is.
void CLog::ClearErrMessage()
{
    std::lock_guard<std::mutex> lock(m_errLock);
    m_lastError[0] = '\0';
}

// With logging off the text is neither stored nor written. The mutex is optional and must not
// already be held by the calling thread, since std::mutex is not recursive.
void CLog::DumpErrSTR(const char* text, std::mutex* mutex)
{
    if (m_errLogPath[0] == '\0' || !text || !*text)
        return;
    {
        // The first error line of a call is the one reported.
        std::lock_guard<std::mutex> lock(m_errLock);
        if (m_lastError[0] == '\0') {
            // strncpy adds no terminator when the text fills the space, hence the explicit one
            // after it.
            std::strncpy(m_lastError, text, sizeof m_lastError - 1);
            m_lastError[sizeof m_lastError - 1] = '\0';
        }
    }
    // m_errLock is already released here, so this function does not hold both locks at once. The
    // caller's mutex stays locked until the return, which covers opening, writing and closing the
    // file.
    std::unique_lock<std::mutex> lock;
    if (mutex)
        lock = std::unique_lock<std::mutex>(*mutex);
    if (std::FILE* f = OpenAppend(m_errLogPath, false)) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

// Opens and closes the file on each call, so nothing stays buffered between calls. Empty text
// writes nothing, not even the tabs.
void CLog::DumpSTR(const char* path, const char* text, int tabs)
{
    if (!path || !*path || !text || !*text)
        return;
    std::FILE* f = OpenAppend(path, false);
    if (!f)
        return;
    for (int i = 0; i < tabs; ++i)
        std::fputc('\t', f);
    std::fputs(text, f);
    std::fclose(f);
}

// Writes to an object from DumpOpenFile and leaves it open for further calls. The tabs go before
// the first line of the text only.
void CLog::DumpSTR(const char* text, COSFile* file, int tabs)
{
    if (!text || !*text || !file)
        return;
    for (int i = 0; i < tabs; ++i)
        file->FilePuts("\t");
    file->FilePuts(text);
}

void CLog::DumpCR(COSFile* file)
{
    if (file)
        file->FilePuts("\n");
}

void CLog::DumpCR(const char* path)
{
    DumpSTR(path, "\n", 0);
}

// The caller owns the returned object and hands it back through DumpCloseFile. Allocation and
// opening each get ten tries with a pause of 100 ms after a failure, so a path that cannot be
// opened holds the caller for about a second before null comes back.
COSFile* CLog::DumpOpenFile(const char* path)
{
    if (!path || strnlen(path, 1024) == 0)
        return nullptr;
    COSFile* file = nullptr;
    for (int attempt = 0; attempt < 10 && !file; ++attempt) {
        file = new (std::nothrow) COSFile(path, 15);
        if (!file)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!file)
        return nullptr;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (file->OpenNoFollow())
            return file;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    delete file;
    return nullptr;
}

// The pointer is invalid afterwards. Null is accepted, as delete ignores it.
void CLog::DumpCloseFile(COSFile* file)
{
    delete file;
}

// A space follows each number and no line break is added; DumpCR does that. A null array is
// written as NULL, while a count of 0 or less writes nothing.
void CLog::DumpSINT32(const int* values, int count, COSFile* file)
{
    if (!file)
        return;
    if (!values) {
        file->FilePuts("NULL");
        return;
    }
    char buf[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%i ", values[i]);
        file->FilePuts(buf);
    }
}

void CLog::DumpSINT32x(const int* values, int count, COSFile* file)
{
    if (!file)
        return;
    if (!values) {
        file->FilePuts("NULL");
        return;
    }
    char buf[64];
    for (int i = 0; i < count; ++i) {
        // The cast prints negative values in two's complement: -1 becomes ffffffff.
        std::snprintf(buf, sizeof buf, "%x ", static_cast<unsigned>(values[i]));
        file->FilePuts(buf);
    }
}

void CLog::DumpUINT8(const unsigned char* values, int count, COSFile* file)
{
    if (!file)
        return;
    if (!values) {
        file->FilePuts("NULL");
        return;
    }
    char buf[64];
    // For a count of 33 the first 32 bytes are written and the marker below ends with [33], so the
    // true length stays visible.
    for (int i = 0; i < std::min(count, 32); ++i) {
        std::snprintf(buf, sizeof buf, "%02x ", values[i]);
        file->FilePuts(buf);
    }
    if (count > 32) {
        std::snprintf(buf, sizeof buf, "... more data exist* [%d]", count);
        file->FilePuts(buf);
    }
}

// A null array or a count of 0 still gives the line break, which ends the label line that the
// structure dumps have already written.
void CLog::DumpList(const char* path, const int* values, int count)
{
    std::string line;
    char buf[32];
    for (int i = 0; values && i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%d ", values[i]);
        line += buf;
    }
    line += "\n";
    DumpSTR(path, line.c_str(), 0);
}

namespace {
// Counts beyond the page-description limits are cut so a damaged description is not over-read.
int Clamp(int n, int limit)
{
    // With a limit of 200, -5 gives 0 and 500 gives 200.
    return n < 0 ? 0 : std::min(n, limit);
}

// One formatted item line of a structure dump.
__attribute__((format(printf, 4, 5))) void Line(CLog& log, const char* path, int tabs, const char* format,
                                                ...)
{
    // An item is cut at 127 characters, its line break included, so formats passed here must stay
    // short.
    char buf[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    log.DumpSTR(path, buf, tabs);
}
} // namespace

// Counts are printed as received and clamped for the loops, so a damaged count shows up in the
// log.
void CLog::DumpBaseInfoSt(const char* path, const tagQXRN_BASE_INFO* base, int tabs)
{
    if (!base) {
        DumpSTR(path, "\t p_base_info == NULL\n", tabs);
        return;
    }
    DumpSTR(path, "\t p_base_info\n", tabs);
    Line(*this, path, tabs, "\t\t paper_size_id = %d\n", base->paper_size_id);
    Line(*this, path, tabs, "\t\t paper_size_x = %d\n", base->paper_size_x);
    Line(*this, path, tabs, "\t\t paper_size_y = %d\n", base->paper_size_y);
    Line(*this, path, tabs, "\t\t out_group_info_num = %d\n", base->out_group_info_num);
    if (!base->p_out_group_info) {
        DumpSTR(path, "\t\t p_out_group_info = NULL\n", tabs);
    } else {
        DumpSTR(path, "\t\t p_out_group_info\n", tabs);
        for (int g = 0; g < Clamp(base->out_group_info_num, 3); ++g) {
            const tagQXRN_OUT_GROUP_INFO& group = base->p_out_group_info[g];
            Line(*this, path, tabs, "\t\t\t [%d]\n", g);
            Line(*this, path, tabs, "\t\t\t\t out_ink_num = %d\n", group.out_ink_num);
            DumpSTR(path, "\t\t\t\t p_out_ink_code = ", tabs);
            DumpList(path, group.p_out_ink_code, Clamp(group.out_ink_num, 20));
            Line(*this, path, tabs, "\t\t\t\t use_conv_num = %d\n", group.use_conv_num);
            DumpSTR(path, "\t\t\t\t p_use_conv_index = ", tabs);
            DumpList(path, group.p_use_conv_index, Clamp(group.use_conv_num, 200));
        }
    }
    DumpColorConvChInfoSt(path, base->color_conv_ch_info_num, base->p_color_conv_ch_info, tabs);
}

void CLog::DumpColorConvChInfoSt(const char* path, int count, const tagQXRN_COLOR_CONVERT_CH_INFO* info,
                                 int tabs)
{
    Line(*this, path, tabs, "\t\t color_conv_ch_info_num = %d\n", count);
    if (!info) {
        DumpSTR(path, "\t\t p_color_conv_ch_info = NULL\n", tabs);
        return;
    }
    for (int i = 0; i < Clamp(count, 200); ++i) {
        Line(*this, path, tabs, "\t\t p_color_conv_ch_info[%d]\n", i);
        Line(*this, path, tabs, "\t\t\t image_index = %d\n", info[i].image_index);
        Line(*this, path, tabs, "\t\t\t color_conv_index_value_num = %d\n",
             info[i].color_conv_index_value_num);
        // One limit serves both arrays, so entries at the same position in the two lists form a
        // pair.
        int n = Clamp(info[i].color_conv_index_value_num, 200);
        DumpSTR(path, "\t\t\t p_conv_info_index = ", tabs);
        DumpList(path, info[i].p_conv_info_index, n);
        DumpSTR(path, "\t\t\t p_color_conv_ch_value = ", tabs);
        DumpList(path, info[i].p_color_conv_ch_value, n);
    }
}

void CLog::DumpImageInfoSt(const char* path, int count, const tagQXRN_IMAGE_INFO* info, int tabs)
{
    if (!info) {
        DumpSTR(path, "\t p_image_info = NULL\n", tabs);
        return;
    }
    Line(*this, path, tabs, "\t image_info_num = %d\n", count);
    DumpSTR(path, "\t p_image_info\n", tabs);
    for (int i = 0; i < Clamp(count, 200); ++i) {
        const tagQXRN_IMAGE_INFO& im = info[i];
        Line(*this, path, tabs, "\t\t [%d]\n", i);
        Line(*this, path, tabs, "\t\t\t image_res_x = %d\n", im.image_res_x);
        Line(*this, path, tabs, "\t\t\t image_res_y = %d\n", im.image_res_y);
        Line(*this, path, tabs, "\t\t\t image_size_x = %d\n", im.image_size_x);
        Line(*this, path, tabs, "\t\t\t image_size_y = %d\n", im.image_size_y);
        Line(*this, path, tabs, "\t\t\t data_type = %d\n", im.data_type);
        Line(*this, path, tabs, "\t\t\t data_ch_num = %d\n", im.data_ch_num);
        // DumpList would write a null pointer as an empty list; the explicit NULL keeps the two
        // apart.
        if (!im.p_data_ch_code) {
            DumpSTR(path, "\t\t\t data_ch_code = NULL\n", tabs);
        } else {
            DumpSTR(path, "\t\t\t data_ch_code = ", tabs);
            DumpList(path, im.p_data_ch_code, Clamp(im.data_ch_num, 20));
        }
        Line(*this, path, tabs, "\t\t\t bytes_for_next_pixel = %d\n", im.bytes_for_next_pixel);
    }
}

void CLog::DumpConvInfoSt(const char* path, int count, const tagQXRN_CONVERT_INFO* info, int tabs)
{
    char buf[128];
    if (!info) {
        DumpSTR(path, "\t p_conv_info == NULL\n", tabs);
        return;
    }
    Line(*this, path, tabs, "\t conv_info_num = %d\n", count);
    DumpSTR(path, "\t p_conv_info\n", tabs);
    for (int i = 0; i < Clamp(count, 200); ++i) {
        const tagQXRN_CONVERT_INFO& cv = info[i];
        Line(*this, path, tabs, "\t\t [%d]\n", i);
        Line(*this, path, tabs, "\t\t\t image_index = %d\n", cv.image_index);
        Line(*this, path, tabs, "\t\t\t out_ink_num = %d\n", cv.out_ink_num);
        if (!cv.p_out_ink_code) {
            DumpSTR(path, "\t\t\t p_out_ink_code = NULL\n", tabs);
        } else {
            DumpSTR(path, "\t\t\t p_out_ink_code = ", tabs);
            DumpList(path, cv.p_out_ink_code, Clamp(cv.out_ink_num, 20));
        }
        Line(*this, path, tabs, "\t\t\t color_reproduction = %d\n", cv.color_reproduction);
        if (cv.custom_param_num == 0) {
            DumpSTR(path, "\t\t\t custom_param_num = 0\n", tabs);
            continue;
        }
        Line(*this, path, tabs, "\t\t\t custom_param_num =  %d\n", cv.custom_param_num);
        // A null array with a non-zero count leaves just the count line, and a negative count
        // clamps to no entries.
        for (int j = 0; cv.p_custom_param && j < Clamp(cv.custom_param_num, 200); ++j) {
            const tagQXRN_CUSTOM_PARAM& cp = cv.p_custom_param[j];
            Line(*this, path, tabs, "\t\t\t p_custom_param[%d]\n", j);
            Line(*this, path, tabs, "\t\t\t\t id =  %d\n", cp.id);
            Line(*this, path, tabs, "\t\t\t\t num = %d\n", cp.num);
            if (!cp.the_value) {
                DumpSTR(path, "\t\t\t\t the_value = NULL\n", tabs);
                continue;
            }
            DumpSTR(path, "\t\t\t\t the_value = ", tabs);
            // At most 160 values are shown, 16 to a row. With num = 170 that makes ten rows,
            // followed by the line saying that more exist.
            const int n = std::max(cp.num, 0);
            const int shown = std::min(n, 160);
            std::string text;
            for (int k = 0; k < shown; ++k) {
                if (k > 0 && k % 16 == 0)
                    text += "\n\t\t\t\t\t\t ";
                std::snprintf(buf, sizeof buf, "%d ", cp.the_value[k]);
                text += buf;
            }
            text += "\n";
            if (n > 160)
                text += "\t\t\t\t\t\t ...(more data exist)\n";
            DumpSTR(path, text.c_str(), 0);
        }
    }
}

// Successive calls for one path join into one stream: three bytes and then two give a file of
// five.
void CLog::DumpFile2(const char* path, const unsigned char* data, int length)
{
    if (!data || length <= 0)
        return;
    std::FILE* f = OpenAppend(path, true);
    if (!f)
        return;
    std::fwrite(data, 1, static_cast<size_t>(length), f);
    std::fclose(f);
}

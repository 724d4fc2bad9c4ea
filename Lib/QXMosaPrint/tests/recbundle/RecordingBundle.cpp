// A render plug-in bundle for the binding tests: exports the plug-in's 26 names, writes one line per
// call to a log and answers with fixed output. Built a second time without QXRN_CreateInstance2.
//
// The ini file given at creation holds its settings, one "key=value" a line:
//   RecLog=<path>  the call log, appended to;
//   RecFail=<n>    the n-th call (counted from 1 over the process, every entry point) returns RecCode
//                  (default 0x03000000) and does nothing else;
//   RecPause=<path> a plane instance's first band creates the file and waits until the test removes it.
// Log lines: "<spool type> <entry> <details>" ("-" for the create calls); a process holds at most one
// instance of each type at a time.
// Output: spool instances (type 0) write the line "<entry>\n" of StartJob, StartPage, BandOut, EndPage
// and EndJob through the callback; plane instances (type 2) deliver one 8-bit plane per band whose
// byte at (x, y) is (7x + 13y) & 255.
#include "QxrnTypes.h"
#include "Wait.h"
#include "lw/Export.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Filled afresh at each creation, so the ini of the instance created last applies to the whole
// process.
struct Settings
{
    std::string log;
    // 0 fails no call, because the count is at 1 by the time of the first comparison.
    long failAt = 0;
    int failCode = QXRN_ERR_PARAM_OUTRANGE;
    std::string pause;
};

struct Instance
{
    int type = 0;
    // Kept untyped because the two kinds of instance take different callbacks; type decides
    // whether it is cast back to QXRN_SPOOL_FUNC (0) or QXRN_PLANE_FUNC (2).
    void* callback = nullptr;
    void* user = nullptr;
    int printMode = 0;
    int pages = 0; // pages ended normally
};

Settings g_settings;
// Not reset by ReadSettings: the count runs on over all instances, so a failAt given later still
// counts from the process's first call.
long g_calls = 0;

void ReadSettings(const char* ini)
{
    // Back to the defaults first, so a key left out of the new ini does not keep an earlier value.
    // With a null or unreadable ini the loop finds no line and the defaults stand.
    g_settings = Settings();
    std::ifstream in(ini ? ini : "");
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may hold more of them; lines without one are
        // skipped.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Other keys are ignored. RecCode is read with base 0, so 0x03000000 is taken as
        // hexadecimal; RecFail is decimal. std::stol throws on a value without a number.
        if (key == "RecLog")
            g_settings.log = value;
        else if (key == "RecFail")
            g_settings.failAt = std::stol(value);
        else if (key == "RecPause")
            g_settings.pause = value;
        else if (key == "RecCode")
            g_settings.failCode = static_cast<int>(std::stol(value, nullptr, 0));
    }
}

void Log(const Instance* inst, const std::string& text)
{
    if (g_settings.log.empty())
        return;
    // Opened in append mode and closed again for each line, so a line is in the file before the
    // entry goes on, and several instances can share one log.
    std::ofstream out(g_settings.log, std::ios::app);
    if (inst)
        out << inst->type << ' ' << text << '\n';
    else
        out << "- " << text << '\n';
}

// Counts the call; true when it is the one that fails.
bool Fails()
{
    // Counts even when no log is set. An entry has to call this once, or the numbering behind
    // RecFail shifts.
    return ++g_calls == g_settings.failAt;
}

std::string Ints(const int* v, int n)
{
    std::ostringstream s;
    for (int i = 0; i < n; ++i)
        s << (i ? "," : "") << (v ? v[i] : 0);
    return s.str();
}

std::string Rect(const tagQXRN_RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

int Emit(Instance* inst, const char* entry)
{
    if (inst->type != 0 || !inst->callback)
        return 0;
    // The buffer is local: its bytes are valid until the callback returns, and the length passed
    // leaves out the terminating zero. A callback answer of 0 becomes QXRN_ERR_OUTPUT.
    std::string text = std::string(entry) + "\n";
    auto spool = reinterpret_cast<QXRN_SPOOL_FUNC>(inst->callback);
    return spool(inst->user, reinterpret_cast<signed char*>(&text[0]), static_cast<int>(text.size()))
               ? 0
               : QXRN_ERR_OUTPUT;
}

// Logs the call and decides whether it fails: the entry's result, or -1 to go on.
int Enter(Instance* inst, const std::string& text)
{
    // Logged first, so the failing call shows in the log as well. Callers of Enter take a result
    // of 0 or more as final, so RecCode must not be negative: such a code would read as "go on".
    Log(inst, text);
    if (Fails())
        return g_settings.failCode;
    return -1;
}

int Create(void** handle, char* ini, int type, void* callback, void* user, const char* entry)
{
    // Refused before the log and the count, so such a call leaves no trace and does not advance
    // RecFail's numbering.
    if (!handle)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    // Comes before Log and Fails, which both use the settings; a failure configured in this ini
    // can thus hit the create call that brings it.
    ReadSettings(ini);
    Log(nullptr, std::string(entry) + " type=" + std::to_string(type));
    if (Fails())
        return g_settings.failCode;
    Instance* inst = new Instance;
    inst->type = type;
    inst->callback = callback;
    inst->user = user;
    *handle = inst;
    return 0;
}

// Values whose payload is text.
bool IsText(int id)
{
    return id >= 500 && id <= 505;
}

} // namespace

#ifndef REC_WITHOUT_CREATE2
LW_EXPORT int QXRN_CreateInstance2(void** handle, char* ini, int type, void* callback, void* user)
{
    return Create(handle, ini, type, callback, user, "CreateInstance2");
}
#endif

LW_EXPORT int QXRN_CreateInstance(void** handle, char* ini, QXRN_SPOOL_FUNC callback, void* user)
{
    return Create(handle, ini, 0, reinterpret_cast<void*>(callback), user, "CreateInstance");
}

LW_EXPORT int QXRN_DeleteInstance(void* handle)
{
    Instance* inst = static_cast<Instance*>(handle);
    const int rc = Enter(inst, "DeleteInstance");
    // Deleted even when the call is told to fail, so the handle is dead whatever the result. Enter
    // runs before this because Log reads the instance's type.
    delete inst;
    return rc < 0 ? 0 : rc;
}

// The name gives the exported function, the log text and the emitted line alike. emits settles
// whether Emit is called; Emit itself still limits the output to spool instances.
#define REC_SIMPLE(name, emits)                                                                              \
    LW_EXPORT int QXRN_##name(void* handle)                                                                  \
    {                                                                                                        \
        Instance* inst = static_cast<Instance*>(handle);                                                     \
        const int rc = Enter(inst, #name);                                                                   \
        if (rc >= 0)                                                                                         \
            return rc;                                                                                       \
        return emits ? Emit(inst, #name) : 0;                                                                \
    }

REC_SIMPLE(StartJob, true)
REC_SIMPLE(EndJob, true)
REC_SIMPLE(StartRepeatMode, false)
REC_SIMPLE(DoRepeat, false)
REC_SIMPLE(EndRepeatMode, false)

LW_EXPORT int QXRN_StartPage(void* handle, tagQXRN_BASE_INFO* base, int imageNum, tagQXRN_IMAGE_INFO* images,
                             int convNum, tagQXRN_CONVERT_INFO* converts)
{
    Instance* inst = static_cast<Instance*>(handle);
    std::ostringstream s;
    s << "StartPage";
    if (base) {
        s << " paper=" << base->paper_size_id << ',' << base->paper_size_x << ',' << base->paper_size_y;
        s << " groups=" << base->out_group_info_num;
        // The counts are logged as given; the entries follow when the array pointer is not null. A
        // null array thus shows as groups=2 with no brackets.
        for (int g = 0; g < base->out_group_info_num && base->p_out_group_info; ++g) {
            const tagQXRN_OUT_GROUP_INFO& og = base->p_out_group_info[g];
            s << "[" << Ints(og.p_out_ink_code, og.out_ink_num) << "/"
              << Ints(og.p_use_conv_index, og.use_conv_num) << "]";
        }
        s << " selectors=" << base->color_conv_ch_info_num;
        for (int k = 0; k < base->color_conv_ch_info_num && base->p_color_conv_ch_info; ++k) {
            const tagQXRN_COLOR_CONVERT_CH_INFO& c = base->p_color_conv_ch_info[k];
            s << "[" << c.image_index << ":" << Ints(c.p_conv_info_index, c.color_conv_index_value_num) << ":"
              << Ints(c.p_color_conv_ch_value, c.color_conv_index_value_num) << "]";
        }
    }
    s << " images=" << imageNum;
    for (int i = 0; i < imageNum && images; ++i) {
        const tagQXRN_IMAGE_INFO& im = images[i];
        // A 600 x 600 image of 100 x 50 pixels, type 8, channels 1 and 2, four bytes a pixel logs
        // as [600x600 100x50 t8 ch1,2 b4].
        s << "[" << im.image_res_x << "x" << im.image_res_y << " " << im.image_size_x << "x"
          << im.image_size_y << " t" << im.data_type << " ch" << Ints(im.p_data_ch_code, im.data_ch_num)
          << " b" << im.bytes_for_next_pixel << "]";
    }
    s << " converts=" << convNum;
    for (int i = 0; i < convNum && converts; ++i) {
        const tagQXRN_CONVERT_INFO& c = converts[i];
        s << "[i" << c.image_index << " inks" << Ints(c.p_out_ink_code, c.out_ink_num) << " r"
          << c.color_reproduction;
        for (int k = 0; k < c.custom_param_num && c.p_custom_param; ++k) {
            const tagQXRN_CUSTOM_PARAM& p = c.p_custom_param[k];
            s << " p" << p.id << ":" << Ints(p.the_value, p.num);
        }
        s << "]";
    }
    const int rc = Enter(inst, s.str());
    return rc >= 0 ? rc : Emit(inst, "StartPage");
}

LW_EXPORT int QXRN_EndPage(void* handle, int terminate)
{
    Instance* inst = static_cast<Instance*>(handle);
    const int rc = Enter(inst, "EndPage " + std::to_string(terminate));
    if (rc >= 0)
        return rc;
    // Non-zero means a normal end. Counted after the failure check, so a refused EndPage does not
    // raise the counters that GetValue 516 reports.
    if (terminate)
        ++inst->pages;
    return Emit(inst, "EndPage");
}

LW_EXPORT int QXRN_BandOut(void* handle, int areaNum, tagQXRN_AREA_INFO* areas, int bmpNum,
                           tagQXRN_BANDBMP_INFO* bmps)
{
    Instance* inst = static_cast<Instance*>(handle);
    std::ostringstream s;
    s << "BandOut areas=" << areaNum;
    for (int a = 0; a < areaNum && areas; ++a)
        s << "[" << Rect(areas[a].band_rect) << "/" << Rect(areas[a].clip_rect) << "]";
    s << " bitmaps=" << bmpNum;
    for (int b = 0; b < bmpNum && bmps; ++b)
        s << "[" << bmps[b].bytes_for_next_line << "/" << bmps[b].area_info_index << "]";
    const int rc = Enter(inst, s.str());
    if (rc >= 0)
        return rc;
    // A plane instance answers with a plane for the first area. With no area or callback, control
    // falls to Emit, which does nothing for type 2.
    if (inst->type == 2 && inst->callback && areaNum > 0 && areas) {
        if (!g_settings.pause.empty()) {
            // The test holds the band here (as long as a hang takes at most) while it signals the caller.
            std::ofstream(g_settings.pause).put('p');
            // Polls every 10 ms, so HangSeconds() * 100 rounds last about HangSeconds() seconds;
            // then the band goes on even if the file is still there.
            for (int i = 0; i < lwtest::HangSeconds() * 100 && access(g_settings.pause.c_str(), F_OK) == 0;
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Cleared so that later bands do not wait.
            g_settings.pause.clear();
        }
        tagQXRN_RECT rect = areas[0].band_rect;
        const int width = rect.right - rect.left, rows = rect.bottom - rect.top;
        // right and bottom are exclusive. An empty rectangle succeeds without a delivery.
        if (width <= 0 || rows <= 0)
            return 0;
        std::vector<signed char> plane(static_cast<size_t>(width) * static_cast<size_t>(rows));
        // Uses the rectangle's coordinates, not positions within the band, so the bytes do not
        // depend on how the area is cut into bands. At x = 10, y = 20: 70 + 260 = 330, and & 255
        // gives 74.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                    static_cast<signed char>((7 * (rect.left + x) + 13 * (rect.top + y)) & 255);
        signed char* planes[1] = {plane.data()};
        int inks[1] = {218};
        auto deliver = reinterpret_cast<QXRN_PLANE_FUNC>(inst->callback);
        // The plane and the rectangle are locals, valid until the callback returns. Its answer
        // counts as a boolean: 0 means the output failed.
        return deliver(inst->user, planes, 1, inks, &rect, 8, width, 0) ? 0 : QXRN_ERR_OUTPUT;
    }
    return Emit(inst, "BandOut");
}

LW_EXPORT int QXRN_BandOut2(void* handle, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO_2*)
{
    const int rc = Enter(static_cast<Instance*>(handle), "BandOut2");
    return rc >= 0 ? rc : 0;
}

LW_EXPORT int QXRN_HtBandOutIA(void* handle, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO_2*)
{
    const int rc = Enter(static_cast<Instance*>(handle), "HtBandOutIA");
    return rc >= 0 ? rc : 0;
}

LW_EXPORT int QXRN_SetValue(void* handle, int id, void* value, int count)
{
    Instance* inst = static_cast<Instance*>(handle);
    std::ostringstream s;
    s << "SetValue " << id << " n=" << count;
    // For text the count is in bytes. strnlen stops at it, so text without a terminating zero is
    // not read past its end; the log then adds "unterminated".
    if (IsText(id) && value && count > 0) {
        const char* text = static_cast<const char*>(value);
        s << " \"" << std::string(text, strnlen(text, static_cast<size_t>(count))) << "\""
          << (text[count - 1] == '\0' ? "" : " unterminated");
    } else if (id == 517) {
        // The thumbnail block: its length only.
    } else if (value && count > 0) {
        s << " " << Ints(static_cast<const int*>(value), count);
    }
    const int rc = Enter(inst, s.str());
    if (rc >= 0)
        return rc;
    // Stored after the failure check, so a refused call keeps the mode that GetValue 102 reports.
    if (id == 102 && value && count > 0)
        inst->printMode = *static_cast<const int*>(value);
    return 0;
}

// Value 102 gives the print mode set last; 619 the duties {1000, 1100, 1200, 1300, 1400}; 516 fifteen
// 64-bit counters, counter i after p normal page ends being p * 100 + i (the count in bytes).
LW_EXPORT int QXRN_GetValue(void* handle, int id, void* value, int* count)
{
    Instance* inst = static_cast<Instance*>(handle);
    const int rc =
        Enter(inst, "GetValue " + std::to_string(id) + " n=" + (count ? std::to_string(*count) : "null"));
    if (rc >= 0)
        return rc;
    if (!value || !count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    // Ids other than these three and counts that are too small share the last branch:
    // QXRN_ERR_BUFFER_SIZE, with *count unchanged.
    if (id == 102 && *count >= 1) {
        *static_cast<int*>(value) = inst->printMode;
        *count = 1;
    } else if (id == 619 && *count >= 5) {
        const int duties[5] = {1000, 1100, 1200, 1300, 1400};
        std::memcpy(value, duties, sizeof duties);
        *count = 5;
    } else if (id == 516 && *count >= 120) {
        uint64_t counters[15];
        // After 2 normal page ends counter 3 is 203. Fifteen counters of 8 bytes make the 120
        // bytes asked for above.
        for (int i = 0; i < 15; ++i)
            counters[i] = static_cast<uint64_t>(inst->pages) * 100 + static_cast<uint64_t>(i);
        std::memcpy(value, counters, sizeof counters);
        *count = 120;
    } else {
        return QXRN_ERR_BUFFER_SIZE;
    }
    return 0;
}

LW_EXPORT int QXRN_EnumPmIndex(void* handle, int* modes, int* count)
{
    const int rc =
        Enter(static_cast<Instance*>(handle), "EnumPmIndex n=" + std::to_string(count ? *count : -1));
    if (rc >= 0)
        return rc;
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    // The modes are written if there is room for both, but *count becomes 2 in either case, so a
    // first call with a null array learns the size.
    if (modes && *count >= 2) {
        modes[0] = 1;
        modes[1] = 2;
    }
    *count = 2;
    return 0;
}

LW_EXPORT int QXRN_EnumPmInfoID(void* handle, int* ids, int* count)
{
    const int rc =
        Enter(static_cast<Instance*>(handle), "EnumPmInfoID n=" + std::to_string(count ? *count : -1));
    if (rc >= 0)
        return rc;
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (ids && *count >= 1)
        ids[0] = 102;
    *count = 1;
    return 0;
}

LW_EXPORT int QXRN_GetPmInfoValue(void* handle, int mode, int id, void* value, int* count)
{
    const int rc = Enter(static_cast<Instance*>(handle),
                         "GetPmInfoValue " + std::to_string(mode) + " " + std::to_string(id));
    if (rc >= 0)
        return rc;
    if (!value || !count || *count < 1)
        return QXRN_ERR_BUFFER_SIZE;
    *static_cast<int*>(value) = mode;
    *count = 1;
    return 0;
}

LW_EXPORT int QXRN_GetErrDetails(void* handle, int* source, int* detail, char** message)
{
    // Static, so the message pointer stays valid after the return.
    static char empty[] = "";
    // Log instead of Enter: asking for details after a failure neither counts as a call nor can be
    // made to fail.
    Log(static_cast<Instance*>(handle), "GetErrDetails");
    if (source)
        *source = 0;
    if (detail)
        *detail = 0;
    if (message)
        *message = empty;
    return 0;
}

LW_EXPORT int QXRN_PrvGetValue(void* handle, int id, void*, int*)
{
    const int rc = Enter(static_cast<Instance*>(handle), "PrvGetValue " + std::to_string(id));
    return rc >= 0 ? rc : QXRN_ERR_PARAM_NOT_SUPPORT;
}

LW_EXPORT int QXRN_PrvSetValue(void* handle, int id, void*, int)
{
    const int rc = Enter(static_cast<Instance*>(handle), "PrvSetValue " + std::to_string(id));
    return rc >= 0 ? rc : QXRN_ERR_PARAM_NOT_SUPPORT;
}

LW_EXPORT int QXRN_PrvPrepareReqResource(void* handle)
{
    const int rc = Enter(static_cast<Instance*>(handle), "PrvPrepareReqResource");
    return rc >= 0 ? rc : 0;
}

LW_EXPORT int QXRN_PrvReqResourece(void* handle, int index, unsigned char*, int*)
{
    const int rc = Enter(static_cast<Instance*>(handle), "PrvReqResourece " + std::to_string(index));
    return rc >= 0 ? rc : QXRN_ERR_PARAM_NOT_SUPPORT;
}

// The reserved entries.
#define REC_RESERVED(name)                                                                                   \
    LW_EXPORT int QXRN_##name()                                                                              \
    {                                                                                                        \
        return QXRN_ERR_PARAM_NOT_SUPPORT;                                                                   \
    }

// These take no handle, write no log line and do not count towards RecFail.
REC_RESERVED(SetOutputBufferIA)
REC_RESERVED(GetNozzleNoIA)
REC_RESERVED(NozzleDataOutIA)

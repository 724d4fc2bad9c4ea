// Band halftoning over the tone library with 1-16 worker threads.
#include "HalftoneData.h"

#include "DebugLog.h"
#include "ParamRead.h"
#include "PrintModeControl.h"
#include "QxrnGuard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace {
// Turns page bands into halftoned ink lines with a loaded tone module, sharing a band among worker
// contexts and merging the conversions' output into one buffer per output group. CreateInstance
// loads the module and StartPage makes a context per conversion and worker. For a band,
// PrepareHalftone sizes buffers and cuts slices, Halftone runs the workers and GetHalftoneData
// hands out the merged lines; RemainData fetches lines the contexts still hold back. Workers share
// the buffers but write at separate line offsets, while the mutex guards the shared block
// descriptions and the dump. EndJob or DeleteInstance releases the contexts.
constexpr int kSrcTone = QXRN_SRC_TONE;
constexpr int64_t kMaxBuffer = int64_t(1) << 31; // largest band or group buffer

// Rounds up to a multiple of m: 17 with m = 8 gives (17 + 7) / 8 * 8 = 24. An m of zero or less
// returns v instead of dividing by it.
int RoundUp(int v, int m)
{
    return m > 0 ? (v + m - 1) / m * m : v;
}

// Makes the buffer at least size bytes and never shrinks it, so later bands reuse the memory.
// Growing can move the data, so pointers into the buffer must be taken after this call. A negative
// size, one above kMaxBuffer or a failed allocation gives false.
bool Grow(std::vector<unsigned char>& buffer, int64_t size)
{
    if (size < 0 || size > kMaxBuffer)
        return false;
    if (static_cast<int64_t>(buffer.size()) >= size)
        return true;
    return QxrnGuarded([&] {
               buffer.resize(static_cast<size_t>(size));
               return 0;
           }) == 0;
}
} // namespace

CHalftoneData::CHalftoneData()
{
    m_message[0] = '\0';
    std::memset(m_workerError, 0, sizeof m_workerError);
}

CHalftoneData::~CHalftoneData()
{
    DeleteInstance();
}

int CHalftoneData::Error(int code, const char* text)
{
    if (m_log && text)
        m_log->DumpErrSTR(text);
    return code;
}

void* CHalftoneData::GetHalftoneHandle(int conv, int worker) const
{
    if (conv < 0 || conv >= QXRN_CONV_MAX || worker < 0 || worker >= QXRN_WORKER_MAX)
        return nullptr;
    return m_ctx[conv][worker];
}

int CHalftoneData::CreateInstance()
{
    std::vector<char> path;
    int n = 0;
    void* p = nullptr;
    if (m_set->GetValueNum(263, &n, 0) || n < 2 || m_set->GetValue(263, &p, 0) || !p)
        return Error(0x6100000, "HalftoneModule path = QX_NULL\n");
    const std::string lib(static_cast<const char*>(p),
                          strnlen(static_cast<const char*>(p), static_cast<size_t>(n)));
    m_module.reset(new (std::nothrow) CHTModule(lib.c_str()));
    if (!m_module)
        return Error(0x9100000, "new fail(Halftone Module)\n");
    const int open = m_module->Open();
    if (open != 0) {
        std::snprintf(m_message, sizeof m_message,
                      open == -1 ? "Halftone module path wrong [%s]\n" : "Halftone module wrong [%s]\n",
                      lib.c_str());
        return Error(open == -1 ? 0x6100000 : 0x7100000, m_message);
    }
    if (m_set->GetValueNum(264, &n, 0) || n < 2 || m_set->GetValue(264, &p, 0) || !p)
        return Error(0x6100000, "Halftone resource path = QX_NULL\n");
    const std::string res(static_cast<const char*>(p),
                          strnlen(static_cast<const char*>(p), static_cast<size_t>(n)));
    if (int rc = CPrintModeControl::CheckFormat(res.c_str(), PMC_FORMAT_JAR)) {
        std::snprintf(m_message, sizeof m_message, "Halftone resource file or path wrong [%s]\n",
                      res.c_str());
        return Error(QxrnMainCode(rc) | kSrcTone, m_message);
    }
    return 0;
}

// Nulls each handle as it goes, so a second call, or one after EndJob, terminates nothing twice.
void CHalftoneData::ReleaseContexts()
{
    if (!m_module)
        return;
    for (int c = 0; c < QXRN_CONV_MAX; ++c)
        for (int t = 0; t < QXRN_WORKER_MAX; ++t)
            if (m_ctx[c][t]) {
                HT_TERM_PARAM_ST term{};
                m_module->Terminate(m_ctx[c][t], &term);
                m_ctx[c][t] = nullptr;
            }
}

int CHalftoneData::DeleteInstance()
{
    // Contexts go first because Terminate is a call into the module object, which the next line
    // destroys.
    ReleaseContexts();
    m_module.reset();
    m_work.clear();
    m_reduced.clear();
    std::vector<unsigned char>().swap(m_groupBuf);
    return 0;
}

bool PageDumpsEnabled(CPRTInfoSet* set, CDebugLog* log)
{
    int n = 0;
    return set && set->GetValueNum(299, &n, 0) == 0 && n > 1 && log && log->GetImagePath() &&
           log->GetImagePath()[0];
}

int CHalftoneData::StartJob()
{
    m_repeat = 0;
    m_inkDumps.reset();
    if (PageDumpsEnabled(m_set, m_log)) {
        m_inkDumps.reset(new (std::nothrow) CBufferWriter[QXRN_CONV_MAX]);
        for (int c = 0; m_inkDumps && c < QXRN_CONV_MAX; ++c)
            m_inkDumps[c].Initialize(1);
    }
    return 0;
}

int CHalftoneData::StartColorDumps()
{
    if (!m_inkDumps)
        return 0;
    for (int c = 0; c < m_convNum; ++c) {
        const tagQXRN_IMAGE_INFO& im = m_images[m_convs[c].image_index];
        char name[16];
        std::snprintf(name, sizeof name, "INK[%d]", c);
        if (m_inkDumps[c].StartPageColorData(m_log->GetImagePath(), name, im.image_res_x, im.image_res_y,
                                             im.image_size_x, im.image_size_y, m_all.num, m_all.code, c))
            return Error(QXRN_ERR_OUTPUT, "Fail [Debug] file open()\n");
    }
    return 0;
}

// Workers reach this at the same time through HalftoneStep, so the whole write runs under the
// lock. A conversion with no inks or no lines is skipped, which also keeps the division by inkNum
// away from zero.
int CHalftoneData::DumpColorLines(const std::vector<HT_DO_OUTPUT_ST>& conv)
{
    if (!m_inkDumps)
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int c = 0; c < m_convNum; ++c) {
        const HT_DO_OUTPUT_ST& b = conv[static_cast<size_t>(c)];
        if (b.inkNum <= 0 || b.outputLineNum <= 0)
            continue;
        if (int rc = m_inkDumps[c].WriteBufferIN(b.outputData, b.vPos, b.outputLineSize / b.inkNum,
                                                 b.outputLineNum, b.inkNum, b.inkOffset))
            return rc;
    }
    return 0;
}

// Collects the inks group by group, inside a group in the order of value 786, and skips codes
// already listed. With the list 5, 6, 7, a group 0 holding 7 and 5 and a group 1 holding 6 and 7
// give 5, 7, 6. One image of type 7 is enough to take the whole list instead. Merge places inks by
// their position in m_inks, so this must run before a band is merged.
int CHalftoneData::BuildInkList()
{
    std::vector<int> all;
    if (ReadParamInts(m_set, 786, all) || all.size() > QXRN_INK_NUM_MAX)
        return Error(QXRN_ERR_UNKNOWN, "PrintModeIndex resource file(QXIDS32_PRT_INKSET_ALL) is wrong. \n");
    m_all.num = 0;
    for (int c : all)
        m_all.code[m_all.num++] = c;
    const int images = m_page->GetImageNum();
    const tagQXRN_IMAGE_INFO* im = m_page->GetImageInfo();
    bool type7 = false;
    for (int i = 0; i < images; ++i)
        type7 |= im[i].data_type == 7;
    m_inkNum = 0;
    m_groupNum = m_page->GetGroupNum();
    if (type7) {
        for (int k = 0; k < m_all.num; ++k)
            m_inks[m_inkNum++] = m_all.code[k];
    } else {
        for (int g = 0; g < m_groupNum; ++g) {
            const ST_KEPT_GROUP& group = m_page->GetGroup(g);
            for (int k = 0; k < m_all.num; ++k) {
                const int code = m_all.code[k];
                bool inGroup = false, listed = false;
                for (int j = 0; j < group.inkNum; ++j)
                    inGroup |= group.inkCode[j] == code;
                for (int j = 0; j < m_inkNum; ++j)
                    listed |= m_inks[j] == code;
                if (inGroup && !listed)
                    m_inks[m_inkNum++] = code;
            }
        }
    }
    // k is a position in the full list and j one in m_inks. Merge blanks or skips an ink whose
    // flag stays 0.
    std::memset(m_groupFlag, 0, sizeof m_groupFlag);
    for (int g = 0; g < m_groupNum; ++g)
        for (int k = 0; k < m_all.num; ++k) {
            if (!m_page->InkUse(g, k))
                continue;
            for (int j = 0; j < m_inkNum; ++j)
                if (m_inks[j] == m_all.code[k])
                    m_groupFlag[g][j] = 1;
        }
    return 0;
}

// Gives each conversion a layer number, counter plus a group index, and folds it into the subtype
// as base | ((layer % modulus) << shift). A conversion can sit in several groups but gets one
// number, so claims are made in three steps: overlapping groups, the first free conversion of each
// group, then a fallback. With base 0x100, modulus 2 and shift 4, layer 3 gives 0x100 | (1 << 4) =
// 0x110.
int CHalftoneData::LayerSubTypes(std::vector<int>& sub)
{
    const int n = m_convNum;
    if (n > QXRN_CONV_MAX)
        return QXRN_ERR_PARAM;
    int base = 0, modulus = 1, shift = 0, counter = 0, layers = 1, reverse = 0;
    ReadParamInt(m_set, 1560, &base);
    ReadParamInt(m_set, 1571, &modulus);
    ReadParamInt(m_set, 1583, &shift);
    ReadParamInt(m_set, 1584, &counter);
    ReadParamInt(m_set, 791, &layers);
    if (layers < 1)
        return QXRN_ERR_PARAM;
    if (layers >= 2)
        ReadParamInt(m_set, 1044, &reverse);
    constexpr int kUnassigned = 0x8000;
    std::vector<int> layer(static_cast<size_t>(n), kUnassigned),
        fallback(static_cast<size_t>(n), kUnassigned);
    // One more than the highest group index used; both the mirroring and the next counter value
    // are computed from it.
    int e = 0;
    const int groups = m_page->GetGroupNum();
    // A group with a single conversion can claim it ahead of an earlier, larger group that shares
    // it. With group 0 = {0, 1} and group 1 = {0}, conversion 0 gets layer 1 here, which leaves
    // layer 0 to conversion 1 in the next loop. Without this step conversion 0 would take layer 0
    // and conversion 1 would fall back to 0 as well.
    for (int p = 0; p < groups; ++p)
        for (int q = p + 1; q < groups; ++q) {
            const ST_KEPT_GROUP& gp = m_page->GetGroup(p);
            const ST_KEPT_GROUP& gq = m_page->GetGroup(q);
            if (gp.convNum <= 1 || gq.convNum != 1)
                continue;
            const int x = gq.convIndex[0];
            bool in = false;
            for (int k = 0; k < gp.convNum; ++k)
                in |= gp.convIndex[k] == x;
            if (in && (gp.convIndex[0] == x || gp.convNum > 2) &&
                layer[static_cast<size_t>(x)] == kUnassigned) {
                layer[static_cast<size_t>(x)] = counter + q;
                e = std::max(e, q + 1);
            }
        }
    // Each group gives its number to at most one conversion, the first still free. The others only
    // note it as a fallback, where a later group overwrites an earlier one.
    for (int g = 0; g < groups; ++g) {
        const ST_KEPT_GROUP& group = m_page->GetGroup(g);
        bool first = true;
        for (int k = 0; k < group.convNum; ++k) {
            const size_t c = static_cast<size_t>(group.convIndex[k]);
            if (first && layer[c] == kUnassigned) {
                layer[c] = counter + g;
                e = std::max(e, g + 1);
                first = false;
            } else {
                fallback[c] = counter + g;
            }
        }
    }
    for (size_t c = 0; c < layer.size(); ++c)
        if (layer[c] == kUnassigned && fallback[c] != kUnassigned) {
            layer[c] = fallback[c];
            e = std::max(e, fallback[c] - counter + 1);
        }
    sub.assign(static_cast<size_t>(n), base);
    for (size_t c = 0; c < layer.size(); ++c) {
        if (layer[c] == kUnassigned || modulus == 1 || modulus < 1)
            continue;
        int l = layer[c];
        // Mirrors the layers within this page's range: with counter 4 and e 3, layers 4, 5, 6
        // become 10 - l, that is 6, 5, 4.
        if (reverse)
            l = (e + 2 * counter - 1) - l;
        sub[c] = base | ((l % modulus) << shift);
    }
    const int next = counter + e;
    m_set->SetValue(1584, &next, 1, 0);
    return 0;
}

// Fills one block per conversion and hands each worker a copy with its own error buffer, so
// workers do not write into one text. It reads m_images, m_convs and m_pageWorkers, which
// StartPage must have set before. An error returns at once and leaves the contexts made so far to
// EndJob or ReleaseContexts.
int CHalftoneData::SetupContexts()
{
    std::vector<int> sub;
    if (LayerSubTypes(sub))
        return QXRN_ERR_PARAM_OUTRANGE;
    tagQXRN_BASE_INFO* base = m_page->GetBaseInfo();
    for (int c = 0; c < m_convNum; ++c) {
        HT_INIT_PARAM_ST block{};
        block.m_getValueParam = m_set->GetPRTInfo();
        block.m_getValueFunc = &CPRTInfo::ElementReferenceValue;
        for (int& r : block.reserved1)
            r = -1;
        block.ht_image_info_num = m_imageNum;
        block.ht_image_info = m_images;
        block.ht_conv_info_num = m_convNum;
        block.ht_conv_info = m_convs;
        block.ht_base_info = base;
        block.ht_conv_index = c;
        block.ht_ccc_info_num = base->color_conv_ch_info_num;
        block.ht_ccc_info = base->p_color_conv_ch_info;
        block.ht_input_img_is_white = m_page->IsTintedWhite(c);
        block.cmm_subtype_proper = sub[static_cast<size_t>(c)];
        block.ht_log = m_log ? m_log->GetLogPtr() : nullptr;
        for (int t = 0; t < m_pageWorkers; ++t) {
            HT_INIT_PARAM_ST copy = block;
            copy.ht_mode = m_spoolType == 2 ? HTIF_MODE_INK_AMOUNT : HTIF_MODE_HALFTONE;
            copy.ht_err_str = m_workerError[t];
            if (int rc = m_module->Initialize(&m_ctx[c][t], &copy))
                return rc;
        }
    }
    return 0;
}

int CHalftoneData::StartPage(CBrambleStructCTRL* page, int print_mode)
{
    m_page = page;
    if (!m_module)
        return QXRN_ERR_PARAM;
    int threads = 1;
    if (ReadParamInt(m_set, 289, &threads))
        threads = 1;
    m_pageWorkers = std::min(std::max(threads, 1), QXRN_WORKER_MAX);
    m_imageNum = page->GetImageNum();
    m_convNum = page->GetConvNum();
    m_convs = page->GetConvInfo();
    if (m_imageNum < 1 || m_convNum < 1 || !m_convs)
        return QXRN_ERR_PARAM;
    if (int rc = BuildInkList())
        return rc;
    const tagQXRN_IMAGE_INFO* im = page->GetImageInfo();
    for (int i = 0; i < m_imageNum; ++i) {
        m_images[i] = im[i];
        std::copy(im[i].p_data_ch_code, im[i].p_data_ch_code + std::min(im[i].data_ch_num, QXRN_INK_NUM_MAX),
                  m_imageCodes[i]);
        m_images[i].p_data_ch_code = m_imageCodes[i];
        m_reduce[i] = 0;
        // Types -1 to -4 mark 16-bit input that Reduce16 turns into packed bytes. The copy
        // therefore announces the positive type and one byte per channel, while the source step is
        // kept for reading. A three-channel image of type -2 becomes type 2 with a pixel step of
        // 3.
        if (im[i].data_type <= -1 && im[i].data_type >= -4) {
            m_reduce[i] = 1;
            m_ownStride[i] = im[i].bytes_for_next_pixel;
            m_images[i].data_type = -im[i].data_type;
            m_images[i].bytes_for_next_pixel = im[i].data_ch_num;
        }
    }
    m_continuous = m_repeat ? 0 : (print_mode == 1 || print_mode == 2);
    m_work.resize(static_cast<size_t>(m_convNum));
    m_convBpl.assign(static_cast<size_t>(m_convNum), 0);
    m_convOut.assign(static_cast<size_t>(m_convNum), HT_DO_OUTPUT_ST{});
    m_doParam.assign(static_cast<size_t>(m_convNum), std::vector<HT_DO_PARAM_ST>(QXRN_WORKER_MAX));
    if (int rc = SetupContexts())
        return rc;
    for (int c = 0; c < m_convNum; ++c)
        for (int t = 0; t < m_pageWorkers; ++t)
            if (int rc = m_module->StartPage(m_ctx[c][t], nullptr))
                return rc | kSrcTone;
    if (int rc = m_module->GetProcessLine(m_ctx[0][0], &m_processLines))
        return rc;
    if (m_processLines < 1)
        m_processLines = 2;
    if (!m_continuous) {
        m_pageOffset = 0;
        m_pageBottom = 0;
        for (int c = 0; c < m_convNum; ++c)
            for (int t = 0; t < m_pageWorkers; ++t)
                if (int rc = m_module->SetVPosition(m_ctx[c][t], 0))
                    return rc | kSrcTone;
    }
    if (page->IsHalftoneDirect()) {
        int bits = 0;
        if (ReadParamInt(m_set, 1568, &bits))
            return QXRN_ERR_UNKNOWN;
        for (int t = 0; t < QXRN_WORKER_MAX; ++t)
            m_direct[t].Initialize(bits, m_workerError[t], 2048);
    }
    for (int i = 0; i < QXRN_IMAGE_MAX; ++i)
        m_noise[i] = 111;
    // SetupContexts has just read and advanced the layer counter. Outside repeat mode it goes back
    // to 0, while repeated pages carry on from the stored value.
    if (!m_repeat) {
        const int zero = 0;
        m_set->SetValue(1584, &zero, 1, 0);
    }
    return StartColorDumps();
}

// Translates inks into the module's order bytes through their position in m_all, which is how the
// module's table is indexed here. A zero count or a null list means the page's own m_inks, so
// codes and order need room for that many entries. On an error the arrays may be partly written,
// but ink_num is left alone.
int CHalftoneData::GetHalftoneInkOrder(int* ink_num, int* codes, signed char* order, int count,
                                       const int* list)
{
    const int* inks = (count == 0 || !list) ? m_inks : list;
    const int n = (count == 0 || !list) ? m_inkNum : count;
    if (n == 0)
        return QXRN_ERR_UNKNOWN;
    int engineInks = 0;
    signed char* engineOrder = nullptr;
    if (int rc = m_module->GetInkOrder(m_ctx[0][0], &engineInks, &engineOrder))
        return Error(rc, "Can't get ink order\n");
    for (int i = 0; i < n; ++i) {
        const int pos = m_all.Find(inks[i]);
        // An ink the engine does not order (or an order byte past its count) cannot be placed.
        if (pos < 0 || pos >= engineInks || !engineOrder)
            return Error(QXRN_ERR_UNKNOWN, "Can't get ink order\n");
        order[i] = engineOrder[pos];
        codes[i] = inks[i];
    }
    *ink_num = n;
    return 0;
}

bool CHalftoneData::IsDirect(int conv) const
{
    return m_images[m_convs[conv].image_index].data_type == 8;
}

// Scales the width of image 0 by value 770 over the image resolution and rounds up to whole bytes.
// For 1001 pixels, resolutions 300 and 600 and 2 bits, that is 2002 pixels, 4004 bits and (4004 +
// 7) / 8 = 501 bytes. A depth other than 1 or 2 counts as 1.
int CHalftoneData::DirectLineBytes() const
{
    int bits = m_direct[0].GetBits();
    if (bits != 1 && bits != 2)
        bits = 1;
    int prtX = 0;
    ReadParamInt(m_set, 770, &prtX);
    const tagQXRN_IMAGE_INFO& im = m_images[0];
    const int64_t width =
        prtX > 0 ? static_cast<int64_t>(im.image_size_x) * prtX / im.image_res_x : im.image_size_x;
    return static_cast<int>((width * bits + 7) / 8);
}

// Reduces 16-bit channels to bytes with added noise, into a packed buffer of the stage, and points
// bmp at the result. The noise steps once per pixel of the full image width, inside the band's
// columns or not, so a pixel's noise depends on its page position and not on how the page is cut
// into bands. All channels of a pixel share one noise value.
int CHalftoneData::Reduce16(int image, const tagQXRN_AREA_INFO& area, tagQXRN_BANDBMP_INFO_2& bmp)
{
    const int left = area.band_rect.left, right = area.band_rect.right;
    const int w = right - left, h = area.band_rect.bottom - area.band_rect.top;
    const int ch = m_images[image].data_ch_num;
    const int64_t size = static_cast<int64_t>(w) * h * ch;
    if (w < 1 || h < 1 || ch < 1 || ch > QXRN_INK_NUM_MAX ||
        !Grow(m_reduced[static_cast<size_t>(image)], size))
        return Error(QXRN_ERR_MEMORY, "new fail(Alloc Halftone Buffer)\n");
    unsigned char* out = m_reduced[static_cast<size_t>(image)].data();
    std::memset(out, 0, static_cast<size_t>(size));
    unsigned n = m_noise[image];
    const int width = m_images[image].image_size_x;
    // Steps over the rows between the previous band and this one, so the noise stays tied to the
    // page position.
    for (int row = m_pageBottom; row < area.band_rect.top; ++row)
        for (int x = 0; x < width; ++x)
            n = n * 48828125u + 1u;
    const int stride = m_ownStride[image];
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < width; ++x) {
            if (x >= left && x < right) {
                for (int k = 0; k < ch; ++k) {
                    const unsigned char* at = bmp.pp_bits[k] + static_cast<int64_t>(x - left) * stride +
                                              static_cast<int64_t>(r) * bmp.bytes_for_next_line;
                    uint16_t v;
                    std::memcpy(&v, at, sizeof v);
                    // Taking off v >> 8 keeps both ends exact: 0xFFFF gives 255 and 0 gives 0 with
                    // any noise. For v = 32960 the sum is 32832 plus noise of 0 to 255, so noise
                    // from 192 up gives 129 and less gives 128.
                    const unsigned value = ((v + (n >> 24)) - (v >> 8)) >> 8;
                    out[(static_cast<int64_t>(r) * w + (x - left)) * ch + k] =
                        static_cast<unsigned char>(value);
                }
            }
            n = n * 48828125u + 1u;
        }
    m_noise[image] = n;
    // pp_bits points into m_planes, the stage's own table, so the caller's plane pointers stay
    // unchanged. Channel k now starts k bytes into each pixel.
    for (int k = 0; k < ch; ++k)
        bmp.pp_bits[k] = out + k;
    bmp.bytes_for_next_line = w * ch;
    m_images[image].bytes_for_next_pixel = ch;
    return 0;
}

// Sizes and clears the buffers for one band, copies the bitmap descriptions and cuts the slices.
// It must run after StartPage, whose contexts are asked for the buffer sizes, and before Halftone.
// A failure while sizing the buffers sets m_bufferLines and m_outWidth to 0.
int CHalftoneData::PrepareHalftone(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num,
                                   tagQXRN_BANDBMP_INFO_2* bmps, int image_num, tagQXRN_IMAGE_INFO* images,
                                   int conv_num)
{
    if (!areas || !bmps || !images || area_num < 1 || bmp_num < 1 || conv_num != m_convNum)
        return QXRN_ERR_PARAM;
    (void)image_num;
    const tagQXRN_RECT& band = areas[0].band_rect;
    int prtX = 0, prtY = 0;
    ReadParamInt(m_set, 770, &prtX);
    ReadParamInt(m_set, 771, &prtY);
    int64_t width = band.right - band.left, height = band.bottom - band.top;
    // Turns the band into output size: 100 rows at image resolution 300, with value 771 at 600,
    // become 100 * 600 / 300 = 200 lines. Spool type 2 keeps the image's own size.
    if (m_spoolType != 2 && prtX > 0 && prtY > 0) {
        width = width * prtX / m_images[0].image_res_x;
        height = height * prtY / m_images[0].image_res_y;
    }
    if (width < 1 || height < 1 || width > (1 << 24) || height > (1 << 24))
        return QXRN_ERR_PARAM_OUTRANGE;
    int threads = 1;
    if (ReadParamInt(m_set, 289, &threads))
        threads = 1;
    // The cap at m_pageWorkers matters because StartPage made only those contexts, even if value
    // 289 has grown since.
    m_bandWorkers = height <= 15 ? 1 : std::min(std::max(threads, 1), m_pageWorkers);
    // Room for a held line from the previous band beside the band's own lines.
    m_bufferLines = RoundUp(static_cast<int>(height), m_processLines) + m_processLines;
    m_outWidth = static_cast<int>(width);
    m_outHeight = static_cast<int>(height);
    for (int c = 0; c < m_convNum; ++c) {
        unsigned size = 0;
        int64_t need = 0;
        if (IsDirect(c)) {
            need = static_cast<int64_t>(m_bufferLines) * m_convs[c].out_ink_num * DirectLineBytes();
        } else {
            const int rc = m_spoolType == 2 ? m_module->GetInkBufferSize(m_ctx[c][0], &size, m_bufferLines,
                                                                         m_convs[c].out_ink_num)
                                            : m_module->GetOutputBufferSize(m_ctx[c][0], &size, m_bufferLines,
                                                                            m_convs[c].out_ink_num);
            if (rc) {
                m_bufferLines = m_outWidth = 0;
                return Error(rc, "fail GetBufferSize()\n");
            }
            need = size;
        }
        std::vector<unsigned char>& work = m_work[static_cast<size_t>(c)];
        if (!Grow(work, need)) {
            m_bufferLines = m_outWidth = 0;
            return Error(QXRN_ERR_MEMORY, "new fail(Alloc Halftone Buffer)\n");
        }
        m_convBpl[static_cast<size_t>(c)] = static_cast<int>(need / m_bufferLines);
        std::memset(work.data(), 0, static_cast<size_t>(need));
    }
    int64_t group = 0;
    if (IsDirect(0)) {
        group = static_cast<int64_t>(m_bufferLines) * m_inkNum * DirectLineBytes();
    } else {
        int htSize = 0, htLines = 0;
        if (int rc = m_module->GetOutBufSizeInHtBuf(m_ctx[0][0], &htSize, &htLines)) {
            m_bufferLines = m_outWidth = 0;
            return Error(rc, "fail GetBufferSize() m_OutputBufSize[0]\n");
        }
        unsigned size = 0;
        const int rc = m_spoolType == 2
                           ? m_module->GetInkBufferSize(m_ctx[0][0], &size, m_bufferLines, m_inkNum)
                           : m_module->GetOutputBufferSize(m_ctx[0][0], &size, m_bufferLines, m_inkNum);
        if (rc) {
            m_bufferLines = m_outWidth = 0;
            return Error(rc, "fail GetBufferSize()\n");
        }
        group = size;
    }
    m_groupSize = group;
    // One block holds all groups, group g starting at g * group bytes. The clearing below is
    // needed because Merge ORs into inks that a group's first conversion does not write.
    if (!Grow(m_groupBuf, group * m_groupNum)) {
        m_bufferLines = m_outWidth = 0;
        return Error(0x9100000, "new fail(nozzle split ht buf)\n");
    }
    std::memset(m_groupBuf.data(), 0, static_cast<size_t>(group * m_groupNum));
    // Set only after the Grow calls, since a resize could have moved the buffers these blocks
    // point to.
    for (int c = 0; c < m_convNum; ++c) {
        HT_DO_OUTPUT_ST& o = m_convOut[static_cast<size_t>(c)];
        o = HT_DO_OUTPUT_ST{};
        o.outputData = m_work[static_cast<size_t>(c)].data();
        o.bufferHeight = m_bufferLines;
    }
    for (int g = 0; g < QXRN_OUT_GROUP_MAX; ++g) {
        m_groupOut[g] = HT_DO_OUTPUT_ST{};
        if (g < m_groupNum)
            m_groupOut[g].outputData = m_groupBuf.data() + g * group;
        m_groupOut[g].bufferHeight = m_bufferLines;
    }
    // The stage's own copy of the band description.
    m_bmps.assign(bmps, bmps + bmp_num);
    m_planes.assign(static_cast<size_t>(bmp_num), std::vector<unsigned char*>(QXRN_INK_NUM_MAX, nullptr));
    m_reduced.resize(QXRN_IMAGE_MAX);
    for (int b = 0; b < bmp_num && b < m_imageNum; ++b) {
        const int n = std::min(m_images[b].data_ch_num, QXRN_INK_NUM_MAX);
        for (int k = 0; k < n && bmps[b].pp_bits; ++k)
            m_planes[static_cast<size_t>(b)][static_cast<size_t>(k)] = bmps[b].pp_bits[k];
        m_bmps[static_cast<size_t>(b)].pp_bits = m_planes[static_cast<size_t>(b)].data();
        // Must run before the slices are set up: Reduce16 replaces the plane pointers and the line
        // step from which SetDoHalftoneParameter computes input addresses.
        if (m_reduce[b])
            if (int rc = Reduce16(b, areas[bmps[b].area_info_index], m_bmps[static_cast<size_t>(b)]))
                return rc;
    }
    if (int rc = SetDoHalftoneParameter(area_num, areas))
        return rc;
    // Updated only now, because Reduce16 needs the previous band's bottom to know how many rows
    // were skipped.
    m_pageBottom = std::max(m_pageBottom, band.bottom);
    return 0;
}

int CHalftoneData::SetDoHalftoneParameter(int, tagQXRN_AREA_INFO* areas)
{
    m_bandTop = areas[0].band_rect.top;
    // The band continues the line that one worker's contexts hold back: that worker starts.
    int held = 0;
    m_startWorker = 0;
    for (int t = 0; t < m_pageWorkers; ++t) {
        int u = 0;
        if (m_ctx[0][t] && m_module->GetUnprocessedLineNum(m_ctx[0][t], &u) == 0 && u > 0) {
            m_startWorker = t;
            held = u;
            break;
        }
    }
    int prtY = 0;
    ReadParamInt(m_set, 771, &prtY);
    tagQXRN_BASE_INFO* base = m_page->GetBaseInfo();
    m_cccBmps.assign(static_cast<size_t>(std::max(base->color_conv_ch_info_num, 0)),
                     tagQXRN_BANDBMP_INFO_2{});
    for (int j = 0; j < base->color_conv_ch_info_num; ++j) {
        const int image = base->p_color_conv_ch_info[j].image_index;
        if (image >= 0 && image < static_cast<int>(m_bmps.size()))
            m_cccBmps[static_cast<size_t>(j)] = m_bmps[static_cast<size_t>(image)];
    }
    for (int i = 0; i < QXRN_WORKER_MAX; ++i)
        m_slice[i] = Slice{};
    for (int c = 0; c < m_convNum; ++c) {
        const int image = m_convs[c].image_index;
        if (image < 0 || image >= static_cast<int>(m_bmps.size()))
            return QXRN_ERR_PARAM;
        const tagQXRN_BANDBMP_INFO_2& bmp = m_bmps[static_cast<size_t>(image)];
        const tagQXRN_AREA_INFO& area = areas[bmp.area_info_index];
        const tagQXRN_IMAGE_INFO& im = m_images[image];
        int yExpand = 1;
        if (m_spoolType != 2) {
            // A resolution below 1 would divide by zero, and one above value 771 would give a
            // factor of 0. From 300 to 600 the factor is 2.
            if (im.image_res_y < 1 || im.image_res_y > prtY)
                return QXRN_ERR_PARAM_OUTRANGE;
            yExpand = prtY / im.image_res_y;
        }
        if (c == 0)
            m_yExpand = yExpand;
        // In continuous mode lines are numbered across pages, so the offset is added to slice and
        // clip positions and taken off again in rowOffset, which addresses the current band's
        // memory.
        const int offset = m_continuous ? m_pageOffset : 0;
        const int start = area.clip_rect.top + offset, end = area.clip_rect.bottom + offset;
        const int per = RoundUp((end - start + m_bandWorkers - 1) / m_bandWorkers, m_processLines);
        const int u = held;
        int sliceStart = start;
        for (int i = 0; i < m_bandWorkers; ++i) {
            const int t = (m_startWorker + i) % m_pageWorkers;
            int sliceEnd = start + (i + 1) * per - u;
            // The last slice reaches the clip bottom, whatever the held line took from the first.
            if (i == m_bandWorkers - 1 || sliceEnd > end)
                sliceEnd = end;
            // Few lines leave later workers with empty slices: 17 lines for 8 workers in steps of
            // 2 make per 4, so the sixth slice runs from 17 to 17.
            if (sliceStart > end)
                sliceStart = end;
            HT_DO_PARAM_ST& p = m_doParam[static_cast<size_t>(c)][static_cast<size_t>(t)];
            p = HT_DO_PARAM_ST{};
            p.xOffset = area.band_rect.left;
            p.width = p.h_data_size = m_outWidth;
            p.yOffset = sliceStart;
            p.height = sliceEnd - sliceStart;
            p.bpl = bmp.bytes_for_next_line;
            p.inputChNum = im.data_ch_num;
            const int64_t rowOffset = static_cast<int64_t>(sliceStart - m_bandTop - offset) * p.bpl;
            for (int k = 0; k < im.data_ch_num && k < HTIF_INK_NUM_MAX; ++k)
                p.inputData[k] = bmp.pp_bits[k] ? bmp.pp_bits[k] + rowOffset : nullptr;
            p.yExpand = yExpand;
            if (!m_cccBmps.empty()) {
                p.cccNum = static_cast<int>(m_cccBmps.size());
                p.cccBandBmp = m_cccBmps.data();
                p.ccc_yOffset = m_bandTop;
            }
            p.clipRect = {area.clip_rect.left, sliceStart, area.clip_rect.right, sliceEnd};
            if (c == 0) {
                // Offsets are output lines counted from the band's first one, which is the held
                // line if there is one. With one held line, factor 1 and start 0, the second slice
                // begins at 31, so its offset is 31 - (0 - 1) = 32, right behind the first
                // worker's held line and its 31 own lines.
                const int firstOut = sliceStart * yExpand - (i == 0 ? u : 0);
                m_slice[t].offset = firstOut - (start * yExpand - u);
            }
            sliceStart = sliceEnd;
        }
    }
    return 0;
}

// Builds each output group's ink lines from the conversions that feed it. A group's first
// conversion overwrites the lines, or blanks an ink the group does not use; later ones are ORed
// in, so their dots add to what is there. conv[0] sets line size, line count and ink offset for
// all, so the conversions must share that layout. The output pointers must already stand at the
// lines to fill.
int CHalftoneData::Merge(std::vector<HT_DO_OUTPUT_ST>& conv, HT_DO_OUTPUT_ST* groups)
{
    const HT_DO_OUTPUT_ST& c0 = conv[0];
    if (c0.inkNum <= 0)
        return QXRN_ERR_UNKNOWN;
    const int perInk = c0.outputLineSize / c0.inkNum;
    const int64_t length = static_cast<int64_t>(perInk) * c0.outputLineNum;
    for (int gb = 0; gb < m_groupNum; ++gb) {
        HT_DO_OUTPUT_ST& G = groups[gb];
        G.outputLineNum = c0.outputLineNum;
        G.vPos = c0.vPos;
        G.outputHeadNum = c0.outputHeadNum;
        G.bufferHeight = c0.bufferHeight;
        G.inkOffset = c0.inkOffset;
        G.inkNum = m_inkNum;
        for (int j = 0; j < m_inkNum; ++j)
            G.inkCode[j] = m_inks[j];
        G.outputLineSize = perInk * m_inkNum;
        // Output blocks run in the reverse order of the page's groups: with three groups, block 0
        // is made from group 2.
        const int group = m_groupNum - 1 - gb;
        const ST_KEPT_GROUP& kept = m_page->GetGroup(group);
        for (int ci = 0; ci < kept.convNum; ++ci) {
            const HT_DO_OUTPUT_ST& B = conv[static_cast<size_t>(kept.convIndex[ci])];
            for (int k = 0; k < B.inkNum; ++k) {
                int j = -1;
                for (int q = 0; q < m_inkNum && j < 0; ++q)
                    if (m_inks[q] == B.inkCode[k])
                        j = q;
                if (j < 0)
                    continue; // an ink no layer prints
                unsigned char* dst = G.outputData + static_cast<int64_t>(j) * G.inkOffset;
                const unsigned char* src = B.outputData + static_cast<int64_t>(k) * B.inkOffset;
                if (ci == 0) {
                    if (m_groupFlag[group][j])
                        std::memcpy(dst, src, static_cast<size_t>(length));
                    else
                        std::memset(dst, 0, static_cast<size_t>(length));
                } else if (m_groupFlag[group][j]) {
                    for (int64_t b = 0; b < length; ++b)
                        dst[b] |= src[b];
                }
            }
        }
    }
    return 0;
}

// Runs one pass of worker t over the conversions, with output starting at the given line of each
// work buffer. The three paths all report through outputLineNum; 0 there for conversion 0 tells
// Worker that the slice is done.
int CHalftoneData::HalftoneStep(int t, std::vector<HT_DO_OUTPUT_ST>& conv, int line,
                                const std::vector<int>& lineSize)
{
    for (int c = 0; c < m_convNum; ++c) {
        HT_DO_OUTPUT_ST& block = conv[static_cast<size_t>(c)];
        block.outputData = m_work[static_cast<size_t>(c)].data() +
                           static_cast<int64_t>(lineSize[static_cast<size_t>(c)]) * line;
        block.bufferHeight = m_bufferLines;
        HT_DO_PARAM_ST& p = m_doParam[static_cast<size_t>(c)][static_cast<size_t>(t)];
        int rc = 0;
        if (m_spoolType == 2) {
            block.outputLineNum = 0;
            rc = m_module->DoConvertColor(m_ctx[c][t], &p, &block);
            if (rc)
                return rc | QXRN_SRC_TONE;
            if (block.outputLineNum == 0)
                return 0;
        } else if (IsDirect(c)) {
            const int lineBytes = DirectLineBytes();
            block.outputLineNum = 0;
            block.inkNum = 0;
            // Direct data is placed in a single pass of p.height lines. On the next pass count has
            // reached that height, the block keeps 0 lines and the worker's loop ends.
            if (m_slice[t].count < p.height) {
                const tagQXRN_IMAGE_INFO& im = m_images[m_convs[c].image_index];
                rc = m_direct[t].AssignHalftoneDirectData(const_cast<const unsigned char**>(p.inputData),
                                                          block.outputData, im.p_data_ch_code, im.data_ch_num,
                                                          p.xOffset, 0, p.width, p.height, p.bpl, lineBytes,
                                                          m_bufferLines * lineBytes, 1, p.clipRect,
                                                          m_convs[c].p_out_ink_code, m_convs[c].out_ink_num);
                if (rc)
                    return Error(rc, m_workerError[t][0] ? m_workerError[t] : nullptr);
                block.inkNum = m_convs[c].out_ink_num;
                for (int k = 0; k < block.inkNum; ++k)
                    block.inkCode[k] = m_convs[c].p_out_ink_code[k];
                block.inkOffset = m_bufferLines * lineBytes;
                block.outputHeadNum = 1;
                block.outputLineNum = p.height;
                block.outputLineSize = lineBytes * block.inkNum;
                block.vPos = p.yOffset;
            }
        } else {
            block.outputLineNum = 0;
            rc = m_module->DoHalftone(m_ctx[c][t], &p, &block);
            if (rc)
                return rc | QXRN_SRC_TONE;
        }
    }
    return m_spoolType == 2 ? DumpColorLines(conv) : 0;
}

// Halftones one slice pass by pass and merges each pass behind the lines already placed. It moves
// the output pointers in local copies of the blocks, so workers do not disturb each other, and
// writes the shared blocks back at the end under the lock.
int CHalftoneData::Worker(int t)
{
    std::vector<HT_DO_OUTPUT_ST> conv;
    HT_DO_OUTPUT_ST groups[QXRN_OUT_GROUP_MAX];
    {
        // Other workers copy their blocks back meanwhile.
        std::lock_guard<std::mutex> lock(m_lock);
        conv = m_convOut;
        std::copy(m_groupOut, m_groupOut + QXRN_OUT_GROUP_MAX, groups);
    }
    unsigned char* groupBase[QXRN_OUT_GROUP_MAX];
    for (int g = 0; g < QXRN_OUT_GROUP_MAX; ++g)
        groupBase[g] = groups[g].outputData;
    Slice& s = m_slice[t];
    // -1 means no line placed; GetHalftoneData reads it as unsigned, where it is the largest value
    // and loses every comparison.
    s.first = -1;
    s.count = 0;
    std::vector<int> lineSize(static_cast<size_t>(m_convNum));
    for (int c = 0; c < m_convNum; ++c)
        lineSize[static_cast<size_t>(c)] =
            m_convBpl[static_cast<size_t>(c)] / std::max(m_convs[c].out_ink_num, 1);
    const int groupLine = lineSize[0];
    const HT_DO_PARAM_ST& p0 = m_doParam[0][static_cast<size_t>(t)];
    // Bounds the loop even if the module keeps giving lines: one pass per output line, plus two
    // for a held line and the final empty pass. A slice of 32 lines with factor 2 allows 66.
    const int64_t passes = static_cast<int64_t>(std::max(p0.height, 0)) * std::max(p0.yExpand, 1) + 2;
    for (int64_t pass = 0; pass < passes; ++pass) {
        const int line = s.offset + s.count;
        for (int g = 0; g < m_groupNum; ++g)
            groups[g].outputData = groupBase[g] + static_cast<int64_t>(line) * groupLine;
        if (int rc = HalftoneStep(t, conv, line, lineSize))
            return rc;
        if (conv[0].outputLineNum == 0)
            break;
        // Checked before Merge, which would otherwise write past the group's lines.
        if (s.offset + s.count + conv[0].outputLineNum > m_bufferLines)
            return QXRN_ERR_PARAM;
        if (int rc = Merge(conv, groups))
            return rc | QXRN_SRC_TONE;
        if (s.first < 0)
            s.first = conv[0].vPos;
        s.count += conv[0].outputLineNum;
    }
    // Only a worker that placed lines describes the band's blocks: one that gave none (an empty slice,
    // or one line held back) keeps the heads it copied at its start, blank unless another worker had
    // ended by then, and must not overwrite the others' whatever order the workers end in.
    if (s.count == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int c = 0; c < m_convNum; ++c) {
        // The local pointer has moved along the slice, while the shared block must keep pointing
        // at the start of the buffer.
        unsigned char* keep = m_convOut[static_cast<size_t>(c)].outputData;
        m_convOut[static_cast<size_t>(c)] = conv[static_cast<size_t>(c)];
        m_convOut[static_cast<size_t>(c)].outputData = keep;
    }
    for (int g = 0; g < m_groupNum; ++g) {
        unsigned char* keep = m_groupOut[g].outputData;
        m_groupOut[g] = groups[g];
        m_groupOut[g].outputData = keep;
    }
    return 0;
}

// Runs the band on m_bandWorkers contexts, beginning with the one that holds back a line, and
// waits for them all. With four page workers and a start of 3, two band workers are 3 and 0. The
// numbers are distinct because m_bandWorkers never exceeds m_pageWorkers, so a context and its
// results entry belong to one thread.
int CHalftoneData::Halftone()
{
    if (m_bandWorkers <= 0)
        return Error(QXRN_ERR_PARAM, " Thread num <= 0\n");
    std::vector<int> workers;
    for (int i = 0; i < m_bandWorkers; ++i)
        workers.push_back((m_startWorker + i) % m_pageWorkers);
    int results[QXRN_WORKER_MAX] = {};
    if (workers.size() == 1) {
        results[workers[0]] = Worker(workers[0]);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(workers.size());
        // A thread that cannot be started ends the band after the started ones are joined.
        int code = QxrnGuarded([&] {
            for (int t : workers)
                threads.emplace_back([this, t, &results] { results[t] = Worker(t); });
            return 0;
        });
        // Joined on the failure path too, since destroying a std::thread that is still joinable
        // ends the program.
        for (std::thread& th : threads)
            th.join();
        if (code)
            return QxrnMainCode(code) == QXRN_ERR_MEMORY ? QXRN_ERR_MEMORY : QXRN_ERR_UNKNOWN;
    }
    for (int t : workers)
        if (results[t])
            return Error(results[t], "Halftone process error\n");
    return 0;
}

// Joins the slices into one run of lines: first is the smallest position and count the total.
// Slices at 0 and 32 with 32 lines each give first 0 and count 64; with no lines both are 0. The
// returned blocks are members, so the next PrepareHalftone resets them.
int CHalftoneData::GetHalftoneData(HT_DO_OUTPUT_ST** groups, unsigned* first_line, unsigned* line_count)
{
    unsigned first = 0xFFFFFFFFu, count = 0;
    for (int t = 0; t < QXRN_WORKER_MAX; ++t) {
        first = std::min(first, static_cast<unsigned>(m_slice[t].first));
        count += static_cast<unsigned>(m_slice[t].count);
    }
    if (count == 0)
        first = 0;
    for (int g = 0; g < m_groupNum; ++g) {
        m_groupOut[g].vPos = static_cast<int>(first);
        m_groupOut[g].outputLineNum = static_cast<int>(count);
    }
    if (groups)
        *groups = m_groupOut;
    if (first_line)
        *first_line = first;
    if (line_count)
        *line_count = count;
    return 0;
}

int CHalftoneData::PostHalftone(int area_num, tagQXRN_AREA_INFO* areas, int, tagQXRN_IMAGE_INFO* images)
{
    if (!areas || !images)
        return QXRN_ERR_PARAM;
    return area_num > 0 ? 0 : QXRN_ERR_PARAM_OUTRANGE;
}

// Collects the lines the contexts still hold and packs them from the start of the group buffers,
// with placed as the next free line. The total is booked on slice 0, so GetHalftoneData reports it
// like a band. Without buffers from a prepared band nothing happens; with no held lines the slices
// are cleared and the count becomes 0.
int CHalftoneData::RemainData()
{
    if (!m_module || m_convNum < 1 || m_work.empty() || m_work[0].empty() || m_groupBuf.empty())
        return 0;
    bool any = false;
    for (int t = 0; t < m_pageWorkers; ++t) {
        int u = 0;
        if (m_ctx[0][t] && m_module->GetUnprocessedLineNum(m_ctx[0][t], &u) == 0 && u > 0)
            any = true;
    }
    for (int i = 0; i < QXRN_WORKER_MAX; ++i)
        m_slice[i] = Slice{};
    if (!any)
        return 0;
    // Overwrites the last band's merged lines, so they must have been used by now.
    std::memset(m_groupBuf.data(), 0, m_groupBuf.size());
    int placed = 0;
    for (int t = 0; t < m_pageWorkers; ++t) {
        std::vector<HT_DO_OUTPUT_ST> conv(m_convOut);
        HT_DO_OUTPUT_ST groups[QXRN_OUT_GROUP_MAX];
        std::copy(m_groupOut, m_groupOut + QXRN_OUT_GROUP_MAX, groups);
        for (int c = 0; c < m_convNum; ++c) {
            int mssht = 0, heads = 1;
            m_module->GetMsshtInfo(m_ctx[c][t], &mssht, &heads);
            const int perInk = m_convBpl[static_cast<size_t>(c)] / std::max(m_convs[c].out_ink_num, 1);
            HT_DO_OUTPUT_ST& b = conv[static_cast<size_t>(c)];
            b.outputData = m_work[static_cast<size_t>(c)].data() + static_cast<int64_t>(perInk) * placed;
            b.bufferHeight = m_bufferLines;
            b.outputLineNum = 0;
            if (IsDirect(c))
                continue;
            if (int rc = m_module->Remaind(m_ctx[c][t], &b))
                return rc | QXRN_SRC_TONE;
            if (b.outputLineNum > 0 && b.inkNum == 0)
                return Error(QXRN_ERR_UNKNOWN, "Internal Error: output ink num = 0\n");
        }
        if (conv[0].outputLineNum > 0) {
            const int perInk = conv[0].outputLineSize / conv[0].inkNum;
            for (int g = 0; g < m_groupNum; ++g)
                groups[g].outputData = m_groupOut[g].outputData + static_cast<int64_t>(perInk) * placed;
            if (int rc = Merge(conv, groups))
                return rc | QXRN_SRC_TONE;
            if (m_slice[0].first < 0)
                m_slice[0].first = conv[0].vPos;
            m_slice[0].count += conv[0].outputLineNum;
            placed += conv[0].outputLineNum;
            for (int g = 0; g < m_groupNum; ++g) {
                unsigned char* keep = m_groupOut[g].outputData;
                m_groupOut[g] = groups[g];
                m_groupOut[g].outputData = keep;
            }
        }
    }
    return 0;
}

int CHalftoneData::EndPage()
{
    if (!m_module)
        return 0;
    if (!m_continuous) {
        m_pageOffset = 0;
        m_pageBottom = 0;
        for (int c = 0; c < m_convNum; ++c)
            for (int t = 0; t < m_pageWorkers; ++t)
                if (m_ctx[c][t])
                    m_module->SetVPosition(m_ctx[c][t], 0);
    } else {
        m_pageOffset += m_pageBottom;
        m_pageBottom = 0;
    }
    for (int c = 0; c < QXRN_CONV_MAX; ++c)
        for (int t = 0; t < QXRN_WORKER_MAX; ++t)
            if (m_ctx[c][t])
                if (int rc = m_module->EndPage(m_ctx[c][t]))
                    return rc | QXRN_SRC_TONE;
    return 0;
}

// Terminates every context even after an error and returns the first error remembered. The module
// itself stays loaded, so another job can start without CreateInstance.
int CHalftoneData::EndJob()
{
    m_pageOffset = 0;
    m_pageBottom = 0;
    int remembered = 0;
    if (m_module)
        for (int c = 0; c < QXRN_CONV_MAX; ++c)
            for (int t = 0; t < QXRN_WORKER_MAX; ++t) {
                if (!m_ctx[c][t])
                    continue;
                if (m_continuous) {
                    int rc = m_module->SetVPosition(m_ctx[c][t], 0);
                    if (rc && !remembered)
                        remembered = rc | QXRN_SRC_TONE;
                }
                HT_TERM_PARAM_ST term{};
                m_module->Terminate(m_ctx[c][t], &term);
                m_ctx[c][t] = nullptr;
            }
    m_repeat = 0;
    return remembered;
}

// From here StartPage turns continuous numbering off and leaves the layer counter running, so
// layers start at 0 and advance from one repeated page to the next.
int CHalftoneData::StartRepeatMode()
{
    m_repeat = 1;
    const int zero = 0;
    m_set->SetValue(1584, &zero, 1, 0);
    return 0;
}

int CHalftoneData::EndRepeatMode()
{
    m_repeat = 0;
    return 0;
}

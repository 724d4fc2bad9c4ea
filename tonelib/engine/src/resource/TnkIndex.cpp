// Index resource parser, record matching and the index info of the chosen record.
#include "tnk/TnkIndex.h"

#include <climits>

namespace {

// The start table has one slot more than this, because the first line begins at 0 without a line
// end before it. 512 line ends are accepted; the next one sets error 4251.
constexpr int kMaxLineEnds = 512;
// The character limits count the separators between fields as well as the text, so many short
// fields use the limit up faster than their letters suggest.
constexpr int kMaxLineChars = 1022;
constexpr int kMaxMediaChars = 20478;
constexpr int kMaxFields = 63;
constexpr int kMaxMedia = 255;
constexpr int kMaxDocTypes = 35;

// One line split into fields: the collapsed characters with a NUL after every field.
struct Fields
{
    // Two spare bytes beyond the longest accepted content leave room for the closing NUL, also
    // after a final "@" has been moved one place on.
    char buf[kMaxMediaChars + 2];
    // AddLine may store one field more than the limit before it reports TooMany, so the array must
    // stay larger than the largest limit passed in.
    const char* field[kMaxMedia + 2];
    int count;
    int used; // characters in buf, separators counted as one
};

// Each start is an offset into the caller's text. Line n runs up to the start of line n + 1, or to
// end for the last line, and AddLine stops earlier at the CR or LF.
struct Lines
{
    const char* text;
    uint32_t end; // first byte past the text
    uint32_t start[kMaxLineEnds + 1];
    int count; // lines present
};

// SplitOne and the media loop set an error number for TooMany only; TooLong fails without one.
enum class Split { Ok, TooLong, TooMany };

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Appends line `n`'s fields to `f` (continuation lines add to what is there).
Split AddLine(const Lines& lines, int n, Fields& f, int maxFields, int maxChars)
{
    uint32_t p = lines.start[n];
    const uint32_t end = n + 1 < lines.count ? lines.start[n + 1] : lines.end;
    bool inField = false;
    for (; p < end && lines.text[p] != '\r' && lines.text[p] != '\n'; ++p) {
        char c = lines.text[p];
        if (IsBlank(c)) {
            inField = false;
            continue;
        }
        if (!inField) {
            if (f.count >= maxFields + 1)
                return Split::TooMany;
            if (f.count > 0) {
                // The separator is written when the next field begins, not when the last one ends.
                // It lands on the NUL that a previous call left at buf[used], which is how a
                // continuation line joins on without a gap.
                f.buf[f.used++] = '\0'; // the separator
            }
            if (f.used > maxChars)
                return Split::TooLong;
            f.field[f.count++] = f.buf + f.used;
            inField = true;
        }
        if (f.used >= maxChars)
            return Split::TooLong;
        f.buf[f.used++] = c;
    }
    f.buf[f.used] = '\0';
    // A final field ending in "@" becomes the field and a separate "@".
    if (f.count > 0) {
        char* last = const_cast<char*>(f.field[f.count - 1]);
        char* lastEnd = f.buf + f.used;
        // A lone "@" is one character long and is already its own field, so only longer fields are
        // split. For "B@" at offset 0, used is 2: byte 1 becomes NUL, "@" goes to byte 2, its NUL
        // to byte 3, and used ends at 3.
        if (lastEnd - last > 1 && lastEnd[-1] == '@') {
            if (f.count >= maxFields + 1 || f.used + 1 > maxChars)
                return f.count >= maxFields + 1 ? Split::TooMany : Split::TooLong;
            lastEnd[-1] = '\0';
            f.buf[f.used] = '@';
            f.buf[f.used + 1] = '\0';
            f.field[f.count++] = f.buf + f.used;
            f.used += 1;
        }
    }
    return f.count > maxFields ? Split::TooMany : Split::Ok;
}

// A line number past the end fails here, so callers can ask for the next expected line without
// checking first. An empty line succeeds with no fields.
bool SplitOne(const Lines& lines, int n, Fields& f, int maxFields, int tooManyDetail)
{
    f.count = 0;
    f.used = 0;
    if (n >= lines.count)
        return false;
    Split s = AddLine(lines, n, f, maxFields, kMaxLineChars);
    if (s == Split::TooMany)
        TNKSetErrorInfo(tooManyDetail);
    return s == Split::Ok;
}

bool StartsWithSlashes(const Lines& lines, int n)
{
    uint32_t p = lines.start[n];
    return p + 1 < lines.end && lines.text[p] == '/' && lines.text[p + 1] == '/';
}

// A number field: decimal digits only, within int; otherwise -1.
int Number(const char* s, TNK_ATOI_FUNC atoif)
{
    if (!s || !*s)
        return -1;
    long long v = 0;
    for (const char* p = s; *p; ++p) {
        if (!IsDigit(*p))
            return -1;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX)
            return -1;
    }
    return atoif(s);
}

// The result is the position counted from first, plus base. With the fields "10 Plain Photo",
// first 1 and base 10, "Plain" gives 10 and "Photo" gives 11. When a name occurs twice the earlier
// one wins.
int Lookup(const char* name, const Fields& list, int first, int base, TNK_STRCMP_FUNC strcmpf)
{
    if (!name)
        return -1;
    for (int i = first; i < list.count; ++i)
        if (strcmpf(list.field[i], name) == 0)
            return base + i - first;
    return -1;
}

// The values index both kColumnNames and the col array, so a new column must be added at the same
// position in the enum and in the name table, before kColumns.
enum Column {
    kCmm,
    kInk,
    kCsmb,
    kMsmb,
    kSmb,
    kBsmb,
    kDither,
    kVinfo,
    kInkSet,
    kMicro,
    kHalftone,
    kMedia,
    kHRes,
    kVRes,
    kDocType,
    kSubType,
    kOutBit,
    kCdbg0,
    kCdbg255,
    kMdbg0,
    kMdbg255,
    kColumns
};
const char* const kColumnNames[kColumns] = {
    "CMM-ID",     "INK-ID",  "cSMB-ID", "mSMB-ID",  "SMB-ID",  "bSMB-ID", "ubec_dither",
    "ubec_vinfo", "ink_set", "Micro",   "Halftone", "media",   "H-RES",   "V-RES",
    "DocType",    "subType", "OUT_BIT", "cDbG0",    "cDbG255", "mDbg0",   "mDbg255"};

// A field that could not be read is -1 in the record, so it fits only a request that passes -1 for
// it. The output type selects which of the two document type positions is compared: 0 takes the
// mono list, anything else the colour list.
bool Matches(const _IndexRecord& r, int outputType, int mediaType, int intentType, int cmSubType, int htType,
             int hRes, int vRes, int bitPerColor)
{
    int doc = outputType != 0 ? r.doc_color : r.doc_mono;
    return mediaType == r.media && intentType == doc && cmSubType == r.sub_type && htType == r.halftone &&
           hRes == r.h_res && vRes == r.v_res && bitPerColor == r.out_bit;
}

struct Work
{
    Lines lines;
    Fields header, names, halftones, media, docColor, docMono, record;
};

} // namespace

_IndexResParseInfo* TNKCreateIndexResParser(const char* text, uint32_t size, _MemoryManageInfo* mgr,
                                            TNK_STRCMP_FUNC strcmpf, TNK_STRCPY_FUNC strcpyf,
                                            TNK_ATOI_FUNC atoif, TNK_STRLEN_FUNC strlenf)
{
    if (!text || !mgr || !strcmpf || !strcpyf || !atoif || !strlenf)
        return nullptr;
    // The work area is large (several lines of up to 20 KB): a block of the manager, freed at the end.
    auto* w = static_cast<Work*>(TNKAllocMem(mgr, sizeof(Work)));
    if (!w)
        return nullptr;
    // The result stays null until all records are read, so a break at any step below falls through
    // to the release of the work area and returns null.
    _IndexResParseInfo* result = nullptr;
    do {
        Lines& L = w->lines;
        L.text = text;
        L.end = 0;
        // The text ends at size or at the first NUL, whichever comes first, so it need not be
        // terminated.
        while (L.end < size && text[L.end] != '\0')
            ++L.end;
        // Line starts: after every CR LF; a bare LF is malformed.
        L.count = 0;
        L.start[L.count++] = 0;
        bool bad = false;
        for (uint32_t p = 0; p < L.end && !bad; ++p) {
            if (text[p] != '\n')
                continue;
            if (p == 0 || text[p - 1] != '\r') {
                bad = true;
            } else if (L.count > kMaxLineEnds) {
                TNKSetErrorInfo(4251);
                bad = true;
            } else {
                L.start[L.count++] = p + 1;
            }
        }
        if (bad)
            break;
        // For "A\r\n" the starts are 0 and 3 and the end is 3, so the second line is dropped. An
        // empty text keeps its single empty line, which holds count at 1 or more.
        if (L.start[L.count - 1] >= L.end && L.count > 1)
            --L.count; // a text ending in CR LF has no line after it

        int j = -1;
        // The first line starting with "//" anchors the layout. The column names are two lines
        // below it, the records follow up to the next "//" line, and then come the halftone names,
        // the media names, the colour document types and the mono document types.
        for (int n = 0; n < L.count && n < kMaxLineEnds; ++n)
            if (StartsWithSlashes(L, n)) {
                j = n;
                break;
            }
        if (j < 0)
            break;
        {
            // Up to 15 digits may follow the slashes; a sixteenth, or a "-" straight after the
            // digits, rejects the resource. The digits are only counted, and no digits at all is
            // accepted.
            uint32_t p = L.start[j] + 2;
            int digits = 0;
            while (p < L.end && IsDigit(text[p]) && digits <= 15) {
                ++p;
                ++digits;
            }
            if (digits > 15 || (p < L.end && text[p] == '-'))
                break;
        }
        if (!SplitOne(L, j + 2, w->header, kMaxFields, 4252))
            break;
        int col[kColumns];
        // Columns are found by name, so their order in the resource is free. A missing column is
        // kept as -1 and does not stop the parse.
        for (int c = 0; c < kColumns; ++c)
            col[c] = Lookup(kColumnNames[c], w->header, 0, 0, strcmpf);

        int n = 0;
        while (j + 3 + n < L.count && !StartsWithSlashes(L, j + 3 + n))
            ++n;
        if (j + 3 + n >= L.count || n >= 508 - j)
            break;
        int line = j + 4 + n;
        if (!SplitOne(L, line, w->halftones, kMaxFields, 4252))
            break;
        // Media names with continuation lines.
        Fields& media = w->media;
        media.count = media.used = 0;
        ++line;
        bool mediaOk = true;
        for (;;) {
            if (line >= L.count) {
                mediaOk = false;
                break;
            }
            // Fields are appended to the same buffer, so the limits of 255 names and 20478
            // characters apply to the whole list and not to each line.
            Split s = AddLine(L, line, media, kMaxMedia, kMaxMediaChars);
            if (s != Split::Ok) {
                if (s == Split::TooMany)
                    TNKSetErrorInfo(4253);
                mediaOk = false;
                break;
            }
            ++line;
            // The list goes on only while the last field is "@". The line counter has already
            // moved, so it points at the document types when the loop ends.
            if (media.count == 0 || strcmpf(media.field[media.count - 1], "@") != 0)
                break;
            --media.count; // the "@" separates the names of the two lines
            // Used goes back to the separator before the "@". For "A B @" the "@" is at offset 4,
            // so used becomes 3 and the next name starts at 4 again. A line holding only "@" would
            // give -1, hence the reset to 0.
            media.used = static_cast<int>(media.field[media.count] - media.buf) - 1;
            if (media.used < 0)
                media.used = 0;
        }
        if (!mediaOk)
            break;
        if (!SplitOne(L, line, w->docColor, kMaxDocTypes, 4254) ||
            !SplitOne(L, line + 1, w->docMono, kMaxDocTypes, 4254))
            break;
        int mediaFirst = 0, mediaBase = 0;
        if (media.count > 0) {
            // A positive number in front of the media names is the code of the first name, and the
            // rest count up from it. Without one, the first field is itself a name and has code 0.
            int b = Number(media.field[0], atoif);
            if (b > 0) {
                mediaFirst = 1;
                mediaBase = b;
            }
        }

        auto* parser = static_cast<_IndexResParseInfo*>(TNKAllocMem(mgr, sizeof(_IndexResParseInfo)));
        if (!parser)
            break;
        parser->count = n;
        parser->records =
            n ? static_cast<_IndexRecord*>(TNKAllocMem(mgr, sizeof(_IndexRecord) * n)) : nullptr;
        if (n && !parser->records)
            break;
        bool recordsOk = true;
        for (int r = 0; r < n && recordsOk; ++r) {
            Fields& f = w->record;
            if (!SplitOne(L, j + 3 + r, f, kMaxFields, 4252)) {
                recordsOk = false;
                break;
            }
            // A missing column and a row too short to reach it both give null here. Number and
            // Lookup turn that into -1, and textField into an empty string.
            auto field = [&](int c) -> const char* {
                return col[c] >= 0 && col[c] < f.count ? f.field[col[c]] : nullptr;
            };
            auto number = [&](int c) { return Number(field(c), atoif); };
            auto textField = [&](int c, char* dst) {
                dst[0] = '\0';
                const char* s = field(c);
                // A text longer than 31 characters is dropped to an empty string, not cut, so the
                // destination receives at most 32 bytes with the NUL.
                if (s && strlenf(s) <= 31)
                    strcpyf(dst, s);
            };
            _IndexRecord& rec = parser->records[r];
            rec.cmm_id = number(kCmm);
            rec.ink_id = number(kInk);
            rec.csmb_id = number(kCsmb);
            rec.msmb_id = number(kMsmb);
            rec.smb_id = number(kSmb);
            rec.bsmb_id = number(kBsmb);
            rec.ubec_dither = number(kDither);
            rec.ubec_vinfo = number(kVinfo);
            textField(kInkSet, rec.ink_set);
            textField(kMicro, rec.micro);
            rec.halftone = Lookup(field(kHalftone), w->halftones, 0, 0, strcmpf);
            rec.media = Lookup(field(kMedia), media, mediaFirst, mediaBase, strcmpf);
            rec.h_res = number(kHRes);
            rec.v_res = number(kVRes);
            // The same document type name is looked up in both lists, as its position may differ
            // between colour and mono, or be -1 in one of them.
            rec.doc_color = Lookup(field(kDocType), w->docColor, 0, 0, strcmpf);
            rec.doc_mono = Lookup(field(kDocType), w->docMono, 0, 0, strcmpf);
            rec.sub_type = number(kSubType);
            rec.out_bit = number(kOutBit);
            rec.cdbg0 = number(kCdbg0);
            rec.cdbg255 = number(kCdbg255);
            rec.mdbg0 = number(kMdbg0);
            rec.mdbg255 = number(kMdbg255);
        }
        if (recordsOk)
            result = parser;
    } while (false);
    // All fields point into the work area, but the records hold only numbers and copied strings,
    // so nothing in the result depends on it or on the text.
    TNKFreeMem(mgr, w);
    return result;
}

int TNKDeleteIndexResParser(_IndexResParseInfo* parser, _MemoryManageInfo* mgr)
{
    if (!parser)
        return 4201;
    // The records go first because their address is kept in the parser block. Both frees are
    // carried out even if the first reports an error, and the first nonzero code is returned.
    int rc = TNKFreeMem(mgr, parser->records);
    int rc2 = TNKFreeMem(mgr, parser);
    return rc ? rc : rc2;
}

// The count is also the highest k for which TNKSearchPrintMode finds a record with the same
// values. A null parser counts as 0.
int TNKCountMatchedMode(const _IndexResParseInfo* parser, int outputType, int mediaType, int intentType,
                        int cmSubType, int htType, int hRes, int vRes, int bitPerColor)
{
    int n = 0;
    for (int i = 0; parser && i < parser->count; ++i)
        n += Matches(parser->records[i], outputType, mediaType, intentType, cmSubType, htType, hRes, vRes,
                     bitPerColor);
    return n;
}

int TNKGetMatchedPrintMode(const _IndexResParseInfo* parser, const _TNK_HALFTONE_INFO* ht)
{
    if (!ht)
        return 0;
    return TNKCountMatchedMode(parser, ht->output_type, ht->media_type, ht->intent_type, ht->cm_sub_type,
                               ht->ht_type, ht->h_resolution, ht->v_resolution, ht->bit_per_color);
}

// k counts matches from 1 in resource order: if records 2 and 5 match, k = 2 returns record 5. The
// reference points into the parser's records and is valid only while the parser lives. It carries
// the output type, which TNKGetIndexData needs to pick colour or mono values.
_IndexRecordRef TNKSearchPrintMode(const _IndexResParseInfo* parser, int outputType, int mediaType,
                                   int intentType, int cmSubType, int htType, int hRes, int vRes,
                                   int bitPerColor, int k)
{
    for (int i = 0; parser && k >= 1 && i < parser->count; ++i)
        if (Matches(parser->records[i], outputType, mediaType, intentType, cmSubType, htType, hRes, vRes,
                    bitPerColor) &&
            --k == 0)
            return {&parser->records[i], outputType};
    return {nullptr, outputType};
}

int TNKGetIndexData(_IndexRecordRef ref, TNK_ATOI_FUNC atoif, int item)
{
    const _IndexRecord* r = ref.record;
    if (!r)
        return -1;
    const bool mono = ref.output_type == 0;
    switch (item) {
    case 1:
        return r->cmm_id;
    case 2:
        return r->ink_id;
    case 3:
        // A positive common value takes precedence over the separate ones. With smb_id -1, output
        // type 0 gives msmb_id and any other type gives csmb_id.
        return r->smb_id > 0 ? r->smb_id : mono ? r->msmb_id : r->csmb_id;
    case 4:
        return r->bsmb_id > 0 ? r->bsmb_id : -1;
    case 5:
        return r->ubec_dither;
    case 6:
        return r->ubec_vinfo;
    case 9:
        return atoif ? atoif(r->ink_set) : -1;
    case 10:
        return mono ? r->mdbg0 : r->cdbg0;
    case 11:
        return mono ? r->mdbg255 : r->cdbg255;
    default:
        return -1;
    }
}

// Items 7 and 8 are the text items, for which TNKGetIndexData returns -1. The destination is
// emptied first, so any other item or a null record leaves an empty string. It needs room for 32
// bytes.
void TNKGetIndexString(_IndexRecordRef ref, int item, char* dst, TNK_STRCPY_FUNC strcpyf)
{
    if (!dst)
        return;
    dst[0] = '\0';
    if (!ref.record || !strcpyf)
        return;
    if (item == 7)
        strcpyf(dst, ref.record->ink_set);
    else if (item == 8)
        strcpyf(dst, ref.record->micro);
}

_IndexInfo* TNKCreateIndexInfo(const _IndexResParseInfo* parser, const _TNK_HALFTONE_INFO* ht, int k,
                               _MemoryManageInfo* mgr, TNK_STRCPY_FUNC strcpyf, TNK_ATOI_FUNC atoif)
{
    if (!parser || !ht || !strcpyf || !atoif)
        return nullptr;
    _IndexRecordRef ref =
        TNKSearchPrintMode(parser, ht->output_type, ht->media_type, ht->intent_type, ht->cm_sub_type,
                           ht->ht_type, ht->h_resolution, ht->v_resolution, ht->bit_per_color, k);
    // The search comes before the allocation, so a k without a match returns with no block to
    // release.
    if (!ref.record)
        return nullptr;
    auto* info = static_cast<_IndexInfo*>(TNKAllocMem(mgr, sizeof(_IndexInfo)));
    if (!info)
        return nullptr;
    // Numbers and strings are copied out of the record, so the info block stays usable after the
    // parser is deleted.
    info->lut_id = TNKGetIndexData(ref, atoif, 1);
    info->rate_id = TNKGetIndexData(ref, atoif, 2);
    info->sml_id = TNKGetIndexData(ref, atoif, 3);
    info->sml2_id = TNKGetIndexData(ref, atoif, 4);
    info->ubec_dither = TNKGetIndexData(ref, atoif, 5);
    info->ubec_vinfo = TNKGetIndexData(ref, atoif, 6);
    TNKGetIndexString(ref, 7, info->ink_set, strcpyf);
    TNKGetIndexString(ref, 8, info->micro, strcpyf);
    info->ink_set_num = TNKGetIndexData(ref, atoif, 9);
    info->dbg0 = TNKGetIndexData(ref, atoif, 10);
    info->dbg255 = TNKGetIndexData(ref, atoif, 11);
    return info;
}

int TNKDeleteIndexInfo(_IndexInfo* info, _MemoryManageInfo* mgr)
{
    if (!info)
        return 4301;
    return TNKFreeMem(mgr, info);
}

// Print-mode control: file and memory loading with signature checks, mode and item queries.
#include "PrintModeControl.h"

#include "QxrnGuard.h"
#include "ZOD2Common/OSFile.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Largest index file read into memory.
constexpr uint32_t kMaxIndexFile = 256u << 20;

// Loads print-mode indexes and answers queries on them through one index table, turning the
// table's codes into the error words callers expect. Files are read whole into memory, then each
// image must parse and carry the right signature before it reaches the member table. The queries
// forward to that table, and several work in two steps, where a first call without a buffer yields
// the size and a second fetches the data. Helpers that throw or allocate run inside QxrnGuarded,
// so the load and query methods report by return value.
const char* ExpectedSignature(int kind)
{
    switch (kind) {
    case PMC_FORMAT_PMID:
        return "PMID";
    case PMC_FORMAT_QXMI:
        return "QXMI";
    case PMC_FORMAT_JAR:
        return "JAR";
    case PMC_FORMAT_QRSP:
        return "QRSP";
    case PMC_FORMAT_WLR:
        return "WLR";
    default:
        return nullptr;
    }
}

// Reads a whole file; 0 or a full error word. Only a regular file can be an index (a folder
// would open and report a bogus length).
int ReadFile(const char* path, std::vector<unsigned char>& bytes)
{
    if (!IsFile(path))
        throw QxrnException(QXRN_ERR_FILE_OPEN, "QXRN_ERR_FILE_OPEN");
    // The length is checked before opening and allocating, so an oversized file costs no memory.
    // The limit is 268435456 bytes, and a file of exactly that length still passes.
    uint32_t length = COSFile::GetLength(path);
    if (length > kMaxIndexFile)
        throw QxrnException(QXRN_ERR_MEMORY, "QXRN_ERR_MEMORY");
    std::unique_ptr<COSFile> file(new (std::nothrow) COSFile(path, 6));
    if (!file)
        throw QxrnException(QXRN_ERR_MEMORY, "QXRN_ERR_MEMORY");
    if (!file->Open())
        throw QxrnException(QXRN_ERR_FILE_OPEN, "QXRN_ERR_FILE_OPEN");
    bytes.assign(length, 0);
    // A short read counts as a failure, so callers never parse a partly filled buffer. An empty
    // file skips the read and succeeds with an empty vector.
    if (length > 0 && file->Read(bytes.data(), length) != length)
        throw QxrnException(QXRN_ERR_FILE_READ, "QXRN_ERR_FILE_READ");
    return 0;
}

} // namespace

// Picks the main code from bits 8-15 and keeps the low 16 bits as detail. For example, 0x1203
// masks to 0x1200, giving QXRN_ERR_FILE_READ combined with QXRN_SRC_TDFF and 0x1203. Zero stays
// zero, so success carries no source bits.
int ConvertHrErrorCode(TDFF_ERR_CODE code)
{
    if (code == 0)
        return 0;
    int main;
    switch (code & 0xFF00) {
    case 0x1000:
        main = QXRN_ERR_FILE;
        break;
    case 0x1100:
        main = QXRN_ERR_FILE_OPEN;
        break;
    case 0x1200:
        main = QXRN_ERR_FILE_READ;
        break;
    case 0x1300:
        main = QXRN_ERR_FILE_WRITE;
        break;
    case 0x2000:
        main = QXRN_ERR_MEMORY;
        break;
    case 0x3000:
        main = QXRN_ERR_PARAM;
        break;
    case 0x3100:
        main = QXRN_ERR_BUFFER_SIZE;
        break;
    case 0x3200:
        main = QXRN_ERR_PARAM_OUTRANGE;
        break;
    // An unlisted class still keeps its own code in the low bits of the result, so the cause can
    // be traced.
    default:
        main = QXRN_ERR_UNKNOWN;
        break;
    }
    return main | QXRN_SRC_TDFF | static_cast<int>(code & 0xFFFF);
}

int CPrintModeControl::LoadPmIndex(const char* mainPath, const char* customPath)
{
    // ReadFile reports failure by throwing, so both reads happen inside the guard. The two vectors
    // must outlive the nested load call, which gets bare pointers into them.
    return QxrnGuarded([&]() -> int {
        std::vector<unsigned char> main, custom;
        if (mainPath)
            ReadFile(mainPath, main);
        if (customPath)
            ReadFile(customPath, custom);
        // An empty file still counts as given (an empty vector may have no data pointer): it
        // then fails the signature check instead of being skipped as absent.
        static const unsigned char kNothing = 0;
        auto image = [](const char* path, const std::vector<unsigned char>& bytes) {
            return !path ? nullptr : bytes.empty() ? &kNothing : bytes.data();
        };
        // A null path becomes a null image with size 0, which the other overload skips. The casts
        // cannot truncate, since ReadFile caps the length.
        return LoadPmIndex(image(mainPath, main), static_cast<unsigned>(main.size()),
                           image(customPath, custom), static_cast<unsigned>(custom.size()));
    });
}

// Both images are checked before the member table is touched, so a bad custom image also stops a
// good main one from loading. A null image is not checked, and is passed on as null.
int CPrintModeControl::LoadPmIndex(const unsigned char* main, unsigned mainSize, const unsigned char* custom,
                                   unsigned customSize)
{
    if (main) {
        int rc = CheckFormat(main, mainSize, PMC_FORMAT_PMID);
        if (rc)
            return rc | QXRN_SRC_PMI;
    }
    if (custom) {
        int rc = CheckFormat(custom, customSize, PMC_FORMAT_QXMI);
        if (rc)
            return rc | QXRN_SRC_PMI;
    }
    return ConvertHrErrorCode(m_table.LoadPmIndex(main, mainSize, custom, customSize));
}

// Parses the image in a throwaway table, then compares the signature found there with the one for
// the kind. A kind without a known signature passes as soon as the image parses.
int CPrintModeControl::CheckFormat(const unsigned char* data, unsigned size, int kind)
{
    if (!data || size == 0)
        return QXRN_ERR_FILE_READ; // nothing, so no signature either
    return QxrnGuarded([&]() -> int {
        // Using a separate table keeps the check from disturbing any loaded index. The image goes
        // in as the main one whatever its kind.
        std::unique_ptr<CPMIndexTable> pair(new CPMIndexTable);
        int rc = ConvertHrErrorCode(pair->LoadPmIndex(data, size, nullptr, 0));
        if (rc)
            return QxrnMainCode(rc);
        const char* expected = ExpectedSignature(kind);
        if (!expected)
            return 0;
        unsigned n = 0;
        // This call only asks for the length, so the insufficient-buffer code is the expected
        // answer. Anything else, or a length of 0, means there is no signature to compare.
        if (pair->GetSignature(nullptr, &n) != TDFF_ERR_INSUFFICENT_BUFFER || n == 0)
            return QXRN_ERR_FILE_READ;
        std::vector<char> signature(n);
        rc = ConvertHrErrorCode(pair->GetSignature(signature.data(), &n));
        if (rc)
            return QxrnMainCode(rc);
        // The whole text must match, including case; a longer signature that merely begins with
        // the expected one is rejected.
        return std::strcmp(signature.data(), expected) == 0 ? 0 : QXRN_ERR_FILE_READ;
    });
}

int CPrintModeControl::CheckFormat(const char* path, int kind)
{
    if (!path)
        return QXRN_ERR_FILE_OPEN;
    // A format check answers main codes only, a failed read included.
    return QxrnMainCode(QxrnGuarded([&]() -> int {
        // The file is read into memory so a damaged or huge file is bounded before parsing.
        std::vector<unsigned char> bytes;
        // An empty file gets through the read and is then refused by the size test of the memory
        // overload.
        ReadFile(path, bytes);
        return CheckFormat(bytes.data(), static_cast<unsigned>(bytes.size()), kind);
    }));
}

int CPrintModeControl::ClearQxmcPmIndex()
{
    return ConvertHrErrorCode(m_table.ClearQxmcPmIndex());
}

int CPrintModeControl::GetPrintIndexNum()
{
    return m_table.GetPrintIndexNum();
}

// Sets count before testing the buffer, so a caller can size its array from a failed call. With 5
// modes and a capacity of 3, count becomes 5, the insufficient-buffer error is returned and no
// value is written.
int CPrintModeControl::EnumPmIndex(int* values, int capacity, int* count)
{
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (capacity < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    int n = m_table.GetPrintIndexNum();
    *count = n;
    if (n <= 0)
        return QXRN_ERR_UNKNOWN;
    if (!values || capacity < n)
        return ConvertHrErrorCode(TDFF_ERR_INSUFFICENT_BUFFER);
    for (int i = 0; i < n; ++i) {
        // A failure partway returns at once and leaves the entries already filled in place.
        int rc = ConvertHrErrorCode(m_table.EnumPmIndex(i, &values[i]));
        if (rc)
            return rc;
    }
    return 0;
}

int CPrintModeControl::EnumPublicPmInfoID(int* ids, int capacity, int* count)
{
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    // The capacity is cast to unsigned below, where -1 would turn into 4294967295 and lift the
    // limit on writing.
    if (capacity < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    unsigned n = 0;
    // The count is handed back even when the call fails, so the caller sees what the table
    // reported.
    int rc = ConvertHrErrorCode(m_table.EnumPublicPmItem(ids, static_cast<unsigned>(capacity), &n));
    *count = static_cast<int>(n);
    return rc;
}

int CPrintModeControl::EnumPmInfoID(int* ids, int capacity, int* count)
{
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (capacity < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    unsigned n = 0;
    int rc = ConvertHrErrorCode(m_table.EnumPmItem(ids, static_cast<unsigned>(capacity), &n));
    *count = static_cast<int>(n);
    return rc;
}

// Asks for type and element count first, and fetches the value only if the table says a buffer is
// needed. Items of other types, and failures of the first query, are answered as not supported
// with count left unchanged.
int CPrintModeControl::GetPmInfoValue(int mode, int item, void* value, int capacity, int* count)
{
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (capacity < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    unsigned type = 0, n = 0;
    TDFF_ERR_CODE rc = m_table.GetPmItemInfo(mode, item, &type, &n, nullptr, 0);
    if ((rc != 0 && rc != TDFF_ERR_INSUFFICENT_BUFFER) ||
        (type != TDFF_TYPE_UINT32 && type != TDFF_TYPE_SINT32 && type != TDFF_TYPE_STR))
        return ConvertHrErrorCode(TDFF_ERR_NOTSUPPORT);
    *count = static_cast<int>(n);
    // Only success can arrive here besides the insufficient-buffer code, so this returns 0 without
    // writing to value.
    if (rc != TDFF_ERR_INSUFFICENT_BUFFER)
        return ConvertHrErrorCode(rc);
    // The capacity counts elements of the item's own type: 32-bit words or text bytes.
    rc = m_table.GetPmItemInfo(mode, item, &type, &n, value, static_cast<unsigned>(capacity));
    *count = static_cast<int>(n);
    return ConvertHrErrorCode(rc);
}

// Adds a gate in front of GetPmInfoValue: the item must appear in the table's public list. An
// unlisted item gives the same not-supported code as an unknown one, and count is not set.
int CPrintModeControl::GetPublicPmInfoValue(int mode, int item, void* value, int capacity, int* count)
{
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (capacity < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    return QxrnGuarded([&]() -> int {
        unsigned n = 0;
        TDFF_ERR_CODE rc = m_table.EnumPublicPmItem(nullptr, 0, &n);
        // An empty public list is an error here, because no item could pass the gate.
        if (rc != TDFF_ERR_INSUFFICENT_BUFFER || n == 0)
            return QXRN_ERR_UNKNOWN;
        std::vector<int> ids(n);
        rc = m_table.EnumPublicPmItem(ids.data(), n, &n);
        if (rc)
            return ConvertHrErrorCode(rc);
        bool listed = false;
        for (int id : ids)
            listed = listed || id == item;
        if (!listed)
            return ConvertHrErrorCode(TDFF_ERR_NOTSUPPORT);
        return GetPmInfoValue(mode, item, value, capacity, count);
    });
}

int CPrintModeControl::GetSupportIntent(int mode, int* intents, unsigned capacity, unsigned* count)
{
    return ConvertHrErrorCode(m_table.GetSupportIntent(mode, intents, capacity, count));
}

int CPrintModeControl::EnumConvInfo(CONVERT_TABLES& tables)
{
    return ConvertHrErrorCode(m_table.EnumConvInfo(tables));
}

int CPrintModeControl::EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size)
{
    return ConvertHrErrorCode(m_table.EnumParamIDInfo(records, count, size));
}

int CPrintModeControl::EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count,
                                             unsigned* size)
{
    return ConvertHrErrorCode(m_table.EnumCustomParamIDInfo(mode, records, count, size));
}

// Packs the records and their values into one caller buffer, records first. On entry size holds
// the bytes available, on return the bytes needed. Two records with 3 and 1 elements need 2 *
// sizeof(PRINTMODE_INFO) + 16 bytes.
int CPrintModeControl::EnumPmInfoValue(int mode, PRINTMODE_INFO* records, int* count, int* size)
{
    return QxrnGuarded([&]() -> int {
        int n = 0;
        int rc = EnumPmInfoID(nullptr, 0, &n);
        // The result of the sizing call matters only when nothing was counted, since with a
        // capacity of 0 an error is normal.
        if (n == 0)
            return rc;
        std::vector<int> ids(static_cast<size_t>(n));
        rc = EnumPmInfoID(ids.data(), n, &n);
        if (rc)
            return rc;
        if (!count || !size || ids.empty())
            return QXRN_ERR_PARAM;
        *count = n;
        // All values are collected before anything is written to records, so the total is known in
        // time and a failing item leaves the caller's records untouched.
        struct Item
        {
            int id;
            unsigned type;
            std::vector<int32_t> words;
            int k;
        };
        std::vector<Item> items;
        uint64_t need = uint64_t(n) * sizeof(PRINTMODE_INFO);
        for (int id : ids) {
            int k = 0;
            rc = GetPmInfoValue(mode, id, nullptr, 0, &k);
            // A buffer-size error is the normal reply to this sizing call; other errors end the
            // whole enumeration.
            if (rc != 0 && QxrnMainCode(rc) != QXRN_ERR_BUFFER_SIZE)
                return rc;
            Item item{id, 0, {}, k};
            if (k > 0) {
                // Each element gets a 32-bit word, even for text, whose count is in bytes. A
                // 5-byte text therefore takes 20 bytes, with its characters packed at the front.
                item.words.assign(static_cast<size_t>(k), 0);
                rc = GetPmInfoValue(mode, id, item.words.data(), k, &k);
                if (rc)
                    return rc;
                unsigned type = 0, dummy = 0;
                // GetPmInfoValue does not hand out the type, so it is asked for again here. Items
                // without elements keep type 0.
                m_table.GetPmItemInfo(mode, id, &type, &dummy, nullptr, 0);
                item.type = type;
            }
            need += uint64_t(item.k) * 4;
            items.push_back(std::move(item));
        }
        // The sum is kept in 64 bits so that it cannot wrap before this test; size is an int and
        // could not report more.
        if (need > 0x7FFFFFFF)
            return QXRN_ERR_MEMORY;
        // The caller's capacity must be saved before size is overwritten with the need. Passing
        // null records is thus a way to learn count and size.
        int given = *size;
        *size = static_cast<int>(need);
        if (!records || given < static_cast<int>(need))
            return ConvertHrErrorCode(TDFF_ERR_INSUFFICENT_BUFFER);
        // The value area starts right after the last record.
        int32_t* data = reinterpret_cast<int32_t*>(records + n);
        for (size_t i = 0; i < items.size(); ++i) {
            records[i].id = items[i].id;
            records[i].count = items[i].k;
            records[i].type = items[i].type;
            // The pointer refers into the caller's own buffer, so it is valid only while that
            // buffer stays at the same address. Items without elements get null.
            records[i].values = items[i].k > 0 ? data : nullptr;
            if (items[i].k > 0) {
                std::memcpy(data, items[i].words.data(), size_t(items[i].k) * 4);
                data += items[i].k;
            }
        }
        return 0;
    });
}

// Argument parsing, the page file's lines and the IRAC_ call sequence of passweave.
#include "PassWeave.h"

#include "Irac.h"
#include "Platform.h"
#include "resource/ResourceData.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace passweave {
namespace {

const char kUsage[] =
    "usage: passweave <weave resource> <unit_no> <paper_source> <codes,...> <h_size> <page file>\n";

// Takes a decimal number that fills the whole string and lies in lo..hi; on failure *out keeps its
// old value.
bool ParseInt(const std::string& s, long lo, long hi, long* out)
{
    // strtol would turn an empty string into 0 with end on the terminator, which would pass as a
    // number.
    if (s.empty())
        return false;
    // strtol sets errno on overflow but doesn't clear it on success, so an old error would count
    // against this number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool ParseCodes(const std::string& s, std::vector<std::int8_t>* codes)
{
    std::size_t at = 0;
    // The <= lets the loop run once more after a trailing comma: "0," leaves an empty item, which
    // ParseInt refuses. With < it would be accepted as one code.
    while (at <= s.size()) {
        const std::size_t comma = s.find(',', at);
        const std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        long v = 0;
        if (!ParseInt(item, 0, 255, &v))
            return false;
        // Codes above 127 keep their bits and turn negative: 200 is stored as -56.
        codes->push_back(static_cast<std::int8_t>(static_cast<std::uint8_t>(v)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return !codes->empty() && codes->size() <= 32;
}

// The output callback: param is the stream, and the result is 1 while the stream is good and 0
// once a write has failed.
int WriteChunk(void* param, const char* bytes, int length, char /*flag*/)
{
    auto* out = static_cast<std::ostream*>(param);
    if (length > 0)
        out->write(bytes, length);
    return out->good() ? 1 : 0;
}

int Fail(std::ostream& err, const char* call, std::int32_t code)
{
    err << "passweave: " << call << " returned " << code << " (" << IracModuleName(code) << ")\n";
    return 1;
}

} // namespace

// Checks everything that gives status 2 before touching the engine, then unpacks the resource,
// fills the platform table and runs one job with one page.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    long unit = 0, source = 0, hSize = 0;
    std::vector<std::int8_t> codes;
    // The count is tested first, so the later conditions can index args.
    if (args.size() != 6 || !ParseInt(args[1], 0, 255, &unit) ||
        !ParseInt(args[2], INT32_MIN, INT32_MAX, &source) || !ParseCodes(args[3], &codes) ||
        !ParseInt(args[4], 1, INT32_MAX, &hSize)) {
        err << kUsage;
        return 2;
    }
    std::ifstream file(args[5], std::ios::binary);
    if (!file) {
        err << "passweave: cannot read " << args[5] << "\n";
        return 2;
    }
    const std::vector<std::uint8_t> page((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    // A line holds hSize bytes for each code: 2 codes of 4 bytes make 8, so a 40-byte page has 5
    // lines. Both factors are at least 1, so the division below can't be by zero.
    const std::size_t lineBytes = codes.size() * static_cast<std::size_t>(hSize);
    if (page.empty() || page.size() % lineBytes != 0 || page.size() / lineBytes > INT32_MAX) {
        err << "passweave: the page file is not a whole number of lines of " << lineBytes << " bytes\n";
        return 2;
    }
    const auto lines = static_cast<std::int32_t>(page.size() / lineBytes);

    wl::CIRACResourceData resources;
    if (std::int32_t code = resources.Initialize(args[0].c_str()))
        return Fail(err, "Initialize", code);
    QXF_COMMON table{};
    wl::FillPlatformTable(table);
    const IRACS_DECOMPRESS_INFO info = wl::DecompressInfo(table);
    // Unpacking works on the same resources object that the table hands to the engine later, so it
    // has to come before the job starts.
    const std::int32_t unpacked = wl::UnpackModelResource(
        resources, IRAC_GetResourceDataSize,
        [&info](const std::uint8_t* src, std::uint32_t size, std::uint8_t* dst, std::uint32_t dstSize) {
            return IRAC_DecompressResource(src, size, dst, dstSize, nullptr, &info);
        },
        0x9000000);
    if (unpacked != 0)
        return Fail(err, "IRAC_DecompressResource", unpacked);
    // The table keeps plain pointers to this record and to resources, both locals here, so they
    // must live until IRAC_EndJob.
    wl::RasterOutRecord rasterOut{&out, WriteChunk};
    table.sendDataContext = &rasterOut;
    table.resourceContext = &resources;
    table.strResourceContext = &resources;

    IRACS_IDENTIFIER id{static_cast<std::uint8_t>(unit), static_cast<std::int32_t>(source)};
    IRACS_PRINTDATA_INFO print{static_cast<std::int32_t>(hSize), lines,
                               static_cast<std::int16_t>(codes.size())};
    std::vector<std::int8_t> shift(codes.size(), 0);
    IRACS_OPTION option{0, shift.data(), 0};
    IRACS_VALUE value{};
    IRAC_ENGINE* engine = nullptr;
    if (std::int32_t code = IRAC_StartJob(&engine, &id, &print, &option, &value, &table))
        return Fail(err, "IRAC_StartJob", code);
    // Once the job has started, errors are kept in status instead of being returned at once, so
    // that every path reaches IRAC_EndJob.
    int status = 0;
    if (std::int32_t code = IRAC_StartPage(engine, 0, codes.data())) {
        status = Fail(err, "IRAC_StartPage", code);
    } else {
        for (std::int32_t l = 0; l < lines && status == 0; ++l) {
            // The raster structure takes a pointer to a non-const line pointer, hence the cast and
            // the named local.
            std::uint8_t* line =
                const_cast<std::uint8_t*>(page.data()) + static_cast<std::size_t>(l) * lineBytes;
            IRACS_RASTERDATA raster{&line, static_cast<std::int32_t>(hSize), 1, l};
            if (std::int32_t code = IRAC_DrawData(engine, &raster))
                status = Fail(err, "IRAC_DrawData", code);
        }
        // The page is ended even when a line failed, but not when it didn't start. The end code is
        // reported just when nothing failed before, so the first error is the one shown.
        const std::int32_t ended = IRAC_EndPage(engine);
        if (ended != 0 && status == 0)
            status = Fail(err, "IRAC_EndPage", ended);
    }
    IRAC_EndJob(engine);
    return status;
}

} // namespace passweave

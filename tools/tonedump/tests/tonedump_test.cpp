// tonedump over the sample model's tone resource, its override and damaged files.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "ToneDump.h"

#include "tdff/TdffData.h"

#include <gtest/gtest.h>

namespace {

// Runs the built tonedump program on the sample model's resource file and checks its exit code,
// output and error text. Each test goes through Dump, so argument parsing and the program's main
// are covered along with the reading itself. The first group of tests covers listings, single
// resources and damaged files; the second builds print jobs from kJobModes, whose settings JobSpec
// turns into the --job text. Expected sizes and codes are tied to the sample data and change with
// it.
const std::string kModel = std::string(LW_MODULE_DIR) + "03R/";
// Must stay below kModel: objects at namespace scope in one file are initialised in the order they
// are defined.
const std::string kTone = kModel + "QXRN_JAR_03R.tdf";

// Takes the arguments without the program name and starts a new process each time, so no engine
// state carries over between calls.
lwtest::RunResult Dump(const std::vector<std::string>& args)
{
    return lwtest::RunProgram(TONEDUMP_PROGRAM, std::string(), args);
}

TEST(ToneDump, ListsEveryResourceWithItsForm)
{
    lwtest::RunResult r = Dump({kTone});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(0u, r.out.find("id\tstored\tunpacked\tform\n"));
    // The newline in front ties the match to the start of a row, so id 10 or a size ending in 0
    // cannot satisfy it.
    EXPECT_NE(std::string::npos, r.out.find("\n0\t")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n1\t499\t")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\tlut-blob\n"));
    // Stored and unpacked sizes are equal for a plain resource.
    EXPECT_NE(std::string::npos, r.out.find("\n4\t24775\t24775\tplain\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n991\t")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("override"));

    r = Dump({"--folder", kModel + "media", "--number", "100000001", kTone});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // The same id 0 as above, now served from the override file and marked in a fifth column.
    EXPECT_NE(std::string::npos, r.out.find("\n0\t1232\t1232\tplain\toverride\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\tcompressed\toverride\n")) << r.out;
}

TEST(ToneDump, WritesOneResourceAsTheEngineCachesIt)
{
    // A plain resource comes out as stored.
    lwtest::RunResult plain = Dump({kTone, "4"});
    ASSERT_EQ(0, plain.exitCode) << plain.err;
    EXPECT_EQ(24775u, plain.out.size());
    EXPECT_EQ(0u, plain.out.find("QX"));
    // The index text, through the override file for custom media.
    lwtest::RunResult index = Dump({"--folder", kModel + "media", "--number", "100000001", kTone, "0"});
    ASSERT_EQ(0, index.exitCode) << index.err;
    EXPECT_NE(std::string::npos, index.out.find("CUSTOM"));
    // A LUT blob is unpacked and reordered into nodes: the same bytes as the plain LUT of this layout.
    lwtest::RunResult blob = Dump({kTone, "1"});
    ASSERT_EQ(0, blob.exitCode) << blob.err;
    // The listing test finds this resource stored in 499 bytes, so 19861 shows that the output is
    // the unpacked form.
    EXPECT_EQ(19861u, blob.out.size());
    EXPECT_EQ(plain.out.substr(0, 16), blob.out.substr(0, 16));
}

TEST(ToneDump, DamagedInputFailsWithTheCodeAndNoOutput)
{
    lwtest::TempDir dir;
    // Resource 7 claims more packed bytes than it has; resource 8 is not bytes.
    CTdffData doc;
    ASSERT_EQ(0u, doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1));
    const uint8_t bad[] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9, 0x40,
                           0,    0,    0,    10,   0,    0,    0,    0xBE, 0x80};
    // Each path is a list of tags ended by -1: the resource directory, then the resource id.
    const int32_t p7[] = {0x40000015, 7, -1}, p8[] = {0x40000015, 8, -1};
    const int32_t words[] = {1, 2};
    ASSERT_EQ(0u, doc.SetValue(p7, 99, sizeof bad, bad));
    // Stored as two 32-bit integers, so the entry exists but the provider refuses to hand it out
    // as a byte resource.
    ASSERT_EQ(0u, doc.SetValue(p8, TDFF_TYPE_SINT32, 2, words));
    const std::string file = dir.File("bad.tdf");
    ASSERT_EQ(0u, doc.Save(file.c_str(), 0));

    // Exit code 1 stands for a failed read and 2 for bad arguments. Listing the whole file reports
    // resource 7 because ids are visited in ascending order and the run stops at the first
    // failure, before reaching 8.
    const struct
    {
        std::vector<std::string> args;
        int exit;
        std::string message;
    } cases[] = {
        {{file}, 1, "resource 7 is damaged (-200)"},
        {{file, "7"}, 1, "resource 7 is damaged (-200)"},
        {{file, "8"}, 1, "resource 8 cannot be read (0xc000000)"},
        {{file, "9"}, 1, "resource 9 cannot be read (0xc000000)"},
        {{dir.File("none.tdf")}, 1, "not a tone resource file (TDFF 0x1100"},
        {{"--folder", dir.Path(), "--number", "100000001", kTone}, 1, "cannot be set up (0xc000000)"},
        {{"--folder", dir.Path(), kTone}, 2, "go together"},
        {{kTone, "x"}, 2, "must be a number"},
        {{}, 2, "usage"},
    };
    for (const auto& c : cases) {
        lwtest::RunResult r = Dump(c.args);
        EXPECT_EQ(c.exit, r.exitCode) << c.message;
        // Standard output must stay empty on failure, so a caller who redirects it never gets part
        // of a listing.
        EXPECT_EQ("", r.out) << c.message;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
}

} // namespace

namespace {

// Holds the five job numbers that belong to a print mode; media, intent, sub and input are
// supplied by each test.
struct JobMode
{
    int inkSet, ht, hres, vres, bits;
};
// The sample model's print modes.
const JobMode kJobModes[] = {{1, 3, 720, 720, 1},  {1, 6, 720, 720, 2},  {1, 3, 1440, 720, 2},
                             {1, 5, 1440, 720, 1}, {34, 3, 720, 720, 2}, {34, 6, 1440, 720, 2}};

// Puts the nine numbers in the order --job expects, which differs from the field order: ht comes
// after media, intent and sub. The first mode with media 1, intent 0, sub 0 and input 3 gives
// "1,1,0,0,3,720,720,1,3".
std::string JobSpec(const JobMode& m, int media, int intent, int sub, int input)
{
    std::string s;
    for (int v : {m.inkSet, media, intent, sub, m.ht, m.hres, m.vres, m.bits, input})
        s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

// Counts the places where the text occurs, moving on by one character after each hit.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ToneDumpJob, EveryModeAndIntentBuilds)
{
    // Six modes with five intents each make 30 runs of the program.
    for (const JobMode& m : kJobModes)
        for (int intent : {0, 1, 2, 7, 12}) {
            // Intent 1 is the one with a four-dimensional table, so it needs input 4; the others
            // take three channels.
            const std::string spec = JobSpec(m, 1, intent, 0, intent == 1 ? 4 : 3);
            lwtest::RunResult r = Dump({kTone, "--job", spec});
            ASSERT_EQ(0, r.exitCode) << spec << ": " << r.err;
            // The intent alone decides the LUT type and grid, whatever the mode.
            const char* type = intent == 1   ? "{\"type\":4,\"grid\":32,"
                               : intent == 7 ? "{\"type\":17,\"grid\":256,"
                                             : "{\"type\":3,\"grid\":64,";
            EXPECT_EQ(0u, r.out.find(std::string("{\"lut\":[") + type)) << spec;
            const size_t inks = m.inkSet == 34 ? 5 : 4;
            // The closing quote and colon are part of the pattern. One match per ink also shows
            // that the job produced data for a single intent, and the next check does the same for
            // a single dither area.
            EXPECT_EQ(inks, Count(r.out, "\"code\":")) << spec;
            EXPECT_EQ(inks, Count(r.out, "\"row\":")) << spec;
            EXPECT_EQ(std::string::npos, r.out.find("\"nodes\"")) << spec;
            EXPECT_EQ('\n', r.out.back());
        }
    // The custom mode through its override file.
    lwtest::RunResult r = Dump({"--folder", kModel + "media", "--number", "100000001", kTone, "--job",
                                JobSpec(kJobModes[3], 5, 0, 1, 3)});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(0u, r.out.find("{\"lut\":[{\"type\":3,\"grid\":64,\"pre\":[0,52,103,154,"));
}

TEST(ToneDumpJob, NodesAndFailures)
{
    lwtest::RunResult r = Dump({kTone, "--job", JobSpec(kJobModes[0], 1, 1, 0, 4), "--nodes"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // The 9 skips the key, its colon and the opening quote, leaving at on the first hex digit.
    const size_t at = r.out.find("\"nodes\":\"") + 9;
    ASSERT_NE(std::string::npos, at);
    // That is 1048576 nodes of four bytes at two digits each, 8388608 characters up to the closing
    // quote.
    EXPECT_EQ(32u * 32 * 32 * 32 * 4 * 2, r.out.find('"', at) - at); // one word of four inks per node, hex
    // The 4D table asked for through a three-channel job; an intent the index does not serve.
    r = Dump({kTone, "--job", JobSpec(kJobModes[0], 1, 1, 0, 3)});
    EXPECT_EQ(1, r.exitCode);
    // Result 20207 places the refusal in the building of the data set, after the resources were
    // read; the 20205 further down comes from an earlier step.
    EXPECT_NE(std::string::npos, r.err.find("(result 20207, detail 6366)")) << r.err;
    EXPECT_TRUE(r.out.empty());
    r = Dump({kTone, "--job", JobSpec(kJobModes[0], 1, 3, 0, 3)});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("(result 20205, detail 4151)")) << r.err;
    // Too few numbers, one too many, a word in place of a number and an empty text are all turned
    // away while parsing, hence exit code 2.
    for (const char* bad : {"1,2,3", "1,1,0,0,3,720,720,1,3,4", "1,1,0,0,3,720,x,1,3", ""}) {
        r = Dump({kTone, "--job", bad});
        EXPECT_EQ(2, r.exitCode) << bad;
    }
    EXPECT_EQ(2, Dump({kTone, "--job", JobSpec(kJobModes[0], 1, 0, 0, 3), "--extra"}).exitCode);
}

// The device images of a job: the chunk image as bytes, the RH record as JSON; a refused image exits
// 1 with its job-start result and detail.
TEST(ToneDumpJob, DeviceImages)
{
    const std::string spec = JobSpec(kJobModes[0], 1, 0, 0, 3);
    lwtest::RunResult slut = Dump({kTone, "--job", spec, "--device", "slut"});
    ASSERT_EQ(0, slut.exitCode) << slut.err;
    ASSERT_GE(slut.out.size(), 16u);
    // The length is given because the text contains zero bytes, where a plain C string would end.
    EXPECT_EQ(std::string("\x10\0\0\0", 4), slut.out.substr(0, 4)); // three-input LUT set 0 first
    EXPECT_EQ(std::string(8, '\0'), slut.out.substr(slut.out.size() - 8));
    EXPECT_EQ(0u, slut.out.size() % 4);

    // The LUT chunk's nodes are the job's rebuilt nodes (--nodes prints them packed, four inks a word).
    lwtest::RunResult job = Dump({kTone, "--job", spec, "--nodes"});
    ASSERT_EQ(0, job.exitCode) << job.err;
    const size_t at = job.out.find("\"nodes\":\"") + 9;
    ASSERT_NE(std::string::npos, at);
    // Reads packed byte number byte from the printed text; two digits per byte put it at at + 2 *
    // byte.
    auto hex = [&](size_t byte) { return std::stoi(job.out.substr(at + 2 * byte, 2), nullptr, 16); };
    // The first node, one inside the table and the last of 262144. Node 4097 is 64 * 64 + 1, so it
    // would expose a wrong stride.
    for (size_t node : {size_t(0), size_t(4097), size_t(64 * 64 * 64 - 1)})
        for (int i = 0; i < 4; ++i) // packed byte order: inks 0, 2, 1, 3
            EXPECT_EQ(hex(node * 4 + (i == 1   ? 2
                                      : i == 2 ? 1
                                               : i)),
                      static_cast<uint8_t>(slut.out[24 + node * 4 + i]))
                << node << "/" << i;

    lwtest::RunResult rh = Dump({kTone, "--job", spec, "--device", "rh"});
    ASSERT_EQ(0, rh.exitCode) << rh.err;
    // The expected text stops at the size key, so the record's length is left unchecked.
    EXPECT_EQ(0u, rh.out.find("{\"P\":4,\"grid\":64,\"sets\":1,\"codes\":[1,2,3,0],\"lut_codes\":[1,2,3,0],"
                              "\"dg\":[2200,1800],\"dim\":3,\"matrices\":[[16,16,8]],\"size\":"))
        << rh.out;

    // The result differs by image kind, 20209 for rh and 20208 for slut, and the last two cases
    // are refused with detail 0.
    const struct
    {
        std::string spec, device, message;
    } refused[] = {
        {JobSpec(kJobModes[0], 1, 7, 0, 3), "rh", "(result 20209, detail 7213)"},
        {JobSpec(kJobModes[2], 1, 0, 0, 3), "rh", "(result 20209, detail 7701)"},
        {JobSpec(kJobModes[4], 1, 0, 0, 3), "slut", "(result 20208, detail 0)"},
        {JobSpec(kJobModes[0], 1, 0, 0, 104), "slut", "(result 20208, detail 0)"},
    };
    for (const auto& c : refused) {
        lwtest::RunResult r = Dump({kTone, "--job", c.spec, "--device", c.device});
        EXPECT_EQ(1, r.exitCode) << c.spec;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.spec << ": " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // An unknown image name, a missing name and the forbidden pair with --nodes each stop in
    // argument parsing.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--device", "pdf"}, {"--device"}, {"--nodes", "--device", "rh"}}) {
        std::vector<std::string> args = {kTone, "--job", spec};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(2, Dump(args).exitCode);
    }
}

} // namespace

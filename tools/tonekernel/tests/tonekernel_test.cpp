// tonekernel over its standard input: the worked error-diffusion example, an edge byte, seeding, and
// refused cases answered with an error instead of a crash.
#include <gtest/gtest.h>

#include <picojson.h>

#include "ChildProcess.h"

#include <string>

namespace {

// Runs the tool with input on its standard input (no shell, no shared temporary file: the cases run
// in parallel).
picojson::value RunTool(const std::string& input)
{
    // Every case, the refused ones included, must exit with code 0: a refusal shows up in the
    // answer, not in the exit code. The tool's error output is printed if this fails.
    const lwtest::RunResult run = lwtest::RunProgram(TONEKERNEL_PROGRAM, input, {});
    EXPECT_EQ(0, run.exitCode) << run.err;
    picojson::value v;
    // picojson::parse returns its error text, so an empty string means the output parsed. EXPECT
    // is used because gtest's ASSERT macros can't return from a function that has a result.
    EXPECT_EQ("", picojson::parse(v, run.out)) << run.out;
    return v;
}

// Builds a JSON array of n entries in which only the first can differ from 0: Zeros(3, "100")
// gives [100,0,0]. The result holds one entry even for n below 1.
std::string Zeros(int n, const std::string& first = "0")
{
    std::string s = "[" + first;
    for (int i = 1; i < n; ++i)
        s += ",0";
    return s + "]";
}

} // namespace

TEST(ToneKernel, WorkedErrorDiffusionExample)
{
    // Level 100 sits at index 100 alone, and the first value of s below is 100, so the other seven
    // zeros of s select level 0.
    std::string L = "[";
    for (int i = 0; i < 256; ++i)
        L += std::string(i ? "," : "") + (i == 100 ? "100" : "0");
    L += "]";
    std::string err = "[";
    for (int i = 0; i < 68; ++i)
        err += std::string(i ? "," : "") + (i == 30 ? "1000" : "0");
    err += "]";
    const picojson::value v =
        RunTool(R"({"op":"ed","ht":6,"bits":1,"dot":0,"hres":720,"vres":360,"W":4,"H":1,"sh":0,"sv":0,)"
                R"("t":[4095,4095,4095,4095],"off":[0,0],"start":0,"count":1,"v":0,"s":)" +
                Zeros(8, "100") + ",\"L\":" + L + ",\"err\":" + err + ",\"out\":[0]}");
    ASSERT_TRUE(v.contains("out")) << v.serialize();
    EXPECT_EQ(128, v.get("out").get(0).get<double>());
    const picojson::array& e = v.get("err").get<picojson::array>();
    // Entry 30 of err is position 0, so the 68 entries cover -30 to 37. The 1000 put in at
    // position 0 comes back as -933, positions 1 and 2 return to 0, and nothing beyond 10 on
    // either side may change.
    for (int x = -30; x < 38; ++x) {
        int expect = 0;
        if ((x >= -10 && x <= -5) || (x >= 5 && x <= 10))
            expect = -467;
        if ((x >= -4 && x <= 0) || x == 3 || x == 4)
            expect = -933;
        EXPECT_EQ(expect, e[30 + x].get<double>()) << x;
    }
}

TEST(ToneKernel, DitherEdgeByteAndSeedRow)
{
    std::string L = "[4080";
    for (int i = 1; i < 256; ++i)
        L += ",4080";
    L += "]";
    // An array of requests is answered by an array in the same order, which is why the checks
    // index the answers 0, 1 and 2.
    const picojson::value v = RunTool(
        R"([{"op":"dither","bits":1,"mode":1,"size":1,"s":[9,9,9,9,9,9,9,9],"L":)" + L +
        R"(,"W":4,"H":1,"sh":0,"sv":0,"t":[0,0,0,0],"off":[0,0],"start":3,"count":2,"v":0,"out":[165]},)"
        R"({"op":"edseed","code":3,"v":10,"width":5},{"op":"edtables"}])");
    ASSERT_TRUE(v.is<picojson::array>()) << v.serialize();
    // The byte starts as 165, binary 10100101. Start 3 and count 2 set the two dots after the
    // first three, giving 10111000: the leading 101 is kept, while the three bits behind the run
    // are cleared.
    EXPECT_EQ(0xB8, v.get(0).get("out").get(0).get<double>()) << v.serialize();
    EXPECT_EQ(65u, v.get(1).get("row").get<picojson::array>().size());
    EXPECT_EQ(8000, v.get(2).get("t0").get(100).get<double>());
    EXPECT_EQ(-8128, v.get(2).get("t1").get(192).get<double>());
}

TEST(ToneKernel, RefusedCasesAnswerAnError)
{
    const std::string L = Zeros(256), s = Zeros(16), err = Zeros(100);
    const std::string base =
        R"("op":"ed","ht":6,"bits":1,"dot":0,"off":[0,0],"start":0,"count":8,"v":0,"out":[0,0])";
    const std::string good = R"("W":4,"H":1,"sh":0,"sv":0,"t":[1,2,3,4],"hres":720,"vres":360)";
    // The first seven cases each spoil one field of an otherwise sound request: W, sv, t, s, L,
    // err and hres in turn. Keep the other fields valid when adding a case, or the refusal may
    // come from another check.
    const std::string cases[] = {
        "{" + base + R"(,"W":3,"H":1,"sh":0,"sv":0,"t":[1,2,3],"hres":720,"vres":360,"s":)" + s +
            ",\"L\":" + L + ",\"err\":" + err + "}",
        "{" + base + R"(,"W":4,"H":1,"sh":0,"sv":1,"t":[1,2,3,4],"hres":720,"vres":360,"s":)" + s +
            ",\"L\":" + L + ",\"err\":" + err + "}",
        "{" + base + R"(,"W":4,"H":1,"sh":0,"sv":0,"t":[1,2,3,4096],"hres":720,"vres":360,"s":)" + s +
            ",\"L\":" + L + ",\"err\":" + err + "}",
        "{" + base + "," + good + ",\"s\":[1],\"L\":" + L + ",\"err\":" + err + "}",
        "{" + base + "," + good + ",\"s\":" + s + ",\"L\":[4081],\"err\":" + err + "}",
        "{" + base + "," + good + ",\"s\":" + s + ",\"L\":" + L + ",\"err\":[0,0]}",
        "{" + base + R"(,"W":4,"H":1,"sh":0,"sv":0,"t":[1,2,3,4],"hres":1080,"vres":360,"s":)" + s +
            ",\"L\":" + L + ",\"err\":" + err + "}",
        R"({"op":"dither","bits":3})",
        // An MCTP direct table holds a level per 16-bit amount: 256 levels are too few.
        R"({"op":"dither","bits":1,"mode":6,"size":1,"s":[9,9,9,9,9,9,9,9],"L":)" + L +
            R"(,"W":4,"H":1,"sh":0,"sv":0,"t":[0,0,0,0],"off":[0,0],"start":0,"count":8,"v":0,"out":[0]})",
        R"({"op":"nope"})",
        "5",
    };
    for (const std::string& c : cases) {
        const picojson::value v = RunTool(c);
        EXPECT_TRUE(v.contains("error")) << c << " -> " << v.serialize();
    }
    // The same case with sound fields runs.
    EXPECT_TRUE(RunTool("{" + base + "," + good + ",\"s\":" + s + ",\"L\":" + L + ",\"err\":" + err + "}")
                    .contains("out"));
}

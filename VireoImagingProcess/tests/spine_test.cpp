// The read loop, token decoding and dispatch of KNIP's spine, in process.
#include "VireoImagingProcess.h"

#include <gtest/gtest.h>

#include <iostream>
#include <new>
#include <sstream>

namespace {

// Argument vectors in the order Record received them. Both lists are globals that outlive a test,
// so each test that compares one clears it first.
std::vector<std::vector<std::string>> g_seen;
std::vector<int> g_flagAtStart;

// Returns the token count, name included, so a table row's expected result also checks how the
// word was split: "AnalyzeImage,a" gives 2.
VIREO_ERR_CODE Record(std::vector<std::string>& args)
{
    g_seen.push_back(args);
    g_flagAtStart.push_back(static_cast<int>(TERMINATE_SIGNAL));
    return static_cast<VIREO_ERR_CODE>(args.size());
}

// Records before raising the flag, so its own entry in g_flagAtStart shows the value it was
// started with.
VIREO_ERR_CODE RaiseSignal(std::vector<std::string>& args)
{
    Record(args);
    TERMINATE_SIGNAL = 1; // as if SIGINT arrived during the command
    return 0;
}

VIREO_ERR_CODE ThrowCode(std::vector<std::string>&)
{
    throw VIREO_ERR_CODE(23);
}

VIREO_ERR_CODE ThrowMemory(std::vector<std::string>&)
{
    throw std::bad_alloc();
}

// Its row runs AnalyzeImage afterwards, so the expected 1 is that command's token count and shows
// that the loop goes on after the exception.
VIREO_ERR_CODE ThrowOther(std::vector<std::string>&)
{
    throw std::runtime_error("x");
}

const knip::CommandMap kTable{{"CreatePrintFile", &Record}, {"AnalyzeImage", &Record},
                              {"Signal", &RaiseSignal},     {"Code", &ThrowCode},
                              {"Memory", &ThrowMemory},     {"Other", &ThrowOther}};

} // namespace

TEST(KnipSpine, DecodesWordsIntoArgumentVectorsAndKeepsTheLastResult)
{
    using Args = std::vector<std::string>;
    // last is what RunServer returns: the final word's result, -1 if that word names no command, 0
    // if the input holds no word.
    struct Case
    {
        const char* input;
        std::vector<Args> seen;
        long last;
    };
    // An empty token between commas is kept, but one after the last comma is dropped:
    // "AnalyzeImage,,x," gives three tokens. The name is decoded before the lookup, so
    // "%41nalyzeImage" is found.
    const Case cases[] = {
        {"", {}, 0},
        {"  \n\t ", {}, 0},
        {"CreatePrintFile,%7B%22a%22%3A%201%2C%20%22b%22%3A%20%22x%2Cy%22%7D\n",
         {{"CreatePrintFile", "{\"a\": 1, \"b\": \"x,y\"}"}},
         2},
        {"AnalyzeImage,a CreatePrintFile,b,c", {{"AnalyzeImage", "a"}, {"CreatePrintFile", "b", "c"}}, 3},
        {"AnalyzeImage,a\nb", {{"AnalyzeImage", "a"}}, -1}, // the second half is its own word
        {"AnalyzeImage,", {{"AnalyzeImage"}}, 1},
        {"AnalyzeImage,,x,", {{"AnalyzeImage", "", "x"}}, 3},
        {",AnalyzeImage", {}, -1},
        {"%41nalyzeImage,1+2%2B3", {{"AnalyzeImage", "1 2+3"}}, 2},
        {"analyzeimage,x", {}, -1},
        {"AnalyzeImage,x NoSuchCommand", {{"AnalyzeImage", "x"}}, -1},
        {"NoSuchCommand AnalyzeImage,x", {{"AnalyzeImage", "x"}}, 2},
        {"AnalyzeImage,%00x", {{"AnalyzeImage", ""}}, 2},
        {"Code", {}, 23},
        {"Memory", {}, 6},
        {"Other AnalyzeImage", {{"AnalyzeImage"}}, 1},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        std::istringstream in(c.input);
        EXPECT_EQ(c.last, knip::RunServer(in, kTable)) << c.input;
        EXPECT_EQ(c.seen, g_seen) << c.input;
    }
}

TEST(KnipSpine, ASignalCancelsOnlyTheCommandThatIsRunning)
{
    g_seen.clear();
    g_flagAtStart.clear();
    // A stale signal from before the loop: the first command must still start with 0.
    TERMINATE_SIGNAL = 1;
    std::istringstream in("CreatePrintFile,a Signal CreatePrintFile,b NoSuchCommand");
    EXPECT_EQ(-1, knip::RunServer(in, kTable));
    // Three entries, as NoSuchCommand never reaches Record. The last 0 shows that the flag raised
    // by Signal was cleared before the next command.
    EXPECT_EQ((std::vector<int>{0, 0, 0}), g_flagAtStart);
    TERMINATE_SIGNAL = 0;
}

TEST(KnipSpine, TokenAccessAndTheEmptyTable)
{
    const std::vector<std::string> args{"A", "job"};
    EXPECT_TRUE(knip::HasJobToken(args));
    EXPECT_FALSE(knip::HasJobToken({"A"}));
    EXPECT_EQ("job", knip::Token(args, 1));
    EXPECT_EQ("", knip::Token(args, 2));
    std::vector<std::string> none;
    EXPECT_EQ(-1, knip::doRun(kTable, none));
    // Every entry of the real table is reached by its name; a word without the job token gives 5.
    std::ostringstream replies;
    std::streambuf* saved = std::cout.rdbuf(replies.rdbuf());
    for (const auto& entry : knip::NativeProcessFunction()) {
        // The trailing comma adds no token, so each command gets its name alone.
        std::istringstream in(entry.first + ",");
        EXPECT_EQ(5, knip::RunServer(in, knip::NativeProcessFunction())) << entry.first;
    }
    // Must come before replies goes out of scope, or std::cout would keep a dangling buffer.
    std::cout.rdbuf(saved);
    EXPECT_FALSE(knip::NativeProcessFunction().empty());
}

// Command words through the servers' reader: a stream in the classic locale, read in bulk, beside
// the same stream in a locale of its own, which the reader takes a character at a time. Words of a
// job's length and one past the reader's bound (64 MiB).
#include "CommandWord.h"

#include <benchmark/benchmark.h>

#include <locale>
#include <sstream>

namespace {

// Any locale but the classic one sends the reader down its character path.
struct OwnLocale : std::ctype<char>
{
};

void Read(benchmark::State& state, const std::string& input, bool classic)
{
    for (auto _ : state) {
        std::istringstream in(input);
        if (!classic)
            in.imbue(std::locale(std::locale::classic(), new OwnLocale));
        std::string word;
        bool tooLong = false;
        std::size_t words = 0;
        while (QXMosa::ReadCommandWord(in, word, tooLong))
            ++words;
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

std::string JobWords()
{
    // A thousand commands of a few KiB each, as a controlling application sends them.
    std::string input;
    for (int i = 0; i < 1000; ++i)
        input += "CreatePrintFile," + std::string(4000, 'a' + i % 26) + "\n";
    return input;
}

std::string OverlongWord()
{
    return "GetPrinterList," + std::string(QXMosa::kMaxCommandWordBytes, 'x') + " GetPrinterList\n";
}

void BM_JobWords_Bulk(benchmark::State& state)
{
    static const std::string input = JobWords();
    Read(state, input, true);
}
void BM_JobWords_ByCharacter(benchmark::State& state)
{
    static const std::string input = JobWords();
    Read(state, input, false);
}
void BM_OverlongWord_Bulk(benchmark::State& state)
{
    static const std::string input = OverlongWord();
    Read(state, input, true);
}
void BM_OverlongWord_ByCharacter(benchmark::State& state)
{
    static const std::string input = OverlongWord();
    Read(state, input, false);
}

BENCHMARK(BM_JobWords_Bulk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobWords_ByCharacter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlongWord_Bulk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlongWord_ByCharacter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

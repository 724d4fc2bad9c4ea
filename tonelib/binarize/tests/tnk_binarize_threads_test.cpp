// Two engines binarizing on two threads give the same planes and error rows as the same runs in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "MatrixBuilder.h"
#include "tnk/TnkBinarize.h"

namespace {

// Runs a complete binarizing job twice per seed, once in turn and once beside another job on a
// second thread, and compares the results. A job builds its own memory manager, random numbers,
// records and matrix, so the test itself shares none of them between threads. Each line carries
// error to the next through the hybrid record's row.
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}

// One engine's job: a hybrid colour and a dithered colour over 40 lines; returns every output byte and error
// cell.
std::vector<int> Job(unsigned seed)
{
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    _RandNumInfo* rnd = TNKCreateRandNum(mem);
    const int width = 333;
    const int noOff[12] = {};
    _IntermediateInfo* interm = TNKCreateIntermediateData(1, width, 1, 0, noOff, -1, mem);
    // Grades have three entries, of which the first is filled, up to 255 * 16 = 4080.
    std::vector<int> rates(256 * 3, 0);
    for (int g = 0; g < 256; ++g)
        rates[g * 3] = g * 16;
    _PXCL2SmlDataEveryColorInfo row{256, 3, {}, rates.data()};
    const _PXCL2SmlDataEveryColorInfo* base[2][2] = {{&row, &row}, {&row, &row}};
    _BinarizeHybridEDInfo* hy = TNKCreateBinarizeHybridED(0, 720, 360, 1, 1, 2, 6, 3, base, interm, rnd, mem);
    _BinarizeDitherInfo* dth = TNKCreateBinarizeDither(1, 1, 2, mem);
    std::mt19937 rng(seed);
    std::vector<int> t(16 * 16);
    for (int& v : t)
        v = static_cast<int>(rng() % 4096);
    bnztest::Matrix m(16, 16, 3, 5, t);
    const int off[2] = {1, 2};
    std::vector<uint32_t> L(768);
    // Three falling levels per grade for two-bit output; grade 255 gets 4080, 2040 and 1020.
    for (int v = 0; v < 256; ++v) {
        L[3 * v] = v * 16;
        L[3 * v + 1] = v * 8;
        L[3 * v + 2] = v * 4;
    }
    const uint32_t* levels[2] = {L.data(), L.data()};
    std::vector<uint8_t> s(width + 8);
    std::vector<int> result;
    for (int v = 0; v < 40; ++v) {
        for (auto& x : s)
            x = static_cast<uint8_t>(rng());
        // Zeroed planes keep bytes outside the run equal between runs.
        std::vector<uint8_t> a(width / 4 + 2), b(width / 4 + 2);
        int* err = TNKGetHybridEDErrorBuffer(hy, rnd, v, 0);
        EXPECT_EQ(0, TNKBinarizeHybridED(hy, a.data(), nullptr, s.data(), nullptr, err, 2, width - 2, &m.info,
                                         off, levels, v));
        // Records the finished line, so that the next fetch sees v + 1 as its successor and keeps
        // the carried error instead of seeding anew.
        TNKSetHybridEDVPostion(hy, v);
        EXPECT_EQ(0, TNKBinarizeDither(dth, b.data(), nullptr, s.data(), nullptr, 2, width - 2, &m.info, off,
                                       levels, v));
        result.insert(result.end(), a.begin(), a.end());
        result.insert(result.end(), b.begin(), b.end());
        // Includes the 30 margin cells on both sides, 393 cells in total.
        result.insert(result.end(), err - 30, err + width + 30);
    }
    TNKDeleteMemMgr(mem);
    return result;
}

} // namespace

TEST(BinarizeThreads, TwoEnginesOnTwoThreadsEqualTheRunsInTurn)
{
    const std::vector<int> a = Job(1), b = Job(2);
    std::vector<int> ta, tb;
    std::thread t1([&] { ta = Job(1); });
    std::thread t2([&] { tb = Job(2); });
    // The results may be read only after both joins.
    t1.join();
    t2.join();
    EXPECT_EQ(a, ta);
    EXPECT_EQ(b, tb);
}

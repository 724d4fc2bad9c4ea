// The sink a step's check takes a pass's pieces with: into cover units, with the rasters the pass reads.
#pragma once

#include "Icm.h"
#include "Rbm.h"
#include "StepCheck.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace wl {

// Pieces into cover units: the lines the judgement weighs, those with data or not in yet (a blank line
// is printed or not alike), and the rasters the pass reads and whether it prints.
struct CoverSink final : ICMS_PIECE_SINK
{
    CoverUnits* units;
    const RBM_INSTANCE_DEF* rbm;
    std::int32_t buffered;      // lines from here on are not in yet ...
    std::int32_t unknown;       // ... and from here on not known: taken to have data (the rest are blank)
    CoverUnits* more = nullptr; // a second set the pieces go to (each takes the rasters it holds)
    std::int32_t least = INT32_MAX, most = INT32_MIN; // rasters the pass reads
    bool prints = false;
    RBM_LINES_SCAN scan; // the lines Blank read last
    CoverSink(CoverUnits* u, const RBM_INSTANCE_DEF* r, const ICMS_MAIN_INFO& main, CoverUnits* m = nullptr)
        : units(u), rbm(r), buffered(main.buffered), unknown(UnknownFrom(main)), more(m)
    {
    }
    bool Wants(std::int32_t raster, std::int16_t ink, std::int16_t plane) override
    {
        least = std::min(least, raster);
        most = std::max(most, raster);
        const bool data = Data(raster, ink, plane);
        prints = prints || data;
        return data;
    }
    bool Data(std::int32_t raster, std::int16_t ink, std::int16_t plane) const
    {
        std::int32_t lead = 0, trail = 0, printed = 1;
        // A line the ring no longer holds is not known to be blank.
        return raster >= unknown ||
               (raster < buffered &&
                (RBM_GetSpacesize(rbm, raster, ink, plane, &lead, &trail, &printed) != 0 || printed));
    }
    // Whether no line of rasters [lo, hi] has data for the ink (Data false for each). A pass's inks read
    // the same lines: `lines` reads each once for all of them (the ring does not change while a pass's
    // pieces or reach are taken).
    bool NoData(std::int32_t lo, std::int32_t hi, std::int16_t ink, std::int16_t plane,
                RBM_LINES_SCAN& lines) const
    {
        if (hi >= unknown)
            return false;
        // Lines in but not known past the lines in are blank.
        const std::int32_t in = std::min(hi, buffered - 1);
        return lo > in || RBM_ScanInkBlank(rbm, lines, ink, plane, lo, in);
    }
    bool Blank(std::int32_t lo, std::int32_t hi, std::int16_t ink, std::int16_t plane) override
    {
        if (!NoData(lo, hi, ink, plane, scan))
            return false;
        least = std::min(least, lo);
        most = std::max(most, hi);
        return true;
    }
    void Piece(std::int32_t raster, std::int16_t ink, std::int16_t plane, const std::uint8_t* cover) override
    {
        units->Add(raster, ink, plane, cover);
        if (more)
            more->Add(raster, ink, plane, cover);
    }

    // A member ink's run of lines, Wants and Piece worked out once for its ink and plane: where the run's
    // pieces go, and how the ring holds its data.
    struct Run
    {
        CoverUnits::Column column, moreColumn;
        std::int32_t buffered, unknown;
        // The ink and plane lie within the raster buffer's (else no line of them is held): the ring's
        // slots and flag words, the ink's bit, the blank counts of its plane and the line width.
        bool held;
        std::int32_t ring;
        const std::int32_t* lines;
        const std::uint32_t* flags;
        std::uint32_t bit;
        const std::int32_t* leading;
        std::int32_t width;
    };
    // The run's lines are offered (Wants asked of each) with rasters from lo to hi, both among them.
    Run Start(std::int32_t lo, std::int32_t hi, std::int16_t ink, std::int16_t plane)
    {
        least = std::min(least, lo);
        most = std::max(most, hi);
        Run run{units->ColumnOf(ink, plane, lo, hi),
                more ? more->ColumnOf(ink, plane, lo, hi) : CoverUnits::Column{},
                buffered,
                unknown,
                ink >= 0 && ink < kRbmMaxInks && plane >= 0 && plane < rbm->planes,
                rbm->ring_length,
                rbm->held,
                rbm->flags,
                0,
                nullptr,
                rbm->line_width};
        if (run.held) {
            run.bit = 1u << ink;
            run.leading = rbm->leading[ink] + std::int64_t{plane} * rbm->ring_length;
        }
        return run;
    }
    // Data for a line of the run, as RBM_GetSpacesize reads the ring (Wants less the reach Start took; the
    // caller notes whether the pass prints).
    static bool Data(const Run& run, std::int32_t raster)
    {
        if (raster >= run.unknown)
            return true;
        if (raster >= run.buffered)
            return false;
        const std::int32_t slot = raster < 0 || !run.held ? -1 : raster % run.ring;
        // A line the ring does not hold is not known to be blank.
        if (slot < 0 || run.lines[slot] != raster)
            return true;
        return (run.flags[slot] & run.bit) && run.leading[slot] < run.width;
    }
    // The first of nozzles n, n + rows, ... up to end (nozzle k's state at states[k - first], its line at
    // rasterTop + k x step) with a state and its line with data (Data), past end where none has: the lines a
    // run passes over walked apart (nothing is stored in the walk, so the run's values stay in registers).
    static std::int32_t NextData(const Run& run, const std::uint8_t* states, std::int32_t first,
                                 std::int32_t n, std::int32_t end, std::int32_t rows, std::int32_t rasterTop,
                                 std::int32_t step)
    {
        for (; n <= end; n += rows) {
            const std::int32_t raster = rasterTop + n * step;
            if (states[n - first] != 0 && Data(run, raster))
                return n;
            // Lines not in yet but known are blank: the rasters going down, the nozzles before the first
            // that reads a line not known (or past end) are passed over at once.
            if (raster >= run.buffered && raster < run.unknown && step > 0 && rows > 0) {
                const std::int64_t x = std::int64_t{run.unknown} - rasterTop;
                const std::int64_t known = x >= 0 ? (x + step - 1) / step : -(-x / step);
                const std::int64_t past = (std::int64_t{end} - n) / rows + 1;
                const std::int64_t k =
                    std::min(std::max<std::int64_t>((known - n + rows - 1) / rows, 1), past);
                n = static_cast<std::int32_t>(n + (k - 1) * rows);
            }
        }
        return n;
    }
    // Whether the run's pieces go to one set of units alone, of the linear form and the fixed masks' word.
    static bool Plain(const Run& run) { return CoverUnits::Plain(run.column) && run.moreColumn.member < 0; }
    // Whether they go to one set of units alone, of either form, and the fixed masks' word.
    static bool Single(const Run& run)
    {
        return run.column.member >= 0 && run.column.word && run.moreColumn.member < 0;
    }
    // Piece for a run that is Plain.
    void PlainPiece(const Run& run, std::int32_t raster, const std::uint8_t* cover)
    {
        if (cover)
            units->AddWordIn(run.column, raster, cover);
        else
            units->AddIn(run.column, raster, cover);
    }
    void Piece(const Run& run, std::int32_t raster, const std::uint8_t* cover)
    {
        units->AddIn(run.column, raster, cover);
        if (run.moreColumn.member >= 0)
            more->AddIn(run.moreColumn, raster, cover);
    }
};

// ICM_PassPieces for this sink: the same lines in the same order, the pieces added through the run's
// columns.
std::int32_t ICM_PassPieces(ICM_INSTANCE_DEF* icm, std::int32_t width, std::uint8_t* scratch,
                            CoverSink& sink);

} // namespace wl

// Head-switch plans judged by trial, for the head-switch decisions: whether a switch to the monochrome
// column may be planned or taken, the return to colour the page can take, and dropping a plan the page
// can no longer take.
#pragma once

#include "StepDetail.h"

#include <cstdint>
#include <memory>

namespace wl {
namespace detail {

// A return to colour: the colour logic restarted at line `at`, its passes printing from line `from`.
struct Return
{
    std::int32_t at;
    std::int32_t from;
};

// A future the trials of a return play out first: passes added to the trial and the engine's schedule
// moved as they leave it, and where colour is looked for then. *ok false when it cannot be played.
struct Prelude
{
    // 0 none, 1 the column's passes up to `until`, 2 the switch to the column (the colour passes cut at
    // the stretch until it is due, the column's schedule in use, none of its passes), 3 the switch to the
    // column now (as 2, no colour pass before it)
    std::int32_t kind = 0;
    std::int32_t until = 0;
    std::int32_t at = 0, from = 0, due = 0; // the planned switch to the column
    std::int32_t search = INT32_MAX;        // where the column's colour search starts
    // The first colour raster of the lines in at or past line `seen` (-1: none), looked for as the prelude
    // was set up (INT32_MAX: not looked for); the lines in stay as they are while it is played.
    std::int32_t seen = INT32_MAX, colour = -1;
};

// The first and last rasters pass p of the schedule in use prints (INT32_MAX and INT32_MIN when none); the
// nozzle information then describes that pass.
std::int32_t PassRasters(ICM_INSTANCE_DEF* icm, std::int32_t p, std::int32_t* first, std::int32_t* last);

// The line colour prints from when it comes back at line `from` (the pass's line or the colour line,
// whichever comes first): past the rasters the column's passes drawn so far have printed beyond it (a
// footer's passes reach below the next pass's line, and colour passes printing them again would print
// them twice; colour has no data there). *ready is false while a raster before that line with
// monochrome data is still unprinted: the column's next passes print it.
std::int32_t ColourRestart(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t* restart, bool* ready,
                           std::int32_t passes = -1);

// The first return to colour, after the prelude, that prints every raster with data once together with
// the passes drawn (the colour inks taken to be blank on the lines not in yet up to the colour line), never
// moving the paper back, judged over the whole rest of the page: a return judged only where it meets the
// passes before it let the column print on past the last period a return was sound at, and the return forced
// at the column's end lost rasters, moved the paper back or read lines the ring had dropped. *any false when
// none does.
std::int32_t SoundReturn(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t known,
                         std::int64_t lowest, Return* found, bool* any);

// A handover to colour: the column's passes before `pass` print up to line `ret.from` (they are cut there),
// those from it on nothing; at the first switch period there colour restarts at `ret.at`, printing from
// `ret.from`. INT32_MAX: no colour line can come, the column prints to the page end.
struct Handover
{
    std::int32_t pass = -1;
    Return ret{0, 0};
};

// The colour passes the trials of a switch's places at one stretch draw alike (cut at the stretch until the
// switch is due): drawn for the first place tried, gone on from at the next while no trial made since has
// emptied the ledger's units (MonoPlanSound).
class SharedColourCut
{
public:
    SharedColourCut();
    ~SharedColourCut();
    SharedColourCut(const SharedColourCut&) = delete;
    SharedColourCut& operator=(const SharedColourCut&) = delete;

    struct Cut;
    std::unique_ptr<Cut> cut;
    // The last colour restart tried after a handover from the column failed at its cut whatever the colour
    // line: the next is tried the quick way first (a hint only; the verdicts are the same either way).
    bool atCut = false;
};

// The cuts a handover search tries, from the last back (FindHandover): every one; or, with `past`, where a
// handover whose column prints nothing past that line (handed over at its first pass, or cut at or above
// the line) is of no use, those before the last ones that give only such (the search ends there, *any
// false; `left` set where there are any), or (`nothing`) those last ones alone.
struct CutsTried
{
    std::int32_t past = INT32_MIN;
    bool nothing = false;
    bool left = false;
};

// The shift of colour's normal logic while colour prints (INT64_MIN where it prints with another), or the
// one it had when the column took over.
std::int64_t ColourShift(ICM_INSTANCE_DEF* icm);

// Whether colour's logic restarted at line `at` draws the passes colour printing on draws from there: it
// lies a whole number of its feed cycles from the shift colour prints with.
bool InPhase(ICM_INSTANCE_DEF* icm, std::int32_t at);

// Notes colour's shift as the column takes over (the switch, or a trial's): ColourShift's while the column
// prints.
void NoteColourShift(ICM_INSTANCE_DEF* icm);

// The handover to colour at the colour line `colour` (-1: not in yet, taken to be the first line not in)
// after the prelude (none: the column in use, from its current pass): the column cut before its last pass
// that prints above the colour line or one of the few before, colour restarted where the head then stands
// or a little further down; the first whose trial prints every raster with data once together with the
// passes drawn, the colour inks taken to be blank on the lines not in yet up to the colour line, judged
// within the reach of the restart. *any false when none is. `printing` and `end`, when given, receive the
// passes the sound one prints over the rasters judged, and where they end (StepTrial::Printing, End); where
// none is sound, those of the last one tried judged whole (without `none`: as the last restart tried left
// them, not judged whole). Without `best`, the first sound one is taken (the one in phase with colour
// printing on not weighed against the others). `cuts`, when given: the cuts tried (CutsTried).
std::int32_t FindHandover(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t colour, Handover* found,
                          bool* any, std::int32_t* printing = nullptr, std::int32_t* end = nullptr,
                          bool none = true, bool best = true, CutsTried* cuts = nullptr);

// Whether the switch to the monochrome column at the stretch from line `from`, its logic restarted at `at`
// (at or above it), may be planned: the colour passes, cut at the stretch, drawn until the switch is due
// (past line `due`), then the column's passes, print every raster with data of the monochrome inks once
// together with those drawn, and every colour raster above the stretch, never moving the paper back
// and reading only lines the ring holds; and colour can come back at the colour line `colour` (-1: not in
// yet, and then from the column once it has printed), handed over from the column (FindHandover). `passes`,
// when given, receives the passes the switch and the handover print over the rasters judged, with colour
// handed over at the line `payColour` (a colour line not in yet taken to come as far down as the judgement
// reaches). With `paysUncut` as well, a plan whose handover draws fewer passes than colour printing going on
// uncut (DropMonoPlan's count) sets it and stands whatever the switch alone: that is judged only where it
// does not. `seen`, when given, is the line among the lines in the colour line was looked for from (`colour`
// then the first colour raster at or past it, -1 none). `promise`, when given, receives the handover found
// at the colour line (not in yet: at the first line not in) where the plan is sound.
// `share`, when given, keeps the colour passes drawn for one place of the stretch for the next.
std::int32_t MonoPlanSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                           std::int32_t colour, std::int32_t search, bool* sound,
                           ICMS_STEP_PASSES* passes = nullptr, std::int32_t payColour = -1,
                           bool* paysUncut = nullptr, std::int32_t seen = INT32_MAX,
                           Handover* promise = nullptr, SharedColourCut* share = nullptr);

// Whether switching from the schedule in use (its current pass on) to the column's logic restarted at
// `at`, printing from `from`, prints every raster with data once together with the passes drawn.
std::int32_t MonoSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, bool* sound);

// A planned switch to the column that the page can no longer take soundly (a step taken since moved the
// schedule, or lines read since show what the plan could not): the plan is dropped and colour printing goes
// on as if the switch were off there: the colour passes, cut at the stretch, uncut, or colour's logic
// restarted at the stretch or near it, printing from the stretch's line or from its own. *dropped false when
// none of these prints every raster with data once together with the passes drawn.
// With `keep` (the passes the plan draws, ICMS_STEP_PASSES of MonoPlanSound), the plan is dropped only where
// colour printing going on that way draws no more passes than it. With `again` as well, only where colour
// printing goes on uncut (dropping it costs no pass), the stretch then looked for again from line `again`.
std::int32_t DropMonoPlan(ICM_INSTANCE_DEF* icm, bool* dropped, ICMS_STEP_PASSES* keep = nullptr,
                          std::int32_t again = INT32_MIN);

// The passes the switch to the column at `at` (the stretch from `from`, due past `due`) draws where it makes
// no return: the colour passes cut at the stretch, then the column's to the page end (the switch's trial
// alone, as MonoPlanSound makes it first). *sound: whether that trial is sound.
std::int32_t ColumnToPageEnd(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                             bool* sound, ICMS_STEP_PASSES* passes);

// The passes colour printing going on uncut draws where a planned switch is dropped (ICM_StepPasses).
std::int32_t UncutPasses(ICM_INSTANCE_DEF* icm, ICMS_STEP_PASSES* passes);

// The planned switch dropped for colour printing going on uncut where that is sound (*dropped), the stretch
// looked for again past the lines in.
std::int32_t DropPlanUncut(ICM_INSTANCE_DEF* icm, bool* dropped);

} // namespace detail
} // namespace wl

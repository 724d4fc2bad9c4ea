// The pass-weave core: prints a page in head passes from the raster buffer, the pass schedule and
// the pass masks; its job, page and line flow, function switches, value kinds and pass drawing.
#pragma once

#include "Irac.h"
#include "Mle.h"
#include "PassMask.h"
#include "Rbm.h"
#include "StepCheck.h"
#include "band/Encoder.h"
#include "resource/Rsc.h"

#include <cstdint>
#include <vector>

namespace wl {

enum : std::int32_t {
    ICM_ERR_NO_TABLE = 4,
    ICM_ERR_TABLE_ENTRY = 6,
    ICM_ERR_NULL = 7,
    ICM_ERR_JOB_VALUE = 9,
    ICM_ERR_SHIFT = 10,
    ICM_ERR_PAGE_ARGUMENT = 11,
    ICM_ERR_NO_RASTER = 13,
    ICM_ERR_RASTER = 14,
    ICM_ERR_SIMILAR = 15,
    ICM_ERR_NOZZLE_ROW = 16,
    ICM_ERR_CORE_PAIR = 17,
    ICM_ERR_LAYER_INK = 18,
    ICM_ERR_COLOUR_ARRAY = 22,
    ICM_ERR_COLOUR_TABLE = 28,
    ICM_ERR_GROUP_TABLE = 29,
    ICM_ERR_INK_TABLE = 30,
    ICM_ERR_INSTANCE = 31,
    ICM_ERR_OUTPUT_LINE = 32,
    ICM_ERR_ZERO_LINE = 35,
    ICM_ERR_RECORD_SIMILAR = 40, // then arc 41, cycle 42, auto bottom 43, head switching 44, blank skip 45
    ICM_ERR_START_STATE = 52,
    ICM_ERR_END_STATE = 53,
    ICM_ERR_DRAW_STATE = 54,
    ICM_ERR_VALUE_STATE = 55,
    ICM_ERR_SET_STATE = 59,
    ICM_ERR_NO_DOT_SIZE = 60,
    ICM_ERR_NO_ZERO_MARGIN = 61,
    ICM_ERR_BLANK_SKIP = 62,
    ICM_ERR_PASS_DRAWN = 63,
    ICM_ERR_NO_DRAW = 72,
    ICM_ERR_EXTENSION = 80,
    ICM_ERR_UNIT_RASTER = 81,
    ICM_ERR_LENGTH = 82,
    // Head switching: the monochrome column's offset is negative or beyond the normal weave's largest
    // feed, so switching back to colour would move the paper back; an ink placed further up than the
    // monochrome ink leads it by more than the stretch; or an overlapping weave switches with a column
    // or ink offset, which would leave shared rasters half printed.
    ICM_ERR_HEAD_OFFSET = 83,
    ICM_ERR_NO_USE_HEAD = 93,
};

// Function switches: bits of the model resource's source flags.
enum : std::uint16_t {
    ICM_FN_BLANK_SKIP = 1u << 0,
    ICM_FN_AUTO_BOTTOM = 1u << 1,
    ICM_FN_TC = 1u << 2,
    ICM_FN_LAYERS = 1u << 6,
    ICM_FN_PER_INK_MASK = 1u << 7,
    ICM_FN_ARC = 1u << 8,
    ICM_FN_SPLIT_HEADS = 1u << 9,
    ICM_FN_HEAD_SWITCH = 1u << 10,
    ICM_FN_SIMILAR4 = 1u << 11,
    ICM_FN_HCYCLE = 1u << 13,
    ICM_FN_LFP = 1u << 14,
};

enum : std::int32_t { ICM_JOB = 1, ICM_PAGE = 2, ICM_DRAW_ERROR = 3, ICM_FAILED = 4 };

struct ICMS_BLANK_SKIP
{
    std::uint8_t active;
    std::uint8_t footer_known;
    std::int32_t footer_top;
    std::int32_t state; // 0 idle, -1 just jumped, else the line the search continues from
    std::int32_t target;
};

struct ICMS_HEAD_SWITCH
{
    std::int16_t period; // passes between checks
    std::int16_t ink;    // the switching ink group
    std::int32_t upper;  // monochrome run length
    std::int32_t added;  // added length
    std::int32_t passes;
    std::int32_t head_offset;
    std::int16_t normal_max_feed;
    std::int32_t mono_lead;  // rasters the ink placed furthest up reaches beyond the monochrome ink
    std::int32_t phase;      // 1 colour, 2 colour with a mono stretch found, 3 mono, 4 mono with colour found
    std::int32_t printed_to; // lines above it were printed before the last switch (the page walk's progress)
    bool column_gains; // the column's logic feeds further a pass than colour's: a switch can save passes
    // The normal layers' feed cycles of colour printing [0] and of the column [1]: lines and passes.
    std::int64_t cycle_lines[2];
    std::int32_t cycle_passes[2];
    // The shift of colour's normal logic when the column took over (INT64_MIN: colour printed with another
    // logic): colour restarted at a line a feed cycle's lines away draws the same passes from there on.
    std::int64_t colour_shift;
    // The return to colour a switch to the column keeps ready, from its plan until colour comes back: a
    // handover from the column (ICMS_SWITCH_RANGE's back_* fields) found sound with the colour line taken
    // at the first line not in when it was judged, good for any colour line further down. It is judged
    // again before a column pass prints past its cut, and taken where none is found then. promise_pass
    // -1: none; INT32_MAX: none needed (no colour line can come).
    std::int32_t promise_pass;
    std::int32_t promise_at;
    std::int32_t promise_from;
    std::int32_t promise_line; // the colour line it was judged with
};

struct ICMS_AUTO_BOTTOM
{
    std::uint8_t active;
    std::int32_t start;
    std::int32_t length;
};

struct ICMS_HCYCLE
{
    std::int16_t index;
    std::int32_t passes;
};

struct ICMS_ARC
{
    std::int16_t count;
    std::int32_t last;
};

struct ICMS_SIMILAR4
{
    std::int16_t ink; // matched slot of code 0
    std::int16_t flag;
};

struct ICMS_SWITCH_RANGE
{
    std::int32_t flag; // 1 a switch planned (2: before its stretch's colour line was in; 3: and weighed at
                       // its cut; 4: its colour line in, the page's last lines not)
    std::int32_t end;
    std::int32_t found;
    std::int32_t start;
    std::int32_t at; // the line the monochrome column's logic restarts at (the found line or above it)
    // The return to colour planned while the column prints (phase 4): from the column's pass `back_pass` on
    // the column prints nothing (it is cut at `back_from`), and at the first switch period there colour
    // restarts at `back_at`, printing from `back_from`; -1: none planned.
    std::int32_t back_pass = -1;
    std::int32_t back_at = 0;
    std::int32_t back_from = 0;
};

struct ICMS_FUNCTION_INFO
{
    ICMS_SWITCH_RANGE ranges[2];
    std::int16_t current;
    std::uint16_t flags; // the switches
    ICMS_BLANK_SKIP* blank_skip;
    ICMS_HEAD_SWITCH* head_switch;
    ICMS_AUTO_BOTTOM* auto_bottom;
    ICMS_HCYCLE* hcycle;
    ICMS_ARC* arc;
    ICMS_SIMILAR4* similar4;
    bool tc; // the transfer-check sequence is still to send
};

// Continuous paper grown by a line: the lines read when it came and the grown length.
struct ICMS_GROWTH
{
    std::int32_t read;
    std::int32_t length;
};

// Verdicts of head-switch trials kept for the decisions they judge ahead of time, each with its key:
// everything the judgement reads, as the passes the trial took to come will leave it (SwitchPlan.cpp).
struct ICMS_SWITCH_KEPT
{
    // A switch to the column found sound (its place in the key).
    std::vector<std::int64_t> mono;
    // Handovers found from the column, the latest last.
    struct Handover
    {
        std::vector<std::int64_t> key;
        std::int32_t pass = 0, at = 0, from = 0;
    };
    std::vector<Handover> handovers;
};

struct ICMS_MAIN_INFO
{
    IRACS_IDENTIFIER identifier;
    IRACS_PRINTDATA_INFO print_data;
    IRACS_OPTION option;
    std::int8_t shift[32]; // copy of the caller's shift bytes
    QXF_COMMON common;
    ICMS_RESOURCE* resource; // not owned
    std::int32_t state;
    // Page ink tables.
    std::uint8_t* ink_codes;    // internal code per page ink
    std::int16_t* groups;       // members x groups, -1 empty
    std::uint8_t* colour_codes; // groups x heads (one per group with split heads)
    std::int16_t members;       // per group
    std::int16_t group_num;
    std::int16_t heads;
    std::int16_t colour_bytes;
    std::uint32_t colour_inks;  // page inks of the groups with colour (head switching)
    std::uint32_t matched_inks; // similar four colours
    // Page positions.
    std::int32_t printable;
    std::int32_t vpos;
    std::int32_t needed;
    std::int32_t pass;
    std::int32_t schedule_pass; // passes of the schedule since it (re)started, null passes included
    std::uint8_t extended;
    std::uint8_t end_of_page;
    // Continuous paper: the length the schedule is built for (the page's, or while the switches have taken
    // no step, the switch-off page's as it would stand), the lines that page had read at its last pass, and
    // each growth with the lines read when it came.
    std::int32_t scheduled;
    std::int32_t plain_lines;
    std::vector<ICMS_GROWTH> growth;
    // Buffer counters.
    std::int32_t buffered;
    std::int32_t next_position;
    std::int32_t repeat;
    std::int32_t line_bytes;
    std::int32_t plain_ring; // the ring's lines with blank skipping and head switching off
    // Work lines.
    std::uint8_t* output_line; // line_bytes
    std::uint8_t* zero_line;   // repeat x line_bytes, zero
    ICMS_POLMASK_WORK masks;
    ICMS_FUNCTION_INFO functions;
    std::int32_t switching[2];
    std::uint32_t unit_raster;
    std::int32_t page_start_vpos; // the encoder start value
    std::int32_t draw_error;      // code of the draw that failed the page
    ICMS_STEP_LEDGER ledger;      // what the drawn passes printed, for the checks of steps
    ICMS_STEP_COUNTS steps;       // steps taken and declined
    ICMS_SWITCH_KEPT switch_kept; // head switching's verdicts kept (cleared at page start)
};

struct ICM_INSTANCE_DEF : IRAC_ENGINE
{
    ICMS_MAIN_INFO main;
    RSC_INSTANCE_DEF* rsc;
    MLE_INSTANCE_DEF* mle;
    QxcEncoder* encoder;
    RBM_INSTANCE_DEF* rbm;
};

std::int32_t ICM_StartJob(ICM_INSTANCE_DEF** out, IRACS_IDENTIFIER* identifier,
                          IRACS_PRINTDATA_INFO* printData, IRACS_OPTION* option, IRACS_VALUE* value,
                          QXF_COMMON* common);
void ICM_EndJob(ICM_INSTANCE_DEF* icm);
std::int32_t ICM_StartPage(ICM_INSTANCE_DEF* icm, std::int32_t leftOffset, std::int8_t* inkCodes);
std::int32_t ICM_EndPage(ICM_INSTANCE_DEF* icm);
std::int32_t ICM_DrawData(ICM_INSTANCE_DEF* icm, IRACS_RASTERDATA* raster);
std::int32_t ICM_GetValue(ICM_INSTANCE_DEF* icm, std::int32_t kind, void* answer);
std::int32_t ICM_SetValue(ICM_INSTANCE_DEF* icm, std::int32_t kind, void* value);

// Pass drawing.
std::int32_t ICM_Draw_Rasterdata(ICM_INSTANCE_DEF* icm);
// Before the ring takes the next line: a step under way that still needs the line the ring would drop for
// it gives way first (the passes it leads to are drawn over the lines held).
std::int32_t ICM_BeforeStore(ICM_INSTANCE_DEF* icm);
// Continuous paper's page has ended (no line will grow it): a switch to the monochrome column planned
// while it was open is judged again with its end known, and dropped where no longer sound.
std::int32_t ICM_PlanAtPageEnd(ICM_INSTANCE_DEF* icm);
void ICM_Updata_Bufferingarea(ICM_INSTANCE_DEF* icm);
// While the auto-bottom choice is open, the passes from the first one the auto-lower schedule draws
// otherwise wait for the page's last line: whether the ring holds their lines for the schedule in use.
bool ICM_AutoLowerWaitFits(ICM_INSTANCE_DEF* icm);
// Whether the auto-bottom choice is due at the pass in use: the pass reads to the page end, or the
// auto-lower schedule draws it otherwise. Lines read further ahead for the time-saving steps do not
// bring the choice forward: a page on which no step is taken chooses where it would with them off.
bool ICM_AutoBottomDue(ICM_INSTANCE_DEF* icm);
// Whether the ring holds the auto-bottom wait (ICM_AutoLowerWaitFits) and, while no step has been taken,
// the ring of the page with blank skipping and head switching off would hold it too.
bool ICM_AutoBottomWaitHeld(ICM_INSTANCE_DEF* icm);

// A page on continuous paper whose end is not known yet: a line past the sheet grows it.
inline bool ContinuousPageOpen(const ICMS_MAIN_INFO& m)
{
    return m.identifier.paper_source == 3 && m.state != ICM_JOB;
}
// Whether a line not in yet may hold data: the caller may still give lines, and the page has lines not in
// yet or may grow. Once the page has ended, the lines still to be read in are blank.
inline bool LinesToCome(const ICMS_MAIN_INFO& m)
{
    return m.state == ICM_PAGE && (m.buffered < m.printable || ContinuousPageOpen(m));
}
// The first line whose data the time-saving steps' judgements cannot know (INT32_MAX: every line's).
inline std::int32_t UnknownFrom(const ICMS_MAIN_INFO& m)
{
    return LinesToCome(m) ? m.buffered : INT32_MAX;
}
void ICM_Calc_ARC_vpos(ICM_INSTANCE_DEF* icm, std::int32_t position);
// The lines the pass at vpos waits for in the head-switch phase (0 without head switching), before the
// switch period and the page end are taken into account.
std::int32_t ICM_OwnNeed(ICM_INSTANCE_DEF* icm, std::int32_t vpos, std::int32_t phase);
// The page inks of ink group `group` (its members: a layered group's layers are page inks of their own),
// as bits.
std::uint32_t ICM_GroupInks(const ICMS_MAIN_INFO& m, std::int16_t group);

// A nozzle line a pass prints: its raster, page ink and overlap plane, and its cover (the bytes its masks
// let through over one period of `width` bytes; null when its masks have no common period).
struct ICMS_PIECE_SINK
{
    // Whether the sink takes the line's piece: its cover is worked out only then (every line is offered).
    virtual bool Wants(std::int32_t raster, std::int16_t ink, std::int16_t plane) = 0;
    virtual void Piece(std::int32_t raster, std::int16_t ink, std::int16_t plane,
                       const std::uint8_t* cover) = 0;
    // Whether the sink wants none of a member ink's lines whose rasters lie in [lo, hi] (the first and
    // last it is offered): it then takes them as offered and refused, and they are not offered one by one.
    virtual bool Blank(std::int32_t lo, std::int32_t hi, std::int16_t ink, std::int16_t plane)
    {
        (void)lo, (void)hi, (void)ink, (void)plane;
        return false;
    }

protected:
    ~ICMS_PIECE_SINK() = default;
};
// The page facts the pass masks read.
ICMS_POLMASK_PAGE ICM_MaskPage(const ICMS_MAIN_INFO& m);

} // namespace wl

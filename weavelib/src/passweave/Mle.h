// The pass-scheduling engine: page ink layout, head geometry, the current schedule and pass, nozzle
// information for pass drawing, zero-margin queries, the MIR list and null passes.
#pragma once

#include "Irac.h"
#include "Schedule.h"
#include "resource/Rsc.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace wl {

enum : std::int32_t {
    MLE_ERR_INSTANCE = 201,
    MLE_ERR_LAYER_COPY = 202,
    MLE_ERR_HEAD_TABLE = 204,
    MLE_ERR_HEAD_GEOMETRY = 205,
    MLE_ERR_MIR = 206,
    MLE_ERR_NEXT = 222,
    MLE_ERR_CHANGE = 223,
    MLE_ERR_FOOTER_TOP = 224,
    MLE_ERR_CREATE = 225,
    MLE_ERR_MAKE = 226,
    MLE_ERR_AUTO_BOTTOM_PASSES = 240,
    MLE_ERR_AUTO_BOTTOM_LAYER = 241,
    MLE_ERR_NO_LOGIC = 242,
    MLE_ERR_NO_HEAD_INK = 243,
    MLE_ERR_AUTO_BOTTOM_START = 245,
    // The schedule leaves the last raster of a page ink unprinted (the logic does not fit the page).
    MLE_ERR_PAGE_END = 250,
    MLE_ERR_LOWER_FTRANS = 251,
    MLE_ERR_LOWER_HEAD_TABLE = 252,
    MLE_ERR_GAP = 253,
    MLE_ERR_GAP_HEAD_TABLE = 254,
    MLE_ERR_RECREATE = 262,
    MLE_ERR_MIR_HEAD_TABLE = 271,
    MLE_ERR_MIN_LENGTH = 281,
    MLE_ERR_SWITCH_POSITION = 282,
    MLE_ERR_SWITCH_HEAD_TABLE = 283,
    MLE_ERR_SWITCH_NO_NOZZLE = 284,
    MLE_ERR_PREBUFFER = 290,
    // An argument outside what the engine handles: a logic slot outside -1..3, a head or page ink
    // outside the page, more than 32 page inks, a call without a page or schedule.
    MLE_ERR_ARGUMENT = 291,
};

// Logic slots.
enum : std::int16_t {
    MLEE_LOGIC_LENGTH = -1, // keeps slot 0, changes the page length
    MLEE_LOGIC_NORMAL = 0,
    MLEE_LOGIC_1 = 1,
    MLEE_LOGIC_2 = 2,
    MLEE_LOGIC_AUTO_LOWER = 3,
};

// An overlap range of a head, relative to its start nozzle, with the POL numbers of its nozzles.
struct MLES_OVERLAP_INFO
{
    std::int32_t start = 0;            // first nozzle of the range (head-relative)
    std::int32_t end = 0;              // end of the range; start == end: none
    const std::int16_t* pol = nullptr; // POL number of nozzle start + k at pol[k]
};

// What one head prints for one page ink in the current pass. Element k of the four per-nozzle
// arrays describes head nozzle first + k.
struct MLES_NOZZLE_INFO
{
    std::int32_t raster_top = 0;         // raster of the head's nozzle 0 for the ink
    std::int32_t raster_step = 0;        // rasters between nozzles (nozzle pitch)
    std::int32_t first = 0;              // first used nozzle (head-relative)
    std::int32_t end = 0;                // end of the used nozzles; first == end: none
    const std::int32_t* index = nullptr; // per nozzle: index within its step range (mask row)
    const std::int16_t* head = nullptr;  // per nozzle: writing layer's head (reading row)
    const std::int16_t* pol = nullptr;   // per nozzle: POL number (mask group), -1 none
    const std::uint8_t* state = nullptr; // per nozzle: MLE_STATE_* (kind byte)
    MLES_OVERLAP_INFO upper;             // overlap with the head above
    MLES_OVERLAP_INFO lower;             // overlap with the head below
    std::int16_t value_1 = 0;            // head entry value 1 (plane, from 1)
    std::int16_t value_2 = 0;            // head entry value 2
    std::int16_t head_value = 0;         // per-head value (POL base nozzle count, mask limit)
    std::int16_t parity = 0;             // POL parity of the pass (mask side)
    std::uint8_t dummy_present = 0;      // the schedule's dummy-pass record
    std::int16_t dummy_span = 0;
    std::uint8_t dummy_kind = 2;
};

// One section's feeds in the MIR list.
struct IRACS_MIR_PROCESS
{
    std::int32_t kind = 0;            // 1 c0, 2 c1, 3 normal, 5 c4, 6 c5
    std::int32_t count = 0;           // values in use
    std::vector<std::int32_t> values; // feeds (room = size)
};

// Feed lists of the page's sections.
struct IRACS_MIR
{
    std::int32_t num = 0; // processes
    std::vector<IRACS_MIR_PROCESS> processes;
    std::int32_t mark_kind = 0; // 0, or 5 / 6: the list is marked at a pass
    std::int32_t mark_pass = 0; // the marked pass
    std::int32_t mark_feed = 0; // feed into the marked pass
};

// The engine instance.
struct MLES_WORKAREA
{
    IRACS_OPTION option{};                   // copy of the job option
    QXF_COMMON common{};                     // copy of the platform table
    const MLES_RESOURCE* resource = nullptr; // not owned
    std::int32_t auto_bottom_end = 0;
    MLES_OFFSET layout;
    std::int32_t vpos = 0; // current vertical position
    std::int32_t pass = 0; // current pass index
    std::int32_t logic_shift = 0;
    std::int16_t slot = 0;  // logic slot of the schedule in use
    bool page = false;      // between page start and page end
    bool scheduled = false; // a schedule is built
    MLES_WL_LOGIC schedule;
    MLES_VIRTUAL_HEAD head;
    MLES_NOZZLE_INFO nozzle_info;
    std::int32_t described_head = -1; // head whose overlap part nozzle_info holds
    std::unique_ptr<IRACS_MIR> mir;   // created on first request
    bool passes_walked = true;        // the schedules' passes are read one by one (MLE_SetPassesWalked)
    std::int64_t head_tables = 0;     // head tables built, for the checks of the work a walk does
    // The pass whose table the head holds, made after build `build` (schedule_builds) of the schedule and
    // not changed since (valid).
    struct
    {
        bool valid = false;
        std::uint64_t build = 0;
        std::int32_t pass = 0;
    } head_of;
    // Per resource logic, once copied during the page: a schedule as its build starts (the logic and its
    // layers copied, the rest cleared), copied into the one in use's storage by each build.
    struct LogicCopy
    {
        bool made = false;
        MLES_WL_LOGIC schedule;
    };
    std::vector<LogicCopy> logic_copies;
    // What a schedule's build reads besides the page ink layout and the resource (both fixed over a
    // page): the logic, the shift added to its start positions (when added), the page length, the
    // printable range and the passes' walk.
    struct ScheduleInputs
    {
        std::int16_t logic = 0;
        bool shifted = false;
        std::int32_t shift = 0, length = 0, first = 0, end = 0;
        bool walked = true;
        bool operator==(const ScheduleInputs& o) const
        {
            return logic == o.logic && shifted == o.shifted && shift == o.shift && length == o.length &&
                   first == o.first && end == o.end && walked == o.walked;
        }
    };
    // Schedules as their builds left them during the page, kept once their inputs come a second time
    // (trials build a few again and again), and the inputs of the last builds.
    struct KeptSchedule
    {
        ScheduleInputs inputs;
        std::uint64_t used = 0; // the build that last took it
        std::size_t bytes = 0;
        MLES_WL_LOGIC schedule;
    };
    std::vector<KeptSchedule> kept_schedules;
    std::vector<ScheduleInputs> built_inputs;
    // A schedule as its build left it: its inputs, and the dummy-pass walk's values its head tables change
    // since (valid: the schedule differs from its build only in those, its inputs' fields and the table).
    struct BuiltSchedule
    {
        bool valid = false;
        ScheduleInputs inputs;
        std::int32_t kept_end = 0, kept_step = 0;
    };
    BuiltSchedule built; // the schedule in use's
    // Schedules in use before during the page, moved aside (not copied) by the builds that followed them and
    // moved back where a build's inputs come again (a trial's restore of the page's own): the least recently
    // used gives its storage to the next build.
    struct AsideSchedule
    {
        BuiltSchedule built;
        std::uint64_t used = 0; // the build that last took or left it
        MLES_WL_LOGIC schedule;
    };
    std::vector<AsideSchedule> aside_schedules;
    std::uint64_t schedule_builds = 0;
    std::uint64_t build_work = 0; // the schedules' build work summed (MLES_WL_LOGIC::build_work)
    // The first pass the auto-lower schedule draws differently, for the schedule state it was found for.
    struct
    {
        bool valid = false;
        std::int16_t slot = 0;
        std::int32_t shift = 0, length = 0, end = 0;
        std::int32_t pass = 0, top = 0;
    } auto_lower;
};
typedef MLES_WORKAREA MLE_INSTANCE_DEF;

std::int32_t MLE_Constructor(MLE_INSTANCE_DEF** out, IRACS_OPTION* option, QXF_COMMON* common,
                             RSC_INSTANCE_DEF* rsc);
void MLE_Destructor(MLE_INSTANCE_DEF* mle);
// Page ink codes are the page's head or colour codes; bitLength is not used.
std::int32_t MLE_StartPage(MLE_INSTANCE_DEF* mle, std::int32_t length, std::int16_t inkNum,
                           const std::uint8_t* inkCodes, std::int16_t bitLength, std::int32_t* headTop);
std::int32_t MLE_CreateSchedulingTable(MLE_INSTANCE_DEF* mle, std::int16_t slot, std::int32_t* vpos);
std::int32_t MLE_ChangeWarpLaceLogic(MLE_INSTANCE_DEF* mle, std::int16_t slot, std::int32_t value,
                                     std::int32_t* vpos);
std::int32_t MLE_ReCreateSchedulingTable(MLE_INSTANCE_DEF* mle, std::int32_t length);
std::int32_t MLE_EndPage(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_Next(MLE_INSTANCE_DEF* mle, std::int32_t* vpos, std::uint8_t* end);
std::int32_t MLE_MakeHeadTable(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_GetVPos(MLE_INSTANCE_DEF* mle);
// Builds the head table of another pass of the schedule (its position in *vpos) without moving the
// current pass: the nozzle information then describes that pass until MLE_MakeHeadTable builds the
// current one again.
std::int32_t MLE_DescribePass(MLE_INSTANCE_DEF* mle, std::int32_t pass, std::int32_t* vpos);
// The schedule's passes (0 without a schedule).
std::int32_t MLE_GetPassCount(MLE_INSTANCE_DEF* mle);
// Whether the caller reads every pass of the page's schedules one by one (a time-saving step, auto bottom
// or continuous paper walks them; the default): a schedule then keeps the passes it stands above the page
// within a head's reach of them (246 past it). Else the caller passes over the normal passes standing
// wholly above the page at once, however many (MLE_PassesAbove), and only the tables that hold an entry
// per pass keep that bound. Taken by the schedules built from then on.
void MLE_SetPassesWalked(MLE_INSTANCE_DEF* mle, bool walked);
// The passes from the current one on that print nothing and may be passed over at once (without the
// walk of MLE_SetPassesWalked): they stand wholly above the page's first printable raster for every
// head and page ink, lie in sections c0 to c3 (in the repeating form in c2, whose passes serve
// themselves) and before the pass the caller counts as c0 + c1 + c2 + c3 (`counted` is its count of the
// current pass: null passes come after it), and a pass follows them. 0 when the current pass is not one.
std::int32_t MLE_PassesAbove(MLE_INSTANCE_DEF* mle, std::int32_t counted, std::int32_t* count);
// Moves the schedule n of those passes on (n MLE_Next calls), building the head table of the pass reached
// only; *vpos is its position.
std::int32_t MLE_PassOver(MLE_INSTANCE_DEF* mle, std::int32_t n, std::int32_t* vpos);
// The position of pass `pass` of sections c0 to c3 (no head table is built).
std::int32_t MLE_PassPosition(MLE_INSTANCE_DEF* mle, std::int32_t pass, std::int32_t* vpos);
// MLE_PassPosition of passes first to end - 1 in one walk: out[k] the position of pass first + k, INT64_MIN
// where it gives none (out holds end - first values).
void MLE_PassPositions(MLE_INSTANCE_DEF* mle, std::int32_t first, std::int32_t end, std::int64_t* out);
// The passes from `pass` to the end of its section (sections c0 to c3; 0 elsewhere).
std::int32_t MLE_SectionRest(MLE_INSTANCE_DEF* mle, std::int32_t pass);
// The sum over passes pass + 1 .. pass + n, all of the section of `pass` (sections c0 to c3), of each
// move from the pass before, times mul, divided by div (div > 0) rounding toward 0.
std::int32_t MLE_MoveSum(MLE_INSTANCE_DEF* mle, std::int32_t pass, std::int32_t n, std::int32_t mul,
                         std::int32_t div, std::int64_t* sum);
// *out points into the instance and stays valid until the next call on it.
std::int32_t MLE_GetNozzleInfo(MLE_INSTANCE_DEF* mle, std::int16_t head, std::int16_t ink,
                               MLES_NOZZLE_INFO** out);
std::int32_t MLE_GetPOLPassNo(MLE_INSTANCE_DEF* mle, std::int32_t* first, std::int32_t* second);
std::int32_t MLE_GetFooterTopPosition(MLE_INSTANCE_DEF* mle, std::int32_t* position, std::uint8_t* present);
std::int32_t MLE_GetAutoBottomRange(MLE_INSTANCE_DEF* mle, std::int32_t* start, std::int32_t* length);
// The head's height in nozzles: every head's nozzles less the overlaps between them.
std::int32_t MLE_HeadNozzles(const MLES_RESOURCE& r);
// The first pass of the schedule in use that the auto-lower schedule (taken at the auto-bottom range's
// end) draws at another place or with other nozzles, and the first raster that pass reaches: the
// auto-bottom choice must be made before it is drawn. INT32_MAX when both schedules draw the same passes.
std::int32_t MLE_GetAutoLowerDivergence(MLE_INSTANCE_DEF* mle, std::int32_t* pass, std::int32_t* top);
std::int32_t MLE_GetHeadheight(MLE_INSTANCE_DEF* mle);
// The rasters one pass of any of the resource's logics spans for all inks (the head height at the
// largest nozzle pitch).
std::int32_t MLE_GetPassSpan(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_GetOffsetNozzleMax(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_GetOffsetNozzle(MLE_INSTANCE_DEF* mle, std::int16_t ink);
std::int32_t MLE_GetIndexNozzle(MLE_INSTANCE_DEF* mle, std::int16_t ink);
std::int32_t MLE_GetUpperColumnIndex(MLE_INSTANCE_DEF* mle);
// The first page ink of the upper column's distinct ink: the page ink whose nozzle information places
// the column (under a layer table a distinct ink's index need not name one of its own page inks).
std::int16_t MLE_GetUpperColumnInk(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_GetNormalMaxFeed(MLE_INSTANCE_DEF* mle);
// The rasters the normal layer of the slot's logic feeds over one cycle of its steps, and the passes of the
// cycle (0 and 0 where the slot has no logic or no normal layer).
std::int32_t MLE_GetNormalFeedCycle(MLE_INSTANCE_DEF* mle, std::int16_t slot, std::int64_t* lines,
                                    std::int32_t* passes);
std::int32_t MLE_GetNozzleOffsetPXCL(MLE_INSTANCE_DEF* mle, std::uint8_t code);
std::int32_t MLE_BRS(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_BRSUpper(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_BRSLower(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_BRSAutoLower(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_BRSPositioningGap(MLE_INSTANCE_DEF* mle, std::int32_t* gap);
std::int32_t MLE_BRSCorrectLowerPosition(MLE_INSTANCE_DEF* mle, std::int32_t* position);
std::int32_t MLE_IsBRSCalculationMethod(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_SetNotPrintRaster(MLE_INSTANCE_DEF* mle, std::int32_t first, std::int32_t end);
std::int32_t MLE_GetHeadTopPosition(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_GetNozzleEndPosition(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_FindPOLIndex(MLE_INSTANCE_DEF* mle, std::int16_t pol);
// 1 when the slot's logic has passes that share rasters with the next (overlap layers).
std::int32_t MLE_SharesRasters(MLE_INSTANCE_DEF* mle, std::int16_t slot);
// Fixed-transport queries: the span of the entry with POL number pol, the pass count c4, the first
// entry's POL number, and renumbering entries 1..c4-1 from pol.
std::int32_t MLE_GetFtransCalcPOL(MLE_INSTANCE_DEF* mle, std::int16_t pol);
std::int32_t MLE_GetFtransCalcPassNum(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_GetFtransCalcPOLIndex(MLE_INSTANCE_DEF* mle);
std::int32_t MLE_SetFtransCalcPOLIndex(MLE_INSTANCE_DEF* mle, std::int16_t pol);
// *out points into the instance.
std::int32_t MLE_GetMIR(MLE_INSTANCE_DEF* mle, IRACS_MIR** out);
// codes has room for room bytes; *count is the number of codes (at most room are written).
std::int32_t MLE_GetPXCLColorCode(MLE_INSTANCE_DEF* mle, std::int16_t* count, std::uint8_t* codes,
                                  std::int16_t room);
std::int32_t MLE_GetMinLength(MLE_INSTANCE_DEF* mle, std::int32_t* length);
std::int32_t MLE_GetHTMaskSwitchingPosition(MLE_INSTANCE_DEF* mle, std::int32_t* start, std::int32_t* end);
std::int32_t MLE_GetPreBuffringRasterPos(MLE_INSTANCE_DEF* mle, std::int32_t* position);
std::int32_t MLE_IsInsertNullPass(MLE_INSTANCE_DEF* mle, std::int32_t pass);
// Whether the schedule in use inserts null passes (a zero vertical move each) anywhere.
bool MLE_HasNullPasses(MLE_INSTANCE_DEF* mle);
// The null passes the schedule in use sends before its pass `pass` (0 for a pass before the first): the
// drawing sends each at its place among the passes (MLE_IsInsertNullPass), a zero move counted as a pass.
std::int32_t MLE_NullPassesBefore(MLE_INSTANCE_DEF* mle, std::int32_t pass);
// Whether every pass's head table of the schedule in use stands alone (does not depend on the table built
// before it): a pass may then be described without those before it.
bool MLE_TablesStandAlone(const MLE_INSTANCE_DEF* mle);
// 1 when the current pass index lies past the last pass of the schedule (a shorter schedule taken
// over after the page's passes ran past its end).
std::int32_t MLE_IsPastLastPass(MLE_INSTANCE_DEF* mle);
// The passes of the schedule in use before its normal section (sections c0 and c1, anchored to its start).
std::int32_t MLE_GetStartSectionPasses(MLE_INSTANCE_DEF* mle);
// 1 when the current pass lies past the normal passes (sections c3 to c5, anchored to the page end), or is
// one of the last normal passes sharing rasters with the second normal passes (anchored with them).
std::int32_t MLE_IsEndSectionPass(MLE_INSTANCE_DEF* mle);
// Whether the schedules built for `shorter` and `longer` lines draw the same passes from the pass in use
// up to the shorter one's end section (a logic whose passes do not depend on how far the page reaches).
std::int32_t MLE_SameStartAtLengths(MLE_INSTANCE_DEF* mle, std::int32_t shorter, std::int32_t longer,
                                    std::uint8_t* same);
// *span: the most lines from the start of those sections to the page end, over page lengths from the
// current one through the logic's pattern cycles (a continuous page grows, a jump shifts the layers);
// 0 without them. The current schedule and pass are built again.
std::int32_t MLE_GetEndSectionSpan(MLE_INSTANCE_DEF* mle, std::int32_t* span);
// The logic in use, its shift, its pass index, page length and printable range; MLE_ResumeLogic builds
// that schedule again.
struct MLES_LOGIC_STATE
{
    std::int16_t slot = 0;
    std::int32_t shift = 0;
    std::int32_t pass = 0;
    std::int32_t length = 0; // the page length it was built for
    std::int32_t first = 0;  // its printable range
    std::int32_t end = 0;
};
MLES_LOGIC_STATE MLE_GetLogicState(const MLE_INSTANCE_DEF* mle);
std::int32_t MLE_ResumeLogic(MLE_INSTANCE_DEF* mle, const MLES_LOGIC_STATE& state, std::int32_t* vpos);
// A workarea of the page's own, for schedules built apart from the engine's: the model, the page's ink
// layout, the head's geometry and the passes' walk as the engine has them, the page length and printable
// range of `at`, no schedule yet. A schedule builds from those alone, so one built there is the one the
// engine would build; the engine's schedule, tables and kept schedules are left as they are. Null where
// it cannot be made.
std::unique_ptr<MLE_INSTANCE_DEF> MLE_PageApart(const MLE_INSTANCE_DEF* mle, const MLES_LOGIC_STATE& at);
// *reaches is 1 when every page ink's last printable raster is printed by a pass of the schedule;
// the current pass's head table is built again.
std::int32_t MLE_ReachesPageEnd(MLE_INSTANCE_DEF* mle, std::uint8_t* reaches);
// (*printed)[r - first] for each raster r from first to the last printable one: bit i set when a pass of
// the schedule prints page ink i there, every bit above the schedule's own start (its shift) or its
// printable range. A non-zero `column` names the page inks that print alone from the upper column's
// nozzles (the monochrome column). Only the schedule's first `passes` passes count (all by default). The
// current pass's head table is built again.
std::int32_t MLE_PrintedInks(MLE_INSTANCE_DEF* mle, std::int32_t first, std::vector<std::uint32_t>* printed,
                             std::uint32_t column, std::int32_t passes = INT32_MAX);

} // namespace wl

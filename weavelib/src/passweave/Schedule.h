// Pass schedules of one logic: layers anchored to the page, section pass counts, footer and
// fixed-transport tables, and the head table (nozzle by nozzle) of any pass.
#pragma once

#include "Irac.h"
#include "resource/Rsc.h"

#include <cstdint>
#include <vector>

namespace wl {

// Most page inks the scheduling engine lays out.
constexpr int kMleMaxInks = 32;

// Nozzle states of the head table.
enum : std::uint8_t {
    MLE_STATE_OFF = 0,        // does not print
    MLE_STATE_PRINT = 1,      // prints
    MLE_STATE_POL_FIRST = 2,  // first part of an overlap
    MLE_STATE_POL_SECOND = 3, // second part of an overlap
    MLE_STATE_EXCLUDED = 5,   // another group's pass prints these rasters
    MLE_STATE_WLSW_FIRST = 6, // first part of a second-normal overlap
    MLE_STATE_WLSW_SECOND = 7 // second part of a second-normal overlap
};

// A layer of the schedule: the stored layer and its working fields.
struct MLES_LAYER_WORK : MLES_LAYER
{
    MLES_LAYER_WORK() : MLES_LAYER() {}
    std::int32_t phase = 0;        // step at which the layer's first pass starts
    std::int32_t list_1_phase = 0; // list_1 element of the first pass
    std::int32_t list_2_phase = 0; // list_2 element of the first pass
    std::int32_t cycle_length = 0; // sum of the feeds
    bool from_top = false;         // a start from the page top shifted above it (stays top-relative)
};

// The page ink layout of one page.
struct MLES_OFFSET
{
    std::int16_t distinct_num = 0;              // distinct head inks D
    std::uint8_t head_ink[kMleMaxInks] = {};    // head ink code of each distinct ink
    std::int16_t rank[kMleMaxInks] = {};        // dense rank of its resource offset
    std::int16_t offset[kMleMaxInks] = {};      // nozzle offset, the largest made 0
    std::int16_t min_index = 0;                 // distinct ink with the smallest offset
    std::int16_t max_index = 0;                 // distinct ink with the largest offset
    std::int16_t min_negated = 0;               // smallest negated resource offset (from 0)
    std::int16_t page_ink_num = 0;              // page inks P
    std::int16_t distinct_of[kMleMaxInks] = {}; // distinct ink of each page ink
    std::int16_t layer[kMleMaxInks] = {};       // layer number of each page ink
    std::int16_t top_ink = 0;                   // page ink with the highest layer position
    std::int16_t bottom_ink = 0;                // page ink with the lowest layer position
};

// One head of the virtual head.
struct MLES_HEAD
{
    std::int16_t value_1 = 0; // list_1 value of the pass (plane number, from 1)
    std::int16_t value_2 = 0; // list_2 value of the pass
    std::int16_t first = 0;   // first nozzle of the head's step range
    std::int16_t last = 0;    // end of the head's step range
};

// A nozzle range {start, end}, end not included.
struct MLES_RANGE
{
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// The head table of one pass and the head geometry.
struct MLES_VIRTUAL_HEAD
{
    std::int32_t position = 0;                              // raster of nozzle 0 for the top ink
    std::vector<MLES_HEAD> heads;                           // one per head
    std::vector<std::vector<std::int16_t>> overlap_buffers; // POL number per overlapping nozzle, per junction
    std::vector<MLES_RANGE> overlap_ranges;                 // per junction, in nozzles of the whole head
    std::vector<std::int32_t> head_start;                   // start nozzle of each head
    std::int32_t first_in_use = 0;                          // first nozzle in use
    std::int32_t last_in_use = 0;                           // end of the nozzles in use
    std::int32_t nozzle_base = 0;                           // nozzle shift of a repeated pass
    std::int16_t parity = 0;                                // POL parity (mask side)
    std::int32_t pol_pass_no[2] = {-1, -1};                 // first and second POL pass numbers
    std::vector<std::int16_t> head_value;                   // per-head value (POL base nozzle count)
    std::vector<std::int32_t> index;                        // per nozzle: index within its range
    std::vector<std::int16_t> head;                         // per nozzle: writing layer's head
    std::vector<std::int16_t> pol;                          // per nozzle: POL number, -1 none
    std::vector<std::uint8_t> state;                        // per nozzle: MLE_STATE_*
    // The nozzles whose index, head, pol or state a head table may have set since they were last
    // cleared ({0, INT32_MAX}: any): the next table clears only these.
    MLES_RANGE written{0, INT32_MAX};
};

// A pass of section c4.
struct MLES_FTRANS_ENTRY
{
    std::int32_t position = 0;
    std::int16_t first = 0;
    std::int16_t split_1 = 0;
    std::int16_t split_2 = 0;
    std::int16_t last = 0;
    std::int8_t value_1 = 0;
    std::int8_t value_2 = 0;
    std::int16_t pol = -1;
    // The pass number its second parts are paired by: the first POL pass number of the passes printing
    // their first parts, its own second one less the repeat count.
    std::int32_t number = 0;
};

// A pass of section c5 (and an entry of the dummy table).
struct MLES_FOOTER_ENTRY
{
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::int8_t value_1 = 0;
    std::int8_t value_2 = 0;
};

// The dummy-pass record of a schedule.
struct MLES_DUMMY_PASS
{
    std::uint8_t present = 0;
    std::uint8_t mode = 0;
    std::int16_t lead = 0;
    std::int16_t span = 0;
    std::uint8_t kind = 2;            // 2 or 3
    std::int32_t kept_end = 0;        // end of the covered range of the last role-4 walk
    std::int32_t kept_step = 0;       // its step
    std::vector<std::uint8_t> values; // one byte per footer pass
    std::vector<std::int16_t> cut;    // per marked footer pass: the nozzle from which it prints nothing
};

// Section indices of a schedule.
enum { MLE_C0 = 0, MLE_C1, MLE_C2, MLE_C3, MLE_C4, MLE_C5, MLE_SECTIONS };

// The logic of a schedule not built: every field 0, every table empty.
inline const MLES_LOGIC_RESOURCE kNoLogic{};

// The schedule of one logic.
struct MLES_WL_LOGIC
{
    std::vector<MLES_FTRANS_ENTRY> ftrans; // c4 entries (fixed-transport table)
    bool has_ftrans = false;               // the fixed-transport table was built
    // Set with the table: its positions never fall, and the lowest first and highest last nozzle of its
    // entries that print (a head table looks only at the entries whose range can reach its nozzles).
    bool ftrans_rising = false;
    std::int32_t ftrans_first = 0, ftrans_last = 0;
    std::vector<MLES_FOOTER_ENTRY> footer; // c5 entries
    std::int32_t count[MLE_SECTIONS] = {}; // section pass counts c0..c5
    std::int32_t dummy_pass_num = 0;       // passes of the dummy layers
    // Layers by kind (index into layers, -1 none).
    std::int32_t k0 = -1, k9 = -1, k1 = -1, k21 = -1, k3 = -1, k4 = -1, k6 = -1, k7 = -1, k10 = -1, k12 = -1,
                 k2 = -1;
    // The resource's logic (its layers copied below; read only), kept by the resource: a build copies
    // none of its tables.
    const MLES_LOGIC_RESOURCE* logic = &kNoLogic;
    std::int16_t logic_of = -1;                    // the resource logic `logic` copies (-1: none)
    std::vector<MLES_LAYER_WORK> layers;           // private layer copies
    std::vector<std::int16_t> delta;               // adjusted-footer delta table
    std::int32_t section_start[MLE_SECTIONS] = {}; // start positions of the sections
    std::int32_t max_nozzle = 0;                   // largest last nozzle of any step
    std::int32_t page_length = 0;
    std::int32_t printable_first = 0; // first printable raster
    std::int32_t printable_end = 0;   // printable end (not included)
    std::int32_t pol_repeat = 1;      // POL repeat count R
    MLES_DUMMY_PASS dummy;
    std::int32_t footer_offset = 0; // page length minus the anchor
    std::int32_t footer_cycle = 0;  // footer cycle position d
    std::int32_t m0 = 0;            // smallest negative ink offset (else 0)
    std::int32_t footer_shift = 0;  // the footer walks from its start plus this (m0, or lower)
    // The caller reads the passes one by one (a time-saving step, auto bottom or continuous paper walks
    // them): a section keeps its passes above the page within a head's reach. Else the drawing passes
    // over the normal passes standing wholly above the page at once (MLE_PassesAbove).
    bool passes_walked = true;
    // The entries the dummy table's searches looked at while the schedule was built (the build's work
    // beyond its passes: it grows with a head's span of passes for every pass searched).
    std::uint64_t build_work = 0;
};

// Codes of schedule construction.
enum : std::int32_t {
    MLE_ERR_SCHEDULE_ALLOC = 203,
    MLE_ERR_NO_DUMMY = 244,
    MLE_ERR_PAGE_SHORT = 246,
    MLE_ERR_PATTERN = 247,
    MLE_ERR_FOOTER_SPAN = 248,
    // A logic the schedule cannot walk: a step range past max_nozzle, below 0 or reversed, a head
    // past the resource's heads, an empty list a pass reads, a layer with no steps or a cycle that
    // does not advance.
    MLE_ERR_LOGIC = 249,
};

// Builds the schedule of logic (already copied into s->logic with its layers) for the page; the
// virtual head's per-nozzle and per-head arrays are sized. 0 or a code above.
std::int32_t CreateSchedule(MLES_WL_LOGIC* s, QXF_COMMON* common, std::int32_t pageLength,
                            const MLES_OFFSET* layout, MLES_VIRTUAL_HEAD* head, const MLES_RESOURCE* resource,
                            int allocate);

// Clears the virtual head's per-nozzle values of the nozzles written since the last clear (index, head and
// state 0, POL -1); none is noted written after it.
void ClearWrittenNozzles(MLES_VIRTUAL_HEAD& head);
// Sizes the virtual head's per-nozzle and per-head arrays for the schedule as CreateSchedule does, every
// element cleared.
void SizeHeadArrays(const MLES_WL_LOGIC& s, const MLES_RESOURCE& resource, MLES_VIRTUAL_HEAD& head);

struct MLES_WORKAREA;

// Fills the virtual head of the work area for pass; false when the pass cannot be described.
bool MakeHeadTable(MLES_WORKAREA* work, std::int32_t pass);

// Sets the fixed-transport table's summary (MLES_WL_LOGIC::ftrans_rising) from its entries.
void SummariseFtrans(MLES_WL_LOGIC& s);

// Whether a pass of `section` gets the same table whichever table was built before it: the layer that
// places it sets its position before any layer reads it. Where not, skipping a build can change the next.
bool TableStandsAlone(const MLES_WL_LOGIC& s, int section);

// The end of the head table's nozzles that pass can print from, found without building the table where
// its section leaves the rasters the next pass covers to it; -1 where it is not known so.
std::int64_t PrintingNozzleEnd(const MLES_WORKAREA& work, std::int64_t pass);

} // namespace wl

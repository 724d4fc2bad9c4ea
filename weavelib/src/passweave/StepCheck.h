// Time-saving steps of the pass-weave core (a blank-skip jump or advance, a head switch) and the check
// that lets one be taken: the rasters the passes drawn so far printed (a ledger beside the raster
// buffer's ring), the rasters the passes after the step would print, and whether together they print
// every raster with data once per ink, never move the paper back and read only lines the ring holds.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace wl {

struct ICM_INSTANCE_DEF;

struct ICMS_PIECE_SINK;
struct ICMS_MAIN_INFO;

// What a pass reads and whether it prints: the least and most raster of its nozzle lines, and whether
// one of them has data.
struct ICMS_PASS_REACH
{
    std::int32_t least = INT32_MAX;
    std::int32_t most = INT32_MIN;
    bool prints = false;
};
// The reach of the pass the scheduling engine describes, its nozzle lines as ICM_PassPieces offers them:
// whether one of its lines has data (each run's last line asked first, a run the sink finds blank passed
// over); no piece is taken.
std::int32_t ICM_PassReach(ICM_INSTANCE_DEF* icm, ICMS_PIECE_SINK& sink, ICMS_PASS_REACH* reach);

// The kinds of time-saving step, for the counts.
enum : int {
    ICM_STEP_JUMP = 0,    // blank skipping: the schedule restarted at a line further down
    ICM_STEP_ADVANCE = 1, // blank skipping: passes that print nothing passed over
    ICM_STEP_MONO = 2,    // head switching to the monochrome column
    ICM_STEP_COLOUR = 3,  // head switching back to colour
    ICM_STEP_KINDS = 4,
};

// Steps taken and declined on the engine's pages since job start (read by the tests).
struct ICMS_STEP_COUNTS
{
    std::int64_t taken[ICM_STEP_KINDS] = {};
    std::int64_t declined[ICM_STEP_KINDS] = {};
    // Switches made although no check showed them sound: a switch under way that the page could only
    // end by (none is expected; the tests look for any).
    std::int64_t forced[ICM_STEP_KINDS] = {};
    // The passes the printer makes: those drawn that send raster data, and null passes (a pass printed
    // where the head stands sends no move, so the moves do not count them).
    std::int64_t passes = 0;
    // The first line whose data the judgements the steps taken (an advance aside) and the switches planned
    // were made on could not know, the least of them (UnknownFrom then; INT32_MAX: they knew every line),
    // INT32_MIN before one is taken or planned. A page given data on every ink from there meets what each of
    // those judgements took the lines not in to hold.
    std::int32_t unknown_from = INT32_MIN;
};

// Trivial values in storage that only grows (kept from one trial and page to the next): growing keeps the
// values asked for, the values added are left unset for their first use to set.
template <class T> class GrownArray
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>);

public:
    T* data() const { return values_.get(); }
    std::size_t size() const { return size_; }
    // At least n values, the first `keep` of them (within the size) kept.
    void Grow(std::size_t n, std::size_t keep)
    {
        if (n <= size_)
            return;
        std::unique_ptr<T[]> more(new T[n]);
        if (keep > 0)
            std::memcpy(more.get(), values_.get(), std::min(keep, size_) * sizeof(T));
        values_ = std::move(more);
        size_ = n;
    }

private:
    std::unique_ptr<T[]> values_;
    std::size_t size_ = 0;
};

// How the pieces of nozzle lines cover the dots of (raster, ink, plane) units: each piece's mask over one
// period of the model's masks (`width` bytes; an unmasked piece covers them all), the units' covers
// or-ed, and a mark where two pieces cover a dot in common. In the ring form a unit's slot is its raster
// modulo the line count, and a slot holds the units of one raster at a time. The linear form may record
// what its pieces change from a mark on, and go back to the mark.
class CoverUnits
{
public:
    // Whether units of these counts take no more memory than a page may use for them.
    static bool Fits(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width);
    // false when the units would take more memory than a page may use for them.
    bool Reset(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width, bool ring);
    // Room for units of these counts (where they fit), none set up: Reset takes no new storage up to them.
    void Reserve(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width);
    // Linear form: the units cover rasters [first, first + lines).
    void Place(std::int32_t first)
    {
        // Units touched before a move are of other rasters now: all of them are cleared at the next reset.
        if (first != first_ && touchedFrom_ <= touchedTo_) {
            touchedFrom_ = INT32_MIN;
            touchedTo_ = INT32_MAX;
        }
        first_ = first;
    }
    // Ring form: the slot of `raster` now holds it, its units empty.
    void Take(std::int32_t raster);
    // Adds a piece; cover null: the piece's masks have no common period (it cannot be summed up).
    void Add(std::int32_t raster, std::int16_t ink, std::int16_t plane, const std::uint8_t* cover)
    {
        const std::int64_t member = Member(ink, plane);
        const std::int64_t slot = member < 0 ? -1 : Slot(raster);
        Touch(raster, raster);
        if (slot >= 0)
            AddTo(slot * Stride() + member, cover);
    }
    // A unit is its raster's slot x Stride() + its ink and plane's Member (-1: not held, or past the
    // counts): a run of one ink and plane works its member out once.
    std::int64_t Member(std::int16_t ink, std::int16_t plane) const
    {
        // Unsigned: a negative ink or plane lies past the counts too.
        if (lines_ <= 0 || static_cast<std::uint16_t>(ink) >= static_cast<std::uint16_t>(inks_) ||
            static_cast<std::uint16_t>(plane) >= static_cast<std::uint16_t>(planes_))
            return -1;
        return std::int64_t{ink} * planes_ + plane;
    }
    std::int64_t Slot(std::int32_t raster) const
    {
        if (raster < 0 || lines_ <= 0)
            return -1;
        if (ring_) {
            const std::int64_t slot = raster % lines_;
            return tags_[static_cast<std::size_t>(slot)] == raster ? slot : -1;
        }
        const std::int64_t slot = std::int64_t{raster} - first_;
        return slot >= 0 && slot < lines_ ? slot : -1;
    }
    // Whether the units may hold a raster of [lo, hi] (the linear form holds none outside its rasters).
    bool Meets(std::int32_t lo, std::int32_t hi) const
    {
        return lines_ > 0 && (ring_ || (hi >= first_ && std::int64_t{lo} - first_ < lines_));
    }
    std::int64_t Stride() const { return std::int64_t{inks_} * planes_; }
    // Where the pieces of a run of one ink and plane over rasters [lo, hi] go (AddIn), and the units'
    // arrays at hand: worked out once for the run, it holds until the next mark, rewind or reset.
    struct Column
    {
        std::int64_t member = -1; // -1: the units hold none of the rasters, or not the ink and plane
        std::int64_t stride = 0;
        std::int64_t offset = 0;       // linear form: the unit of raster r is r x stride + offset ...
        std::int64_t from = 0, to = 0; // ... for the rasters [from, to) it holds
        bool ring = false, recording = false, word = false; // word: a cover is the fixed masks' word
        std::uint32_t era = 0;
        const std::uint32_t* stamps = nullptr;
        std::uint8_t* flags = nullptr;
        std::uint8_t* bytes = nullptr;
    };
    Column ColumnOf(std::int16_t ink, std::int16_t plane, std::int32_t lo, std::int32_t hi)
    {
        if (lines_ <= 0)
            return Column{};
        // The linear form holds none outside its rasters; those it holds of the run may change.
        if (!ring_) {
            if (hi < first_ || std::int64_t{lo} - first_ >= lines_)
                return Column{};
            Touch(lo, hi);
        }
        const std::int64_t member = Member(ink, plane);
        if (member < 0)
            return Column{};
        // A negative raster is never held.
        return Column{member,
                      Stride(),
                      member - first_ * Stride(),
                      std::max(first_, 0),
                      std::int64_t{first_} + lines_,
                      ring_,
                      recording_,
                      width_ == 4,
                      era_,
                      stamps_.data(),
                      flags_.data(),
                      bytes_.data()};
    }
    // Add for a raster of the column's run.
    void AddIn(const Column& c, std::int32_t raster, const std::uint8_t* cover)
    {
        if (c.member < 0)
            return;
        std::int64_t u = 0;
        if (!c.ring) {
            if (raster < c.from || raster >= c.to)
                return;
            u = raster * c.stride + c.offset;
        } else if (const std::int64_t slot = Slot(raster); slot >= 0) {
            u = slot * c.stride + c.member;
        } else {
            return;
        }
        if (c.recording && c.stamps[u] != c.era)
            Record(u);
        if (cover && c.word)
            AddWord(c.flags[u], c.bytes + u * 4, cover);
        else
            AddAt(u, cover);
    }
    // AddIn for a column of the linear form taking the fixed masks' word (Plain), the cover not null.
    static bool Plain(const Column& c) { return c.member >= 0 && !c.ring && c.word; }
    void AddWordIn(const Column& c, std::int32_t raster, const std::uint8_t* cover)
    {
        if (raster < c.from || raster >= c.to)
            return;
        const std::int64_t u = raster * c.stride + c.offset;
        if (c.recording && c.stamps[u] != c.era)
            Record(u);
        AddWord(c.flags[u], c.bytes + u * 4, cover);
    }
    // A run's piece of the fixed masks' word into unit u of a Plain column, given the column's flags and
    // bytes (at hand in the caller): the unit recorded first where the column is recording and its stamp is
    // not of this era (kRecording: the column records).
    // `first`: FirstFlags(word).
    template <bool kRecording>
    void AddWordAt(std::uint8_t* flags, std::uint8_t* bytes, const std::uint32_t* stamps, std::uint32_t era,
                   std::int64_t u, std::uint32_t word, std::uint8_t first)
    {
        if (kRecording && stamps[u] != era)
            Record(u);
        std::uint8_t& f = flags[u];
        if (!(f & kPiece)) {
            std::memcpy(bytes + u * 4, &word, sizeof word);
            f |= first;
        } else {
            AddWord(f, bytes + u * 4, word);
        }
    }
    // The record at hand for a run's pieces: Add records a unit before its change as AddWordAt does where
    // the column records, and adds the piece, the record's count kept here while the run's pieces are added
    // (it holds the units' arrays: no unit is added to but through it meanwhile).
    class Recording
    {
    public:
        explicit Recording(CoverUnits& units)
            : units_(units), at_(units.undo_.data()), used_(units.undoUsed_), room_(units.undo_.size()),
              stamps_(units.stamps_.data()), era_(units.era_)
        {
        }
        ~Recording() { units_.undoUsed_ = used_; }
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;
        // AddWordAt's piece of the fixed masks' word into unit u of a recording Plain column (`flags` and
        // `bytes` the units'), the unit's flags read once. A unit with no piece has not changed since the era
        // opened (each change leaves a piece), so it is not recorded yet: its stamp is not asked.
        void Add(std::uint8_t* flags, std::uint8_t* bytes, std::int64_t u, std::uint32_t word,
                 std::uint8_t first)
        {
            const std::uint8_t f = flags[u];
            if (!(f & kPiece)) {
                if (used_ < room_) {
                    stamps_[u] = era_;
                    at_[used_++] = Entry(u, f);
                } else {
                    RecordAll(u);
                }
                std::memcpy(bytes + u * 4, &word, sizeof word);
                flags[u] = static_cast<std::uint8_t>(f | first);
                return;
            }
            if (stamps_[u] != era_)
                RecordAll(u);
            AddWord(flags[u], bytes + u * 4, word);
        }

    private:
        // CoverUnits::RecordAll, the record's count and room taken again after it.
        void RecordAll(std::int64_t u)
        {
            units_.undoUsed_ = used_;
            units_.RecordAll(u);
            at_ = units_.undo_.data();
            used_ = units_.undoUsed_;
            room_ = units_.undo_.size();
        }

        CoverUnits& units_;
        std::uint32_t* at_;
        std::size_t used_, room_;
        std::uint32_t* stamps_;
        std::uint32_t era_;
    };
    // The flags a unit's first piece of the word sets.
    static std::uint8_t FirstFlags(std::uint32_t word)
    {
        return static_cast<std::uint8_t>(kPiece | (word == ~std::uint32_t{0} ? kFull : 0));
    }
    // Whether the unit's pieces, together with those `base` holds of it (when given), print each of its
    // dots exactly once.
    bool Complete(std::int32_t raster, std::int16_t ink, std::int16_t plane,
                  const CoverUnits* base = nullptr) const;
    // Complete for unit u (-1: none), with unit b of `base` (-1: none). Inline: every unit judged asks it,
    // most of them printed by one piece.
    bool CompleteUnit(std::int64_t u, const CoverUnits* base, std::int64_t b) const
    {
        if (u < 0)
            return false;
        const std::uint8_t f = flags_[static_cast<std::size_t>(u)];
        const std::uint8_t g = b < 0 ? 0 : base->flags_[static_cast<std::size_t>(b)];
        // A single piece printing every dot: its flags tell (its cover set whole).
        if (!(g & kPiece))
            return f == (kPiece | kFull);
        if (!(f & kPiece))
            return g == (kPiece | kFull);
        return CompleteBoth(u, *base, b);
    }
    // Whether units [u, u + n) (within the units) each hold one piece alone, printing every dot: CompleteUnit
    // with no base's unit for each.
    bool Whole(std::int64_t u, std::int64_t n) const;
    // Of the eight units' flags at `flags` (within the units: Flags() + u, u + 8 <= Units()), those whose
    // byte is set in `mask`: whether each holds one piece alone printing every dot (WholeIn, given
    // WholeWord(mask)), whether none holds a piece (BareIn, given BareWord(mask)). The words are worked out
    // once for the units of many rasters.
    static std::uint64_t WholeWord(std::uint64_t mask)
    {
        return 0x0101010101010101ull * (kPiece | kFull) & mask;
    }
    static std::uint64_t BareWord(std::uint64_t mask) { return 0x0101010101010101ull * kPiece & mask; }
    static bool WholeIn(const std::uint8_t* flags, std::uint64_t mask, std::uint64_t whole)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, flags, sizeof word);
        return (word & mask) == whole;
    }
    static bool BareIn(const std::uint8_t* flags, std::uint64_t bare)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, flags, sizeof word);
        return (word & bare) == 0;
    }
    // Whether the units hold the raster and its unit of the ink and plane has no piece.
    bool HeldBare(std::int32_t raster, std::int16_t ink, std::int16_t plane) const
    {
        const std::int64_t member = Member(ink, plane);
        const std::int64_t slot = member < 0 ? -1 : Slot(raster);
        return slot >= 0 && !(flags_[static_cast<std::size_t>(slot * Stride() + member)] & kPiece);
    }
    // The units' flags (unit u at Flags() + u) and their count.
    const std::uint8_t* Flags() const { return flags_.data(); }
    std::int64_t Units() const { return static_cast<std::int64_t>(flags_.size()); }
    std::int32_t Width() const { return width_; }
    std::int32_t Lines() const { return lines_; }
    bool Ready() const { return lines_ > 0; }
    // The linear form's first raster, and whether the units are of the ring form.
    std::int32_t First() const { return first_; }
    bool Ring() const { return ring_; }
    // Ring form: the raster the slot holds (the slot within the lines), and the rasters of every slot.
    std::int32_t Tag(std::int64_t slot) const { return tags_[static_cast<std::size_t>(slot)]; }
    const std::int32_t* Tags() const { return tags_.data(); }
    // The pieces added so far: from here on each change is recorded, so Rewind can take it back.
    std::size_t Mark();
    void Rewind(std::size_t mark);

private:
    // A unit's flags.
    enum : std::uint8_t { kPiece = 1, kTwice = 2, kUnsummed = 4, kFull = 8 };
    static_assert((kPiece | kTwice | kUnsummed | kFull) < 16); // a record's entry holds them in 4 bits
    // CompleteUnit where both the unit and the base's have pieces: their covers, each dot once.
    bool CompleteBoth(std::int64_t u, const CoverUnits& base, std::int64_t b) const;
    // A piece of the fixed masks' word into a unit's flags and bytes.
    static void AddWord(std::uint8_t& f, std::uint8_t* bytes, const std::uint8_t* cover)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, cover, sizeof word);
        AddWord(f, bytes, word);
    }
    static void AddWord(std::uint8_t& f, std::uint8_t* bytes, std::uint32_t word)
    {
        // A unit's first piece (most of them): its word as it is.
        if (!(f & kPiece)) {
            std::memcpy(bytes, &word, sizeof word);
            f = static_cast<std::uint8_t>(f | kPiece | (word == ~std::uint32_t{0} ? kFull : 0));
            return;
        }
        std::uint32_t had = 0;
        std::memcpy(&had, bytes, sizeof had);
        if (had & word)
            f |= kTwice;
        word |= had;
        std::memcpy(bytes, &word, sizeof word);
        f = static_cast<std::uint8_t>(f | (word == ~std::uint32_t{0} ? kFull : 0));
    }
    // Adds a piece to unit u (a piece of the fixed masks' word here, the others by AddAt).
    void AddTo(std::int64_t u, const std::uint8_t* cover)
    {
        if (recording_ && stamps_[static_cast<std::size_t>(u)] != era_)
            Record(u);
        if (cover && width_ == 4)
            AddWord(flags_[static_cast<std::size_t>(u)], bytes_.data() + u * 4, cover);
        else
            AddAt(u, cover);
    }
    // Add's piece into unit u.
    void AddAt(std::int64_t u, const std::uint8_t* cover);
    // Records the unit's flags and cover before a change (from the first mark on, its first change since
    // the era opened). Inline for a unit without a piece while the record has room (most of them).
    void Record(std::int64_t u)
    {
        const std::uint8_t f = flags_[static_cast<std::size_t>(u)];
        if ((f & kPiece) || undoUsed_ == undo_.size()) {
            RecordAll(u);
            return;
        }
        stamps_[static_cast<std::size_t>(u)] = era_;
        undo_.data()[undoUsed_++] = Entry(u, f);
    }
    // Record for any unit: its cover too where it has a piece, the record grown where it must.
    void RecordAll(std::int64_t u);
    // A record's entry: the unit (within 28 bits, as Fits bounds the units) and its flags before (4 bits).
    static std::uint32_t Entry(std::int64_t u, std::uint8_t f)
    {
        return static_cast<std::uint32_t>(u) << 4 | f;
    }
    // The units of rasters [lo, hi] may change from here on: Reset clears the linear form's flags of the
    // rasters touched alone (a column's, Add's).
    void Touch(std::int32_t lo, std::int32_t hi)
    {
        touchedFrom_ = std::min(touchedFrom_, lo);
        touchedTo_ = std::max(touchedTo_, hi);
    }
    // Opens a new era of the record (a mark or a rewind).
    void NewEra();
    // The unit of a raster's ink and plane (-1: none).
    std::int64_t Unit(std::int32_t raster, std::int16_t ink, std::int16_t plane) const
    {
        const std::int64_t member = Member(ink, plane);
        const std::int64_t slot = member < 0 ? -1 : Slot(raster);
        return slot < 0 ? -1 : slot * Stride() + member;
    }

    std::int32_t lines_ = 0;
    std::int16_t inks_ = 0;
    std::int16_t planes_ = 1;
    std::int32_t width_ = 1;
    bool ring_ = false;
    std::int32_t first_ = 0;
    std::vector<std::int32_t> tags_;  // ring: the raster each slot holds
    std::vector<std::uint8_t> flags_; // per unit: 1 a piece, 2 dots covered twice, 4 a piece not summed up,
                                      // 8 every byte of cover set
    GrownArray<std::uint8_t> bytes_;  // per unit: `width` bytes of cover, set by its first piece
    // The rasters [touchedFrom_, touchedTo_] hold the linear form's units whose flags may be set since they
    // were last cleared.
    std::int32_t touchedFrom_ = INT32_MAX, touchedTo_ = INT32_MIN;
    // The record from the first mark on: each changed unit with its flags before, and its cover bytes
    // before where it had a piece. A unit is recorded at its first change after a mark or a rewind (its
    // stamp then holds that era), which keeps its state at every mark still open.
    bool recording_ = false;
    std::uint32_t era_ = 0;
    std::vector<std::uint32_t> stamps_;
    GrownArray<std::uint32_t> undo_; // entries (Entry), the first undoUsed_ in use
    std::size_t undoUsed_ = 0;
    std::vector<std::uint8_t> undoBytes_;
};

// The lines from a plan's near line (ICMS_STEP_PLAN::count_near) above each of which the passes placed are
// counted too: where the page's data ends at one, those are the passes that print it.
constexpr std::int32_t kCountLinesNear = 64;
using ICMS_NEAR_COUNTS = std::array<std::int32_t, kCountLinesNear>;

// What the passes after a step are answerable for, and how the head stands against them.
struct ICMS_STEP_PLAN
{
    std::int32_t head_change = 0;            // the printing column's change at the step (encoder)
    std::int32_t floor = INT32_MIN;          // the first pass after the step lies past this line
    std::uint32_t unprinted_inks = 0;        // page inks the passes after the step do not print ...
    std::int32_t unprinted_from = INT32_MAX; // ... from this line on (a later switch prints them)
    bool first_alone = false; // a trial judged early is judged at its first pass alone first (FirstAlone)
    // The count of the passes that print before this line leaves out those placed at or past it
    // (StepTrial::CountBefore).
    std::int32_t count_before = INT32_MAX;
    // The passes that print placed above each of the kCountLinesNear lines from this one are counted too
    // (StepTrial::CountNear).
    std::int32_t count_near = INT32_MAX;
};

// The ledger of a page: sized at page start when blank skipping or head switching is on, a slot taken
// for every line fed, the pieces of every drawn pass added.
struct ICMS_STEP_LEDGER
{
    CoverUnits drawn;        // the pieces of the passes drawn
    CoverUnits planned;      // scratch: drawn and planned pieces of the rasters a step reaches
    CoverUnits ends;         // scratch: the planned pieces of the page's last rasters
    bool on = false;         // the page keeps a ledger (else every step is declined)
    std::int32_t period = 0; // the masks' common period in bytes; 0: longer than covers are summed over
    std::vector<std::uint8_t> cover; // scratch: one piece's cover
    std::int64_t page_steps = 0;     // steps taken on this page
    std::int64_t restarts = 0;       // those that restart the schedule (a bound keeps the page walk finite)
    std::int64_t walked = 0;         // passes the page's trials added (counted or judged)
    std::int64_t jump_walked = 0;    // those added while blank skipping tried a jump
    std::int64_t switch_walked = 0;  // those added while head switching weighed a switch to the column
    std::int64_t drawn_passes = 0;   // passes the page drew
    std::int64_t start_passes = 0;   // passes the page's schedule held at its start
    std::int64_t head_height = 0;    // the head's height in lines (MLE_GetHeadheight), for the step work
    // Times the trials' units (planned, ends) were emptied or made anew: a trial saved before (its marks)
    // is not gone on from after.
    std::uint64_t unit_resets = 0;
    // The count of passes added past which a trial ends unsound and counts nothing (the work left to the
    // step being tried), and whether one ended so.
    std::int64_t walk_limit = INT64_MAX;
    bool walk_cut = false;
    // The page's step work (ICM_StepSpent): the passes the trials of its jumps and switches to the column
    // added and the schedules those steps built, weighed by what each costs; of the steps ended, and of the
    // step under way from `scope_walked`, `scope_builds` (`scopes` deep). Past `spend_limit` the step under
    // way is cut as past the walk limit.
    std::int64_t spent = 0;
    std::int64_t spend_limit = INT64_MAX;
    std::int32_t scopes = 0;
    std::int64_t scope_walked = 0;
    std::uint64_t scope_builds = 0, scope_build_work = 0;
    // The covers whose masks were worked out (one a line of a trial or a drawn pass: WorkCover) and their
    // bytes, with the same marks for the step under way.
    std::uint64_t cover_works = 0, cover_bytes = 0;
    std::uint64_t scope_cover_works = 0, scope_cover_bytes = 0;
    // The bounds of a step's judgement, from the model: the rasters above its position a pass prints (or
    // below it, its head offset and inks' spread included), the lines past the lines in within which the
    // passes of a step and those before it meet (beyond them each raster is printed by the new schedule
    // alone, as anywhere else on the page), and the page's last lines whose passes an end section places.
    std::int32_t margin = 0;
    std::int32_t reach = 0;
    // The last lines (ICM_LedgerTail): worked out once a trial's window falls short of the page end, for
    // the page length and printable range the page started with (`tail_at`, `tail_margin` the pass margin
    // they add to the end sections' span).
    std::int32_t tail = 0;
    bool tail_known = false;
    std::int32_t tail_at[3] = {}; // page length, first and end printable line at the page's start
    std::int64_t tail_margin = 0;
    // Blank skipping's counted restarts (line, passes printing, those of them before the count line, end),
    // kept while nothing a count reads has changed (the key: the page's state as the counts read it).
    std::vector<std::uint8_t> jump_key;
    std::vector<std::int32_t> jump_counts;
    // The restart lines whose soundness trial found them unsound, kept while neither the jump key nor
    // what the trial reads besides (the drawn passes' pieces: `drawn_era`, which moves on with each line
    // fed and each drawn pass that prints; the masks' reading state) has changed.
    std::uint64_t drawn_era = 0;
    std::vector<std::uint8_t> unsound_key;
    std::vector<std::int32_t> unsound_lines;
    // The passes the schedule in use draws declining a jump (printing, those of them before the count line,
    // end), counted at the pass counts kept (the page's, the schedule's and its logic's, the switch
    // period's): the count at the next pass, after a pass that printed nothing and with nothing else the
    // count reads changed (the key), is the same.
    std::vector<std::uint8_t> declined_key;
    std::int32_t declined_printing = -1, declined_before = -1, declined_end = INT32_MIN;
    std::int64_t declined_at[4] = {};
    // Counting trials' passes of the schedules counted last whose head tables stand alone, by pass index:
    // where each stands, the rasters it reads and whether it prints with the lines in and known then (a
    // schedule's key: it and what else a pass's nozzle lines depend on).
    struct CountedPass
    {
        std::int32_t vpos = 0, least = 0, most = 0, buffered = 0, unknown = 0;
        std::int16_t mask_row = 0;
        bool prints = false, kept = false;
    };
    // A count's walk from a pass to the schedule's end: the trial's state on reaching the pass, the passes
    // that print from it on and the state it ends in (kept for one setting of what else the walk reads:
    // the schedule's rest key, `era` its setting's, `lines_era` that of the lines in and known besides).
    // A walk whose passes read no line below the first not known (`least`, `deep`) read each line as not
    // in, whatever the lines in: it holds while that is so (the rest key's setting the same).
    struct CountedRest
    {
        std::int64_t head = 0, need = 0, draw_at = 0;
        std::int64_t head_end = 0, need_end = 0, draw_at_end = 0;
        std::int32_t printing = 0;
        std::int32_t beyond = 0; // of them, those placed at or past the trial's count line
        // Where its printing passes are placed, least and most (a walk kept is taken for a trial's near
        // counts only where they all lie past or above the near lines).
        std::int32_t placed_least = INT32_MAX, placed_most = INT32_MIN;
        std::int32_t least = INT32_MAX; // the least raster the walk's passes read
        std::uint32_t era = 0, lines_era = 0;
        std::int16_t mask_row = 0;
        bool ok = false;
        bool deep = false; // least lay at or past the first line not known when walked
    };
    struct CountedSchedule
    {
        std::vector<std::int32_t> key;
        std::vector<CountedPass> passes;
        std::vector<std::int32_t> rest_key, lines_key;
        std::uint32_t era = 0, lines_era = 0;
        std::vector<CountedRest> rests;
        std::uint64_t used = 0; // when last counted (the least recently counted gives way)
        // Where the passes from each on stand at least for a trial judged early (StepTrial::Lows, from pass
        // lows_from on), the passes counted so far read with them: worked out again once a pass is counted
        // (empty), or for a trial from an earlier pass.
        std::vector<std::int64_t> lows;
        std::int32_t lows_from = 0;
    };
    std::vector<CountedSchedule> counted;
    std::uint64_t counts = 0;
};

// Sizes the ledger for the page (after the ring is built): off when no switch needs it or it would not
// fit in memory.
void ICM_StartLedger(ICM_INSTANCE_DEF* icm);
// The passes a bound on the page's trials' work grows with: its schedule's at its start, or those drawn
// where more (the page grew, or the steps drew more).
std::int64_t ICM_StepWorkPasses(const ICMS_MAIN_INFO& m);
// The page's step work so far (ICMS_STEP_LEDGER::spent), the step under way's included.
std::int64_t ICM_StepSpent(const ICM_INSTANCE_DEF* icm);
// The step work a page may do, in the same units: a multiple of what the page costs with the steps off,
// as that grows with its passes (ICM_StepWorkPasses), its head and its lines of each ink (those of its
// sheet at least).
std::int64_t ICM_StepAllowance(const ICM_INSTANCE_DEF* icm);
// Whether the page's step work has reached its allowance: no step is tried afresh, a switch planned before
// its colour line is in is dropped at its cut, and a switch taken keeps the return it holds rather than
// looking for another.
bool ICM_StepAllowanceSpent(const ICM_INSTANCE_DEF* icm);
// Whether the step under way has spent past its limit: it is cut then (ICMS_STEP_LEDGER::walk_cut).
bool ICM_StepOverspent(ICM_INSTANCE_DEF* icm);
// Counts the work of one step (a jump tried, a switch weighed) into the page's: where `limited`, the step
// is cut once the page's work passes its allowance. A scope within another counts as part of it.
class StepSpend
{
public:
    StepSpend(ICM_INSTANCE_DEF* icm, bool limited);
    ~StepSpend();
    StepSpend(const StepSpend&) = delete;
    StepSpend& operator=(const StepSpend&) = delete;

private:
    ICM_INSTANCE_DEF* icm_;
    bool outer_ = false;
    bool limited_ = false;
};
// The page's last lines whose passes an end section places, and the margin within which passes before
// them meet theirs (the ledger's tail): the end sections' span of every logic a step may restart is worked
// out on first asking, apart from the engine's schedule (the same as at the page's start).
std::int32_t ICM_LedgerTail(ICM_INSTANCE_DEF* icm);
// Whether the page end lies within `room` plus the tail (ICM_LedgerTail, worked out only where needed).
bool ICM_EndWithinTail(ICM_INSTANCE_DEF* icm, std::int64_t room);
// The line just fed takes its slot.
void ICM_LedgerFeed(ICM_INSTANCE_DEF* icm, std::int32_t line);
// Adds the pieces of the pass the scheduling engine describes (the pass being drawn).
std::int32_t ICM_LedgerDraw(ICM_INSTANCE_DEF* icm);
// Whether the passes drawn printed every dot of the ink's data on a line the ring holds once (false
// without a ledger).
bool ICM_LedgerPrinted(const ICM_INSTANCE_DEF* icm, std::int32_t raster, std::int16_t ink);
// A step's check in the making: the pieces of the passes drawn so far, then those of the passes the
// step would draw, schedule by schedule (the caller sets the scheduling engine up for each), then the
// judgement. The scheduling engine's nozzle information describes the last pass added: the caller
// builds the current pass's head table again.
class StepTrial
{
public:
    // `counting`: the trial only counts (CountOnly), its cover units not set up.
    explicit StepTrial(ICM_INSTANCE_DEF* icm, bool counting = false);
    // Adds passes [first, end) of the schedule in use as the head-switch phase draws them (its period:
    // the passes between the switch searches, done of them drawn before first), the printing column
    // changed by headChange; the first lies past floor. 0 or an engine code.
    std::int32_t Passes(std::int32_t first, std::int32_t end, std::int32_t phase, std::int32_t period,
                        std::int32_t done, std::int32_t headChange, std::int32_t floor);
    // Whether every raster with data (or not in yet) is printed once per ink and plane, the
    // passes never move the paper back and read only lines the ring holds; the unprinted inks are not
    // judged on [unprintedFrom, unprintedTo) (another switch prints them, or the rasters are taken to be
    // blank for them).
    bool Judge(std::uint32_t unprintedInks = 0, std::int32_t unprintedFrom = INT32_MAX,
               std::int32_t unprintedTo = INT32_MAX);
    // The lines read in before the pass at `vpos` of the schedule in use is drawn (the period's first
    // pass reads in as far as the searches need): a step tried there finds the ring moved on that far.
    void ReadFor(std::int32_t vpos, std::int32_t phase);
    // Where the passes added leave the head (INT64_MIN before it has moved), in the last column's terms.
    std::int64_t Head() const { return head_; }
    // The passes from the trial's first to the end of the schedule added last that print (those between
    // its window and its end passes counted as printing while lines may still come, the lines not in yet
    // taken to have data; once the page has ended, as printing nothing): what a page drawing them takes to
    // its end; -1 before a schedule is added to its end.
    std::int32_t Printing() const;
    // Counts in Printing the null passes the schedule in use sends while its passes [first, end) are drawn
    // (after its pass first - 1, before its pass end - 1), whether or not those passes are added.
    void NullPasses(std::int32_t first, std::int32_t end);
    std::int32_t End() const { return hi_; }
    // Judges the rasters above `line` at least (two trials compared over the same rasters).
    void JudgeTo(std::int32_t line);
    // The trial is judged only for whether it is sound, with these unprinted inks (Judge's): a raster no
    // pass to come can print is judged as soon as the passes leave it, and the first one not printed
    // once ends the trial (its passes and end are then not what the whole trial would give).
    void JudgeEarly(std::uint32_t unprintedInks = 0, std::int32_t unprintedFrom = INT32_MAX,
                    std::int32_t unprintedTo = INT32_MAX);

    // Judged early with these unprinted inks from here on, the rasters judged so far judged again with them
    // (a trial whose passes so far were judged with others goes on as one judged with these): false, the
    // trial ended, where one is not printed once.
    bool JudgeEarlyAgain(std::uint32_t unprintedInks, std::int32_t unprintedFrom, std::int32_t unprintedTo);

    // The passes to come print no raster above `line`: a trial judged early judges those rasters now (it
    // ends where one is not printed once, as Judge would find). The rasters from the trial's first above
    // `known` are known to be printed once (another trial with the same pieces there found them so): they
    // are not judged again. Returns the line above which every raster from the trial's first is printed
    // once (INT32_MIN: the trial has ended, or is not judged early).
    std::int32_t NoneAbove(std::int32_t line, std::int32_t known = INT32_MIN);

    // Whether raster `line` lies among those judged and, as the passes so far leave it, is not printed once
    // per ink and plane with these unprinted inks (as Judge takes them): where no pass still to come can put
    // a piece on it, the trial is unsound.
    bool Unprinted(std::int32_t line, std::uint32_t unprintedInks, std::int32_t unprintedFrom,
                   std::int32_t unprintedTo) const;

    // The schedule added next is the trial's last (no passes of another follow it): judged early, a raster
    // is judged as soon as no pass still to come of that schedule can print it, from where those passes
    // stand.
    void LastSchedule() { last_ = true; }

    // The trial, judged early with a single schedule, is judged before its first pass is added on those of
    // the rasters that pass alone prints (its pieces of them taken alone): one unsound there ends it
    // without the rest of the pass (for trials that mostly fail at their first pass, as a jump's restarts
    // do; elsewhere it costs a part of a pass more).
    void FirstAlone() { firstAlone_ = true; }

    // The reach of each pass added (where the ledger keeps counted passes of the schedule) is kept as a count
    // finds it, for the counts of the schedule to come (the schedule in use once the step is taken).
    void KeepsReach() { keepsReach_ = true; }

    // Before counts only the passes placed above `line` (a page whose end is not known yet: the passes
    // that print its end as it stands now are not those that will print it, once it grows).
    void CountBefore(std::int32_t line) { countBefore_ = line; }
    // Printing less the passes placed at or past the CountBefore line (-1 where Printing is).
    std::int32_t Before() const;
    // BeforeNear counts the passes placed above each of the kCountLinesNear lines from `line` (where the
    // page's data may end: its lines not in yet taken to have data up to there).
    void CountNear(std::int32_t line) { countNear_ = line; }
    // The printing passes placed above each of the CountNear lines, of those walked (-1 where Printing is).
    ICMS_NEAR_COUNTS BeforeNear() const;

    // The trial only counts the passes that print (Printing, End): no piece is taken and it is not
    // judged (a trial judged early until now is judged no more).
    void CountOnly()
    {
        counting_ = true;
        early_ = false;
    }

    // The trial ended unsound where the end of the range its unprinted inks are not judged on plays no part
    // (a raster those inks fail too with the range reaching the page end, the paper moved back, a line read
    // the ring does not hold): with the range ending anywhere else it is unsound too.
    bool UnsoundAnyEnd() const { return anyEnd_; }

    // For a trial judged early that is likely to fail at raster `line` (the first one its last schedule
    // prints): the passes added take their pieces of the rasters up to that line alone, their reach and
    // whether they print read as a count reads them. Where the judgement first reaches the line and finds
    // a raster up to it not printed once whatever the end of the unprinted inks' range, the trial ends as
    // the whole trial would (the same passes added, the same verdict); anywhere else it stops undecided,
    // to be made again whole.
    void PiecesTo(std::int32_t line) { piecesTo_ = line; }
    bool Undecided() const { return undecided_; }

    // The trial as it stands, to go back to (passes added since taken back).
    struct Saved;
    Saved Save();
    void Restore(const Saved& saved);

private:
    // Adds pass p of the schedule in use (at v) to the units; false on an engine code (*code).
    // A counting trial's pass known already (kept): its reach, the pass not described.
    bool Add(std::int32_t p, std::int32_t v, std::int32_t phase, bool first, std::int32_t* code,
             const ICMS_PASS_REACH* kept = nullptr);
    // Counting: the ledger's counted passes of the schedule in use, where they serve it (counted_); the
    // pass's counted position and reach where they still hold.
    void CountedPasses();
    bool Counted(std::int32_t p, std::int32_t* v, ICMS_PASS_REACH* reach) const;
    // The passes of the schedule in use that print the page's last rasters, from past pass p on.
    std::int32_t AddEnd(std::int32_t p, std::int32_t phase, bool* added, std::int32_t first,
                        const std::vector<std::int64_t>& lows);
    // FirstAlone, as the trial's first pass (at v) is added to units holding no piece: whether the rasters
    // that pass alone prints of those JudgeBefore judges after it, its pieces of them taken alone, show the
    // trial unsound (the pass printing; else the units are left empty again).
    bool FailsFirst(std::int32_t v);
    // KeepsReach: the reach of pass p (at v) kept as a count of the schedule keeps it (its pieces' walk
    // offers every line a count's would).
    void KeepReach(std::int32_t p, std::int32_t v, std::int32_t least, std::int32_t most, bool prints);
    // Judged early in the last schedule (last_), after its pass p: the rasters no later pass of it can print
    // (`lows`: where the passes from each on stand at least, from pass `first`; none known: empty).
    void JudgeBefore(std::int32_t p, std::int32_t first, const std::vector<std::int64_t>& lows);
    // Judged early: the rasters [from, to) (the trial fails where one is not printed once), judged up to
    // `to` from then on.
    void JudgeEarlyTo(std::int32_t from, std::int32_t to);
    // Where the passes of the schedule in use from `first` on stand at least, a pass the ledger has counted
    // placed by the least raster it reads too (empty where one is neither placed nor counted).
    std::vector<std::int64_t> Lows(std::int32_t first) const;
    // Whether the rasters [from, to) of `units` (with the drawn passes' pieces of the window's lines in,
    // `drawn`) are printed once per ink and plane, those with no data but the lines not in yet aside.
    bool Printed(const CoverUnits& units, bool drawn, std::int32_t from, std::int32_t to,
                 std::uint32_t unprintedInks, std::int32_t unprintedFrom, std::int32_t unprintedTo) const;
    // Printed having failed on [from, to) with these unprinted inks from `unprintedFrom` on: whether it
    // fails with them unprinted from there to the page end.
    bool FailsAbove(const CoverUnits& units, bool drawn, std::int32_t from, std::int32_t to,
                    std::uint32_t unprintedInks, std::int32_t unprintedFrom) const;

    ICM_INSTANCE_DEF* icm_;
    bool ok_ = true;
    // Rasters [lo_, hi_) are judged, and [ends_, printable) when the page's end lies past room_ (the
    // rasters the scratch holds); whole_: the window reaches the page end.
    std::int32_t lo_ = 0, hi_ = 0, room_ = 0, ends_ = INT32_MAX;
    bool whole_ = true;
    bool ended_ = false;        // a schedule's passes were added to its end (or its end passes)
    bool cut_ = false;          // the trial ran past the ledger's walk limit: unsound, nothing counted
    std::int32_t printing_ = 0; // passes added that print
    std::int32_t beyond_ = 0;   // of them, those placed at or past countBefore_ (not counted by Before)
    std::int32_t countBefore_ = INT32_MAX;
    // CountNear: its line, the printing passes placed at each of the kCountLinesNear lines from it and those
    // placed further down.
    std::int32_t countNear_ = INT32_MAX;
    ICMS_NEAR_COUNTS near_{};
    std::int32_t farBeyond_ = 0;
    // A printing pass placed at v counted against the count lines.
    void CountBeyond(std::int32_t v)
    {
        beyond_ += v >= countBefore_ ? 1 : 0;
        const std::int64_t j = std::int64_t{v} - countNear_;
        if (j >= kCountLinesNear)
            ++farBeyond_;
        else if (j >= 0)
            ++near_[static_cast<std::size_t>(j)];
    }
    std::int32_t skipped_ = 0; // passes between the window and the end passes (AddEnd)
    std::int32_t nulls_ = 0;   // null passes sent among them (a zero move each, a pass to the page)
    std::int64_t head_ = INT64_MIN, need_ = 0, drawAt_ = 0;
    // The window's rasters below base_ hold the pieces of the passes drawn too (the ledger's).
    std::int32_t base_ = 0;
    // Judged early (JudgeEarly): with these unprinted inks, the rasters [lo_, judged_) are printed once.
    bool early_ = false;
    std::uint32_t earlyInks_ = 0;
    std::int32_t earlyFrom_ = INT32_MAX, earlyTo_ = INT32_MAX;
    std::int32_t judged_ = 0;
    // The schedule added next is the trial's last (LastSchedule).
    bool last_ = false;
    bool counting_ = false;
    bool firstAlone_ = false;           // FirstAlone: until the first pass is added
    bool anyEnd_ = false;               // UnsoundAnyEnd
    bool keepsReach_ = false;           // KeepsReach
    std::int32_t piecesTo_ = INT32_MAX; // PiecesTo
    bool undecided_ = false;            // Undecided
    // While the passes of the last schedule judged early are added, where those from the first on stand
    // (Passes' lows).
    const std::vector<std::int64_t>* firstLows_ = nullptr;
    // The least raster the pass Add counted last reads (INT32_MAX: none).
    std::int32_t addedLeast_ = INT32_MAX;
    // Counting with these of the ledger's counted passes (the schedule in use's), else null.
    std::vector<ICMS_STEP_LEDGER::CountedPass>* counted_ = nullptr;
    ICMS_STEP_LEDGER::CountedSchedule* schedule_ = nullptr;
};

struct StepTrial::Saved
{
    StepTrial trial;
    std::size_t planned = 0, ends = 0;
};

// The passes a schedule draws that print, from the step to the page end (StepTrial::Printing), and the
// rasters its judgement covered (End): what a step is weighed by against declining it.
struct ICMS_STEP_PASSES
{
    std::int32_t printing = -1;
    std::int32_t before = -1; // of them, those placed above the plan's count line (StepTrial::Before)
    // ... above each of the plan's near lines (StepTrial::BeforeNear; -1 where printing is)
    ICMS_NEAR_COUNTS before_near = [] {
        ICMS_NEAR_COUNTS a{};
        a.fill(-1);
        return a;
    }();
    std::int32_t end = INT32_MIN;
};

// Whether the schedule in use, already moved for a step from its current pass on (the head-switch phase
// set as the step leaves it), may take over from the passes drawn so far: *sound, or an engine code.
// With `passes`, the rasters above its end at least are judged, and it receives the passes the schedule
// prints over them (`early`: only where sound, the trial judged early). The current pass's head table is
// built again.
std::int32_t ICM_StepIsSound(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, bool* sound,
                             ICMS_STEP_PASSES* passes = nullptr, bool early = false);
// The passes the schedule in use draws from its current pass on (`passes` as ICM_StepIsSound gives them),
// counted, not judged: declining a step, what the step is weighed against; taking it, the passes of a
// sound trial, so that a step that cannot pay is not judged. The current pass's head table is built again.
// With `end`, only the passes before pass `end` are counted (kept for the trials of the schedule to come;
// `passes` then receives no count), from pass `from` on where that lies past the current one.
std::int32_t ICM_StepPasses(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, ICMS_STEP_PASSES* passes,
                            std::int32_t end = INT32_MAX, std::int32_t from = INT32_MIN);
// Whether a step pays: to the page end, the passes it draws are fewer than declining it would draw.
bool ICM_StepPays(const ICMS_STEP_PASSES& taken, const ICMS_STEP_PASSES& declined);
// Whether no restart of the schedule that a trial judged with every page ink finds sound can pay against
// `declined`: the units with data that no drawn pass has printed a piece of, among the rasters every such
// trial judges, need more pieces than the passes fewer than declining can hold (a pass prints a unit with
// each of its nozzle lines). Cheap: the lines in from the trial's first raster are read once, the lines not
// in are counted.
bool ICM_NoRestartPays(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PASSES& declined);
// Most restarts of the schedule (jumps, switches) one page takes: past it a step's trial is never sound.
std::int64_t ICM_StepBound(const ICMS_MAIN_INFO& m);
// Counts a step of the kind as taken or declined.
void ICM_CountStep(ICM_INSTANCE_DEF* icm, int kind, bool taken);
void ICM_CountForced(ICM_INSTANCE_DEF* icm, int kind);
// A step is acted on as judged with the lines in now: the first line its judgement could not know counts in
// ICMS_STEP_COUNTS::unknown_from.
void ICM_NoteJudgedLines(ICMS_MAIN_INFO& m);

} // namespace wl

// The call-order table: every call kind in every state, allowed (with its next state) or refused.
#include "BrambleState.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Both markers are negative so that they cannot be mistaken for a next state, 0 to 6; the last
// check of the table test relies on this.
const int R = -2; // refused
const int S = -1; // allowed, stays

// Rows: states 0-6. Columns: kinds 0-19 (1, 3, 7 and 17-19 belong to no entry point).
const int kExpected[7][20] = {
    //   0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19
    {1, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R}, // 0 built
    {R, R, 2, R, R, R, R, R, R, R, R, R, S, S, S, S, S, R, R, R}, // 1 ready
    {R, R, R, R, 1, 3, R, R, 4, R, R, R, S, S, S, S, S, R, R, R}, // 2 job
    {R, R, R, R, R, R, 2, R, R, R, R, S, S, R, S, S, S, R, R, R}, // 3 page
    {R, R, R, R, R, 5, R, R, R, R, R, R, S, S, S, S, S, R, R, R}, // 4 repeat
    {R, R, R, R, R, R, 6, R, R, R, R, S, S, R, S, S, S, R, R, R}, // 5 repeat page
    {R, R, R, R, R, R, R, R, R, 4, 2, R, S, S, S, S, S, R, R, R}, // 6 repeat, page ended
};

// Calls that bring a fresh machine into each state.
const std::map<int, std::vector<int>> kPaths = {
    {0, {}}, {1, {0}}, {2, {0, 2}}, {3, {0, 2, 5}}, {4, {0, 2, 8}}, {5, {0, 2, 8, 5}}, {6, {0, 2, 8, 5, 6}},
};

// Drives a machine into each state and compares both CheckState and ChangeNextState with the
// table. In state 3, kind 6 must return 0 and lead to state 2, while kind 13 must return the
// sequence error and leave state 3.
TEST(BrambleState, EveryKindInEveryState)
{
    for (const auto& [state, path] : kPaths) {
        // Runs one past the table at both ends, so -1 and 20 must be refused as well.
        for (int kind = -1; kind <= 20; ++kind) {
            SCOPED_TRACE("state " + std::to_string(state) + " kind " + std::to_string(kind));
            // A new machine for each kind, because an allowed call may have moved the last one.
            CBrambleState machine;
            for (int call : path)
                ASSERT_EQ(machine.ChangeNextState(call), 0);
            // Stops here if the path led elsewhere, since the comparison with this table row would
            // mean nothing.
            ASSERT_EQ(machine.GetState(), state);

            // The range test comes first, as kinds -1 and 20 have no column.
            const int expected = (kind >= 0 && kind < 20) ? kExpected[state][kind] : R;
            const int code = expected == R ? 0x01000000 : 0;
            EXPECT_EQ(machine.CheckState(kind), code);
            EXPECT_EQ(machine.GetState(), state) << "a check never moves the machine";
            EXPECT_EQ(machine.ChangeNextState(kind), code);
            EXPECT_EQ(machine.GetState(), expected >= 0 ? expected : state);
        }
    }
}

// Plays whole call sequences on one machine, so a refused call must also leave the later calls
// working. In the second case the repeated page end, kind 6, is refused in state 2 and the next
// page still starts.
TEST(BrambleState, CallSequencesOfACaller)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> calls; // kind, expected result
        int final_state;
    };
    const int E = 0x01000000;
    const Case cases[] = {
        {"repeat mode with three pages, then a second job",
         {{0, 0},
          {13, 0},
          {2, 0},
          {8, 0},
          {5, 0},
          {11, 0},
          {6, 0},
          {9, 0},
          {5, 0},
          {6, 0},
          {9, 0},
          {5, 0},
          {6, 0},
          {10, 0},
          {4, 0},
          {2, 0},
          {4, 0}},
         1},
        {"plane renderer ends every page twice and never ends the job",
         {{0, 0}, {2, 0}, {5, 0}, {11, 0}, {6, 0}, {6, E}, {5, 0}, {6, 0}, {6, E}},
         2},
        {"band before page, job end inside a page, set value inside a page",
         {{0, 0}, {2, 0}, {11, E}, {5, 0}, {4, E}, {13, E}, {12, 0}, {6, 0}, {13, 0}},
         2},
        {"job end while repeat mode waits",
         {{0, 0}, {2, 0}, {8, 0}, {5, 0}, {6, 0}, {4, E}, {2, E}, {10, 0}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBrambleState machine;
        for (size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(machine.ChangeNextState(c.calls[i].first), c.calls[i].second) << "call " << i;
        EXPECT_EQ(machine.GetState(), c.final_state);
    }
}

} // namespace

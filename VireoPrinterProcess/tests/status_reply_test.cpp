/*
 * Feeds hand-built status answers to StatusReply and compares the comma-ended text of its status
 * list, or single getters, with fixed values. Block puts a two-byte length in front of raw fields,
 * Parse runs such a block through a fresh StatusReply, and ListText turns the held answer into
 * text. The cases cover a full answer, no answer, damaged fields, the warning limit, a wrong
 * declared length, and what a failed SetReply does to an answer already held.
 */
#include "StatusReply.h"

#include <gtest/gtest.h>

namespace {

typedef std::vector<unsigned char> Bytes;

// The length goes low byte first and counts the fields alone, so 3 field bytes give 0x03, 0x00. It
// has 16 bits, so the fields must not exceed 65535 bytes.
Bytes Block(const Bytes& fields)
{
    Bytes block(2 + fields.size());
    block[0] = static_cast<unsigned char>(fields.size() & 0xFF);
    block[1] = static_cast<unsigned char>(fields.size() >> 8);
    std::copy(fields.begin(), fields.end(), block.begin() + 2);
    return block;
}

std::string ListText(const StatusReply& reply)
{
    std::vector<std::string> list;
    reply.GetStatus(list);
    return QXMosa::StatusListText(list);
}

std::string Parse(const Bytes& block)
{
    StatusReply reply;
    reply.SetReply(block.data(), block.size());
    return ListText(reply);
}

TEST(StatusReply, WorkedExampleGivesItsStatusList)
{
    // The length 0x26 is 38: the 40 bytes less the two of the length itself. Each field is a type
    // byte, a length byte and its data. Field 0x0F has 7 data bytes: entry size 3, then the
    // entries 1,0,80 and 2,0,75.
    Bytes block = {0x26, 0x00, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x0F, 0x07, 0x03, 0x01, 0x00, 0x50,
                   0x02, 0x00, 0x4B, 0x04, 0x02, 0x10, 0x25, 0x0D, 0x02, 0xC8, 0x96, 0x28, 0x01, 0x40,
                   0x40, 0x0A, 'S',  'N',  '0',  '1',  '2',  '3',  '4',  '5',  '6',  '7'};
    StatusReply reply;
    ASSERT_TRUE(reply.SetReply(block.data(), block.size()));
    // In order: status 4, the 0 from field 0x02, interface 1 from 0x40, the first tank value 200,
    // 2 inks as color and level pairs, 2 warnings (16 and 37), then the serial.
    EXPECT_EQ(ListText(reply), "4,0,1,200,2,1,80,2,75,2,16,37,SN01234567,");
    EXPECT_TRUE(reply.IsStatusReady());
    EXPECT_FALSE(reply.IsStatusError());
    EXPECT_EQ(reply.GetMaintTankRemain(), (std::vector<int>{200, 150}));
    // -9 marks the slots that GetInkRemain has not written.
    int remain[4] = {-9, -9, -9, -9}, color[4] = {-9, -9, -9, -9};
    EXPECT_EQ(reply.GetInkRemain(remain, color, 4), 2);
    EXPECT_EQ(remain[1], 75);
    EXPECT_EQ(color[1], 2);
    EXPECT_EQ(remain[2], -9); // nothing past the count
}

TEST(StatusReply, NoAnswerGivesTheFixedList)
{
    StatusReply reply;
    // With no ink field the list takes 8 inks, hence 16 zeros after the 8, then a warning count of
    // 0 and an empty serial. The third item is -1 here, while an answer that merely lacks field
    // 0x28 gives 0.
    EXPECT_EQ(ListText(reply), "-1,-1,-1,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,");
    int remain[1], color[1];
    EXPECT_EQ(reply.GetInkRemain(remain, color, 1), -1);
    EXPECT_EQ(reply.GetUSBStatus(), -1);
}

// Blocks as they come: well formed variants and damaged ones that must parse inside their bytes.
TEST(StatusReply, FieldTable)
{
    // The expected ink count is field length / entry size: 7 / 3 and 6 / 3 give 2, 2 / 5 gives 0.
    // Sizes 0 and 2 give no inks, as the level is an entry's third byte. The walk still advances
    // by the declared length, so in the second length 6 row 0x28 is both a level of 40 and the
    // type of the next field.
    struct Case
    {
        const char* what;
        Bytes fields;
        const char* text;
    } cases[] = {
        {"status 4 without ink field", {0x01, 0x01, 0x04}, "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"entry size above length", {0x0F, 0x02, 0x05, 0x01}, "-1,-1,0,0,0,0,,"},
        {"ink length 7 size 3", {0x0F, 0x07, 0x03, 1, 0, 9, 2, 0, 8}, "-1,-1,0,0,2,1,9,2,8,0,,"},
        {"ink length 6 size 3: the last entry's level lies past the block",
         {0x0F, 0x06, 0x03, 1, 0, 9, 2, 0},
         "-1,-1,0,0,2,1,9,2,0,0,,"},
        {"ink length 6 size 3: the last entry's level is the next field's first byte",
         {0x0F, 0x06, 0x03, 1, 0, 9, 2, 0, 0x28, 0x01, 0x40},
         "-1,-1,1,0,2,1,9,2,40,0,,"},
        {"ink entry size 0", {0x0F, 0x04, 0x00, 1, 2, 3}, "-1,-1,0,0,0,0,,"},
        {"ink entry size 2", {0x0F, 0x05, 0x02, 1, 2, 3, 4}, "-1,-1,0,0,0,0,,"},
        {"ink field of length 0", {0x0F, 0x00}, "-1,-1,0,0,0,0,,"},
        {"first status field counts",
         {0x01, 0x01, 0x02, 0x01, 0x01, 0x04},
         "2,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"interface 0xBF", {0x28, 0x01, 0xBF}, "-1,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"tank field of length 0",
         {0x0D, 0x00, 0x28, 0x01, 0x40},
         "-1,-1,1,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"serial of length 9 then 10",
         {0x40, 0x09, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 0x40,
          0x0A, 'B',  'B', 'B', 'B', 'B', 'B', 0,   'x', 'x', 'x'},
         "-1,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,BBBBBB,"},
        {"serial of length 9 only",
         {0x40, 0x09, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'},
         "-1,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"zero run is stepped over",
         {0, 0, 0, 0, 0x01, 0x01, 0x04},
         "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"field data past the block",
         {0x01, 0x01, 0x04, 0x02, 0x05, 0x07},
         "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"status field of length 0",
         {0x01, 0x00, 0x02, 0x01, 0x03},
         "-1,3,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"lone header byte at the end",
         {0x01, 0x01, 0x04, 0x02},
         "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(Block(c.fields)), c.text) << c.what;
    }
}

TEST(StatusReply, MoreThanFiftyWarningsKeepsTheFirstFifty)
{
    Bytes fields = {0x04, 60};
    for (int i = 0; i < 60; ++i) {
        fields.push_back(static_cast<unsigned char>(i + 1));
    }
    StatusReply reply;
    Bytes block = Block(fields);
    reply.SetReply(block.data(), block.size());
    std::vector<unsigned char> warnings = reply.GetWarning();
    ASSERT_EQ(warnings.size(), 50u);
    EXPECT_EQ(warnings.back(), 50);
    std::vector<std::string> list;
    reply.GetStatus(list);
    // Seven single items (status, error, interface, tank, ink count, warning count, serial), 8
    // default color and level pairs and 50 warnings make 73.
    EXPECT_EQ(list.size(), 7u + 2 * 8 + 50);
}

TEST(StatusReply, DeclaredLengthIsBoundByTheBytesReceived)
{
    // L says 0xFFFF but only 5 field bytes arrived: the walk ends inside them.
    Bytes block = {0xFF, 0xFF, 0x01, 0x01, 0x04, 0x0F, 0x40};
    StatusReply reply;
    ASSERT_TRUE(reply.SetReply(block.data(), block.size()));
    EXPECT_EQ(reply.GetStatus(), 4);
    EXPECT_EQ(reply.GetInkColorCount(), 8); // the cut ink field is not found
    // Too few bytes for the length itself.
    EXPECT_FALSE(reply.SetReply(block.data(), 1));
    EXPECT_FALSE(reply.HasReply());
}

TEST(StatusReply, SetReplyKeepsOrDropsTheHeldAnswer)
{
    Bytes good = Block({0x01, 0x01, 0x04});
    Bytes empty = {0x00, 0x00, 0x01, 0x01, 0x04};
    StatusReply reply;
    ASSERT_TRUE(reply.SetReply(good.data(), good.size()));
    // A null pointer fails but leaves the held answer alone, whereas a block declaring length 0
    // fails and clears it, even with field bytes behind it.
    EXPECT_FALSE(reply.SetReply(nullptr, 10));
    EXPECT_EQ(reply.GetStatus(), 4);
    EXPECT_FALSE(reply.SetReply(empty.data(), empty.size()));
    EXPECT_EQ(reply.GetStatus(), -1);
    EXPECT_EQ(ListText(reply), "-1,-1,-1,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,");
}

} // namespace

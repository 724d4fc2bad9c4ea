// The element-nesting bound checked before property lists are parsed.
#include "XmlDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Nested(int arrays)
{
    std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"a>b\">\n<plist>";
    for (int i = 0; i < arrays; ++i)
        text += "<array>";
    text += "<string>x</string><true/>";
    for (int i = 0; i < arrays; ++i)
        text += "</array>";
    return text + "</plist>";
}

} // namespace

TEST(XmlDepth, CountsElementNestingOnly)
{
    struct Case
    {
        std::string text;
        int limit;
        bool within;
    };
    const Case cases[] = {
        {Nested(0), 2, true},
        {Nested(1), 2, false}, // plist, array, string
        {Nested(1), 3, true},
        {Nested(62), 64, true},
        {Nested(63), 64, false},
        {Nested(200000), 64, false}, // the stack-overflow file
        {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]><?pi <g>?><h/><h/></a>", 2, true},
        {"<a x=\"<b>\" y=\">\"><c/></a>", 1, true},
        // Only double quotes hide markup: the parser ends this tag at its first '>'.
        {"<a x='><b><c y='></c></b></a>", 2, false},
        // The parser passes over a DOCTYPE's internal subset, end tags and all, to its "]>".
        {"<!DOCTYPE a [ <!ELEMENT a ANY> </x></x></x> ]><a><b><c/></b></a>", 2, true},
        {"<!DOCTYPE a [ </x></x></x> ]><a><b><c></c></b></a>", 2, false},
        {"<!DOCTYPE a [ \"]>\" </x></x> ]><a><b><c></c></b></a>", 2, false},
        {"<!DOCTYPE a \"[\" ><a><b></b></a>", 2, true},
        {"<!DOCTYPE a [ </x>", 5, false}, // a subset that never ends
        // Nor does a processing instruction end at a quoted "?>".
        {"<?pi \"?></x></x>\" ?><a><b><c></c></b></a>", 2, false},
        // Its end is looked for from its '?' on: "<?>" ends there, and what follows counts.
        {"<?><a><b><c></c></b></a>?>", 2, false},
        {"<?><a><b></b></a>?>", 2, true},
        // Stray end tags never count below zero.
        {"</x></x></x><a><b><c></c></b></a>", 2, false},
        {"<a><b>", 1, false},
        {"<a", 5, false}, // markup that never ends
        {"<a><!-- never closed", 5, false},
        {"", 1, true},
        {"plain text", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.within, QXMosa::XmlNestingWithin(c.text.data(), c.text.size(), c.limit))
            << c.text.substr(0, 80);
    EXPECT_TRUE(QXMosa::XmlNestingWithin(nullptr, 0));
    EXPECT_FALSE(QXMosa::XmlNestingWithin(nullptr, 3));
}

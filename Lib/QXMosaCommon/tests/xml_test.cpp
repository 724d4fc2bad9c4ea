// Flat XML document and unit conversions.
#include "CalcUtil.h"
#include "QXMosaXml.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

TEST(QXMosaXml, SetAndGetElements)
{
    QXMosaXml xml;
    xml.SetElement<int>("a", 5);
    EXPECT_EQ("<payload><a>5</a></payload>", xml.xmlString());
    xml.SetElement<const char*>("b", "x y");
    EXPECT_EQ("<payload><a>5</a><b>x y</b></payload>", xml.xmlString());
    xml.SetElement<const char*>("f", " 2.5");
    xml.SetElement<const char*>("s", "abc");
    // A second "a" does not replace the first: the lookup below still yields 5.
    xml.SetElement<int>("a", 2);
    // A null pointer is accepted and reads back as "" or 0.
    xml.SetElement<const char*>("e", nullptr);
    xml.SetElement<long>("l", -7L);
    xml.SetElement<unsigned int>("u", 9u);
    EXPECT_EQ(5, xml.GetElement<int>("a")) << "the first element wins";
    EXPECT_EQ("x y", xml.GetElement<std::string>("b"));
    EXPECT_FLOAT_EQ(2.5f, xml.GetElement<float>("f"));
    // Text that is not a number reads as 0, so a caller cannot tell it from a stored 0.
    EXPECT_EQ(0, xml.GetElement<int>("s"));
    EXPECT_EQ(0, xml.GetElement<int>("e"));
    EXPECT_EQ("", xml.GetElement<std::string>("e"));
    EXPECT_EQ(-7L, xml.GetElement<long>("l"));
    EXPECT_EQ(9u, xml.GetElement<unsigned int>("u"));
    EXPECT_EQ(9ul, xml.GetElement<unsigned long>("u"));
    EXPECT_EQ("", xml.GetElement<std::string>("missing"));

    // The whole tag name has to match: "a" must not find "<ab>".
    QXMosaXml other("<payload><ab>7</ab></payload>");
    EXPECT_EQ("", other.GetElement<std::string>("a"));
    EXPECT_EQ(7, other.GetElement<int>("ab"));
    QXMosaXml open("<payload><a>12");
    EXPECT_EQ("12", open.GetElement<std::string>("a")) << "no closing tag: to the end";
    // The closing tag ahead of the opening one must be ignored. None follows the opening tag, so
    // the value runs to the end, and no payload element is needed.
    QXMosaXml before("</a><a>3x");
    EXPECT_EQ("3x", before.GetElement<std::string>("a"));

    QXMosaXml copy(xml);
    QXMosaXml assigned;
    assigned = xml;
    EXPECT_EQ(xml.xmlString(), copy.xmlString());
    EXPECT_EQ(xml.xmlString(), assigned.xmlString());
    // Clear removes the payload wrapper too, and the next SetElement has to build it again.
    assigned.Clear();
    EXPECT_EQ("", assigned.xmlString());
    assigned.SetElement<int>("z", 1);
    EXPECT_EQ("<payload><z>1</z></payload>", assigned.xmlString());
}

TEST(QXMosaXml, ListsAreReturnedLastFirstAndStopAtAnEmptyItem)
{
    struct Case
    {
        std::vector<std::string> items;
        std::deque<std::string> expect;
    };
    // Reading ends at the first empty item, so {"x", "", "z"} gives back only "x" and the "z" is
    // lost to the reader.
    const Case cases[] = {
        {{"x", "y", "z"}, {"z", "y", "x"}},
        {{"x", "", "z"}, {"x"}},
        {{}, {}},
    };
    for (Case c : cases) {
        // A new document for each case, so that no list from an earlier case can be found.
        QXMosaXml xml;
        xml.SetArrayElement("list", c.items, "i");
        EXPECT_EQ(c.expect, xml.GetArrayElement("list", "i"));
    }
    QXMosaXml xml;
    std::vector<std::string> items{"a"};
    xml.SetArrayElement("list", items, "i");
    EXPECT_EQ("<payload><list><i>a</i></list></payload>", xml.xmlString());
    EXPECT_TRUE(xml.GetArrayElement("none", "i").empty());
}

TEST(QXMosaXml, FileRoundTripAndEscaping)
{
    lwtest::TempDir dir;
    QXMosaXml xml;
    xml.SetElement<const char*>("t", "a b");
    xml.WriteXML(dir.File("doc.xml").c_str());
    EXPECT_EQ(xml.xmlString(), QXMosaXml::ReadXML(dir.File("doc.xml").c_str()).xmlString());
    // Reading drops line feeds but keeps carriage returns: "1\r\n" comes back as "1\r", and the
    // breaks between tags vanish.
    lwtest::WriteFile(dir.File("lines.xml"), "<payload>\n<a>1\r\n</a></payload>\n");
    EXPECT_EQ("<payload><a>1\r</a></payload>", QXMosaXml::ReadXML(dir.File("lines.xml").c_str()).xmlString());
    // A file that cannot be opened gives an empty document, not an error.
    EXPECT_EQ("", QXMosaXml::ReadXML(dir.File("missing").c_str()).xmlString());
    xml.WriteXML(dir.File("no/such/folder.xml").c_str()); // reports nothing, must not crash

    std::string text = "a&b <c>";
    // The string is changed in place as well as returned, which is why the next line can decode
    // the same variable. A blank is written as "&#160;".
    EXPECT_EQ("a&amp;b&#160;&lt;c&gt;", QXMosaXml::EncodeSafeXmlString(text));
    EXPECT_EQ("a&b <c>", QXMosaXml::DecodeSafeXmlString(text));
    // Text that already looks escaped must come back unchanged: "&lt;" is encoded as "&amp;lt;",
    // and decoding must stop at "&lt;" instead of going on to "<".
    for (std::string original : {"&lt;", "\"q\" 'a'\r", "&amp;&#160;", "\xC2\xA0"}) {
        std::string t = original;
        QXMosaXml::EncodeSafeXmlString(t);
        QXMosaXml::DecodeSafeXmlString(t);
        if (original == "\xC2\xA0")
            EXPECT_EQ(" ", t) << "a no-break space reads back as a blank";
        else
            EXPECT_EQ(original, t);
    }
}

TEST(CalcUtil, ConvertsWithResolutionZeroAs72)
{
    using QXMosa::CalcUtil;
    EXPECT_FLOAT_EQ(2.0f, CalcUtil::PixelToInch(720.0f, 360));
    // Resolution 0 counts as 72, so 720 pixels make 10 inches.
    EXPECT_FLOAT_EQ(10.0f, CalcUtil::PixelToInch(720.0f, 0));
    EXPECT_FLOAT_EQ(360.0f, CalcUtil::MMToPixel(25.4f, 360));
    EXPECT_FLOAT_EQ(25.4f, CalcUtil::PixelToMM(360.0f, 360));
    EXPECT_FLOAT_EQ(720.0f, CalcUtil::InchToPixel(2.0f, 360));
    // Not exactly 72: the factors between points and pixels are slightly off 1 at this resolution,
    // and the tolerance is tight enough that exact factors would fail.
    EXPECT_NEAR(72.0045f, CalcUtil::PointToPixel(72.0f, 0), 1e-4);
    const float points = CalcUtil::PixelToPoint(72.0f, 0);
    EXPECT_NEAR(71.9988f, points, 1e-4);
    // The two point factors are not inverses of each other, so 72 pixels turned into points and
    // back end at about 72.0034.
    EXPECT_NEAR(72.0034f, CalcUtil::PointToPixel(points, 0), 1e-4);
    // Only zero is replaced by 72; a negative resolution is used as it is, 720 / -360 = -2.
    EXPECT_FLOAT_EQ(-2.0f, CalcUtil::PixelToInch(720.0f, -360));
}

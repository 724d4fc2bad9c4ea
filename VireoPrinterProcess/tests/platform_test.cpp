// The property-list layer, the user defaults file and UUID texts.
#include "PlistNode.h"
#include "PlugInBundle.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <plist/plist.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using QXMosa::PlistNode;

TEST(PlistNode, ValuesOutliveTheirContainer)
{
    PlistNode data;
    {
        PlistNode dict = PlistNode::NewDict();
        PlistNode array = PlistNode::NewArray();
        array.Append(PlistNode::NewData("\x00\x01\x02", 3));
        dict.Set("list", array);
        data = dict.Get("list").At(0);
        EXPECT_FALSE(dict.Get("list").At(1));
        EXPECT_FALSE(dict.Get("missing"));
        std::string text;
        EXPECT_FALSE(data.GetString(text)) << "data is no string";
    }
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(data.GetData(bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0, 1, 2}));
}

TEST(PlistNode, StringWithANulInsideIsNoText)
{
    // Raw NUL bytes inside a string element, as a damaged or hostile file holds them.
    const std::string xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
                          "<string>a\0\0b</string><string>ab</string></array></plist>",
                          122);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    ASSERT_NE(root, nullptr);
    PlistNode list = PlistNode::Adopt(root);
    std::string text = "kept";
    uint64_t length = 0;
    const char* raw = plist_get_string_ptr(list.At(0).get(), &length);
    ASSERT_NE(raw, nullptr);
    if (std::memchr(raw, 0, length) == nullptr)
        GTEST_SKIP() << "this libplist does not keep a NUL inside a string";
    EXPECT_FALSE(list.At(0).GetString(text));
    EXPECT_EQ(text, "kept");
    ASSERT_TRUE(list.At(1).GetString(text));
    EXPECT_EQ(text, "ab");
}

TEST(PlistNode, AFileWithNulBytesInsideReadsAsTextThatCopiesAndWritesWhole)
{
    // Raw NUL bytes in a key and in strings: the copies made on the way to a write must not read
    // past the text (a copy keeps the parsed length but duplicates only up to the NUL).
    lwtest::TempDir dir;
    static const char xml[] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                              "<key>name\0tail</key><string>value</string>"
                              "<key>bad</key><string>a\0bcdefghijklmnop</string>"
                              "<key>list</key><array><string>x\0yz</string><string>kept</string></array>"
                              "</dict></plist>";
    lwtest::WriteFile(dir.File("in.plist"), std::string(xml, sizeof xml - 1));
    const PlistNode read = PlistNode::ReadFile(dir.File("in.plist"));
    ASSERT_TRUE(read.IsDict());
    const PlistNode copy = read.Copy();
    PlistNode root = PlistNode::NewDict();
    root.Set("copy", copy);
    ASSERT_TRUE(root.WriteFile(dir.File("out.plist")));
    const PlistNode back = PlistNode::ReadFile(dir.File("out.plist")).Get("copy");
    std::string text;
    ASSERT_TRUE(back.Get("name").GetString(text)) << "a key ends at its first NUL";
    EXPECT_EQ(text, "value");
    EXPECT_FALSE(back.Get("bad")) << "a string holding a NUL is no text";
    ASSERT_EQ(back.Get("list").Count(), 1u);
    ASSERT_TRUE(back.Get("list").At(0).GetString(text));
    EXPECT_EQ(text, "kept");
}

TEST(UserDefaults, WritesOneFileAndReadsItBack)
{
    lwtest::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.File("cfg").c_str(), 1);
    QXMosa::UserDefaults defaults("KNPP");
    EXPECT_EQ(defaults.Path(), dir.File("cfg") + "/KNPP.plist");
    EXPECT_FALSE(defaults.Get("infoPrinterList"));
    ASSERT_TRUE(defaults.Set("name", PlistNode::NewString("value")));
    ASSERT_TRUE(defaults.Set("other", PlistNode::NewString("kept")));
    std::string text;
    ASSERT_TRUE(QXMosa::UserDefaults("KNPP").Get("name").GetString(text));
    EXPECT_EQ(text, "value");
    // Setting nothing removes the key and keeps the others.
    ASSERT_TRUE(defaults.Set("name", PlistNode()));
    EXPECT_FALSE(defaults.Get("name"));
    EXPECT_TRUE(defaults.Get("other"));
    struct stat st;
    ASSERT_EQ(stat(dir.File("cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A damaged file reads as empty and is replaced whole by the next write.
    lwtest::WriteFile(defaults.Path(), "<plist><dict><key>x</key>");
    EXPECT_FALSE(defaults.Get("other"));
    ASSERT_TRUE(defaults.Set("name", PlistNode::NewString("again")));
    EXPECT_TRUE(QXMosa::UserDefaults("KNPP").Get("name"));
    // A domain cannot leave the folder.
    EXPECT_EQ(QXMosa::UserDefaults("../x").Path(), dir.File("cfg") + "/_.._x.plist");

    // Without the variables the user's own home folder holds them, never a shared folder.
    const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    const std::string fallback = QXMosa::UserDefaults("KNPP").Path();
    setenv("HOME", home.c_str(), 1);
    struct passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(fallback, std::string(user->pw_dir) + "/.config/KNPP.plist");
}

TEST(UserDefaults, ReadsAValueAgainOnceTheFileChanged)
{
    lwtest::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    QXMosa::UserDefaults defaults("Reader");
    ASSERT_TRUE(defaults.Set("key", PlistNode::NewString("one")));
    std::string text;
    ASSERT_TRUE(defaults.Get("key").GetString(text));
    EXPECT_EQ(text, "one");
    // A value handed out is the caller's own: changing it changes nothing read later.
    ASSERT_TRUE(defaults.Set("list", PlistNode::NewArray()));
    PlistNode list = defaults.Get("list");
    list.Append(PlistNode::NewString("x"));
    EXPECT_EQ(defaults.Get("list").Count(), 0u);
    // Another writer replaces the file (as every writer does, by a rename) with one of the same size,
    // again and again.
    for (const char* value : {"two", "six", "ten"}) {
        lwtest::WriteFile(dir.File("new.plist"),
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>key</key><string>" +
                              std::string(value) + "</string></dict></plist>");
        ASSERT_EQ(rename(dir.File("new.plist").c_str(), defaults.Path().c_str()), 0);
        ASSERT_TRUE(defaults.Get("key").GetString(text)) << value;
        EXPECT_EQ(text, value);
    }
    // This process's own writes are read back at once.
    ASSERT_TRUE(defaults.Set("key", PlistNode::NewString("own")));
    ASSERT_TRUE(defaults.Get("key").GetString(text));
    EXPECT_EQ(text, "own");
    // Gone, it holds nothing.
    ASSERT_EQ(unlink(defaults.Path().c_str()), 0);
    EXPECT_FALSE(defaults.Get("key"));
}

TEST(PlugInBundle, UUIDTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
    } cases[] = {
        {"0A4EA960-53B8-11D6-9E3D-003065F95C1E", true},
        {"0a4ea960-53b8-11d6-9e3d-003065f95c1e", true},
        {"", false},
        {"0A4EA960-53B8-11D6-9E3D-003065F95C1", false},
        {"0A4EA960-53B8-11D6-9E3D-003065F95C1EE", false},
        {"0A4EA960+53B8-11D6-9E3D-003065F95C1E", false},
        {"0A4EA960-53B8-11D6-9E3D-003065F95CXE", false},
    };
    WIOUUIDBytes reference, uuid;
    ASSERT_TRUE(QXMosa::ParseUUID(cases[0].text, reference));
    EXPECT_EQ(reference.byte[0], 0x0A);
    EXPECT_EQ(reference.byte[15], 0x1E);
    for (const Case& c : cases) {
        EXPECT_EQ(QXMosa::ParseUUID(c.text, uuid), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(QXMosa::SameUUID(uuid, reference)) << c.text;
        }
    }
    EXPECT_FALSE(QXMosa::PlugInBundle::Load(""));
    EXPECT_FALSE(QXMosa::PlugInBundle::Load("/nonexistent/X.plugin"));
}

} // namespace

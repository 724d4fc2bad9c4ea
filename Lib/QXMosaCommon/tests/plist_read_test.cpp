// The guarded property-list reader and the teardown of trees of any depth.
#include "PlistRead.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child whose stack may not grow past 1 MB; true when it exited normally with 0.
template <class Body> bool InSmallStack(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{1u << 20, 1u << 20};
        setrlimit(RLIMIT_STACK, &limit);
        body();
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Containers nested levels deep, each also holding a leaf beside the next.
plist_t Chain(bool dicts, int levels)
{
    plist_t root = dicts ? plist_new_dict() : plist_new_array();
    plist_t at = root;
    for (int i = 0; i < levels; ++i) {
        plist_t next = dicts ? plist_new_dict() : plist_new_array();
        if (dicts) {
            plist_dict_set_item(at, "leaf", plist_new_uint(1));
            plist_dict_set_item(at, "next", next);
        } else {
            plist_array_append_item(at, plist_new_uint(1));
            plist_array_append_item(at, next);
        }
        at = next;
    }
    return root;
}

} // namespace

TEST(PlistRead, DeepTreesAreFreedWithoutRecursingPerLevel)
{
    for (bool dicts : {false, true}) {
        for (int levels : {0, 10, 300, 100000}) {
            EXPECT_TRUE(InSmallStack([&] { QXMosa::FreePlist(Chain(dicts, levels)); }))
                << (dicts ? "dictionaries " : "arrays ") << levels;
        }
    }
    QXMosa::FreePlist(nullptr);
}

TEST(PlistRead, OnlyShallowXmlListsAreRead)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
    struct Case
    {
        const char* what;
        std::string text;
        bool read;
        bool leftOut;
    };
    const Case cases[] = {
        {"a dictionary", head + "<dict><key>a</key><string>b</string></dict></plist>", true, false},
        {"a NUL in a key", head + std::string("<dict><key>a\0x</key><string>b</string></dict></plist>", 53),
         true, false},
        {"a NUL in a string",
         head + std::string("<dict><key>a</key><string>b\0x</string></dict></plist>", 53), true, true},
        {"a binary list", std::string("bplist00\xa0\x08\0\0\0\0\0\0\x01\x01", 16) + std::string(24, '\0'),
         false, false},
        {"a UTF-8 byte-order mark first",
         "\xEF\xBB\xBF" + head + "<dict><key>a</key><string>b</string></dict></plist>", true, false},
        {"a byte-order mark alone", "\xEF\xBB\xBF", false, false},
        {"a byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + head + "<dict/></plist>", false, false},
        {"no list", "plain text", false, false},
        {"nothing", "", false, false},
    };
    for (const Case& c : cases) {
        bool leftOut = !c.leftOut;
        plist_t tree = QXMosa::ParsePlist(c.text.data(), c.text.size(), &leftOut);
        EXPECT_EQ(tree != nullptr, c.read) << c.what;
        EXPECT_EQ(leftOut, c.leftOut) << c.what;
        if (tree != nullptr && plist_get_node_type(tree) == PLIST_DICT) {
            plist_t a = plist_dict_get_item(tree, "a");
            // A key ends at its first NUL; a string holding one is left out.
            EXPECT_EQ(a != nullptr, !c.leftOut) << c.what;
        }
        QXMosa::FreePlist(tree);
    }
}

TEST(PlistRead, AnInstructionClosedAtOnceHidesNoNesting)
{
    // "<?>" is a whole processing instruction to the parser: the arrays after it are nested, not
    // instruction text, and the parser would recurse once for each.
    std::string text = "<?><plist>";
    for (int i = 0; i < 200000; ++i)
        text += "<array>";
    text += "?>";
    EXPECT_TRUE(InSmallStack([&] {
        if (QXMosa::ParsePlist(text.data(), text.size()) != nullptr)
            _exit(1);
    }));
}

TEST(PlistRead, ListsOfMoreElementsThanTheBoundAreNotParsed)
{
    // Elements of every kind count, keys and the plist element included.
    const auto dict = [](std::size_t keys) {
        std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>";
        for (std::size_t i = 0; i < keys; ++i)
            text += "<key>" + std::to_string(i) + "</key><true/>";
        return text + "</dict></plist>";
    };
    for (const std::size_t keys : {std::size_t(10), (QXMosa::kMaxPlistItems - 2) / 2}) {
        const std::string text = dict(keys);
        plist_t tree = QXMosa::ParsePlist(text.data(), text.size());
        ASSERT_NE(tree, nullptr) << keys;
        EXPECT_EQ(plist_dict_get_size(tree), keys);
        QXMosa::FreePlist(tree);
        const std::string more = dict(keys + 1);
        EXPECT_EQ(QXMosa::ParsePlist(more.data(), more.size(), nullptr, 2 * keys + 2), nullptr) << keys;
    }
    const std::string many = dict(QXMosa::kMaxPlistItems);
    EXPECT_EQ(QXMosa::ParsePlist(many.data(), many.size()), nullptr);
}

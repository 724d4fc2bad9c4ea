// Tone resource providers: the regular file, the custom-media override and the controller.
#include "TnkTestSupport.h"

#include "htres/HTResource.h"
#include "tdff/TdffData.h"

#include "TestFiles.h"

using namespace tnktest;

namespace {

// One value to store in a test file, at the path dir, then id. The byte count must be a multiple
// of the element size of type, as WriteTdff divides by it.
struct Entry
{
    int32_t dir, id;
    uint32_t type;
    std::vector<uint8_t> bytes; // element bytes
};

// Builds a tone file from the empty image: first the "JAR" tag, then one value for each entry. A
// failed ASSERT returns only from this helper, so the calling test still runs on.
void WriteTdff(const std::string& path, const std::vector<Entry>& entries)
{
    CTdffData doc;
    ASSERT_EQ(0u, doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1));
    const int32_t sig[] = {0x40000001, -1};
    ASSERT_EQ(0u, doc.SetValue(sig, TDFF_TYPE_STR, 0, "JAR"));
    for (const Entry& e : entries) {
        // The -1 ends the path. The count is in elements, not bytes: four bytes of a 16-bit type
        // make a count of 2.
        const int32_t path[] = {e.dir, e.id, -1};
        const uint32_t count = static_cast<uint32_t>(e.bytes.size() / CDirectoryEntry::GetTypeSize(e.type));
        ASSERT_EQ(0u, doc.SetValue(path, e.type, count, e.bytes.data()));
    }
    ASSERT_EQ(0u, doc.Save(path.c_str(), 0));
}

// Copies a resource out and releases it at once, so the tests hold no provider memory. The preset
// 12345 reaches the caller when GetResource writes no size, which tells a missing resource from an
// empty one, as both give an empty vector.
std::vector<uint8_t> Get(CHTResourceController& c, int32_t dir, int32_t id, uint32_t* size = nullptr)
{
    uint32_t n = 12345;
    uint8_t* p = c.GetResource(dir, id, &n);
    std::vector<uint8_t> v;
    if (p)
        v.assign(p, p + n);
    c.ReleaseResource(p);
    if (size)
        *size = n;
    return v;
}

// Each test gets its own folder with a regular tone file and an empty media folder, where the
// override tests put their files.
class Provider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = dir.File("tone.tdf");
        WriteTdff(main, {{HTRES_DIR_RESOURCES, 0, 99, {'i', 'd', 'x'}},
                         {HTRES_DIR_RESOURCES, 5, 99, {5, 5}},
                         {HTRES_DIR_RESOURCES, 6, TDFF_TYPE_UINT16, {1, 0, 2, 0}}, // not bytes
                         {HTRES_DIR_REDUCTION, 0, 99, {'r', 'm'}}});
        ASSERT_EQ(0, ::mkdir(dir.File("media").c_str(), 0700));
    }
    lwtest::TempDir dir;
    std::string main;
};

// The file is read only at the request, after the text was overwritten. A controller that kept the
// caller's pointer would look for a file named with x characters and return nothing.
TEST_F(Provider, KeepsItsOwnCopyOfThePath)
{
    CHTResourceController c;
    std::string path = main;
    ASSERT_EQ(0, c.Initialize(100000000, path.c_str(), nullptr));
    // The caller's text changes after the call (a parameter table rewritten in place).
    std::fill(path.begin(), path.end(), 'x');
    EXPECT_EQ((std::vector<uint8_t>{5, 5}), Get(c, HTRES_DIR_RESOURCES, 5));
}

TEST_F(Provider, RegularFile)
{
    CHTResourceController c;
    EXPECT_EQ(HTRES_ERR_PARAM, c.Initialize(0, nullptr, nullptr));
    ASSERT_EQ(0, c.Initialize(100000000, main.c_str(), nullptr)); // 100000000 is not custom media
    uint32_t size = 0;
    EXPECT_EQ((std::vector<uint8_t>{5, 5}), Get(c, HTRES_DIR_RESOURCES, 5, &size));
    EXPECT_EQ(2u, size);
    EXPECT_EQ((std::vector<uint8_t>{'r', 'm'}), Get(c, HTRES_DIR_REDUCTION, 0));
    // Missing id: null and no size written; an entry of 16-bit elements is refused.
    EXPECT_TRUE(Get(c, HTRES_DIR_RESOURCES, 7, &size).empty());
    // This is the preset from Get coming through, not a size from the file.
    EXPECT_EQ(12345u, size);
    EXPECT_TRUE(Get(c, HTRES_DIR_RESOURCES, 6).empty());
    EXPECT_EQ(nullptr, c.GetResource(HTRES_DIR_RESOURCES, 5, nullptr));
    EXPECT_EQ(HTRES_OK, c.Active()->GetResourceSize(5, &size));
    EXPECT_EQ(2u, size);
    EXPECT_EQ(HTRES_ERR_RESOURCE, c.Active()->GetResourceSize(7, &size));
    EXPECT_EQ(HTRES_ERR_PARAM, c.Active()->GetResourceSize(5, nullptr));
    // The engine's callbacks.
    size = 0;
    void* p = QxhtGetResource(&c, &size, 0, 0);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(3u, size);
    QxhtFreeResource(&c, p);
    EXPECT_EQ(nullptr, QxhtGetResource(nullptr, &size, 0, 0));
    QxhtFreeResource(nullptr, nullptr);
    // A controller that was never initialized must give null, just like a null user pointer.
    CHTResourceController empty;
    EXPECT_EQ(nullptr, QxhtGetResource(&empty, &size, 0, 0));
}

// A successful Initialize does not show that the file exists. The size query reports the same
// error as for an id missing from a good file, so a caller cannot tell the two apart by the code.
TEST_F(Provider, UnreadableFile)
{
    CHTResourceController c;
    std::string missing = dir.File("none.tdf");
    ASSERT_EQ(0, c.Initialize(1, missing.c_str(), nullptr)); // the path is read at each request
    EXPECT_TRUE(Get(c, HTRES_DIR_RESOURCES, 5).empty());
    uint32_t size = 0;
    EXPECT_EQ(HTRES_ERR_RESOURCE, c.Active()->GetResourceSize(5, &size));
}

// The override holds other bytes than the regular file under the same ids, so each result shows
// which file it came from: id 5 is {9} here and {5, 5} there.
TEST_F(Provider, OverrideRoutesReplacedIds)
{
    WriteTdff(dir.File("media/qxmc_rsp100000001.tdf"), {{HTRES_DIR_RESOURCES, 5, 99, {9}},
                                                        {HTRES_DIR_RESOURCES, 0, 99, {'o'}},
                                                        {HTRES_DIR_REDUCTION, 0, 99, {'o', 'r'}}});
    CHTResourceController c;
    const std::string folder = dir.File("media");
    // A custom media number needs a folder, while 100000000 was accepted with null.
    EXPECT_EQ(HTRES_ERR_PARAM, c.Initialize(100000001, main.c_str(), nullptr));
    ASSERT_EQ(0, c.Initialize(100000001, main.c_str(), folder.c_str()));
    // The cast is valid only while a custom media number is active; after a regular number
    // Active() is another provider.
    auto* add = static_cast<CHTResourceAddMedia*>(c.Active());
    // Ids 5 and 0 count as replaced; the entry in the reduction directory does not.
    EXPECT_EQ(2, add->Info().GetNumReplaceResource());
    EXPECT_STREQ((folder + "/qxmc_rsp100000001.tdf").c_str(), add->Info().GetAddMediaRosourcePath());
    EXPECT_EQ((std::vector<uint8_t>{9}), Get(c, HTRES_DIR_RESOURCES, 5));
    EXPECT_EQ((std::vector<uint8_t>{'o'}), Get(c, HTRES_DIR_RESOURCES, 0));
    // Id 0 is replaced: the reduction table also comes from the override file.
    EXPECT_EQ((std::vector<uint8_t>{'o', 'r'}), Get(c, HTRES_DIR_REDUCTION, 0));
    uint32_t size = 0;
    EXPECT_EQ(HTRES_OK, c.Active()->GetResourceSize(5, &size));
    EXPECT_EQ(1u, size);
    // Back to a regular number, then custom again: the providers are made once each.
    ASSERT_EQ(0, c.Initialize(3, main.c_str(), nullptr));
    EXPECT_EQ((std::vector<uint8_t>{5, 5}), Get(c, HTRES_DIR_RESOURCES, 5));
    ASSERT_EQ(0, c.Initialize(100000001, main.c_str(), folder.c_str()));
    // The same pointer comes back, so switching to a regular number in between did not discard the
    // override provider.
    EXPECT_EQ(add, c.Active());
}

// Covers the limits of an override: a file that replaces nothing is still accepted, and the table
// below pairs each refusal with its return code.
TEST_F(Provider, OverrideWithoutResourcesAndRefusals)
{
    const std::string folder = dir.File("media");
    WriteTdff(dir.File("media/qxmc_rsp100000002.tdf"), {{HTRES_DIR_REDUCTION, 0, 99, {'x'}}});
    CHTResourceController c;
    ASSERT_EQ(0, c.Initialize(100000002, main.c_str(), folder.c_str()));
    EXPECT_EQ(0, static_cast<CHTResourceAddMedia*>(c.Active())->Info().GetNumReplaceResource());
    // The reduction table comes from the tone resource file unless id 0 is replaced.
    EXPECT_EQ((std::vector<uint8_t>{'r', 'm'}), Get(c, HTRES_DIR_REDUCTION, 0));

    std::vector<Entry> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back({HTRES_DIR_RESOURCES, i, 99, {1}});
    WriteTdff(dir.File("media/qxmc_rsp100000003.tdf"), eleven);
    // Dropping id 10 leaves ids 0 to 9, the largest set that is accepted.
    eleven.pop_back();
    WriteTdff(dir.File("media/qxmc_rsp100000004.tdf"), eleven);
    struct
    {
        int32_t number;
        std::string folder;
        int32_t rc;
    } cases[] = {
        {100000003, folder, HTRES_ERR_RESOURCE},                 // more than 10 replaced ids
        {100000004, folder, HTRES_OK},                           // exactly 10
        {100000005, folder, HTRES_ERR_RESOURCE},                 // no override file
        {100000001, "", HTRES_ERR_RESOURCE},                     // empty folder: no name
        {100000001, std::string(1020, 'a'), HTRES_ERR_RESOURCE}, // name above 1023 characters
    };
    // Each case has a new controller, so no provider or path from an earlier case can affect the
    // result. The long folder gives 1020 + 22 = 1042 characters once the slash and file name are
    // added.
    for (auto& k : cases) {
        CHTResourceController d;
        EXPECT_EQ(k.rc, d.Initialize(k.number, main.c_str(), k.folder.c_str()))
            << k.number << " " << k.folder.size();
    }
}

// GetFilePath returns 1 when it has built a name and 0 otherwise. It needs a folder, so it refuses
// before Initialize and again after Finalize, and with a folder set it still refuses the unknown
// kind 2.
TEST(CustomMediaFileNames, Kinds)
{
    CQXMCFilePathCtrl c;
    std::string path;
    EXPECT_EQ(0, c.GetFilePath(5, 1, path)); // no folder yet
    c.Initialize("/data/media");
    ASSERT_EQ(1, c.GetFilePath(100000001, 1, path));
    EXPECT_EQ("/data/media/qxmc_rsp100000001.tdf", path);
    ASSERT_EQ(1, c.GetFilePath(0, path));
    EXPECT_EQ("/data/media/qxmc_pmi.tdf", path);
    EXPECT_EQ(0, c.GetFilePath(1, 2, path));
    c.Finalize();
    EXPECT_EQ(0, c.GetFilePath(1, 1, path));
}

} // namespace

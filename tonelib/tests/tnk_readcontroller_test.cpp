// The read controller over the sample model's tone resources, through the real providers.
#include "ToneModel.h"

#include "htres/HTCallbacks.h"
#include "tnk/TnkReadController.h"

using namespace tnktest;

namespace {

// Counts the engine's fetches and releases on top of the provider.
struct Counting
{
    // The controller is borrowed. gets counts requests by resource id, got counts the fetches that
    // returned bytes, and freed counts releases; got and freed must match once the read
    // controllers are gone.
    CHTResourceController* ctrl;
    std::map<int32_t, int> gets;
    int got = 0, freed = 0;
};

void* CountGet(void* user, uint32_t* size, int32_t id, int32_t kind)
{
    auto* c = static_cast<Counting*>(user);
    // The request is counted before the fetch, so one that returns null shows in gets but not in
    // got, and needs no release.
    ++c->gets[id];
    void* p = QxhtGetResource(c->ctrl, size, id, kind);
    c->got += p != nullptr;
    return p;
}

void CountFree(void* user, void* bytes)
{
    auto* c = static_cast<Counting*>(user);
    ++c->freed;
    QxhtFreeResource(c->ctrl, bytes);
}

struct Mode
{
    // These fields are in a different order from those of the halftone record, so Halftone maps
    // them by name. The number serves only as a label in traces.
    int number, inkSet, ht, hres, vres, bits, media;
};
// The sample model's print modes as the render plug-in hands them to the engine.
const Mode kModes[] = {
    {0, 1, 3, 720, 720, 1, 1},  {1, 1, 6, 720, 720, 2, 1},  {2, 1, 3, 1440, 720, 2, 1},
    {3, 1, 5, 1440, 720, 1, 1}, {4, 34, 3, 720, 720, 2, 1}, {5, 34, 6, 1440, 720, 2, 1},
};
// Intent 1 is the one with a four-input LUT and intent 7 the one whose LUT has an MCTP part, as
// the first test expects.
const int kIntents[] = {0, 1, 2, 7, 12};

class ReadController : public MemFixture
{
protected:
    int Open(int number, const char* folder)
    {
        // The provider's table is made first and then partly overwritten, since the assignment
        // replaces the whole record. The user pointer has to change together with the two
        // functions, because they cast it to Counting. A failed Initialize is only reported
        // through the result, so callers must check it.
        int rc = ctrl.Initialize(number, path.c_str(), folder);
        counting.ctrl = &ctrl;
        cb = HTMakeCallbackTable(&ctrl);
        cb.getres_func = CountGet;
        cb.freeres_func = CountFree;
        cb.user = &counting;
        return rc;
    }
    _TNK_HALFTONE_INFO Halftone(const Mode& m, int intent, int sub)
    {
        return _TNK_HALFTONE_INFO{m.inkSet, m.media, intent, sub, m.ht, m.hres, m.vres, m.bits, 0, 1, 1};
    }
    std::string path = ToneFile();
    CHTResourceController ctrl;
    Counting counting;
    _TNK_CALLBACK_FUNC cb{};
};

// Walks the full sequence of calls for 60 combinations: find the print mode, build the colour
// manager, read the resources, query the parsers, delete.
TEST_F(ReadController, EveryModeIntentAndSubTypeReadsItsResources)
{
    ASSERT_EQ(0, Open(0, nullptr));
    for (const Mode& m : kModes)
        for (int intent : kIntents)
            for (int sub : {0, 1}) {
                SCOPED_TRACE("mode " + std::to_string(m.number) + " intent " + std::to_string(intent) +
                             " sub " + std::to_string(sub));
                // Only the per-id counts start afresh for each controller; got and freed run on to
                // the balance at the end.
                counting.gets.clear();
                _ResourceReadInfo* c = TNKCreateResReadController(&cb, mgr);
                ASSERT_NE(nullptr, c);
                _TNK_HALFTONE_INFO ht = Halftone(m, intent, sub);
                ASSERT_EQ(0, TNKFindPrintMode(c, &ht, nullptr));
                EXPECT_EQ(1, TNKGetIntentNum(c));
                // The black ink code comes from the mode just found, so the colour manager can
                // only be made after TNKFindPrintMode has succeeded.
                _ColorManageInfo* cm = TNKCreateClrMgr(m.inkSet, m.bits, TNKGetBlackInkCode(c), mgr);
                ASSERT_NE(nullptr, cm);
                ASSERT_EQ(0, TNKReadAllResource(c, cm));
                _LutResParseInfo* lut = TNKGetLutParser(c, 0);
                EXPECT_EQ(intent == 1 ? 4 : 3, TNKGetLutColorDimension(lut));
                EXPECT_EQ(17, TNKGetLutColorGridNum(lut));
                EXPECT_EQ(TNKGetLutColorNum(cm), TNKGetLutColorInkNum(lut));
                for (int k = 0; k < TNKGetLutColorNum(cm); ++k)
                    EXPECT_EQ(TNKGetLutColorCode(cm, k), TNKGetLutColorInkCode(lut, k));
                EXPECT_EQ(intent == 7 ? 1 : -1, TNKGetLutMCTPDimension(lut));
                EXPECT_EQ(TNKGetLutColorDblGamma0(lut), TNKGetDblGamma0(c, 0));
                EXPECT_EQ(TNKGetLutColorDblGamma255(lut), TNKGetDblGamma255(c, 0));
                _SmlResParseInfo* sml = TNKGetSmlParser(c, 0, 0);
                for (int o = 0; o < TNKGetOutputColorNum(cm); ++o) {
                    int code = TNKGetOutputColorCode(cm, o);
                    EXPECT_EQ(256, TNKGetSmlGradNum(sml, code));
                    EXPECT_EQ(TNKGetOutputDotNum(cm, o), TNKGetSmlDotNum(sml, code));
                }
                // A single SML is loaded here, so the next index has to give null.
                EXPECT_EQ(nullptr, TNKGetSmlParser(c, 0, 1));
                // The rate parser exists only in the modes with 2 bits.
                EXPECT_EQ(m.bits == 2, TNKGetRateParser(c, 0) != nullptr);
                _DthResManageInfo* dm = TNKGetDthResMgr(c, 0);
                ASSERT_NE(nullptr, dm);
                EXPECT_EQ(1, TNKGetDthResAreaNum(dm));
                for (int o = 0; o < TNKGetOutputColorNum(cm); ++o) {
                    EXPECT_GT(TNKGetDthResMgrSizeH(dm, 0, o), 0);
                    EXPECT_GE(TNKGetDthResMgrOffsetH(dm, 0, o), 0);
                    EXPECT_GE(TNKGetDthResMgrThresh(dm, 0, o, 3, 5), 0);
                }
                EXPECT_NE(nullptr, TNKGetCfgRateParser(c, 0));
                EXPECT_STREQ(m.hres == 720 ? "W720" : "W1440", TNKGetMicroStr(c, 0));
                EXPECT_EQ(0, TNKGetErrorInfo(nullptr));
                // One controller may ask for a resource once at most, even if several of its parts
                // use it.
                for (const auto& kv : counting.gets)
                    EXPECT_EQ(1, kv.second) << "resource " << kv.first << " fetched again";
                EXPECT_EQ(0, TNKDeleteResReadController(c));
            }
    EXPECT_EQ(counting.got, counting.freed);
}

TEST_F(ReadController, SecondIntentSharesOrReadsItsOwn)
{
    ASSERT_EQ(0, Open(0, nullptr));
    _ResourceReadInfo* c = TNKCreateResReadController(&cb, mgr);
    _TNK_HALFTONE_INFO ht = Halftone(kModes[2], 0, 0);
    _TNK_OPTION_INFO option{};
    option.intchg_intent_type = 2; // same LUT, SML and dither: shared
    ASSERT_EQ(0, TNKFindPrintMode(c, &ht, &option));
    EXPECT_EQ(2, TNKGetIntentNum(c));
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 2, 0, mgr);
    ASSERT_EQ(0, TNKReadAllResource(c, cm));
    // The pointers themselves are compared: sharing means one parser object for both intents, not
    // two equal copies.
    EXPECT_EQ(TNKGetLutParser(c, 0), TNKGetLutParser(c, 1));
    EXPECT_EQ(TNKGetDthResMgr(c, 0), TNKGetDthResMgr(c, 1));
    EXPECT_EQ(0, TNKDeleteResReadController(c));

    // Each option gets a new controller, while the colour manager is used again.
    c = TNKCreateResReadController(&cb, mgr);
    option.intchg_intent_type = 1; // the 4D LUT: LUTs may differ
    ASSERT_EQ(0, TNKFindPrintMode(c, &ht, &option));
    ASSERT_EQ(0, TNKReadAllResource(c, cm));
    EXPECT_NE(TNKGetLutParser(c, 0), TNKGetLutParser(c, 1));
    EXPECT_EQ(4, TNKGetLutColorDimension(TNKGetLutParser(c, 1)));
    // Two intents are loaded, so index 2 lies just past the end.
    EXPECT_EQ(nullptr, TNKGetLutParser(c, 2));
    EXPECT_EQ(0, TNKDeleteResReadController(c));

    c = TNKCreateResReadController(&cb, mgr);
    option.intchg_intent_type = 5; // no record
    // The error info is not tied to a controller, so it is set to 0 before the failing call, to be
    // sure that the code read back stems from it, and again afterwards.
    TNKSetErrorInfo(0);
    EXPECT_EQ(4134, TNKFindPrintMode(c, &ht, &option));
    EXPECT_EQ(4153, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // A controller whose search failed must still be deleted.
    EXPECT_EQ(0, TNKDeleteResReadController(c));
    EXPECT_EQ(counting.got, counting.freed);
}

// The code a call returns and the code left in the error info are different numbers, so both are
// checked for the failed search.
TEST_F(ReadController, FailuresAndNullArguments)
{
    ASSERT_EQ(0, Open(0, nullptr));
    _ResourceReadInfo* c = TNKCreateResReadController(&cb, mgr);
    _TNK_HALFTONE_INFO ht = Halftone(kModes[0], 3, 0); // intent 3 is not served
    TNKSetErrorInfo(0);
    EXPECT_EQ(4131, TNKFindPrintMode(c, &ht, nullptr));
    EXPECT_EQ(4151, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // The search above failed, so there is no mode whose resources could be read.
    EXPECT_EQ(4112, TNKReadAllResource(c, TNKCreateClrMgr(1, 1, 0, mgr)));
    // This controller has no mode either, yet the result is 4111 and not 4112: the null argument
    // is tested first.
    EXPECT_EQ(4111, TNKReadAllResource(c, nullptr));
    EXPECT_EQ(4101, TNKFindPrintMode(nullptr, &ht, nullptr));
    EXPECT_EQ(0, TNKDeleteResReadController(c));
    EXPECT_EQ(4141, TNKDeleteResReadController(nullptr));
    EXPECT_EQ(0, TNKGetIntentNum(nullptr));
    EXPECT_EQ(-1, TNKGetBlackInkCode(nullptr));
    // The result is 1 or 0 for a known value and -1 outside the range; 8 and -1 probe both ends.
    EXPECT_EQ(1, TNKCheckSwitchResource(2));
    EXPECT_EQ(0, TNKCheckSwitchResource(7));
    EXPECT_EQ(-1, TNKCheckSwitchResource(8));
    EXPECT_EQ(-1, TNKCheckSwitchResource(-1));
}

// Custom media 100000001: the override file replaces the index and LUT 1.
TEST_F(ReadController, CustomMediaModeReadsTheOverride)
{
    const std::string folder = MediaFolder();
    ASSERT_EQ(0, Open(100000001, folder.c_str()));
    _ResourceReadInfo* c = TNKCreateResReadController(&cb, mgr);
    _TNK_HALFTONE_INFO ht = Halftone(kModes[3], 0, 1);
    // The media type is changed from the mode's own 1, so that the record has to come from the
    // override's index.
    ht.media_type = 5;
    ASSERT_EQ(0, TNKFindPrintMode(c, &ht, nullptr));
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 1, 0, mgr);
    ASSERT_EQ(0, TNKReadAllResource(c, cm));
    // The main file's LUTs have 17 grid points, so 9 proves that the LUT was read from the
    // override.
    EXPECT_EQ(9, TNKGetLutColorGridNum(TNKGetLutParser(c, 0)));
    EXPECT_EQ(0, TNKDeleteResReadController(c));
    // The main index has no custom-media record.
    CHTResourceController plain;
    // The same halftone record is searched with mode 0 and no folder. This table goes straight to
    // the provider, so its fetches are not counted.
    ASSERT_EQ(0, plain.Initialize(0, path.c_str(), nullptr));
    _TNK_CALLBACK_FUNC pcb = HTMakeCallbackTable(&plain);
    c = TNKCreateResReadController(&pcb, mgr);
    EXPECT_EQ(4131, TNKFindPrintMode(c, &ht, nullptr));
    TNKSetErrorInfo(0);
    EXPECT_EQ(0, TNKDeleteResReadController(c));
}

} // namespace

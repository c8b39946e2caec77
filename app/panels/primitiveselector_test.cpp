// The primitive selector built from the program's element file: its icon
// control, glow, tip and values, the look-up of its control, the class's
// registry, and failures that leave nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/panels/creationfixture_test.h"
#include "platform/talmo/rescontainer.h"
#include "talmoui/resimage.h"
#include "talmoui/talmoui.h"

namespace creationtest {
namespace {

// Gives each test a fresh environment read from the real element file, and a way to make a copy of
// that file with one record taken out, so that a missing resource can be tried without extra data
// files.
class SelectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ASSERT_TRUE in SetUp keeps the test body from running when the file cannot be read, so
        // the bodies may use env_ without checking it.
        env_ = std::make_unique<CResourceEnv>(CFileSp(kBottomPanelsFile));
        ASSERT_TRUE(env_->IsValid()) << env_->ErrorText();
    }
    // The element file without the record named |name|.
    std::unique_ptr<CResourceEnv> Without(const std::string& name) {
        const std::string bytes = testutil::ReadFileBytes(kBottomPanelsFile);
        std::vector<sResRecord> records;
        std::string why;
        EXPECT_EQ(CResContainer::Parse(bytes.data(), bytes.size(), records, why), 0)
            << why;
        std::vector<sResRecord> kept;
        for (const sResRecord& r : records) {
            if (r.name != name) {
                kept.push_back(r);
            }
        }
        // Exactly one record must have gone. A misspelt name would drop none, and the tests of
        // missing records would then run against the complete file.
        EXPECT_EQ(kept.size() + 1, records.size()) << name;
        const std::string written = CResContainer::Write(kept);
        return std::make_unique<CResourceEnv>(written.data(), written.size());
    }

    // Members are destroyed in reverse order, so the application declared first outlives the
    // environment.
    CVtAppl appl_;
    std::unique_ptr<CResourceEnv> env_;
};

TEST_F(SelectorTest, ATileCarriesItsKindIconGlowAndTip) {
    struct sTile {
        const char* name;
        long kind;
        long extra;
        const char* tip;
    };
    // The curtain is the one row with an extra value other than 0; it shows that kind (13) and
    // extra (4) land in their own user values and are not mixed up. The kinds also check the step
    // from kind to list entry, such as 1 for "Line".
    for (const sTile& t :
         {sTile{"$cube", 2, 0, "Box"}, sTile{"$line", 1, 0, "Line"},
          sTile{"$curtain", 13, 4, "Curtain"}, sTile{"$floor", 20, 0, "Floor"}}) {
        SCOPED_TRACE(t.name);
        CPrimitiveSelector* made = nullptr;
        ASSERT_EQ(CPrimitiveSelector::Create(*env_, made, t.name, t.kind, t.extra), 0);
        // Create hands the selector to the caller, so the test owns it and frees it with its
        // children at the end of each round.
        std::unique_ptr<CPrimitiveSelector> selector(made);
        EXPECT_EQ(selector->Location(), CiRect(0, 0, 41, 62));
        ASSERT_NE(selector->Image(), nullptr);
        EXPECT_EQ(selector->Image()->Width(), 62u);
        EXPECT_TRUE(selector->ImUseAlpha());
        EXPECT_TRUE(selector->Wanted(CElement::kWantsButton));
        EXPECT_TRUE(selector->Wanted(CElement::kWantsHeartbeat));

        CControl* icon = selector->IconControl();
        ASSERT_NE(icon, nullptr);
        // Shows that the control found by name is the selector's own child and not merely some
        // element of that name.
        EXPECT_EQ(icon->Parent(), selector.get());
        EXPECT_EQ(std::string(icon->Name()), std::string(t.name) + " icon");
        EXPECT_EQ(icon->UserData(CExObject::kUserData0), t.kind);
        EXPECT_EQ(icon->UserData(CExObject::kUserData1), t.extra);
        EXPECT_EQ(std::string(icon->TipText()), t.tip);
        EXPECT_TRUE(icon->DisplayTipOnOver());
        EXPECT_FLOAT_EQ(icon->DisabledOpacity(), 0.3f);
        EXPECT_EQ(icon->TButton(), &CreationPrimitiveButtonProc);
        EXPECT_TRUE(icon->Wanted(CElement::kWantsButton));
        EXPECT_TRUE(icon->Wanted(CElement::kWantsHeartbeat));
        EXPECT_TRUE(icon->ImUseAlpha());
        // The icon keeps its image's size, centred in the tile.
        ASSERT_NE(icon->Image(), nullptr);
        const CiRect at = icon->Location();
        EXPECT_EQ(at.Width(), long(icon->Image()->Width()));
        EXPECT_EQ(at.Height(), long(icon->Image()->Height()));
        // Twice the left margin plus the width gives 62 for an exactly centred icon. When the
        // space left over is odd, one pixel of difference is allowed: a width of 33 leaves 29, a
        // left margin of 14 gives 28 + 33 - 62 = -1, and that passes.
        EXPECT_LE(std::abs(2 * at.left + at.Width() - 62), 1);
        EXPECT_LE(std::abs(2 * at.top + at.Height() - 41), 1);

        // The glow shows the rollover image, which differs from the icon.
        CImElement* glow = icon->GlowingElement();
        ASSERT_NE(glow, nullptr);
        ASSERT_NE(glow->Image(), nullptr);
        EXPECT_TRUE(glow->ImUseAlpha());
        // The rollover image is loaded a second time, apart from the glow, so that the pixels are
        // compared with the record itself.
        CImage* rollover = nullptr;
        const std::string rolloverName = std::string(t.name) + " icon rollover";
        ASSERT_EQ(LoadDetachedImageFromRes(rollover, CResImCreation(env_.get()),
                                           CResImParms(rolloverName.c_str())),
                  0);
        std::unique_ptr<CImage> expected(rollover);
        ASSERT_EQ(glow->Image()->Width(), expected->Width());
        // The pixels are read only while the images are held; a failed Hold ends the test before
        // Pixels is used.
        ASSERT_TRUE(glow->Image()->Hold());
        ASSERT_TRUE(expected->Hold());
        EXPECT_TRUE(
            std::equal(expected->Pixels(),
                       expected->Pixels() + expected->Width() * expected->Height(),
                       glow->Image()->Pixels()));
        ASSERT_TRUE(icon->Image()->Hold());
        // Guards the comparison above: if both images had the same pixels, a glow that wrongly
        // showed the plain icon would pass it too.
        EXPECT_FALSE(
            std::equal(expected->Pixels(),
                       expected->Pixels() + expected->Width() * expected->Height(),
                       icon->Image()->Pixels()));
        // Each of the three successful Hold calls gets its Release before the images go away.
        icon->Image()->Release(0, 0);
        expected->Release(0, 0);
        glow->Image()->Release(0, 0);
    }
}

// Create has already run FinishCreate with success, so the first round starts with a control in
// place and shows that a failed look-up drops it. The paths include another tile's icon and a
// missing child below the right icon.
TEST_F(SelectorTest, FinishingWithAPathThatIsNoChildLeavesNoControl) {
    CPrimitiveSelector* made = nullptr;
    ASSERT_EQ(CPrimitiveSelector::Create(*env_, made, "$cube", 2, 0), 0);
    std::unique_ptr<CPrimitiveSelector> selector(made);
    for (const char* path : {"$line icon", "$cube icon|$nothing", ""}) {
        CExObject parms{CExObjCreate()};
        parms.SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(path));
        EXPECT_EQ(selector->FinishCreate(parms), kTalmoNothingFound) << path;
        EXPECT_EQ(selector->IconControl(), nullptr) << path;
    }
}

// A missing image stops the building with the framework's status: no
// selector comes out, and what was made is freed (the leak check of the
// sanitized build sees the rest).
TEST_F(SelectorTest, AMissingImageGivesItsStatusAndNoSelector) {
    // The three names fail at different depths of Create. Without the rollover or the icon image
    // it stops while the parts are still separate; without the bevel it stops after the control
    // has taken over its glow and positioner, so freeing the control has to free those too.
    for (const char* missing :
         {"$cube icon rollover", "$cube icon", "$primitive bevel"}) {
        SCOPED_TRACE(missing);
        std::unique_ptr<CResourceEnv> env = Without(missing);
        ASSERT_TRUE(env->IsValid());
        // The pointer starts as a value that is not null and is never followed; only then does the
        // null check below prove that Create clears it.
        CPrimitiveSelector* made = reinterpret_cast<CPrimitiveSelector*>(0x1);
        EXPECT_EQ(CPrimitiveSelector::Create(*env, made, "$cube", 2, 0),
                  kTalmoNoResource);
        EXPECT_EQ(made, nullptr);
    }
    CPrimitiveSelector* made = nullptr;
    // The complete file serves here: asking for "$sphere" gives the same status as a record taken
    // out on purpose.
    EXPECT_EQ(CPrimitiveSelector::Create(*env_, made, "$sphere", 11, 0),
              kTalmoNoResource);
    EXPECT_EQ(made, nullptr);
}

// Without a tip list the tile is built with an empty tip.
TEST_F(SelectorTest, WithoutTheNameListTheTipIsEmpty) {
    // A missing name list, unlike a missing image, does not stop the building: TipOf answers with
    // an empty text and Create goes on.
    std::unique_ptr<CResourceEnv> env = Without("$primitive name");
    CPrimitiveSelector* made = nullptr;
    ASSERT_EQ(CPrimitiveSelector::Create(*env, made, "$cube", 2, 0), 0);
    std::unique_ptr<CPrimitiveSelector> selector(made);
    EXPECT_STREQ(selector->IconControl()->TipText(), "");
}

// The registry builds "prsl" and "crea" records and no others; a record
// that does not set up gives its status and no element.
TEST_F(SelectorTest, TheRegistryBuildsTheTwoClasses) {
    // Both classes have to be subscribed before the loop, because Execute reaches them only
    // through the registry.
    ASSERT_TRUE(CPrimitiveSelector::Initialize());
    ASSERT_TRUE(CCreationPanel::Initialize());
    struct sRequest {
        const char* type;
        const char* name;
        long result;
        bool built;
    };
    for (const sRequest& r :
         {sRequest{"prsl", "$creation panel left part", 0, true},
          sRequest{"crea", "$creation panel", 0, true},
          sRequest{"crea", "$no such record", kTalmoNoResource, false},
          sRequest{"prsl", "$no such record", kTalmoNoResource, false}}) {
        SCOPED_TRACE(std::string(r.type) + " " + r.name);
        CConstructR request;
        request.environment = env_.get();
        request.recordType = r.type;
        request.recordId = 0;
        request.recordName = r.name;
        request.byName = 1;
        request.parent = nullptr;
        request.element = nullptr;
        // Starts at -1, which no row expects, so the comparison below fails if the registry never
        // writes a status.
        request.result = -1;
        CCFEntryParms parms;
        parms.parm[0] = reinterpret_cast<std::intptr_t>(&request);
        // The return value and the status tell different things: Execute answers 1 when a class
        // took the request, even if its record is missing, and the outcome of the set-up is in
        // request.result.
        const long taken = CTalmoUI::ercf->Execute(parms);
        // Takes over whatever was built, or null, so each element is gone before the next round
        // begins.
        std::unique_ptr<CElement> element(request.element);
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(request.result, r.result);
        EXPECT_EQ(element != nullptr, r.built);
        if (std::string(r.type) == "prsl" && r.built) {
            EXPECT_NE(dynamic_cast<CPrimitiveSelector*>(element.get()), nullptr);
        }
        if (std::string(r.type) == "crea" && r.built) {
            // The creation panel makes itself reachable through Instance while it lives; this has
            // to be the very element the registry returned.
            EXPECT_EQ(element.get(), CCreationPanel::Instance());
        }
    }
    // The panel built in the loop was freed at the end of its round, and its destruction must have
    // cleared the shared instance.
    EXPECT_EQ(CCreationPanel::Instance(), nullptr);
    // Another class's request is left to it.
    CCFEntryParms other;
    // Calls the class's procedure directly: 0 means it did not take the request, where Execute
    // gave 1 for those taken above.
    EXPECT_EQ(CPrimitiveSelector::RegistryP(0, &other, nullptr), 0);
    // The registrations belong to the registry and not to the fixture, so the test removes both
    // itself.
    CCreationPanel::Terminate();
    CPrimitiveSelector::Terminate();
}

}  // namespace
}  // namespace creationtest

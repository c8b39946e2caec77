// The scene: list order and cursors, adding and refusing names, pins and
// their swap-with-last removal, photographs and the current one, renames,
// unique names, the function-block walk and deletion, the bounding box with
// the model tolerance, and the change stamp.
#include "scene/worldscene.h"
#include "model/functionblock.h"
#include "model/notificationhandler.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/modeltolerance.h"
#include "scene/scenefixture_test.h"

namespace {

using scenetest::TStubPin;
using scenetest::TStubPrimitive;
using scenetest::TWatchedBlock;

// The raw pointer is taken before the move, because the unique_ptr is empty afterwards. The scene
// owns the primitive from then on, so callers may use the pointer only while the scene still holds
// it.
TStubPrimitive* AddStub(TWorldScene& scene, const char* name) {
    auto primitive = std::make_unique<TStubPrimitive>(name);
    TStubPrimitive* raw = primitive.get();
    EXPECT_TRUE(scene.AddPrimitive(std::move(primitive)));
    return raw;
}

TWorldImage* AddPhoto(TWorldScene& scene, const char* name) {
    auto image = std::make_unique<TWorldImage>(name);
    TWorldImage* raw = image.get();
    EXPECT_TRUE(scene.AddImage(std::move(image)));
    return raw;
}

// Neither the primitive nor the photograph has to exist in the scene, as a pin refers to both by
// name; several tests pin a "Box" that was never added. The index is an output number with three
// outputs to a vertex, so 6 stands for vertex 2 and 9 for vertex 3. With imagePin false the pin
// still carries the image name but does not count as a pin of that photograph.
TStubPin* AddPin(TWorldScene& scene, int tag, const char* primitive, const char* image,
                 bool imagePin = true, bool point = false, std::uint32_t index = 0) {
    auto pin = std::make_unique<TStubPin>(tag, TVertexName(primitive, index), image,
                                          imagePin, point);
    TStubPin* raw = pin.get();
    scene.AddConstraint(std::move(pin));
    return raw;
}

// Reads the list through the cursor calls rather than by index, so each order check built on it
// also exercises the cursors. NextPrimitive moves the cursor on by reference, and null ends the
// loop.
std::vector<std::string> PrimitiveNames(const TWorldScene& scene) {
    std::vector<std::string> names;
    std::uint32_t cursor = scene.HasPrimitives();
    while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
        names.emplace_back(primitive->GetName().CharPointer());
    }
    return names;
}

std::vector<int> PinTags(const TWorldScene& scene) {
    std::vector<int> tags;
    std::uint32_t cursor = scene.HasConstraints();
    while (TSymbolicConstraint* pin = scene.NextConstraint(cursor)) {
        // The cast holds because AddPin is the only place in these tests that puts a pin into a
        // scene, and it makes stub pins only.
        tags.push_back(static_cast<TStubPin*>(pin)->tag);
    }
    return tags;
}

using Names = std::vector<std::string>;

// ---- order, lookup, cursors --------------------------------------------------

TEST(WorldScene, PrimitivesKeepDescendingNameOrderAndDrawInIt) {
    TWorldScene scene;
    // The names go in neither ascending nor descending order, so the expected order cannot come
    // from appending or prepending.
    AddStub(scene, "Box");
    AddStub(scene, "Wall");
    AddStub(scene, "Arch");
    EXPECT_EQ(PrimitiveNames(scene), (Names{"Wall", "Box", "Arch"}));

    // Drawing must follow the list itself; the handler records the names in the order it is given
    // them.
    scenetest::TRecordingHandler handler;
    scene.Draw(handler);
    EXPECT_EQ(handler.names, (Names{"Wall", "Box", "Arch"}));
}

// The second Box arrives after Arch and Wall are in place, so it has to be inserted into the
// middle of the list: Wall 0, first Box 1, second Box 2, Arch 3.
TEST(WorldScene, NamesakeGoesDirectlyAfterTheFirst) {
    TWorldScene scene;
    TStubPrimitive* first = AddStub(scene, "Box");
    AddStub(scene, "Arch");
    AddStub(scene, "Wall");
    TStubPrimitive* second = AddStub(scene, "Box");
    EXPECT_EQ(scene.GetPrimitive(1), first);
    EXPECT_EQ(scene.GetPrimitive(2), second);
    // A binary search over two equal names may land on either one, so callers who need a
    // particular namesake must compare pointers and not rely on the name.
    TPrimitive* found = scene.FindPrimitive("Box");
    EXPECT_TRUE(found == first || found == second);
}

TEST(WorldScene, BinarySearchFindsEveryNameAndMissesOthers) {
    TWorldScene scene;
    // The set mixes upper and lower case and names that are prefixes of one another, such as Box,
    // Box1 and Box10, where a comparison that stops early or ignores case would lose its way.
    const char* names[] = {"a", "b", "Box", "Box1", "Box10", "Box2", "Cube", "z", "Z"};
    for (const char* name : names) AddStub(scene, name);
    for (const char* name : names) {
        std::uint32_t index = 99;
        ASSERT_TRUE(scene.FindPrimitiveIndex(name, index)) << name;
        EXPECT_EQ(scene.GetPrimitive(index)->GetName(), TRefString(name));
    }
    // The misses cover the empty name, a prefix of stored names, a gap between Box2 and Cube, a
    // longer form of a stored name, and "A", which differs from the stored "a" only in case.
    for (const char* name : {"", "Bo", "Box3", "zz", "A"}) {
        // 99 lies outside the nine positions, so the range check below also proves that a failed
        // search writes the index.
        std::uint32_t index = 99;
        EXPECT_FALSE(scene.FindPrimitiveIndex(name, index)) << name;
        EXPECT_LT(index, scene.PrimitiveCount());  // the last probed position
        EXPECT_EQ(scene.FindPrimitive(name), nullptr);
    }
    TWorldScene empty;
    // With nothing to probe, the search leaves the caller's index as it was. A caller therefore
    // cannot read a position out of a failed search without knowing that the list has entries.
    std::uint32_t index = 7;
    EXPECT_FALSE(empty.FindPrimitiveIndex("Box", index));
    EXPECT_EQ(index, 7u);
}

TEST(WorldScene, CursorsRunOnceOverEachListAndEndAtZero) {
    TWorldScene scene;
    // A cursor holds the position of the next entry plus one, which leaves zero free to mean the
    // end. For three photographs it runs 1, 2, 3 and then 0, and an empty list starts at 0
    // straight away.
    std::uint32_t cursor = scene.HasImages();
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(scene.NextImage(cursor), nullptr);

    TWorldImage* a = AddPhoto(scene, "a.jpg");
    cursor = scene.HasImages();
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(scene.NextImage(cursor), a);
    // The cursor drops to zero together with the last entry, not one call later, so a caller can
    // tell from the cursor alone that nothing follows.
    EXPECT_EQ(cursor, 0u);

    TWorldImage* b = AddPhoto(scene, "b.jpg");
    TWorldImage* c = AddPhoto(scene, "c.jpg");
    cursor = scene.HasImages();
    EXPECT_EQ(scene.NextImage(cursor), a);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(scene.NextImage(cursor), b);
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(scene.NextImage(cursor), c);
    EXPECT_EQ(cursor, 0u);
    // A stale cursor must answer null and reset itself instead of reading beyond the three
    // entries, since a caller may remove photographs between two steps.
    cursor = 9;  // past a list that shrank
    EXPECT_EQ(scene.NextImage(cursor), nullptr);
    EXPECT_EQ(cursor, 0u);

    std::uint32_t index = 0;
    // Photographs keep the order in which they were added, so b.jpg is found at position 1, unlike
    // primitives, which are sorted by name.
    EXPECT_TRUE(scene.FindImageIndex("b.jpg", index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(scene.FindImage("c.jpg"), c);
    EXPECT_EQ(scene.FindImage("d.jpg"), nullptr);
}

// ---- names a document cannot carry ------------------------------------------

TEST(WorldScene, NamesTheDocumentCannotCarryAreRefusedWhereTheyEnter) {
    TWorldScene scene;
    // One valid primitive is needed as the target of the refused renames, and as the count that
    // must still be 1 at the end.
    TStubPrimitive* box = AddStub(scene, "Box");
    for (const char* bad : {"Box\"1", "Box\t1", "Box\n1", "Box\r1"}) {
        // PrintToString escapes the tab and line breaks, so a failure message shows which name was
        // being tried.
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        EXPECT_FALSE(scene.AddPrimitive(std::make_unique<TStubPrimitive>(bad)));
        EXPECT_FALSE(scene.ReplacePrimitive(std::make_unique<TStubPrimitive>(bad)));
        EXPECT_FALSE(scene.AddImage(std::make_unique<TWorldImage>(bad)));

        // The stamp is taken just before the rename, so the check covers the rename alone. A
        // refused rename must leave both the name and the stamp untouched, or the scene would
        // count as changed for nothing.
        const TChangeStamp before = scene.GetChangeStamp();
        EXPECT_FALSE(scene.RenamePrimitive(box, bad));
        EXPECT_EQ(box->GetName(), TRefString("Box"));
        EXPECT_EQ(scene.GetChangeStamp(), before);
    }
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
    EXPECT_EQ(scene.ImageCount(), 0u);
    // Blanks are fine: the document quotes them.
    EXPECT_TRUE(scene.RenamePrimitive(box, "Big Box"));
    EXPECT_NE(AddPhoto(scene, "my photos/front.jpg"), nullptr);
}

// ---- pins ----------------------------------------------------------------------

TEST(WorldScene, RemovingAPinMovesTheLastIntoItsPlace) {
    TWorldScene scene;
    std::vector<TStubPin*> pins;
    for (int tag = 1; tag <= 5; ++tag) pins.push_back(AddPin(scene, tag, "Box", "a.jpg"));
    // The flag is cleared after the pins are added, so that finding it set later can only come
    // from the removal.
    scene.SetSetupDirty(false);
    const TChangeStamp before = scene.GetChangeStamp();
    // Tag 2 sits in slot 1; the last pin, tag 5, drops into that slot and the list gets shorter by
    // one: 1 2 3 4 5 becomes 1 5 3 4. Positions of pins are therefore not stable across a removal.
    scene.RemoveConstraint(pins[1]);
    EXPECT_EQ(PinTags(scene), (std::vector<int>{1, 5, 3, 4}));
    EXPECT_TRUE(scene.IsSetupDirty());
    EXPECT_EQ(scene.GetChangeStamp(), before);  // removing a pin takes no stamp

    // Removing the last pin has nothing to move, so the remaining order stays as it is.
    scene.RemoveConstraint(pins[3]);  // tag 4, now the last
    EXPECT_EQ(PinTags(scene), (std::vector<int>{1, 5, 3}));
}

TEST(WorldScene, RemovingAPointPinClearsTheMarkOnItsCorner) {
    TWorldScene scene;
    AddStub(scene, "Box");
    TWorldImage* photo = AddPhoto(scene, "a.jpg");
    // This call creates the photograph's world objects. Without it FindWorldObject would answer
    // null, and there would be no vertex flags to test.
    scene.UpdateWorldObjects(false);
    TWorldObject* object = photo->FindWorldObject("Box");
    ASSERT_NE(object, nullptr);
    object->SetVertexFlags(2, TWorldObject::kPinnedVertex, true);
    // The second mark, on vertex 1, is the control: no pin removed below may clear it.
    object->SetVertexFlags(1, TWorldObject::kPinnedVertex, true);

    // A pin of another kind on the same corner leaves the mark.
    scene.RemoveConstraint(AddPin(scene, 1, "Box", "a.jpg", true, false, 6));
    EXPECT_TRUE(object->TestVertexFlags(2, TWorldObject::kPinnedVertex));
    // The point pin on output 6 holds vertex 2.
    scene.RemoveConstraint(AddPin(scene, 2, "Box", "a.jpg", true, true, 6));
    EXPECT_FALSE(object->TestVertexFlags(2, TWorldObject::kPinnedVertex));
    EXPECT_TRUE(object->TestVertexFlags(1, TWorldObject::kPinnedVertex));
    // A point pin whose photograph or primitive is gone clears nothing.
    scene.RemoveConstraint(AddPin(scene, 3, "Box", "gone.jpg", true, true, 3));
    scene.RemoveConstraint(AddPin(scene, 4, "Roof", "a.jpg", true, true, 3));
    EXPECT_TRUE(object->TestVertexFlags(1, TWorldObject::kPinnedVertex));
    EXPECT_EQ(scene.ConstraintCount(), 0u);
}

TEST(WorldScene, PointPinMarkHoldsItsCornerAcrossRebuilds) {
    TWorldScene scene;
    TStubPrimitive* box = AddStub(scene, "Box");
    TWorldImage* photo = AddPhoto(scene, "a.jpg");
    scene.UpdateWorldObjects(false);
    TStubPin* pin = AddPin(scene, 1, "Box", "a.jpg", true, true, 9);  // vertex 3
    // The position must be set before the pin is marked and the objects are rebuilt, because it is
    // the place where the corner has to stay.
    pin->SetImagePosition(77, 88);
    scene.MarkPinnedVertex(*pin, true);

    // Value 3 drives the projection of the stub. After the rebuild the unpinned vertex 2 follows
    // it to x = 520, while the pinned vertex 3 stays at 77, 88.
    box->GetStateObject()->SetValue(3, 500);  // the projection moves
    scene.UpdateWorldObjects(false);
    TWorldObject* object = photo->FindWorldObject("Box");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->TestVertexFlags(3, TWorldObject::kPinnedVertex));
    EXPECT_EQ(object->GetVertexImagePoint(3), TVector2D(77, 88));
    EXPECT_EQ(object->GetVertexImagePoint(2), TVector2D(520, 0));

    // Removing the pin also takes the mark off a world object that has been through a rebuild, so
    // the corner is free again.
    scene.RemoveConstraint(pin);
    EXPECT_FALSE(object->TestVertexFlags(3, TWorldObject::kPinnedVertex));
}

TEST(WorldScene, CountImagePinsCountsThePinsOfOnePhotograph) {
    TWorldScene scene;
    TWorldImage* a = AddPhoto(scene, "a.jpg");
    TWorldImage* b = AddPhoto(scene, "b.jpg");
    AddPin(scene, 1, "Box", "a.jpg");
    AddPin(scene, 2, "Box", "b.jpg");
    AddPin(scene, 3, "Wall", "a.jpg");
    AddPin(scene, 4, "Wall", "a.jpg", false);  // a glue-like pin: no photograph
    EXPECT_EQ(scene.CountImagePins(a), 2u);
    EXPECT_EQ(scene.CountImagePins(b), 1u);
    // Null stands for the current photograph, not for all of them. With none current the count is
    // 0; once b.jpg is current the same call gives 1.
    EXPECT_EQ(scene.CountImagePins(nullptr), 0u);  // nothing current
    scene.SetCurrentImage(b);
    EXPECT_EQ(scene.CountImagePins(nullptr), 1u);
}

TEST(WorldScene, DeleteConstraintsOfKeepsTheOthersInOrder) {
    TWorldScene scene;
    TStubPrimitive* box = AddStub(scene, "Box");
    // Only a.jpg is added as a photograph. The pins naming b.jpg show that the match goes by the
    // name in the pin.
    TWorldImage* a = AddPhoto(scene, "a.jpg");
    AddPin(scene, 1, "Box", "a.jpg");
    AddPin(scene, 2, "Wall", "a.jpg");
    AddPin(scene, 3, "Box", "b.jpg");
    AddPin(scene, 4, "Box", "a.jpg", false);
    AddPin(scene, 5, "Wall", "b.jpg");
    AddPin(scene, 6, "Box", "a.jpg");

    // Pins 1 and 6 go. Pin 3 stays because it belongs to b.jpg, pin 4 because it is no image pin,
    // and 2 and 5 because they are on Wall. The survivors keep their order, unlike after
    // RemoveConstraint.
    scene.DeleteConstraintsOf(*box, a);  // image pins of Box in a.jpg only
    EXPECT_EQ(PinTags(scene), (std::vector<int>{2, 3, 4, 5}));
    // Without a photograph the filter is the primitive alone, so pin 4 goes too, although it is no
    // image pin.
    scene.DeleteConstraintsOf(*box, nullptr);
    EXPECT_EQ(PinTags(scene), (std::vector<int>{2, 5}));
}

// ---- photographs -----------------------------------------------------------------

TEST(WorldScene, RemovingTheCurrentPhotographMakesTheFirstRemainingCurrent) {
    TWorldScene scene;
    TWorldImage* a = AddPhoto(scene, "a.jpg");
    TWorldImage* b = AddPhoto(scene, "b.jpg");
    TWorldImage* c = AddPhoto(scene, "c.jpg");
    EXPECT_EQ(scene.GetCurrentImage(), nullptr);  // adding sets nothing current

    scene.SetCurrentImage(b);
    scene.RemoveImage(a);  // not current: the current one stays
    EXPECT_EQ(scene.GetCurrentImage(), b);

    // With a.jpg gone already, the first remaining photograph is c.jpg. The scene moves its
    // current pointer itself, so it never refers to a removed photograph.
    scene.RemoveImage(b);
    EXPECT_EQ(scene.GetCurrentImage(), c);
    ASSERT_EQ(scene.ImageCount(), 1u);

    const TChangeStamp before = scene.GetChangeStamp();
    // Removing the last photograph leaves nothing to fall back on: the current one becomes null,
    // and the stamp still has to rise.
    scene.RemoveImage(c);
    EXPECT_EQ(scene.GetCurrentImage(), nullptr);
    EXPECT_EQ(scene.ImageCount(), 0u);
    EXPECT_GT(scene.GetChangeStamp(), before);
}

TEST(WorldScene, RemovingAPhotographKeepsTheOrderAndDropsItsPins) {
    TWorldScene scene;
    AddPhoto(scene, "a.jpg");
    TWorldImage* b = AddPhoto(scene, "b.jpg");
    AddPhoto(scene, "c.jpg");
    AddPhoto(scene, "d.jpg");
    // Pins of b.jpg side by side and at the end exercise the re-examined hole.
    AddPin(scene, 1, "Box", "b.jpg");
    AddPin(scene, 2, "Box", "a.jpg");
    AddPin(scene, 3, "Box", "b.jpg");
    AddPin(scene, 4, "Box", "b.jpg", false);  // not an image pin: stays
    AddPin(scene, 5, "Box", "b.jpg");
    AddPin(scene, 6, "Box", "b.jpg");

    // The pins start as 1 2 3 4 5 6. Pin 1 goes and 6 takes its slot; 6 is a pin of b.jpg too, so
    // the slot is looked at again and 5 comes in, then 4, which stays. Pin 2 stays and 3 goes as
    // the last, leaving 4 2. Moving on without looking at the refilled slot again would leave pins
    // of b.jpg behind.
    scene.RemoveImage(b);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < scene.ImageCount(); ++i) {
        names.emplace_back(scene.GetImage(i)->GetNameRef().CharPointer());
    }
    EXPECT_EQ(names, (Names{"a.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(PinTags(scene), (std::vector<int>{4, 2}));
}

// ---- renaming ----------------------------------------------------------------------

TEST(WorldScene, RenameReordersAndReachesPinsAndWorldObjects) {
    TWorldScene scene;
    AddStub(scene, "Wall");
    TStubPrimitive* box = AddStub(scene, "Box");
    AddStub(scene, "Arch");
    TWorldImage* a = AddPhoto(scene, "a.jpg");
    TWorldImage* b = AddPhoto(scene, "b.jpg");
    // The world objects have to exist before the rename, since the point is that the rename
    // reaches them in every photograph, including b.jpg, which has no pins.
    scene.UpdateWorldObjects(false);
    TStubPin* onBox = AddPin(scene, 1, "Box", "a.jpg");
    TStubPin* onWall = AddPin(scene, 2, "Wall", "a.jpg");

    const TChangeStamp before = scene.GetChangeStamp();
    // Zinc sorts before Wall, so Box has to travel from the middle of the list to its front.
    // Leaving it in place would break the descending order the binary search depends on.
    EXPECT_TRUE(scene.RenamePrimitive(box, "Zinc"));
    EXPECT_GT(scene.GetChangeStamp(), before);
    EXPECT_EQ(PrimitiveNames(scene), (Names{"Zinc", "Wall", "Arch"}));
    EXPECT_EQ(box->GetStateObject()->GetName(), TRefString("Zinc"));
    EXPECT_EQ(scene.FindPrimitive("Zinc"), box);
    EXPECT_EQ(scene.FindPrimitive("Box"), nullptr);
    EXPECT_EQ(onBox->Corner().GetPrimitiveName(), TRefString("Zinc"));
    // Pins of other primitives must keep their names; the rename may only touch pins whose corner
    // carries the old one.
    EXPECT_EQ(onWall->Corner().GetPrimitiveName(), TRefString("Wall"));
    for (TWorldImage* image : {a, b}) {
        EXPECT_EQ(image->FindWorldObject("Box"), nullptr);
        EXPECT_NE(image->FindWorldObject("Zinc"), nullptr);
        EXPECT_NE(image->FindWorldObject("Wall"), nullptr);
    }
}

TEST(WorldScene, RenameToTheSameOrAnEmptyNameChangesNothing) {
    TWorldScene scene;
    TStubPrimitive* box = AddStub(scene, "Box");
    // This primitive lives on the stack and was never handed to the scene. The rename must
    // recognise that by pointer and leave it alone.
    TStubPrimitive stranger("Stranger");  // not the scene's
    const TChangeStamp before = scene.GetChangeStamp();
    scene.SetSetupDirty(false);
    // True here means that the name was not refused, not that something changed; false is the
    // answer for names with forbidden characters. A caller who needs to know whether a rename
    // happened has to compare stamps.
    EXPECT_TRUE(scene.RenamePrimitive(box, "Box"));
    EXPECT_TRUE(scene.RenamePrimitive(box, ""));
    EXPECT_TRUE(scene.RenamePrimitive(nullptr, "Roof"));
    EXPECT_TRUE(scene.RenamePrimitive(&stranger, "Roof"));
    EXPECT_EQ(box->GetName(), TRefString("Box"));
    EXPECT_EQ(stranger.GetName(), TRefString("Stranger"));
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
    EXPECT_EQ(scene.GetChangeStamp(), before);
    EXPECT_FALSE(scene.IsSetupDirty());
}

TEST(WorldScene, RenamingOneOfTwoNamesakesMovesThatOne) {
    TWorldScene scene;
    TStubPrimitive* first = AddStub(scene, "Box");
    TStubPrimitive* second = AddStub(scene, "Box");
    // The rename is given a pointer, so it has to move exactly that object. Finding it again by
    // its old name could pick the first Box instead, which is why the positions are checked
    // against both pointers.
    EXPECT_TRUE(scene.RenamePrimitive(second, "Arch"));
    EXPECT_EQ(scene.GetPrimitive(0), first);
    EXPECT_EQ(scene.GetPrimitive(1), second);
    EXPECT_EQ(PrimitiveNames(scene), (Names{"Box", "Arch"}));
}

// ---- unique names ------------------------------------------------------------------

struct UniqueNameCase {
    // The label becomes part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* label;
    const char* base;
    // Names put into a fresh scene before the question; their order does not matter, as the scene
    // sorts them.
    std::vector<const char*> primitives;
    const char* expected;
};

class MakeUniqueNameTest : public testing::TestWithParam<UniqueNameCase> {};

TEST_P(MakeUniqueNameTest, GivesThePrefixWithOneMoreThanTheHighestNumber) {
    const UniqueNameCase& c = GetParam();
    TWorldScene scene;
    // AddStub also checks that each name is accepted, so a case with a forbidden character would
    // fail here and not in the comparison.
    for (const char* name : c.primitives) AddStub(scene, name);
    EXPECT_EQ(scene.MakeUniqueName(c.base), TRefString(c.expected));
}

// Trailing digits of the base are dropped to get the prefix: Box12 gives Box, the names Box, Box2
// and Box10 count as 0, 2 and 10, and the answer is Box11. If no name begins with the prefix, the
// bare prefix is the answer. The 20-digit number exceeds 64 bits, so the increment cannot go
// through a built-in integer. For the base 12 the prefix is empty and every name matches: 3 counts
// as 3, Box as 0, which gives 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUniqueNameTest,
    testing::Values(
        UniqueNameCase{"HighestPlusOne", "Box12", {"Box", "Box2", "Box10"}, "Box11"},
        UniqueNameCase{"LeadingZeroCountsAsItsValue", "Box12", {"Box01"}, "Box2"},
        UniqueNameCase{"NothingBeginsWithIt", "Cube", {"Box"}, "Cube"},
        UniqueNameCase{"NumberOfTheBaseIsDropped", "Cube7", {}, "Cube"},
        UniqueNameCase{"PlainNameCountsAsZero", "Cube", {"Cube", "Cube3"}, "Cube4"},
        UniqueNameCase{"WordAfterThePrefixCountsAsZero", "Cube", {"CubeTop"}, "Cube1"},
        UniqueNameCase{"CaseMatters", "cube", {"Cube3"}, "cube"},
        UniqueNameCase{"ShorterNameDoesNotMatch", "Box", {"Bo"}, "Box"},
        UniqueNameCase{"MixedRestCountsAsZero", "Box", {"Box2a"}, "Box1"},
        UniqueNameCase{"LongNumbersDoNotOverflow",
                       "Box",
                       {"Box99999999999999999999", "Box7"},
                       "Box100000000000000000000"},
        UniqueNameCase{"AllDigitBaseHasAnEmptyPrefix", "12", {"3", "Box"}, "4"}),
    [](const testing::TestParamInfo<UniqueNameCase>& testInfo) {
        return std::string(testInfo.param.label);
    });

// ---- function blocks and deletion ----------------------------------------------

TEST(WorldScene, FunctionBlockWalkListsEachBlockOnceBeforeItsInputs) {
    TWorldScene scene;
    TStubPrimitive* wall = AddStub(scene, "Wall");
    TStubPrimitive* box = AddStub(scene, "Box");
    bool goneA = false, goneB = false, goneC = false;
    // Box.X0 <- A <- B <- globals; Box.Y0 <- C <- Wall (a primitive ends the
    // walk); Wall.X0 <- B.
    scene.GetGlobals().AddVariable(1.0, "height");
    // The blocks are made with plain new and have no owner here; binding them to a primitive of
    // the scene is what later lets the scene find and delete them.
    auto* b = new TWatchedBlock(&scene.GetGlobals(), 0, &goneB);
    auto* a = new TWatchedBlock(b, 0, &goneA);
    auto* c = new TWatchedBlock(wall, 0, &goneC);
    box->BindParameter(3, 0, a);
    box->BindParameter(4, 0, c);
    // B is now reachable twice, directly from Wall and through A from Box, so the walk must
    // remember what it has already listed.
    wall->BindParameter(3, 0, b);

    TGrowArray<TFunctionBlock*> blocks;
    // If the call appended to what is there, the count below would be 4 and the first entry null.
    blocks.Append(nullptr);  // emptied first
    scene.CollectFunctionBlocks(blocks);
    ASSERT_EQ(blocks.GetCount(), 3u);
    // Wall comes first in the list: B, then Box's A (B already listed), C.
    EXPECT_EQ(blocks[0], b);
    EXPECT_EQ(blocks[1], a);
    EXPECT_EQ(blocks[2], c);
}

TEST(WorldScene, FunctionBlockWalkEndsOnACycle) {
    TWorldScene scene;
    TStubPrimitive* box = AddStub(scene, "Box");
    bool goneA = false, goneB = false;
    // A block takes its input when it is built, so a cycle cannot be made by constructors alone: A
    // starts without an input and is closed onto B afterwards.
    auto* a = new TWatchedBlock(nullptr, 0, &goneA);
    auto* b = new TWatchedBlock(a, 0, &goneB);
    a->BindInput(0, 0, b);
    box->BindParameter(6, 0, a);
    TGrowArray<TFunctionBlock*> blocks;
    scene.CollectFunctionBlocks(blocks);
    // Two entries show that both blocks were listed once and that the walk stopped on meeting A
    // again.
    EXPECT_EQ(blocks.GetCount(), 2u);
}

TEST(WorldScene, DeletingAPrimitiveDeletesTheBlocksOnlyItUsed) {
    TWorldScene scene;
    TStubPrimitive* wall = AddStub(scene, "Wall");
    TStubPrimitive* box = AddStub(scene, "Box");
    TWorldImage* photo = AddPhoto(scene, "a.jpg");
    scene.UpdateWorldObjects(false);
    bool ownGone = false, sharedGone = false;
    auto* shared = new TWatchedBlock(&scene.GetGlobals(), 0, &sharedGone);
    scene.GetGlobals().AddVariable(2.0, "z");
    // Box reaches the shared block only through its own block, while Wall is bound to it directly.
    // Deleting Box may therefore take only the outer block, although both were in its chain.
    auto* own = new TWatchedBlock(shared, 0, &ownGone);
    box->BindParameter(5, 0, own);
    wall->BindParameter(5, 0, shared);
    AddPin(scene, 1, "Box", "a.jpg");
    AddPin(scene, 2, "Wall", "a.jpg");
    // The selection is a plain pointer to the primitive, so the removal has to clear it or it
    // would be left pointing at a deleted object.
    scene.SetSelectedPrimitive(box);

    const TChangeStamp before = scene.GetChangeStamp();
    scene.RemovePrimitiveByName("Box");
    EXPECT_TRUE(ownGone);
    EXPECT_FALSE(sharedGone);
    EXPECT_EQ(PrimitiveNames(scene), (Names{"Wall"}));
    EXPECT_EQ(scene.GetSelectedPrimitive(), nullptr);
    EXPECT_EQ(photo->FindWorldObject("Box"), nullptr);
    EXPECT_NE(photo->FindWorldObject("Wall"), nullptr);
    EXPECT_EQ(PinTags(scene), (std::vector<int>{2}));
    EXPECT_GT(scene.GetChangeStamp(), before);

    scene.RemovePrimitiveByName("Roof");  // unknown: nothing happens
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
    // With Wall gone no primitive reaches the shared block any more, so this removal is the one
    // that must delete it.
    scene.RemovePrimitive(wall);
    EXPECT_TRUE(sharedGone);
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
}

TEST(WorldScene, DeletingAStrayNamesakeLeavesTheScenesPrimitiveAlone) {
    TWorldScene scene;
    AddStub(scene, "Box");
    TWorldImage* photo = AddPhoto(scene, "a.jpg");
    scene.UpdateWorldObjects(false);
    AddPin(scene, 1, "Box", "a.jpg");
    // The stray has the same name as the scene's Box and lives on the stack. A deletion that
    // looked only at the name would take away the wrong primitive, with its pin and its world
    // object.
    TStubPrimitive stray("Box");
    scene.DeletePrimitive(&stray);  // not the scene's: nothing happens
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
    EXPECT_NE(photo->FindWorldObject("Box"), nullptr);
    EXPECT_EQ(scene.ConstraintCount(), 1u);
}

TEST(WorldScene, ReplacingKeepsTheBlocksTheNewcomerIsBoundTo) {
    TWorldScene scene;
    TStubPrimitive* old = AddStub(scene, "Box");
    AddStub(scene, "Arch");
    bool gone = false;
    auto* block = new TWatchedBlock(&scene.GetGlobals(), 0, &gone);
    scene.GetGlobals().AddVariable(0.5, "w");
    old->BindParameter(6, 0, block);
    scene.SetSelectedPrimitive(old);

    auto newcomer = std::make_unique<TStubPrimitive>("Box");
    // Old and new are bound to the same block before the exchange. The scene must judge which
    // blocks are unused with the newcomer already in place; judged between removal and insertion,
    // this block would look unused and be deleted under the newcomer.
    newcomer->BindParameter(6, 0, block);
    TStubPrimitive* raw = newcomer.get();
    ASSERT_TRUE(scene.ReplacePrimitive(std::move(newcomer)));
    EXPECT_FALSE(gone);
    EXPECT_EQ(scene.FindPrimitive("Box"), raw);
    EXPECT_EQ(scene.PrimitiveCount(), 2u);
    // The selection is cleared, not carried over to the newcomer of the same name.
    EXPECT_EQ(scene.GetSelectedPrimitive(), nullptr);
}

TEST(WorldScene, ReplacingWithOtherBlocksDeletesTheOldOnes) {
    // As many blocks before as after, yet the victim's block is unreachable
    // and must go rather than leak.
    TWorldScene scene;
    TStubPrimitive* old = AddStub(scene, "Box");
    bool oldGone = false, newGone = false;
    old->BindParameter(6, 0, new TWatchedBlock(&scene.GetGlobals(), 0, &oldGone));
    scene.GetGlobals().AddVariable(0.5, "w");
    auto newcomer = std::make_unique<TStubPrimitive>("Box");
    newcomer->BindParameter(6, 0, new TWatchedBlock(&scene.GetGlobals(), 0, &newGone));
    ASSERT_TRUE(scene.ReplacePrimitive(std::move(newcomer)));
    // Only what the remaining primitives can reach decides; comparing the number of blocks would
    // give one before and one after, and find nothing to delete.
    EXPECT_TRUE(oldGone);
    EXPECT_FALSE(newGone);
}

TEST(WorldScene, ReplacingAnUnknownNameAddsTheNewcomer) {
    TWorldScene scene;
    AddStub(scene, "Arch");
    // With no Box to replace, the call works as a plain addition, including the sorted insertion
    // in front of Arch.
    ASSERT_TRUE(scene.ReplacePrimitive(std::make_unique<TStubPrimitive>("Box")));
    EXPECT_EQ(PrimitiveNames(scene), (Names{"Box", "Arch"}));
}

TEST(WorldScene, DestructionDeletesEveryBlockOnce) {
    // The flag is declared outside the inner block so that it outlives the scene and can be read
    // after the scene's destructor has run.
    bool gone = false;
    {
        TWorldScene scene;
        TStubPrimitive* a = AddStub(scene, "A");
        TStubPrimitive* b = AddStub(scene, "B");
        scene.GetGlobals().AddVariable(1.0, "g");
        auto* block = new TWatchedBlock(&scene.GetGlobals(), 0, &gone);
        a->BindParameter(6, 0, block);
        // Both primitives share one block, so a destructor that deleted the blocks primitive by
        // primitive would free it twice.
        b->BindParameter(6, 0, block);
        AddPhoto(scene, "a.jpg");
        AddPin(scene, 1, "A", "a.jpg");
    }
    EXPECT_TRUE(gone);
}

// ---- bounding box, tolerance, change stamp --------------------------------------

TEST(WorldScene, BoundingBoxIsCachedUntilSomethingMoves) {
    TWorldScene scene;
    TStubPrimitive* box = AddStub(scene, "Box");
    TStubPrimitive* wall = AddStub(scene, "Wall");
    box->box = TBox3D(TVector3D(0, 0, 0), TVector3D(1, 2, 2));
    wall->box = TBox3D(TVector3D(-2, 1, 0), TVector3D(0, 3, 1));

    // The union takes the smaller minimum and the larger maximum on each axis: x from -2 to 1, y
    // from 0 to 3, z from 0 to 2.
    const TBox3D expected(TVector3D(-2, 0, 0), TVector3D(1, 3, 2));
    EXPECT_EQ(scene.GetBoundingBox(), expected);
    EXPECT_EQ(box->boxRequests, 1);
    EXPECT_EQ(scene.GetBoundingBox(), expected);
    EXPECT_EQ(box->boxRequests, 1);  // cached
    scene.UpdateModelTolerance();
    EXPECT_EQ(box->boxRequests, 1);
    // The tolerance is the diagonal of the box divided by 10000. The sides here are 3, 3 and 2, so
    // it is the root of 22 over 10000, about 0.00047. Computing it uses the cached box, hence the
    // unchanged request count above.
    EXPECT_DOUBLE_EQ(GetModelTolerance(), std::sqrt(9.0 + 9.0 + 4.0) / 10000);

    box->box = TBox3D(TVector3D(0, 0, 0), TVector3D(60, 80, 0));
    // Assigning the stub's box tells the scene nothing; it is the value change that makes the
    // cached box stale. Without this line the old box would be answered.
    box->GetStateObject()->SetValue(3, 5.0);  // a solvable value changes
    EXPECT_EQ(scene.GetBoundingBox(), TBox3D(TVector3D(-2, 0, 0), TVector3D(60, 80, 1)));
    EXPECT_EQ(box->boxRequests, 2);
    scene.UpdateModelTolerance();
    EXPECT_DOUBLE_EQ(GetModelTolerance(),
                     std::sqrt(62.0 * 62.0 + 80.0 * 80.0 + 1.0) / 10000);

    // Adding a primitive counts as a change too.
    AddStub(scene, "Arch");
    // The result does not matter here; the call only gives the scene a reason to ask the
    // primitives again.
    scene.GetBoundingBox();
    EXPECT_EQ(box->boxRequests, 3);
}

// A primitive without vertices answers a box whose minimum lies above its
// maximum; it adds nothing to the scene's box.
TEST(WorldScene, PrimitiveWithoutVerticesLeavesTheBoxAlone) {
    TWorldScene scene;
    TStubPrimitive* box = AddStub(scene, "Box");
    TStubPrimitive* empty = AddStub(scene, "Empty");
    const TBox3D nothing(TVector3D(1e30, 1e30, 1e30), TVector3D(-1e30, -1e30, -1e30));
    empty->box = nothing;
    box->box = TBox3D(TVector3D(0, 0, 0), TVector3D(3, 4, 0));
    EXPECT_EQ(scene.GetBoundingBox(), box->box);
    scene.UpdateModelTolerance();
    // The diagonal of a 3 by 4 box is 5. Had the inverted box been counted, the value would be off
    // by many orders of magnitude.
    EXPECT_DOUBLE_EQ(GetModelTolerance(), 5.0 / 10000);

    // With no primitive holding a point, the box is the zero box.
    box->box = nothing;
    // The value change drops the cached box. Without it the 3 by 4 box from above would come back,
    // and the case without points would never be computed.
    box->GetStateObject()->SetValue(3, 1.0);
    EXPECT_EQ(scene.GetBoundingBox(), TBox3D::Zero);
    scene.UpdateModelTolerance();
    EXPECT_EQ(GetModelTolerance(), 0.0);
    // The model tolerance is global and not part of the scene, so it is put back for the tests
    // that run after this one.
    SetModelTolerance(kInitialModelTolerance);
}

TEST(WorldScene, EmptySceneHasTheZeroBoxAndToleranceZero) {
    // Starting from the initial value ensures that the zero below comes from this scene's update
    // and not from an earlier test.
    SetModelTolerance(kInitialModelTolerance);
    TWorldScene scene;
    EXPECT_EQ(scene.GetBoundingBox(), TBox3D::Zero);
    scene.UpdateModelTolerance();
    EXPECT_EQ(GetModelTolerance(), 0.0);
    SetModelTolerance(kInitialModelTolerance);
}

TEST(WorldScene, ChangeStampTakesPhotographsAndCameraButNotPins) {
    TWorldScene scene;
    TWorldImage* photo = AddPhoto(scene, "a.jpg");
    TChangeStamp before = scene.GetChangeStamp();
    AddPin(scene, 1, "Box", "a.jpg");
    // AddConstraint takes a stamp of the scene's own; the pin's stamp itself
    // does not count.
    before = scene.GetChangeStamp();
    scene.GetConstraint(0)->SetImagePosition(3, 4);
    EXPECT_EQ(scene.GetChangeStamp(), before);

    // Photographs and the camera carry stamps of their own, and the scene's answer has to cover
    // them, although neither change goes through a method of the scene.
    photo->Rename("b.jpg");
    EXPECT_GT(scene.GetChangeStamp(), before);
    before = scene.GetChangeStamp();
    scene.GetWorldCamera().SetFocalLength(30);
    EXPECT_GT(scene.GetChangeStamp(), before);

    // Passing null throws the camera with focal length 30 away; the next access meets a new one
    // with the default focal length, so callers never have to handle a missing camera.
    scene.SetWorldCamera(nullptr);
    EXPECT_GT(scene.GetChangeStamp(), 0u);  // a camera is created again
    EXPECT_EQ(scene.GetWorldCamera().GetFocalLength(), TWorldCamera::kDefaultFocalLength);
}

TEST(WorldScene, UpdateWorldObjectsCanStickToTheCurrentPhotograph) {
    TWorldScene scene;
    AddStub(scene, "Box");
    AddStub(scene, "Wall");
    TWorldImage* a = AddPhoto(scene, "a.jpg");
    TWorldImage* b = AddPhoto(scene, "b.jpg");
    scene.SetCurrentImage(b);
    // With true only the current photograph gets its world objects, so a.jpg stays empty until the
    // second call, which covers all photographs.
    scene.UpdateWorldObjects(true);
    EXPECT_EQ(a->GetObjectCount(), 0u);
    EXPECT_EQ(b->GetObjectCount(), 2u);
    scene.UpdateWorldObjects(false);
    EXPECT_EQ(a->GetObjectCount(), 2u);
    EXPECT_EQ(b->GetObjectCount(), 2u);
}

TEST(WorldScene, ConstructionStartsInNavigationModeWithAGlobalStateObject) {
    TWorldScene scene;
    // Editing starts locked, which is the navigation mode the test is named after.
    EXPECT_EQ(scene.GetEditLocked(), 1u);
    EXPECT_EQ(scene.GetGlobals().GetName(), TRefString("global"));
    EXPECT_EQ(scene.GetGlobals().GetCount(), 0u);
    EXPECT_TRUE(scene.IsSetupDirty());
    EXPECT_EQ(scene.GetUnitScale(), 1.0);
    EXPECT_EQ(scene.GetCurrentImage(), nullptr);
    EXPECT_EQ(scene.GetSelectedPrimitive(), nullptr);
    EXPECT_EQ(scene.GetNotificationHandler(), nullptr);
}

class TRecordingNotifications : public TNotificationHandler {
  public:
    // The handler writes into a vector it does not own, so the vector has to live at least as long
    // as the handler.
    explicit TRecordingNotifications(std::vector<int>* codes) : codes_(codes) {}
    void Notify(int code) override { codes_->push_back(code); }
    void ShowMessage(const TUIString&) override {}

  private:
    std::vector<int>* codes_;
};

TEST(WorldScene, NotificationsReachTheInstalledHandler) {
    TWorldScene scene;
    scene.Notify(TWorldScene::kNotifyGeometryChanged);  // no handler: nothing
    std::vector<int> first, second;
    TRecordingNotifications firstHandler(&first), secondHandler(&second);
    scene.SetNotificationHandler(&firstHandler);
    scene.Notify(TWorldScene::kNotifyGeometryChanged);
    // Installing a handler replaces the one before; there is no list of handlers. So the first
    // gets only code 5 and the second only code 7.
    scene.SetNotificationHandler(&secondHandler);
    scene.Notify(TWorldScene::kNotifyTexturesChanged);
    scene.SetNotificationHandler(nullptr);
    scene.Notify(TWorldScene::kNotifyTexturesChanged);  // cleared: nothing
    EXPECT_EQ(first, (std::vector<int>{5}));
    EXPECT_EQ(second, (std::vector<int>{7}));
}

}  // namespace

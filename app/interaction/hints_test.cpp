// The status line's and the guide's texts: which entry each situation
// chooses, every entry reached, and the two entries that take the pin
// kind's word.
#include "app/interaction/hints.h"

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "drawing/snapstate/snapstate.h"
#include "model/hostservices.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/flatpolygon.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Constructing a std::string from a null pointer is undefined, so a null text becomes the empty
// string.
std::string Text(const TUIString& s) {
    return s.GetText() != nullptr ? s.GetText() : "";
}
std::string Entry(long n) {
    return Text(GetEngineString(n));
}

// GetEngineString needs the string list loaded, so each test opens the data file first. A failed
// ASSERT in SetUp keeps the test body from running; derived fixtures inherit this.
class Hints : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(shell.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    }
    CHeadlessShell shell;
};

// The other tests compare texts, not numbers, so two entries with equal texts would let a wrong
// choice pass. This test rules that out.
TEST_F(Hints, TheEntriesAreThereAndTellTheSituationsApart) {
    // These are the values of eHintText in hints.cpp. That enum is local to its file, so an entry
    // added there has to be added here by hand.
    const long used[] = {2,  3,  15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 33, 34,
                         35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 81, 82, 83};
    std::set<std::string> seen;
    for (long n : used) {
        const std::string text = Entry(n);
        EXPECT_FALSE(text.empty()) << "entry " << n;
        // The insertion reports false when the text is already in the set, which means that an
        // earlier entry has the same one.
        EXPECT_TRUE(seen.insert(text).second)
            << "entry " << n << " repeats \"" << text << "\"";
    }
    // The two pin texts take the pin's kind word and nothing else.
    for (long n : {82, 83}) {
        const std::string text = Entry(n);
        EXPECT_TRUE(TUIString::IsStringFormat(text.c_str(), 1)) << text;
        // Equal first and last positions mean at most one placeholder. Both are npos when there is
        // none, so the next line demands that one exists.
        EXPECT_EQ(text.find("%s"), text.rfind("%s")) << text;
        EXPECT_NE(text.find("%s"), std::string::npos) << text;
    }
}

// The ellipsoid pin and the glue share entry 35, which shows that both reach the fallback.
TEST_F(Hints, PinKindNames) {
    const TSymbolicPointConstraint point(0, 0, TVertexName("Box", 0), "a.jpg");
    const TSymbolicLineConstraint line(0, 0, TVertexName("Box", 0), TVertexName("Box", 3),
                                       "a.jpg");
    const TSymbolicEllipsoidConstraint outline(0, 0, TVertexName("Ball", 0), "a.jpg");
    const TSymbolicGlueConstraint glue(TVertexName("Box", 0), TVertexName("Post", 0));
    EXPECT_EQ(Text(GetPinKindName(point)), Entry(33));
    EXPECT_EQ(Text(GetPinKindName(line)), Entry(34));
    EXPECT_EQ(Text(GetPinKindName(outline)), Entry(35));
    EXPECT_EQ(Text(GetPinKindName(glue)), Entry(35));
}

// Each row sets up one situation and names the expected text. Rows that meet several conditions at
// once pin down the order of the tests in GetEditHint.
TEST_F(Hints, EditHintsByButtonLatchKeysAndSnapKind) {
    TCubePrimitive box("Box");
    TCubePrimitive other("Other");
    TFlatPolygonPrimitive polygon("Polygon", 4, false);
    TSymbolicPointConstraint point(0, 0, TVertexName("Box", 0), "a.jpg");
    TSymbolicLineConstraint line(0, 0, TVertexName("Box", 0), TVertexName("Box", 3),
                                 "a.jpg");
    TSymbolicEllipsoidConstraint outline(0, 0, TVertexName("Ball", 0), "a.jpg");
    const std::string pointWord = Entry(33), lineWord = Entry(34), otherWord = Entry(35);
    // Fills the kind word into entry 82 or 83 through the same Format call that GetEditHint uses,
    // so the expected text is built the same way.
    const auto format = [](long n, const std::string& word) {
        return Text(GetEngineString(n).Format(TUIString(word.c_str())));
    };

    enum eKind { kNone, kCorner, kEdge, kPin };
    // The four flags and the kind drive the snap state, snapped is the object of a pin snap, and
    // the last three pointers are passed to GetEditHint as they stand.
    struct sCase {
        bool button, glue, caps, add;
        eKind kind;
        TSymbolicConstraint* snapped;
        const TPrimitive* under;
        const TPrimitive* selected;
        const TSymbolicConstraint* dragged;
        std::string expected;
    };
    // Examples of precedence: caps with a snapped corner gives 19, not 25; the other cube under a
    // snapped corner gives 20; caps during a drag without a pin gives 18, since the button is
    // tested first.
    const sCase cases[] = {
        // Button held, glue latched.
        {true, true, false, false, kCorner, nullptr, nullptr, &box, nullptr, Entry(15)},
        {true, true, false, false, kCorner, nullptr, &other, &box, nullptr, Entry(2)},
        {true, true, false, false, kEdge, nullptr, &other, &box, nullptr, Entry(3)},
        {true, true, false, false, kNone, nullptr, &other, &box, nullptr, Entry(15)},
        {true, true, false, false, kPin, &point, &other, &box, nullptr, Entry(15)},
        // Button held without glue.
        {true, false, false, false, kNone, nullptr, &box, &box, &point,
         format(82, pointWord)},
        {true, false, false, false, kNone, nullptr, &box, &box, &line,
         format(82, lineWord)},
        {true, false, false, false, kNone, nullptr, &box, &box, &outline,
         format(82, otherWord)},
        {true, false, true, false, kNone, nullptr, &box, &box, nullptr, Entry(18)},
        // Button up.
        {false, false, true, false, kCorner, nullptr, &box, &box, nullptr, Entry(19)},
        {false, false, false, false, kCorner, nullptr, &other, &box, nullptr, Entry(20)},
        {false, false, false, true, kNone, nullptr, nullptr, &box, nullptr, Entry(21)},
        {false, false, false, false, kNone, nullptr, &box, &box, nullptr, Entry(22)},
        {false, false, false, false, kNone, nullptr, nullptr, &box, nullptr, Entry(23)},
        {false, false, false, true, kNone, nullptr, nullptr, nullptr, nullptr, Entry(23)},
        {false, false, false, false, kCorner, nullptr, &box, &box, nullptr, Entry(25)},
        {false, true, false, false, kCorner, nullptr, &box, &box, nullptr, Entry(24)},
        {false, false, false, true, kCorner, nullptr, &box, &box, nullptr, Entry(25)},
        {false, false, false, true, kCorner, nullptr, &polygon, &polygon, nullptr,
         Entry(26)},
        {false, false, false, false, kEdge, nullptr, &box, &box, nullptr, Entry(28)},
        {false, true, false, false, kEdge, nullptr, &box, &box, nullptr, Entry(24)},
        {false, false, false, true, kEdge, nullptr, &polygon, &polygon, nullptr,
         Entry(29)},
        {false, false, false, false, kEdge, nullptr, &polygon, &polygon, nullptr,
         Entry(28)},
        {false, false, false, false, kPin, &point, &box, &box, nullptr,
         format(83, pointWord)},
        {false, false, false, false, kPin, &line, &box, &box, nullptr,
         format(83, lineWord)},
        {false, false, false, true, kPin, &point, &polygon, &polygon, nullptr, Entry(26)},
    };
    int row = 0;
    for (const sCase& c : cases) {
        // Rows count from 0 in the order of the table, comments not included, so a failure message
        // leads to its initialiser.
        SCOPED_TRACE(testing::Message() << "row " << row++);
        // A new state for each row keeps a latch or a snap from carrying over to the next.
        TSnapState snap;
        // The latch closes only with the button down and the glue key.
        snap.SetButtonDown(true);
        snap.SetFlags(c.caps, c.add, c.glue);
        // Rows with glue but no button release it here, after the latch has closed. The latch must
        // outlive the release, which the next line checks; otherwise entry 24 could not be
        // reached.
        snap.SetButtonDown(c.button);
        ASSERT_EQ(snap.IsGlueLatched(), c.glue);
        // Rows of kind kNone call no setter and so test the state's initial snap kind.
        if (c.kind == kCorner) snap.SetCorner(TVertexName("Box", 0));
        if (c.kind == kEdge)
            snap.SetEdge(TVertexName("Box", 0), TVertexName("Box", 3), {});
        if (c.kind == kPin) snap.SetPin(c.snapped);
        EXPECT_EQ(Text(GetEditHint(snap, c.under, c.selected, c.dragged)), c.expected);
    }
}

// A photograph that needs no file.
class TNamedPhoto : public TWorldImage {
  public:
    explicit TNamedPhoto(const char* name) : TWorldImage(TRefString(name)) {}
    TVector2D PhotoSize() const override { return TVector2D(640, 480); }
};

// Adds an initially empty scene to the loaded strings. The tests grow it step by step and ask for
// the guide after each step, so the order of their statements matters.
class GuideHints : public Hints {
  public:
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards.
    TWorldImage* AddPhoto(const char* name) {
        auto photo = std::make_unique<TNamedPhoto>(name);
        TWorldImage* raw = photo.get();
        EXPECT_TRUE(scene.AddImage(std::move(photo)));
        // Leaves an existing current photograph alone, so in a test with several the first one
        // added stays current.
        if (scene.GetCurrentImage() == nullptr) scene.SetCurrentImage(raw);
        return raw;
    }
    void AddBox(const char* name) {
        EXPECT_TRUE(
            scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString(name))));
    }
    // Vertex numbers start from 0 on every call, so repeated calls pin the same vertices again.
    // The guide counts pins, not distinct vertices, so the repeats still add up.
    void AddPointPins(int n, const char* photo) {
        for (int i = 0; i < n; ++i)
            scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
                i, i, TVertexName("Box", 3 * i), photo));
    }
    std::string Guide() { return Text(GetGuideHint(scene)); }
    // The tiny step shows that the guide compares the cameras exactly; with a tolerance the tests
    // for a moved camera would fail.
    void MoveWorldCamera() {
        TWorldCamera& camera = scene.GetWorldCamera();
        camera.SetEye(camera.GetEye() + TVector3D(0, 0, 1e-9));
    }
    TWorldScene scene;
};

TEST_F(GuideHints, WithoutANamedPhotographTheFirstStep) {
    EXPECT_EQ(Guide(), Entry(81));
    // The second case has a current image but no name for it, and must give the same first step as
    // no image at all.
    auto unnamed = std::make_unique<TWorldImage>();
    TWorldImage* raw = unnamed.get();
    ASSERT_TRUE(scene.AddImage(std::move(unnamed)));
    scene.SetCurrentImage(raw);
    EXPECT_EQ(Guide(), Entry(81));
}

// The scene starts in edit mode with one photograph and gains one thing at a time, each changing
// or keeping the answer.
TEST_F(GuideHints, OnePhotographInEditMode) {
    scene.SetEditLocked(0);
    AddPhoto("a.jpg");
    EXPECT_EQ(Guide(), Entry(36));
    AddBox("Box");
    EXPECT_EQ(Guide(), Entry(37));
    // Pins of another photograph count too: the counts are the scene's.
    AddPointPins(1, "elsewhere.jpg");
    EXPECT_EQ(Guide(), Entry(39));
    // One pin elsewhere and four here make five, one short of the six that count as enough. The
    // next pin reaches six and turns the answer from 39 to 40.
    AddPointPins(4, "a.jpg");
    EXPECT_EQ(Guide(), Entry(39));
    AddPointPins(1, "a.jpg");
    EXPECT_EQ(Guide(), Entry(40));
    // The six point pins are still there, so entry 38 shows that the line pin takes precedence.
    scene.AddConstraint(std::make_unique<TSymbolicLineConstraint>(
        0, 0, TVertexName("Box", 0), TVertexName("Box", 3), "a.jpg"));
    EXPECT_EQ(Guide(), Entry(38));
    // A second primitive outranks every pin placed so far.
    AddBox("Other");
    EXPECT_EQ(Guide(), Entry(41));
}

// With no point or line pins, the glue is enough to get past the text for no pins; the point count
// of zero then gives entry 39.
TEST_F(GuideHints, AGlueAloneCountsAsAPin) {
    scene.SetEditLocked(0);
    AddPhoto("a.jpg");
    AddBox("Box");
    scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(TVertexName("Box", 0),
                                                                  TVertexName("Box", 3)));
    EXPECT_EQ(Guide(), Entry(39));
}

TEST_F(GuideHints, OnePhotographInNavigationMode) {
    scene.SetEditLocked(1);
    TWorldImage* photo = AddPhoto("a.jpg");
    // Copying the photograph's camera makes eye and angles equal to the last bit, which the
    // unmoved texts need.
    scene.GetWorldCamera().CopyFrom(photo->GetCamera());
    EXPECT_EQ(Guide(), Entry(42));
    AddBox("Box");
    EXPECT_EQ(Guide(), Entry(44));
    MoveWorldCamera();
    EXPECT_EQ(Guide(), Entry(43));
}

// The first photograph stays current throughout, so pins on b.jpg do not help it.
TEST_F(GuideHints, TwoPhotographs) {
    scene.SetEditLocked(0);
    TWorldImage* first = AddPhoto("a.jpg");
    AddPhoto("b.jpg");
    AddBox("Box");
    AddPointPins(3, "b.jpg");
    // Three pins exist in the scene, but none on a.jpg; one there is enough for the next text.
    EXPECT_EQ(Guide(), Entry(45));
    AddPointPins(1, "a.jpg");
    EXPECT_EQ(Guide(), Entry(46));
    scene.SetEditLocked(1);
    scene.GetWorldCamera().CopyFrom(first->GetCamera());
    EXPECT_EQ(Guide(), Entry(47));
    MoveWorldCamera();
    // Entry 43 for a moved camera is shared with the case of one photograph.
    EXPECT_EQ(Guide(), Entry(43));
}

TEST_F(GuideHints, NoGuideForLargerScenes) {
    scene.SetEditLocked(0);
    AddPhoto("a.jpg");
    AddPhoto("b.jpg");
    AddPhoto("c.jpg");
    EXPECT_EQ(Guide(), "");  // even without pins in the current one
    // The photograph limit is already exceeded in the fixture's scene, so the primitive limit
    // needs a scene of its own with one photograph.
    TWorldScene small;
    small.SetEditLocked(0);
    auto photo = std::make_unique<TNamedPhoto>("a.jpg");
    TWorldImage* raw = photo.get();
    ASSERT_TRUE(small.AddImage(std::move(photo)));
    small.SetCurrentImage(raw);
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_TRUE(
            small.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString(name))));
    // Four primitives are still within the limit and give the text for several; the fifth empties
    // the guide.
    EXPECT_EQ(Text(GetGuideHint(small)), Entry(41));
    ASSERT_TRUE(small.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("E"))));
    EXPECT_EQ(Text(GetGuideHint(small)), "");
}

}  // namespace

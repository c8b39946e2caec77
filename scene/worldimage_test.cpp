// The photograph: its size with and without a file, the camera framed to
// it, the pixels loaded once, the world objects and their rebuild with the
// pins' marks carried over.
#include "scene/worldimage.h"

#include <gtest/gtest.h>

#include "drawing/pngstreamer.h"
#include "scene/scenefixture_test.h"
#include "testutil/testutil.h"

namespace {

using scenetest::CountingStreamer;
using scenetest::TStubPrimitive;

// With no file name the photograph counts as 500 by 500. The camera's scale equals that size and
// its offset is half of it, 500 / 2 = 250 on each axis, which puts the origin in the middle of the
// picture.
TEST(WorldImage, UnnamedPhotographIsFiveHundredSquareAndFramesItsCamera) {
    TWorldImage image;
    EXPECT_EQ(image.PhotoSize(), TVector2D(500, 500));
    EXPECT_FALSE(image.PhotoFileReadable());
    EXPECT_EQ(image.OpenPhoto(), nullptr);
    TWorldCamera& camera = image.GetCamera();
    EXPECT_EQ(camera.GetScreenScale(), TVector2D(500, 500));
    EXPECT_EQ(camera.GetScreenOffset(), TVector2D(250, 250));
}

TEST(WorldImage, OpenPhotoReadsOnceAndTakesOneStamp) {
    scenetest::TCountingStreamer& streamer = CountingStreamer();
    TWorldImage image("holiday/front.stubphoto");
    // The reads are compared with a count taken here, not with zero, so reads made through the
    // same streamer before this point do not disturb the result.
    const int readsBefore = streamer.reads;
    const TChangeStamp before = image.GetChangeStamp();

    TPixels* pixels = image.OpenPhoto();
    ASSERT_NE(pixels, nullptr);
    const TChangeStamp afterFirst = image.GetChangeStamp();
    EXPECT_GT(afterFirst, before);
    // The second call must hand back the same pointer without another read and without a new
    // stamp. Otherwise looking at the photograph would itself look like a change to it.
    EXPECT_EQ(image.OpenPhoto(), pixels);
    EXPECT_EQ(streamer.reads, readsBefore + 1);
    EXPECT_EQ(image.GetChangeStamp(), afterFirst);
    EXPECT_EQ(image.PhotoSize(), TVector2D(6, 4));
}

TEST(WorldImage, SizeComesFromTheStreamerWithoutLoading) {
    scenetest::TCountingStreamer& streamer = CountingStreamer();
    TWorldImage image("sizeonly.stubphoto");
    const int readsBefore = streamer.reads;
    EXPECT_EQ(image.PhotoSize(), TVector2D(6, 4));
    EXPECT_TRUE(image.PhotoFileReadable());
    EXPECT_EQ(streamer.reads, readsBefore);
    // The camera is framed from the reported size alone: half of 6 by 4 is (3, 2), and the pixel
    // read count has not moved by then.
    EXPECT_EQ(image.GetCamera().GetScreenOffset(), TVector2D(3, 2));
    // The file reports a size but gives no pixels: nothing is kept.
    EXPECT_EQ(image.OpenPhoto(), nullptr);
}

TEST(WorldImage, TheFileSizeIsReadOnceUntilARename) {
    scenetest::TCountingStreamer& streamer = CountingStreamer();
    TWorldImage image("sizeonly/first.stubphoto");
    const int before = streamer.sizeReads;
    // Asking for the camera needs the photograph's size too. These three calls and the PhotoSize
    // call below must together cost one size read.
    for (int i = 0; i < 3; ++i) image.GetCamera();
    EXPECT_EQ(image.PhotoSize(), TVector2D(6, 4));
    EXPECT_EQ(streamer.sizeReads, before + 1);
    ASSERT_TRUE(image.Rename("sizeonly/second.stubphoto"));
    EXPECT_EQ(image.PhotoSize(), TVector2D(6, 4));
    // The rename drops the remembered size even though the new file has the same one, so the count
    // goes from one to two.
    EXPECT_EQ(streamer.sizeReads, before + 2);
    // A size that could not be told is asked for again.
    ASSERT_TRUE(image.Rename("gone/unreadable.stubphoto"));
    EXPECT_EQ(image.PhotoSize(), TVector2D(1, 1));
    EXPECT_EQ(image.PhotoSize(), TVector2D(1, 1));
    // The 1 by 1 answer is a fallback and is not remembered. Both calls above asked the streamer
    // again, which takes the count from 2 to 4.
    EXPECT_EQ(streamer.sizeReads, before + 4);
}

TEST(WorldImage, UnreadableOrUnknownFilesGiveNoPixelsAndSizeOne) {
    CountingStreamer();
    // Two ways to fail: an ending the stub streamer handles but with a file it cannot read, and an
    // ending with no streamer at all. Both must look the same to the caller.
    for (const char* name : {"gone/unreadable.stubphoto", "notes.unknownformat"}) {
        SCOPED_TRACE(name);
        TWorldImage image(name);
        const TChangeStamp before = image.GetChangeStamp();
        EXPECT_EQ(image.OpenPhoto(), nullptr);
        // A failed load takes no stamp, so repeated attempts on a missing file do not mark the
        // image as changed.
        EXPECT_EQ(image.GetChangeStamp(), before);
        EXPECT_EQ(image.PhotoSize(), TVector2D(1, 1));
        EXPECT_FALSE(image.PhotoFileReadable());
    }
}

TEST(WorldImage, RealPngIsMeasuredThenLoaded) {
    // Both objects are static because the factory is given the streamer's address: it has to stay
    // alive after this test ends, and the registration runs once per process even if the test is
    // repeated.
    static const TPNGImageStreamer png;
    static const bool registered = TStreamerFactory::RegisterStreamer(".png\0", &png);
    ASSERT_TRUE(registered);
    const std::string path = testutil::SourcePath("drawing/testdata/streamers/rgb8.png");
    TWorldImage image(path.c_str());
    EXPECT_EQ(image.PhotoSize(), TVector2D(7, 5));
    EXPECT_TRUE(image.PhotoFileReadable());
    TPixels* pixels = image.OpenPhoto();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetWidth(), 7);
    EXPECT_EQ(pixels->GetHeight(), 5);
}

TEST(WorldImage, RenameRefusesNamesTheDocumentCannotCarry) {
    TWorldImage image("a.jpg");
    // One name for each refused character: double quote, tab, line feed and carriage return. A
    // refusal must leave both the old name and the stamp alone, while the space in the accepted
    // name further down is allowed.
    for (const char* bad :
         {"say \"cheese\".jpg", "tab\there.jpg", "two\nlines.jpg", "cr\r.jpg"}) {
        const TChangeStamp before = image.GetChangeStamp();
        EXPECT_FALSE(image.Rename(bad)) << bad;
        EXPECT_EQ(image.GetNameRef(), TRefString("a.jpg"));
        EXPECT_EQ(image.GetChangeStamp(), before);
    }
    const TChangeStamp before = image.GetChangeStamp();
    EXPECT_TRUE(image.Rename("with space/b.jpg"));
    EXPECT_EQ(image.GetName(), TRefString("with space/b.jpg"));
    EXPECT_GT(image.GetChangeStamp(), before);
}

TEST(WorldImage, ClearedCameraIsReplacedWhenAskedFor) {
    TWorldImage image;
    image.ClearCamera();
    // PeekCamera reports the missing camera as null and does not make one. GetCamera creates it,
    // and the new camera is framed to the photograph again, not left at bare defaults.
    EXPECT_EQ(image.PeekCamera(), nullptr);
    TWorldCamera& camera = image.GetCamera();
    EXPECT_EQ(image.PeekCamera(), &camera);
    EXPECT_EQ(camera.GetScreenScale(), TVector2D(500, 500));
}

TEST(WorldImage, WorldObjectsAreFoundIteratedAndDeleted) {
    TWorldImage image;
    // Two objects share a name on purpose: a lookup or deletion by name must settle on the first
    // of them.
    for (const char* name : {"Wall", "Box", "Wall"}) {
        image.AddWorldObject(
            std::make_unique<TWorldPolyhedron>(&scenetest::QuadTopology(), name));
    }
    TWorldObject* firstWall = image.GetObject(0);
    EXPECT_EQ(image.FindWorldObject("Wall"), firstWall);
    EXPECT_EQ(image.FindWorldObject("Roof"), nullptr);

    // HasObjects supplies the starting cursor and NextObject moves it on. After the last object
    // the call gives null and the cursor is back at 0.
    std::uint32_t cursor = image.HasObjects();
    std::vector<TWorldObject*> seen;
    while (TWorldObject* object = image.NextObject(cursor)) seen.push_back(object);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], image.GetObject(2));
    EXPECT_EQ(cursor, 0u);

    // An unknown name deletes nothing but still takes a stamp.
    TChangeStamp before = image.GetChangeStamp();
    image.DeleteWorldObjectByName("Roof");
    EXPECT_EQ(image.GetObjectCount(), 3u);
    EXPECT_GT(image.GetChangeStamp(), before);

    // One call removes one object. From Wall, Box, Wall the first Wall goes and the others keep
    // their order, leaving Box, Wall.
    image.DeleteWorldObjectByName("Wall");
    ASSERT_EQ(image.GetObjectCount(), 2u);
    EXPECT_EQ(image.GetObject(0)->GetName(), TRefString("Box"));
    EXPECT_EQ(image.GetObject(1)->GetName(), TRefString("Wall"));

    // An object that never was in the list stays its owner's; the list keeps
    // its own.
    TWorldPolyhedron stray(&scenetest::QuadTopology(), "Stray");
    // The object lives on the stack, so the call must not try to free it.
    image.DeleteWorldObject(&stray);
    EXPECT_EQ(image.GetObjectCount(), 2u);
}

TEST(WorldImage, RebuildKeepsPinnedVerticesAndTheirPositions) {
    TWorldImage image;
    TStubPrimitive box("Box");
    image.UpdateWorldObject(box);
    TWorldObject* first = image.FindWorldObject("Box");
    ASSERT_NE(first, nullptr);
    // Vertex 2 is pinned at a point the projection would not give, so the check after the rebuild
    // can tell a carried-over position from a newly projected one.
    first->SetVertexFlags(2, TWorldObject::kPinnedVertex, true);
    first->SetVertexImagePoint(2, TVector2D(123, 45));

    box.GetStateObject()->SetValue(3, 1000);  // the projected corners move
    image.UpdateWorldObject(box);
    ASSERT_EQ(image.GetObjectCount(), 1u);
    TWorldObject* rebuilt = image.GetObject(0);
    // The rebuild puts a different object in the list, so a pointer obtained before an update must
    // be looked up again and not followed.
    EXPECT_NE(rebuilt, first);
    EXPECT_TRUE(rebuilt->TestVertexFlags(2, TWorldObject::kPinnedVertex));
    EXPECT_EQ(rebuilt->GetVertexImagePoint(2), TVector2D(123, 45));
    EXPECT_FALSE(rebuilt->TestVertexFlags(1, TWorldObject::kPinnedVertex));
    // Vertex 1 has no pin and follows the changed state value, while the pinned vertex 2 above
    // stays at (123, 45).
    EXPECT_EQ(rebuilt->GetVertexImagePoint(1), TVector2D(1010, 0));
}

TEST(WorldImage, LeavingTheViewDropsTheObjectAndReturningStartsWithoutPins) {
    TWorldImage image;
    TStubPrimitive box("Box");
    image.UpdateWorldObject(box);
    image.GetObject(0)->SetVertexFlags(0, TWorldObject::kPinnedVertex, true);

    box.visible = false;
    // Updating with a primitive that is out of view removes its world object, and the pin marks go
    // with it. The next update in view therefore has nothing to carry over.
    image.UpdateWorldObject(box);
    EXPECT_EQ(image.GetObjectCount(), 0u);

    box.visible = true;
    image.UpdateWorldObject(box);
    ASSERT_EQ(image.GetObjectCount(), 1u);
    EXPECT_FALSE(image.GetObject(0)->TestVertexFlags(0, TWorldObject::kPinnedVertex));
}

TEST(WorldImage, FaceOutlineOfANamedPrimitive) {
    TWorldImage image;
    TStubPrimitive box("Box");
    image.UpdateWorldObject(box);
    TPolygon2D* outline = image.FaceOutline(0, "Box");
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->GetCount(), 4u);
    EXPECT_EQ((*outline)[3], TVector2D(30, 0));
    // A name without a world object gives null, so callers have to test the outline before using
    // it.
    EXPECT_EQ(image.FaceOutline(0, "Roof"), nullptr);
}

TEST(WorldImage, ChangeStampFollowsCameraAndWorldObjects) {
    TWorldImage image;
    TChangeStamp before = image.GetChangeStamp();
    // The focal length is set directly on the camera, without a call on the image, yet the image's
    // stamp must still rise.
    image.GetCamera().SetFocalLength(50);
    EXPECT_GT(image.GetChangeStamp(), before);

    before = image.GetChangeStamp();
    TStubPrimitive box("Box");
    image.UpdateWorldObject(box);
    EXPECT_GT(image.GetChangeStamp(), before);
}

}  // namespace

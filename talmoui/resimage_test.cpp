// Shared, detached and spooled images from image resources.
#include "talmoui/resimage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "talmoui/elementdraw_test.h"
#include "talmoui/elementtest_util.h"

namespace {

// Checks the three ways to load an image from a resource against two small environments, one for a
// document and one for the application. The fixture holds one good and two malformed images in the
// document and a further good one in the application, so a test can reach it only by the
// fall-back. The tests follow sharing and release, the fall-back, the independence of copies,
// reading again after a purge, and the error codes.
class ResImageTest : public ::testing::Test {
  protected:
    ResImageTest() {
        // "short" keeps 20 of the 32 bytes a 3 x 2 image needs, and "huge" claims a width of
        // 100000, above the limit of 16384.
        doc = Env(
            {Record("imag", 5, "arrow", ImageBytes(3, 2, 0xFF000010)),
             Record("imag", 6, "short", ImageBytes(3, 2, 0).substr(0, 20)),
             Record("imag", 7, "huge", CRecordWriter(8).U32(0, 100000).U32(4, 1).Str())});
        appl.SetResourceEnv(
            Env({Record("imag", 9, "logo", ImageBytes(2, 2, 0xFF000100))}).release());
    }
    CAppl appl;
    std::unique_ptr<CResourceEnv> doc;
};

TEST_F(ResImageTest, SharedImagesAreCountedAndDestroyedByTheLastRelease) {
    CImage* a = nullptr;
    CImage* b = nullptr;
    ASSERT_EQ(LoadImageFromRes(a, CResImCreation(doc.get()), CResImParms("arrow")), 0);
    ASSERT_EQ(LoadImageFromRes(b, CResImCreation(doc.get()), CResImParms(5)), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Width(), 3);
    // Pixel values rise by one from the base in row order: the pixel at (2, 1) of a 3-wide image
    // is number 1 * 3 + 2 = 5, hence 0x10 + 5 = 0x15.
    EXPECT_EQ(PixelAt(*a, 2, 1), 0xFF000015u);
    EXPECT_EQ(SharedImageCount(*doc), 1u);
    ASSERT_EQ(ReleaseSharedImage(a), 0);
    EXPECT_EQ(a, nullptr);
    // One image is still listed because b holds it; the number is of images, not of loads.
    EXPECT_EQ(SharedImageCount(*doc), 1u);
    ASSERT_EQ(ReleaseSharedImage(b), 0);
    EXPECT_EQ(SharedImageCount(*doc), 0u);
}

TEST_F(ResImageTest, TheApplicationsEnvironmentStandsInWhenAllowed) {
    CImage* image = nullptr;
    ASSERT_EQ(LoadImageFromRes(image, CResImCreation(doc.get()), CResImParms("logo")), 0);
    auto* res = static_cast<CResImage*>(image);
    EXPECT_EQ(&res->FoundEnv(), appl.ResourceEnv());
    EXPECT_EQ(res->RequestedEnv(), doc.get());
    // Pixel 1 * 2 + 1 = 3 of the logo, so 0x100 + 3.
    EXPECT_EQ(PixelAt(*image, 1, 1), 0xFF000103u);
    EXPECT_EQ(ReleaseSharedImage(image), 0);
    EXPECT_EQ(LoadImageFromRes(image, CResImCreation(doc.get()), CResImParms("logo", 0)),
              6);
    EXPECT_EQ(image, nullptr);
    // Here the fall-back is allowed, but neither environment has the name.
    EXPECT_EQ(LoadImageFromRes(image, CResImCreation(doc.get()), CResImParms("none")), 6);
}

TEST_F(ResImageTest, ReleasingAnImageThatIsNotSharedAnswers6) {
    CImage plain(CImCreation(appl.SpoolSys(), 2, 2), CImParms());
    CImage* p = &plain;
    EXPECT_EQ(ReleaseSharedImage(p), 6);
    EXPECT_EQ(p, &plain);
    CImage* spooled = nullptr;
    ASSERT_EQ(LoadSpooledImageFromRes(spooled, CResImCreation(doc.get()), CResImParms(5)),
              0);
    CImage* kept = spooled;
    // A spooled image is a CResImage too, so it is the missing shared flag that makes the release
    // refuse it.
    EXPECT_EQ(ReleaseSharedImage(spooled), 6);
    EXPECT_EQ(spooled, kept);
    // The refused release destroyed nothing, so the test still owns the image.
    delete spooled;
}

TEST_F(ResImageTest, ADetachedImageChangesAlone) {
    CImage* shared = nullptr;
    CImage* detached = nullptr;
    ASSERT_EQ(LoadImageFromRes(shared, CResImCreation(doc.get()), CResImParms(5)), 0);
    ASSERT_EQ(
        LoadDetachedImageFromRes(detached, CResImCreation(doc.get()), CResImParms(5)), 0);
    ASSERT_NE(detached, shared);
    EXPECT_EQ(PixelAt(*detached, 0, 0), 0xFF000010u);
    ASSERT_EQ(detached->SetIVs(CImVector(0xFF123456u)), 0);
    EXPECT_EQ(PixelAt(*shared, 0, 0), 0xFF000010u);
    // The copy is a plain CImage and is refused by its type.
    EXPECT_EQ(ReleaseSharedImage(detached), 6);
    delete detached;
    EXPECT_EQ(ReleaseSharedImage(shared), 0);
}

TEST_F(ResImageTest, ASpooledImageIsReadAgainAfterAPurge) {
    CImage* image = nullptr;
    ASSERT_EQ(
        LoadSpooledImageFromRes(image, CResImCreation(doc.get()), CResImParms("arrow")),
        0);
    // The pixels are overwritten first, so that the value seen after the purge can only have come
    // from the resource.
    ASSERT_EQ(image->SetIVs(CImVector(0u)), 0);
    EXPECT_EQ(PixelAt(*image, 1, 0), 0u);
    image->Purge();
    EXPECT_EQ(PixelAt(*image, 1, 0), 0xFF000011u);
    delete image;
}

TEST_F(ResImageTest, MalformedResourcesGiveNoImage) {
    for (const char* name : {"short", "huge"}) {
        // A pointer that is not null and is never followed shows that the load itself sets it to
        // null.
        CImage* image = reinterpret_cast<CImage*>(8);
        EXPECT_EQ(LoadImageFromRes(image, CResImCreation(doc.get()), CResImParms(name)),
                  2)
            << name;
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(
            LoadDetachedImageFromRes(image, CResImCreation(doc.get()), CResImParms(name)),
            2);
        EXPECT_EQ(
            LoadSpooledImageFromRes(image, CResImCreation(doc.get()), CResImParms(name)),
            2);
        EXPECT_EQ(image, nullptr);
    }
    // The failed loads must leave no entry behind in the shared table.
    EXPECT_EQ(SharedImageCount(*doc), 0u);
    CImage* image = nullptr;
    // Without an environment the shared and spooled loads answer 16, the detached one 15.
    EXPECT_EQ(LoadImageFromRes(image, CResImCreation(nullptr), CResImParms(5)), 16);
    EXPECT_EQ(LoadDetachedImageFromRes(image, CResImCreation(nullptr), CResImParms(5)),
              15);
    EXPECT_EQ(LoadSpooledImageFromRes(image, CResImCreation(nullptr), CResImParms(5)),
              16);
}

}  // namespace

// The photograph browser over its built element file: keys, counts and
// buttons, thumbnails against ImageMagick's cut and resize, photographs
// that cannot be read, undo of a delete, rebuilds, presses on thumbnails
// and the resizer.
#include "app/panels/imagebrowser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/panelfixture_test.h"
#include "drawing/imagestreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pngstreamer.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/image.h"
#include "platform/vantrel/scrolling.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"
#include "testutil/testutil.h"

namespace paneltest {
namespace {

// Runs a live browser inside a panel application and checks that the strip, its controls and the
// document's scene stay in step. The tests fill the scene through Open, act by presses, keys,
// hints or direct calls, and read the two sides back separately: Names for the strip, Current for
// the scene. Changing the scene alone leaves the strip as it was; a hint sent to the document's
// views brings it up to date. Helpers further down compare thumbnail pixels with a reference
// picture, and a derived fixture repeats the set-up with photographs read from real files.
class BrowserTest : public ::testing::Test {
  protected:
    // The order matters: the browser has to be made and placed under the root before FinishCreate
    // looks up its parts, and it joins the document's views last, so no hint can reach a
    // half-built browser.
    void SetUp() override {
        ASSERT_TRUE(env.IsValid()) << env.ErrorText();
        ASSERT_EQ(CImageBrowser::Create(browser, env, "$body"), 0);
        ASSERT_EQ(appl.Root().AddDescendent(browser, 16, 0, nullptr, CExSysCreation()),
                  0);
        CExObject parms{CExObjCreate()};
        // FinishCreate takes the resource environment of the parts from user data 0, so it has to
        // be set before the call.
        parms.SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(&env));
        ASSERT_EQ(browser->FinishCreate(parms), 0);
        appl.document = &doc;
        ASSERT_EQ(doc.AddView(browser), 0);
    }
    // Undoes SetUp in reverse. The browser leaves the view list before it is destroyed, so the
    // document keeps no pointer to a dead view. The null Instance shows that the destructor ran
    // and cleared the single-browser pointer, which the next test's browser will set again.
    void TearDown() override {
        doc.RemoveView(browser, 0);
        appl.document = nullptr;
        appl.Root().DestroyDescendent(browser, 1, 0);
        EXPECT_EQ(CImageBrowser::Instance(), nullptr);
    }
    TWorldScene& Scene() { return doc.Scene(); }
    static std::string Name(int i) { return "photo" + std::to_string(i) + ".jpg"; }
    // |n| photographs of |width| x |height|, the first current, and the
    // views told the document opened.
    void Open(int n, int width = 40, int height = 30) {
        // Photographs are appended to whatever the scene holds and are named from photo0.jpg each
        // time, so a test that opens twice empties the scene first, or names would repeat.
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(Scene().AddImage(
                std::make_unique<TGivenPhoto>(Name(i).c_str(), width, height)));
        }
        // With n = 0 there is no photograph to make current, and the hint alone is sent; the
        // empty-strip case relies on this.
        if (n > 0) {
            Scene().SetCurrentImage(Scene().GetImage(0));
        }
        ASSERT_EQ(doc.UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr), 0);
    }
    std::vector<std::string> Names() const {
        // The names are in strip order, which can differ from the order in which the photographs
        // were first added, as after an undone delete.
        std::vector<std::string> names;
        for (std::size_t i = 0; i < browser->Count(); ++i) {
            names.push_back(browser->Thumbnail(i)->PhotoName().CharPointer());
        }
        return names;
    }
    std::string Current() {
        const TWorldImage* current = Scene().GetCurrentImage();
        // An empty string stands for no current photograph, so a comparison with an expected name
        // fails plainly instead of following a null pointer.
        return current != nullptr ? current->GetNameRef().CharPointer() : "";
    }
    // Presses |element| through its bound procedure.
    static long PressOn(CElement* element) {
        // Calls the procedure directly with a default point, so neither hit testing nor the event
        // queue takes part. The procedure's own error code is returned, which lets a test tell a
        // refused press from a taken one.
        CElement* handled = nullptr;
        CPlatformData data;
        return element->TButton()(element, handled, C2iVector(), data);
    }

    // Members are built from top to bottom and destroyed in reverse, so the application exists
    // before the environment and the document and outlives both.
    CPanelAppl appl;
    CResourceEnv env{CFileSp(ElementFile("ImageBrowser.dat").c_str())};
    CModevaDoc doc;
    CImageBrowser* browser = nullptr;
    CCommandRecorder recorder;
};

TEST_F(BrowserTest, KeysChooseThumbnailsAtMostTheLast) {
    struct sCase {
        int photos;
        long from;
        int key;
        long to;
    };
    // Each row is photographs, starting index, key, expected index. With 12 photographs keypad 0
    // gives index 9, the tenth; with 3 it is held to index 2, the last. Page Up at 0 and Page Down
    // at 11 stay put.
    const sCase cases[] = {
        {12, 0, kVkNumpad0, 9}, {12, 0, kVkNumpad0 + 9, 8}, {12, 0, kVkNumpad0 + 1, 0},
        {12, 5, kVkHome, 0},    {12, 0, kVkEnd, 11},        {12, 0, kVkPrior, 0},
        {12, 11, kVkNext, 11},  {12, 4, kVkPrior, 3},       {12, 4, kVkNext, 5},
        {3, 0, kVkNumpad0, 2},  {3, 0, kVkNumpad0 + 9, 2},  {3, 0, kVkNumpad0 + 2, 1},
    };
    int opened = -1;
    for (const sCase& c : cases) {
        // Rows with the same number of photographs stand together, so the scene is refilled just
        // twice, for 12 and for 3.
        if (c.photos != opened) {
            while (Scene().ImageCount() > 0) {
                Scene().RemoveImage(Scene().GetImage(0));
            }
            Open(c.photos);
            opened = c.photos;
        }
        // Select fixes the starting point for each row, since the row before leaves the strip
        // wherever its key led.
        ASSERT_EQ(browser->Select(c.from), 0);
        CPlatformData data;
        data.wParam = c.key;
        CElement* handled = nullptr;
        EXPECT_EQ(browser->Key(handled, data), 0);
        EXPECT_EQ(handled, browser) << "taken even when nothing changes";
        EXPECT_EQ(browser->CurrentIndex(), c.to) << c.photos << " " << c.key;
        EXPECT_EQ(Current(), Name(int(c.to))) << "the document follows";
        EXPECT_EQ(browser->SelectionFrame()->Location(),
                  browser->Thumbnail(std::size_t(c.to))->Location());
        // Scrolled so that the thumbnail comes to the top, as far as the
        // list goes.
        CScrollList* list = browser->Container();
        // Offsets run from 0 downwards, 90 for each thumbnail: index 3 asks for -270. Near the end
        // of the list the offset stops at MinOffset, the larger of the two negative numbers, so
        // the last thumbnails cannot reach the top.
        EXPECT_EQ(list->ScrollOffset(), std::max(-c.to * 90, list->MinOffset()));
    }
    // Other keys, and every key without thumbnails, are left to others.
    CPlatformData data;
    data.wParam = 'A';
    CElement* handled = nullptr;
    EXPECT_EQ(browser->Key(handled, data), 0);
    EXPECT_EQ(handled, nullptr);
    // Clear empties the strip while the scene still holds its photographs, so this shows that Key
    // goes by the thumbnails and not by the scene.
    browser->Clear();
    data.wParam = kVkHome;
    EXPECT_EQ(browser->Key(handled, data), 0);
    EXPECT_EQ(handled, nullptr);
}

TEST_F(BrowserTest, TheCountAndTheButtonsFollowThePhotographs) {
    struct sCase {
        int photos;
        const char* text;
        unsigned char minus, placeholder;
    };
    // Minus is enabled from two photographs on, so the button cannot delete the last one. The
    // placeholder shows just for an empty strip, and one photograph takes the singular text.
    for (const sCase c :
         {sCase{0, "No photographs", 0, 1}, sCase{1, "1 photograph", 0, 0},
          sCase{2, "2 photographs", 1, 0}, sCase{3, "3 photographs", 1, 0}}) {
        while (Scene().ImageCount() > 0) {
            Scene().RemoveImage(Scene().GetImage(0));
        }
        Open(c.photos);
        EXPECT_EQ(long(browser->Count()), c.photos);
        EXPECT_STREQ(browser->CountText()->TxString(), c.text);
        EXPECT_STREQ(browser->TipText(), c.text);
        EXPECT_EQ(browser->MinusButton()->Enabled(), c.minus) << c.photos;
        EXPECT_EQ(browser->Placeholder()->Visible(), c.placeholder) << c.photos;
        EXPECT_EQ(browser->UpButton()->Enabled(), 0) << "the first is current";
        // With a single photograph index 0 is both first and last, so neither arrow is enabled.
        EXPECT_EQ(browser->DownButton()->Enabled(), c.photos > 1 ? 1 : 0);
        // Thumbnails are stacked without gaps: 3 photographs make a list area 270 high, and none
        // make it 0.
        EXPECT_EQ(browser->ListArea()->Location().Height(), c.photos * 90);
    }
}

TEST_F(BrowserTest, UpAndDownStepAndMinusDeletesTheCurrentPhotograph) {
    Open(3);
    // The index goes 0, 1, 2 and back to 1, so both arrows are seen enabled in the middle and Down
    // disabled at the end, and the photograph then deleted is the middle one.
    EXPECT_EQ(PressOn(browser->DownButton()), 0);
    EXPECT_EQ(browser->CurrentIndex(), 1);
    EXPECT_EQ(browser->UpButton()->Enabled(), 1);
    EXPECT_EQ(browser->DownButton()->Enabled(), 1);
    EXPECT_EQ(PressOn(browser->DownButton()), 0);
    EXPECT_EQ(browser->DownButton()->Enabled(), 0);
    EXPECT_EQ(PressOn(browser->UpButton()), 0);
    EXPECT_EQ(Current(), Name(1));
    EXPECT_EQ(PressOn(browser->MinusButton()), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{Name(0), Name(2)}));
    EXPECT_EQ(browser->CurrentIndex(), 0) << "the scene's new current photograph";
    CElement* plus = nullptr;
    ASSERT_EQ(browser->FindByPathName("$plus button", plus), 0);
    // Plus adds nothing itself here; it issues a command, which the recorder catches. The list
    // holds exactly this one entry, so the arrow and minus presses before it recorded none.
    EXPECT_EQ(PressOn(plus), 0);
    EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"add photograph"});
}

TEST_F(BrowserTest, AnAddedPhotographGoesToTheEndSelected) {
    Open(2);
    // The photograph must be in the scene before the hint goes out, because AddThumbnail looks it
    // up by name and fails for a name the scene lacks.
    ASSERT_TRUE(Scene().AddImage(std::make_unique<TGivenPhoto>("added.jpg", 40, 30)));
    const TRefString name("added.jpg");
    // The hint carries the position, -1 for the end, and the address of the name. The name is a
    // local, so it has to live until UpdateAllViews returns.
    EXPECT_EQ(doc.UpdateAllViews(kHintPhotoAdded, -1,
                                 reinterpret_cast<std::intptr_t>(&name), 0, 0, nullptr),
              0);
    EXPECT_EQ(Names().back(), "added.jpg");
    EXPECT_EQ(browser->CurrentIndex(), 2);
    EXPECT_EQ(Current(), "added.jpg");
    const TRefString missing("missing.jpg");
    // A failed add must leave the strip untouched, hence the count of 3 afterwards.
    EXPECT_EQ(browser->AddThumbnail(-1, missing), kTalmoNoResource);
    EXPECT_EQ(browser->Count(), 3u);
}

TEST_F(BrowserTest, APressedThumbnailBecomesCurrentUnlessItsPhotographWent) {
    Open(3);
    CImElement* picture = browser->Thumbnail(2)->Picture();
    EXPECT_EQ(PressOn(picture), 0);
    EXPECT_EQ(browser->CurrentIndex(), 2);
    EXPECT_EQ(Current(), Name(2));
    EXPECT_EQ(browser->SelectionFrame()->Location(), browser->Thumbnail(2)->Location());
    // The photograph of thumbnail 1 goes without the browser hearing it.
    Scene().RemoveImage(Scene().GetImage(1));
    // The thumbnail is still in the strip because no hint was sent, but the photograph behind its
    // name is gone. The press reports that and changes neither the strip's selection nor the
    // scene's current photograph.
    EXPECT_EQ(PressOn(browser->Thumbnail(1)->Picture()), kTalmoNoResource);
    EXPECT_EQ(browser->CurrentIndex(), 2);
    EXPECT_EQ(Current(), Name(2));
}

TEST_F(BrowserTest, PressesAndKeysReachTheBrowserThroughTheEvents) {
    Open(3);
    // The second thumbnail's middle on the canvas.
    const CiRect second = browser->Thumbnail(1)->Picture()->LocalToTalmoDesktop(
        browser->Thumbnail(1)->Picture()->LocalLocation());
    // The click needs desktop coordinates, so the picture's rectangle is converted from its local
    // ones first; 45 is half the thumbnail height of 90. Unlike PressOn, this goes through the
    // event queue and so also tests that the press finds the right element.
    appl.Click(10, int(second.left + second.Width() / 2), int(second.top + 45));
    appl.RunScript(100);
    EXPECT_EQ(browser->CurrentIndex(), 1);
    EXPECT_EQ(Current(), Name(1));
    // Keypad 3 means the third thumbnail, index 2, one beyond the thumbnail just clicked.
    appl.Script(eTalmoEvent::kKeyDown, 200, 0, 0, kVkNumpad0 + 3);
    appl.RunScript(300);
    EXPECT_EQ(browser->CurrentIndex(), 2);
    EXPECT_EQ(Current(), Name(2));
}

TEST_F(BrowserTest, ARebuildKeepsTheCurrentPhotographSelected) {
    Open(4);
    ASSERT_EQ(browser->Select(2), 0);
    // Sending the opened hint again rebuilds the strip from scratch. The count stays 4 and not 8
    // because the old thumbnails go first, and index 2 is found again from the scene's current
    // photograph.
    ASSERT_EQ(doc.UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(browser->Count(), 4u);
    EXPECT_EQ(browser->CurrentIndex(), 2);
    EXPECT_EQ(browser->SelectionFrame()->Visible(), 1);
    EXPECT_EQ(browser->SelectionFrame()->Location(), browser->Thumbnail(2)->Location());
    // The document going empties the strip.
    ASSERT_EQ(browser->Update(kHintDocumentClosing, 0, 0, 0, 0), 0);
    EXPECT_EQ(browser->Count(), 0u);
    EXPECT_EQ(browser->CurrentIndex(), -1);
    EXPECT_EQ(browser->Placeholder()->Visible(), 1);
}

TEST_F(BrowserTest, TheResizerNeverMakesTheStripShorterThan148) {
    CControl* resizer = browser->Resizer();
    ASSERT_EQ(resizer->PressProc(), ResizerStartProc);
    const long top = browser->Location().top;
    const long height = browser->Location().Height();
    // The starting height has to be above 148, or there would be no room to shrink and the limit
    // would go untested.
    ASSERT_GT(height, 148);
    const long listHeight = browser->Container()->Location().Height();
    resizer->PressProc()(resizer, C2iVector(10, 500));
    resizer->DragProc()(resizer, C2iVector(10, 550));
    // The drag from y = 500 to 550 adds 50 to the height the strip had when pressed.
    EXPECT_EQ(browser->Location().Height(), height + 50) << "down makes it taller";
    // The list follows the strip, and the resizer its bottom edge.
    EXPECT_GT(browser->Container()->Location().Height(), listHeight + 40);
    EXPECT_EQ(resizer->Location().bottom, height + 50);
    // Takes back exactly what separates the present height from 148. For a strip 300 high at the
    // start, y is 550 - 202 = 348, that is 152 above the press, and 300 - 152 = 148.
    resizer->DragProc()(resizer, C2iVector(10, 550 - (height + 50 - 148)));
    EXPECT_EQ(browser->Location().Height(), 148) << "up to exactly 148";
    // One pixel further would give 147. The height stays at 148, as it also does for the far
    // larger jump to y = 0 that follows.
    resizer->DragProc()(resizer, C2iVector(10, 550 - (height + 50 - 148) - 1));
    EXPECT_EQ(browser->Location().Height(), 148) << "147 is refused";
    resizer->DragProc()(resizer, C2iVector(10, 0));
    EXPECT_EQ(browser->Location().Height(), 148);
    resizer->ReleaseProc()(resizer, C2iVector(10, 0));
    // Just the bottom edge moves; the top is where it was before the press.
    EXPECT_EQ(browser->Location().top, top);
}

// ---- photographs read from files ------------------------------------------------

// The pixels of |pixels| as a binary PPM (the colours of 0xAARRGGBB words).
void WritePpm(const std::filesystem::path& path, TPixels& pixels) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << pixels.GetWidth() << " " << pixels.GetHeight() << "\n255\n";
    // The base address is read between Lock and Unlock. The loop walks width x height words in one
    // run, so it relies on rows that follow each other without padding.
    pixels.Lock();
    const auto* p = static_cast<const std::uint32_t*>(pixels.GetBaseAddress());
    for (long i = 0; i < long(pixels.GetWidth()) * pixels.GetHeight(); ++i) {
        // The casts keep the low byte of each shift and drop alpha: 0xFF204060 is written as 0x20,
        // 0x40, 0x60.
        const char rgb[3] = {char(p[i] >> 16), char(p[i] >> 8), char(p[i])};
        out.write(rgb, 3);
    }
    pixels.Unlock(false);
}

// The colours of a binary PPM of |width| x |height|; empty when it is not.
std::vector<std::uint32_t> ReadPpm(const std::filesystem::path& path, long width,
                                   long height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    long w = 0;
    long h = 0;
    int max = 0;
    in >> magic >> w >> h >> max;
    // Extraction stops before the single white space that ends the header. Without this read it
    // would be taken as the first red byte and shift every colour by one.
    in.get();
    if (magic != "P6" || w != width || h != height || max != 255) {
        return {};
    }
    std::vector<std::uint32_t> colours(std::size_t(w * h));
    for (std::uint32_t& c : colours) {
        unsigned char rgb[3] = {};
        in.read(reinterpret_cast<char*>(rgb), 3);
        c = std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
    }
    // A file that ends early puts the stream in a failed state, so a truncated picture also comes
    // back empty and not padded with black.
    return in ? colours : std::vector<std::uint32_t>{};
}

// The PSNR of the colours of |image| (inside a margin of |margin| pixels,
// where the frame is) against |reference|.
double Psnr(CImage& image, const std::vector<std::uint32_t>& reference, long margin) {
    // The pixels are read while the image is held. Both pictures are indexed with the image's
    // width, so the reference must have the same size, and the margin must leave at least one
    // pixel or the mean would divide by zero.
    image.Hold();
    double sum = 0;
    long n = 0;
    for (long y = margin; y < image.Height() - margin; ++y) {
        for (long x = margin; x < image.Width() - margin; ++x) {
            const std::uint32_t a = image.Pixels()[y * image.Width() + x];
            const std::uint32_t b = reference[std::size_t(y * image.Width() + x)];
            // Blue, green and red count equally and alpha is left out. At 116 x 90 with a margin
            // of 2 that makes 112 x 86 x 3 = 28896 samples.
            for (int shift : {0, 8, 16}) {
                const double d =
                    double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
                sum += d * d;
                ++n;
            }
        }
    }
    image.Release(0, 0);
    const double mse = sum / double(n);
    // Identical pictures have no error to divide by, so 99 stands in for infinity. The limit of 30
    // used below allows a mean squared error of about 65, or roughly 8 levels per channel.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(BrowserTest, ThumbnailsAreTheCentreResizedAsImageMagickCutsIt) {
    testutil::ScratchDir dir;
    // A photograph of smooth shapes: gradients and soft rings.
    const auto colour = [](int width, int height) {
        return [width, height](int x, int y) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            // The factors 0.5 and 0.45 keep red between 0.05 and 0.95, bytes 13 to 242, so nothing
            // wraps. Shapes without hard edges let two different resampling filters agree closely.
            const double ring = std::sin(std::hypot(u - 0.5, v - 0.5) * 18.0);
            const auto byte = [](double f) {
                return std::uint32_t(std::lround(f * 255.0));
            };
            return 0xFF000000u | byte(0.5 + 0.45 * ring) << 16 | byte(u) << 8 | byte(v);
        };
    };
    struct sCase {
        int width, height;
    };
    // The sizes cover both directions of the cut. 400 x 300 scales to 120 x 90 and loses 2 columns
    // on each side, 480 x 270 to 160 x 90 and loses 22. 100 x 300 is enlarged to 116 x 348 and
    // loses 129 rows at the top and at the bottom.
    for (const sCase c : {sCase{400, 300}, sCase{480, 270}, sCase{100, 300}}) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        auto photo = std::make_unique<TGivenPhoto>(name.c_str(), c.width, c.height,
                                                   colour(c.width, c.height));
        const auto in = dir.path() / (name + ".ppm");
        const auto out = dir.path() / (name + "-thumb.ppm");
        WritePpm(in, photo->Pixels());
        const std::string command = "convert '" + in.string() +
                                    "' -resize 116x90^ -gravity center -extent 116x90 '" +
                                    out.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<std::uint32_t> reference = ReadPpm(out, 116, 90);
        ASSERT_FALSE(reference.empty()) << out;

        CImageThumbnail* thumbnail = nullptr;
        ASSERT_EQ(browser->MakeThumbnail(thumbnail, *photo), 0);
        // MakeThumbnail does not put its result in the strip, so the test has to destroy it.
        std::unique_ptr<CImageThumbnail> owned(thumbnail);
        CImage* picture = thumbnail->Picture()->Image();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), 116);
        EXPECT_EQ(picture->Height(), 90);
        // The rectangle takes the height before the width.
        EXPECT_EQ(thumbnail->Location(), CiRect(0, 0, 90, 116));
        // The margin of 2 leaves out the edge, where the blended frame would count as error
        // against the unframed reference.
        EXPECT_GE(Psnr(*picture, reference, 2), 30.0) << name;
        // The photograph's own image is left whole.
        bool temporary = false;
        // Cutting to the middle must not leave the photograph's image narrowed, or later users of
        // the same pixels would see just the cut.
        EXPECT_EQ(photo->Pixels().GetImage(temporary)->ActiveArea(),
                  CiRect(0, 0, c.height, c.width));
    }
}

// Real files: PNG and JPEG through the streamers, from a folder of the
// test's own.
class BrowserFileTest : public BrowserTest {
  protected:
    void SetUp() override {
        static const TPNGImageStreamer png;
        static const TJpegImageStreamer jpeg;
        // Local statics are set up once per process while SetUp runs for each test, so the
        // streamers are registered a single time, and the addresses handed over stay valid for all
        // later tests.
        static const bool registered =
            TStreamerFactory::RegisterStreamer(".png\0", &png) &&
            TStreamerFactory::RegisterStreamer(".jpg\0", &jpeg);
        ASSERT_TRUE(registered);
        BrowserTest::SetUp();
    }
    // A photograph file |name| of |width| x |height|, written with |streamer|;
    // its path.
    std::string Write(const char* name, int width, int height) {
        const std::string path = (dir.path() / name).string();
        TGivenPhoto photo(name, width, height, [](int x, int y) {
            return 0xFF000000u | std::uint32_t(x * 3 & 0xFF) << 16 |
                   std::uint32_t(y * 5 & 0xFF);
        });
        // The streamer is chosen by the path's extension, so the name given decides whether PNG or
        // JPEG is written. The checks do not stop the function, as gtest's fatal ones need a void
        // return, so null is tested again before Write.
        const TImageStreamer* streamer = TStreamerFactory::FindStreamer(path.c_str());
        EXPECT_NE(streamer, nullptr);
        EXPECT_TRUE(streamer != nullptr &&
                    streamer->Write(path.c_str(), &photo.Pixels()));
        return path;
    }
    void AddFile(const std::string& path) {
        // The photograph's name is its full path, which is why these tests compare Names with
        // paths.
        ASSERT_TRUE(
            Scene().AddImage(std::make_unique<TWorldImage>(TRefString(path.c_str()))));
    }
    testutil::ScratchDir dir;
};

TEST_F(BrowserFileTest, PhotographsThatCannotBeReadGetNoThumbnail) {
    const std::string first = Write("first.png", 64, 48);
    const std::string cut = Write("cut.jpg", 64, 48);
    // Keeps the first 120 bytes, so the file exists and has the right extension but cannot be
    // decoded.
    std::filesystem::resize_file(cut, 120);
    AddFile(first);
    AddFile(cut);
    // Photographs whose images have no width, or no pixels at all.
    for (const long height : {5L, 0L}) {
        const std::string name = "empty" + std::to_string(height) + ".png";
        auto empty = std::make_unique<TGivenPhoto>(name.c_str(), 0, 0);
        empty->Pixels().Attach(
            new CImage(CImCreation(appl.SpoolSys(), 0, height), CImParms()), true);
        ASSERT_TRUE(Scene().AddImage(std::move(empty)));
    }
    const std::string last = Write("last.jpg", 30, 40);
    AddFile(last);
    // Index 4 in the scene is the readable JPEG, after three photographs without thumbnails. In
    // the strip it is index 1, so the selection has to be matched by name and not by position.
    Scene().SetCurrentImage(Scene().GetImage(4));
    ASSERT_EQ(doc.UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{first, last}));
    EXPECT_EQ(browser->CurrentIndex(), 1);
    // The text counts thumbnails, 2, and not the scene's 5 photographs.
    EXPECT_STREQ(browser->CountText()->TxString(), "2 photographs");
}

// Hears the hints that reach it.
struct sHintLog : CTalmoView {
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back(hint);
        return 0;
    }
    std::vector<long> hints;
};

TEST_F(BrowserFileTest,
       AnUnreadableAddedPhotographGetsNoThumbnailAndTheLaterViewsHearIt) {
    Open(1);
    sHintLog after;
    // Added after the browser, so it hears a hint once the browser has had its turn.
    ASSERT_EQ(doc.AddView(&after), 0);
    const std::string cut = Write("cut.jpg", 64, 48);
    std::filesystem::resize_file(cut, 120);
    AddFile(cut);
    const TRefString name(cut.c_str());
    EXPECT_EQ(doc.UpdateAllViews(kHintPhotoAdded, -1,
                                 reinterpret_cast<std::intptr_t>(&name), 0, 0, nullptr),
              0);
    EXPECT_EQ(after.hints, std::vector<long>{kHintPhotoAdded});
    EXPECT_EQ(browser->Count(), 1u);
    // Called directly, the same failure is returned; through Update it is kept inside the browser,
    // and the document gets 0.
    EXPECT_EQ(browser->AddThumbnail(-1, name), kTalmoBusy) << "its pixels cannot be had";
    // The log is a local and the document is a fixture member that outlives it, so it must leave
    // the view list before the test ends.
    doc.RemoveView(&after, 0);
}

TEST_F(BrowserFileTest, AnUndoneDeleteComesBackAtTheEnd) {
    const std::vector<std::string> paths = {
        Write("a.png", 40, 30), Write("b.png", 40, 30), Write("c.png", 40, 30)};
    for (const std::string& path : paths) {
        AddFile(path);
    }
    Scene().SetCurrentImage(Scene().GetImage(1));
    ASSERT_EQ(doc.UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(browser->CurrentIndex(), 1);
    EXPECT_EQ(PressOn(browser->MinusButton()), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{paths[0], paths[2]}));
    ASSERT_EQ(doc.Undo(), 0);
    // The strip is patched, not rebuilt: the two thumbnails left stay in place and the restored
    // photograph gets a new one behind them. Its index is therefore 2 and no longer 1, and the
    // selection follows the photograph.
    EXPECT_EQ(Names(), (std::vector<std::string>{paths[0], paths[2], paths[1]}));
    EXPECT_EQ(Current(), paths[1]);
    EXPECT_EQ(browser->CurrentIndex(), 2);
    EXPECT_EQ(browser->SelectionFrame()->Location(), browser->Thumbnail(2)->Location());
    EXPECT_STREQ(browser->CountText()->TxString(), "3 photographs");
}

}  // namespace
}  // namespace paneltest

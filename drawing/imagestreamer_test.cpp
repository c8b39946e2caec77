// The streamer registry: extensions without regard to case, the first
// registration winning, content probes in registration order, and the
// limits of the table.
#include "drawing/imagestreamer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Answers Recognize as told and records the order in which it was asked.
class TProbeStreamer : public TImageStreamer {
  public:
    // A null |asked| turns recording off; otherwise the vector must outlive the streamer, which
    // keeps only the pointer.
    TProbeStreamer(const char* name, bool recognizes, std::vector<std::string>* asked)
        : name_(name), recognizes_(recognizes), asked_(asked) {}
    bool Recognize(TRefString path) const override {
        // Name and path go into one text, so a single vector comparison checks who was asked, in
        // what order and with which path.
        if (asked_) asked_->push_back(name_ + std::string(" ") + path.CharPointer());
        return recognizes_;
    }
    bool Write(TRefString, const TPixels*) const override { return false; }
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int&, int&) const override { return false; }
    TRefString FormatName() const override { return name_.c_str(); }

  private:
    std::string name_;
    bool recognizes_;
    std::vector<std::string>* asked_;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty table and an
// empty record. The jpeg and tiff probes refuse all contents while png and other accept them,
// which shows whether a result came from an extension or from a probe.
class StreamerRegistryTest : public testing::Test {
  protected:
    std::vector<std::string> asked_;
    TProbeStreamer jpeg_{"jpeg", false, &asked_};
    TProbeStreamer tiff_{"tiff", false, &asked_};
    TProbeStreamer png_{"png", true, &asked_};
    TProbeStreamer other_{"other", true, &asked_};
    TStreamerRegistry registry_;
};

TEST_F(StreamerRegistryTest, ExtensionMatchesWithoutRegardToCase) {
    ASSERT_TRUE(registry_.Register(".jpg\0.jpeg\0", &jpeg_));
    ASSERT_TRUE(registry_.Register(".tif\0.tiff\0", &tiff_));
    EXPECT_EQ(registry_.Find("/scans/photo.JPEG"), &jpeg_);
    EXPECT_EQ(registry_.Find("/scans/photo.Jpg"), &jpeg_);
    EXPECT_EQ(registry_.Find("photo.tiff"), &tiff_);
    EXPECT_TRUE(asked_.empty()) << "no probe when an extension matches";
}

TEST_F(StreamerRegistryTest, ExtensionMustMatchWhole) {
    // The literal's own terminating NUL supplies the closing empty text after the written one.
    ASSERT_TRUE(registry_.Register(".jpeg\0", &jpeg_));
    // One character short, one too many, and a last dot that yields ".bak"; since jpeg_ also
    // refuses by content, each lookup ends in null.
    EXPECT_EQ(registry_.Find("photo.jpe"), nullptr);
    EXPECT_EQ(registry_.Find("photo.jpegs"), nullptr);
    EXPECT_EQ(registry_.Find("photo.jpeg.bak"), nullptr);
}

TEST_F(StreamerRegistryTest, DotInTheFolderNameOnlyFallsBackToTheProbes) {
    // The candidate is ".old/photo", which no extension equals; the probes
    // are then asked in registration order until one answers true.
    ASSERT_TRUE(registry_.Register(".jpg\0.jpeg\0", &jpeg_));
    ASSERT_TRUE(registry_.Register(".png\0", &png_));
    // Would win if the folder's ".old" counted as an extension; it is also missing from the
    // record, because png_ answers first.
    ASSERT_TRUE(registry_.Register(".old\0", &other_));
    EXPECT_EQ(registry_.Find("/data.old/photo"), &png_);
    EXPECT_EQ(asked_,
              (std::vector<std::string>{"jpeg /data.old/photo", "png /data.old/photo"}));
}

TEST_F(StreamerRegistryTest, FirstRegistrationWins) {
    ASSERT_TRUE(registry_.Register(".jpg\0", &jpeg_));
    // Both spellings are stored as ".JPG", and Register accepts the duplicate. The second entry is
    // still reachable through its other extension.
    ASSERT_TRUE(registry_.Register(".JPG\0.jpeg\0", &tiff_));
    EXPECT_EQ(registry_.Find("a.jpg"), &jpeg_);
    EXPECT_EQ(registry_.Find("a.jpeg"), &tiff_);
}

TEST_F(StreamerRegistryTest, NothingMatchingFindsNothing) {
    ASSERT_TRUE(registry_.Register(".jpg\0", &jpeg_));
    EXPECT_EQ(registry_.Find("notes.txt"), nullptr);
    // Without a dot the extension pass is skipped altogether and only the probes run.
    EXPECT_EQ(registry_.Find("README"), nullptr);
    EXPECT_EQ(TStreamerRegistry().Find("a.jpg"), nullptr);
}

TEST_F(StreamerRegistryTest, FullTableRefusesTheTwentiethStreamer) {
    // Fills indexes 0 to 18 with the same extension, which is allowed because Register does not
    // look for duplicates.
    for (int i = 0; i < TStreamerRegistry::kEntries - 1; ++i) {
        ASSERT_TRUE(registry_.Register(".x\0", &jpeg_)) << "registration " << i;
    }
    EXPECT_FALSE(registry_.Register(".png\0", &png_));
    // png_ recognizes everything, so null shows that the refused streamer is absent from the
    // probes as well as from the extensions.
    EXPECT_EQ(registry_.Find("a.png"), nullptr);
}

TEST_F(StreamerRegistryTest, ListPastItsSizeOrNullStreamerIsRefused) {
    // Extensions of 9 characters take 10 bytes each with their NUL; with the
    // closing empty text 102 of them need 1021 bytes, 103 need 1031.
    auto list = [](int count) { return std::string(std::size_t(count) * 10, '\0'); };
    std::string fits = list(102), tooLong = list(103);
    for (std::string* s : {&fits, &tooLong}) {
        // Overwrites 9 of every 10 bytes and leaves the tenth as the NUL; c_str() adds the final
        // NUL that closes the list.
        for (std::size_t i = 0; i < s->size(); i += 10) s->replace(i, 9, ".abcdefgh");
    }
    EXPECT_FALSE(registry_.Register(tooLong.c_str(), &jpeg_));
    EXPECT_FALSE(registry_.Register(".jpg\0", nullptr));
    // Neither refused call left an entry behind, so the table is still empty here.
    EXPECT_EQ(registry_.Find("a.abcdefgh"), nullptr);
    ASSERT_TRUE(registry_.Register(fits.c_str(), &tiff_));
    EXPECT_EQ(registry_.Find("a.ABCDEFGH"), &tiff_);
}

TEST(StreamerFactory, ProgramRegistryFindsWhatWasRegistered) {
    // Static because the program's table keeps the pointer after this test returns and offers no
    // removal.
    static const TProbeStreamer streamer{"probe", false, nullptr};
    ASSERT_TRUE(TStreamerFactory::RegisterStreamer(".modevaprobe\0", &streamer));
    EXPECT_EQ(TStreamerFactory::FindStreamer("/tmp/x.ModevaProbe"), &streamer);
}

}  // namespace

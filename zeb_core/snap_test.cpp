// Pictures, texture records and the texture cache: geometry and its
// checks, conversions, the raw form with hostile headers, power-of-two
// padding, record defaults and picture rules, and the cache's ids.
#include "zeb_core/snap.h"

#include "zeb_core/errorx.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/txtinfo.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zeb {
namespace {

// A row of 5 pixels with 3 components takes 15 bytes, which a stride of 0 rounds up to 16; the
// printed "extra" is the 1 byte of padding left per row.
TEST(SnapTest, DefaultStrideRoundsUpToFourBytesAndPrintsTheExtra) {
    Snap snap(5, 2, 0, 3);
    EXPECT_EQ(snap.Stride(), 16);
    std::ostringstream text;
    text << snap;
    EXPECT_EQ(text.str(), "snap: size: 5 x 2; comps: 3; extra: 1");
}

TEST(SnapTest, OversizedOrInconsistentGeometryIsRefused) {
    // Both sides equal kMaxSide, so the side limit lets them pass; a stride of 400000 times 100000
    // rows exceeds the byte limit, and only a product taken in 64 bits shows it.
    EXPECT_THROW(Snap(100000, 100000, 0, 4), ErrorX);  // 40 GB in 64 bits
    EXPECT_THROW(Snap(-1, 2, 0, 3), ErrorX);
    EXPECT_THROW(Snap(4, 4, 8, 3), ErrorX);  // stride below a row
    EXPECT_THROW(Snap(4, 4, 0, 5), ErrorX);
}

TEST(SnapTest, FillChannelChangesOnlyItsByte) {
    Snap snap(3, 2, 0, 3);
    // The constructor leaves the pixels uninitialised, so the zeros expected in channels 0 and 2
    // depend on this call.
    snap.Clear();
    snap.FillChannel(1, 255);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(snap.Row(r)[3 * c], 0);
            EXPECT_EQ(snap.Row(r)[3 * c + 1], 255);
            EXPECT_EQ(snap.Row(r)[3 * c + 2], 0);
        }
    }
}

TEST(SnapTest, ConversionsAndCropKeepThePixels) {
    Snap rgb(2, 2, 0, 3);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 6; ++i) rgb.Row(r)[i] = std::uint8_t(10 * r + i);
    }
    // With 3 components ToRGBX makes a new picture that the caller must delete, hence the
    // unique_ptr. ToRGB further down returns &rgb itself, which must not be given to an owner.
    std::unique_ptr<Snap> rgbx(rgb.ToRGBX());
    ASSERT_EQ(rgbx->Components(), 4);
    EXPECT_EQ(rgbx->Stride(), 8);
    // Row 1 of the source is 10 to 15; the appended byte moves the second pixel (13, 14, 15) from
    // offset 3 to offset 4 and puts its own 0 at offset 7.
    EXPECT_EQ(rgbx->Row(1)[4], 13);
    EXPECT_EQ(rgbx->Row(1)[7], 0);
    EXPECT_EQ(rgb.ToRGB(), &rgb);
    // Marks the fourth byte so the next steps show where it goes. Row 1 is now 10 11 12 0 13 14 15
    // 99; MakeRGB drops the first byte of each pixel and leaves 11 12 0 14 15 99, so it does not
    // undo ToRGBX.
    rgbx->Row(1)[7] = 99;
    // The upper bounds are exclusive: columns 1 to 2 and rows 1 to 2 select the single pixel at
    // column 1, row 1.
    auto crop = rgbx->Crop4(1, 1, 2, 2);
    EXPECT_EQ(crop->Width(), 1);
    EXPECT_EQ(crop->Row(0)[0], 13);
    EXPECT_EQ(crop->Row(0)[3], 99);
    rgbx->MakeRGB();
    EXPECT_EQ(rgbx->Components(), 3);
    EXPECT_EQ(rgbx->Row(1)[0], 11);  // the first byte of each pixel dropped
    EXPECT_EQ(rgbx->Row(1)[5], 99);
    rgb.SwapChannels(0, 2);
    EXPECT_EQ(rgb.Row(0)[0], 2);
}

TEST(SnapTest, RawFormRoundTripsAndRefusesBadHeaders) {
    Snap snap(3, 2, 0, 1);
    // The stride is 4 for 3 one-byte pixels, so 8 bytes cover both rows with their padding. Byte 7
    // is padding, and finding it again below shows that the raw form carries whole strides.
    for (int i = 0; i < 8; ++i) snap.Pixels()[i] = std::uint8_t(i);
    std::stringstream stream;
    snap.WriteRaw(stream);
    auto back = Snap::ReadRaw(stream);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Stride(), 4);
    EXPECT_EQ(back->Pixels()[7], 7);

    testing::LogCapture log;
    // Each entry follows the order of the raw header: width, height, components, stride. The last
    // one is consistent in itself, so its total size has to be refused before the missing pixels
    // matter.
    const std::int32_t headers[][4] = {
        {2, 2, 5, 8},                  // five components
        {2, 2, 3, 5},                  // stride below a row
        {200000, 1, 1, 200000},        // too wide
        {100000, 100000, 4, 400000}};  // announces 40 GB, holds nothing
    for (const auto& h : headers) {
        std::stringstream bad;
        for (std::int32_t v : h) {
            // Emits the lowest byte first, as the raw form expects, whatever the byte order of the
            // machine.
            for (int b = 0; b < 4; ++b) bad.put(char(std::uint32_t(v) >> (8 * b)));
        }
        EXPECT_FALSE(Snap::ReadRaw(bad));
    }
    // Keeps the 16-byte header and 2 of the 8 pixel bytes, so the header passes and the data runs
    // short. str() gives the whole buffer even though ReadRaw has already consumed it.
    std::stringstream truncated(stream.str().substr(0, 18));
    Snap kept(1, 1, 0, 3);
    EXPECT_FALSE(kept.ReadRawInPlace(truncated));
    EXPECT_EQ(kept.Components(), 3);
    // One line for each of the four bad headers and one for the truncated data.
    ASSERT_EQ(log.Lines().size(), 5u);
    EXPECT_EQ(log.Lines()[0].rfind("bad snap data", 0), 0u);
}

TEST(SnapTest, ToPowerOfTwoPadsOrReturnsThePictureItself) {
    Snap square(64, 64, 0, 3);
    EXPECT_EQ(ToPowerOfTwo(&square, false), &square);
    Snap wide(300, 100, 0, 3);
    wide.Clear();
    // Row 99 is the top row of the image. Padding adds rows above it, so the mark keeps its row
    // number although the stride grows.
    wide.Row(99)[0] = 7;
    // Alone the sides would become 512 and 128; |square| raises both to the larger.
    std::unique_ptr<Snap> padded(ToPowerOfTwo(&wide, true));
    EXPECT_EQ(padded->Width(), 512);
    EXPECT_EQ(padded->Height(), 512);
    EXPECT_EQ(padded->Row(99)[0], 7);  // bottom-left corner
}

TEST(SnapWindowTest, WalksItsRectangleRowByRow) {
    Snap snap(4, 3, 0, 1);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) snap.Row(r)[c] = std::uint8_t(10 * r + c);
    }
    // From column 1 and row 1, -1 leaves 4 - 1 = 3 columns and 3 - 1 = 2 rows.
    SnapWindow window(snap, 1, 1, -1, -1);
    EXPECT_EQ(window.Width(), 3);
    EXPECT_EQ(window.Height(), 2);
    std::string seen;
    while (std::uint8_t* p = window.Next()) seen += std::to_string(*p) + " ";
    EXPECT_EQ(seen, "11 12 13 21 22 23 ");
}

TEST(TxtInfoTest, NewRecordHasTheDefaults) {
    TxtInfo record;
    EXPECT_EQ(record.quality, 85);
    EXPECT_EQ(record.wraps, 1);
    EXPECT_EQ(record.wrapt, 1);
    EXPECT_TRUE(record.powerOfTwo);
    EXPECT_FALSE(record.square);
    EXPECT_EQ(record.writeId, -1);
    EXPECT_EQ(record.Id(), -1);
    EXPECT_EQ(record.ScaleX(), 1.0f);
    EXPECT_EQ(record.ScaleY(), 1.0f);
}

TEST(TxtInfoTest, MakePictureRoundsTheSidesAndKeepsTheTextureSize) {
    TxtInfo record;
    record.MakePicture(100, 60, 3);
    ASSERT_NE(record.Picture(), nullptr);
    EXPECT_EQ(record.Picture()->Width(), 128);
    EXPECT_EQ(record.Picture()->Height(), 64);
    EXPECT_EQ(record.Picture()->Stride(), 384);
    EXPECT_EQ(record.Width(), 100);
    EXPECT_EQ(record.Height(), 60);
    // The scale is the share of the padded picture that the image fills, here 0.78125 across and
    // 0.9375 up.
    EXPECT_FLOAT_EQ(record.ScaleX(), 100.0f / 128);
    EXPECT_FLOAT_EQ(record.ScaleY(), 60.0f / 64);
    record.square = true;
    record.MakePicture(100, 60, 3);
    EXPECT_EQ(record.Picture()->Height(), 128);
    // The copy holds the 100 x 60 image without the padding of the 128 x 128 picture.
    auto copy = record.CopyPicture();
    EXPECT_EQ(copy->Width(), 100);
    EXPECT_EQ(copy->Height(), 60);
}

TEST(TxtInfoTest, PictureSetUnownedIsLeftToItsOwner) {
    Snap picture(3, 3, 0, 3);
    {
        TxtInfo record;
        // Must precede SetPicture: with the flag on, a 3 x 3 picture is replaced by an owned
        // padded copy, as the second record shows.
        record.powerOfTwo = false;
        record.SetPicture(&picture, false);
        EXPECT_EQ(record.Picture(), &picture);
        EXPECT_FALSE(record.OwnsPicture());
    }
    picture.Clear();  // still alive (ASan would object otherwise)
    TxtInfo padded;
    padded.SetPicture(&picture, false);  // power-of-two: an owned copy
    EXPECT_NE(padded.Picture(), &picture);
    EXPECT_TRUE(padded.OwnsPicture());
    EXPECT_EQ(padded.Width(), 3);
    EXPECT_FLOAT_EQ(padded.ScaleX(), 0.75f);
}

TEST(TxtCacheTest, GetMakesTheLowerSlotsFreeAndCreateNewReusesTheLastFreed) {
    TxtCache cache;
    // Asking for id 3 creates slots 0 to 3 but only one record; ids 0, 1 and 2 go to the free
    // list, and CreateNew takes 2 from its end.
    TxtInfo* three = cache.Get(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->Id(), 3);
    EXPECT_EQ(three->Owner(), &cache);
    EXPECT_EQ(cache.SlotCount(), 4);
    ASSERT_EQ(cache.FreeIds().Count(), 3);
    TxtInfo* two = cache.CreateNew();
    EXPECT_EQ(two->Id(), 2);
    EXPECT_EQ(cache.Get(3), three);
    EXPECT_EQ(cache.Get(-1), nullptr);
    EXPECT_EQ(cache.SlotCount(), 4);
    delete two;
    delete three;
}

TEST(TxtCacheTest, ViewsShiftIdsByTheSlotCountAtTheirMaking) {
    TxtCache cache;
    Ref<TxtInfo> held(cache.Get(4));
    TxtCacheView view(cache);
    EXPECT_EQ(view.Base(), 5);
    Ref<TxtInfo> first(view.Get(0));
    EXPECT_EQ(first->Id(), 5);
    // The base of 5 turns -6 into -1, which is no valid id.
    EXPECT_EQ(view.Get(-6), nullptr);
}

TEST(TxtCacheTest, RecordsLeaveWhenDestroyedOrDetached) {
    TxtCache cache;
    Ref<TxtInfo> record(cache.Get(0));
    cache.Detach(record.Get());
    TxtInfo* fresh = cache.Get(0);
    EXPECT_NE(fresh, record.Get());
    // The old record's slot belongs to the fresh one: destroying the old
    // record leaves it in place.
    record.Reset();
    EXPECT_EQ(cache.Get(0), fresh);
    delete fresh;
    // Id 0 is free again, listed once despite the earlier detach and reuse.
    EXPECT_EQ(cache.FreeIds().Count(), 1);
    TxtInfo owned;
    owned.SetOwner(&cache);
    EXPECT_EQ(cache.Add(&owned), -1);
    owned.SetOwner(nullptr);
}

TEST(TxtCacheTest, RecordStaysInItsSlotWhenItsPictureChanges) {
    TxtCache cache;
    Ref<TxtInfo> record(cache.Get(2));
    record->MakePicture(8, 8, 3);
    EXPECT_EQ(cache.Get(2), record.Get());
}

TEST(TxtCacheTest, CloneTakesTheSourcesPlace) {
    TxtCache cache;
    Ref<TxtInfo> source(cache.Get(1));
    source->MakePicture(4, 4, 3);
    source->quality = 60;
    // The clone takes over slot 1 while |source| lives on through its Ref, outside the slot, with
    // a picture of its own.
    Ref<TxtInfo> clone = source->Clone(0);
    EXPECT_EQ(clone->Id(), 1);
    EXPECT_EQ(cache.Get(1), clone.Get());
    EXPECT_EQ(clone->quality, 60);
    ASSERT_NE(clone->Picture(), nullptr);
    EXPECT_NE(clone->Picture(), source->Picture());
}

TEST(TxtCacheTest, HostileIdIsRefusedAndClearLeavesRecordsAlive) {
    TxtCache cache;
    // Get creates every slot below the id it is given, so an id this close to the 32-bit limit
    // would demand about two billion of them.
    EXPECT_THROW(cache.Get(0x7ffffff0), ErrorX);
    Ref<TxtInfo> record(cache.Get(0));
    cache.Clear();
    EXPECT_EQ(record->Owner(), nullptr);
    EXPECT_EQ(cache.SlotCount(), 0);
}

}  // namespace
}  // namespace zeb

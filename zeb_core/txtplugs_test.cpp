// Texture plugs: the "txm" parameter bits and numbers, write ids, nested
// plugs of the wrong kind, whole and piecewise reading into the texture
// cache, the "txt" picture area, and damaged JPEG bodies.
#include "zeb_core/txtplugs.h"

#include "zeb_core/errorx.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zeb {
namespace {

using testing::BitString;

// A texture of |width| x |height| in a picture of its own, with a pattern.
Ref<TxtInfo> Texture(const char* name, std::int32_t width, std::int32_t height) {
    // The record is held by Ref from the start, so it survives until the last test variable that
    // refers to it is gone.
    Ref<TxtInfo> texture(new TxtInfo(name));
    texture->MakePicture(width, height, 3);
    Snap& p = *texture->Picture();
    // The bounds come from the picture itself, so the fill follows whatever size was really made.
    // Row 5, byte 30 gets 5 * 7 + 30 * 3 = 125, a value that a later test compares after decoding.
    for (std::int32_t r = 0; r < p.Height(); ++r) {
        for (std::int32_t i = 0; i < p.Width() * 3; ++i) {
            p.Row(r)[i] = std::uint8_t((r * 7 + i * 3) & 0xff);
        }
    }
    return texture;
}

// Writes |plug| as a tagged plug; the stream is left ready for reading.
void WritePlug(MemBitStream& stream, RFOPlug& plug) {
    WriteTag(nullptr, stream, plug);
    stream.Reset(BitStream::kReading);
}

// The reading side of a test. The factories and the file keep pointers to the members, so a Reader
// must stay where it was built. The file is declared last and is therefore destroyed first, while
// the registry and the cache still exist.
struct Reader {
    RFIPlugRegistry registry;
    TxtCache cache;
    RFIFile file;
    Reader() {
        RegisterReaderFactories(registry, nullptr, &cache);
        file.SetRegistry(&registry);
    }
    // The stream must already be in reading mode, as WritePlug leaves it. The plug is taken from
    // the file after the read, and the returned Ref holds it while the test looks at it.
    Ref<RFIPlug> Read(BitStream& stream) {
        file.Read(stream);
        return file.Current();
    }
};

TEST(TxmPlugTest, DefaultParametersWriteTheirSixBitsThenIdAndQuality) {
    Ref<TxtInfo> texture = Texture("wall", 8, 8);
    // An id has to be set before writing; without one the writer throws, as the next test shows.
    texture->writeId = 0;
    RFOTxmPlug plug(texture.Get());
    MemBitStream body;
    plug.Write(body, nullptr);
    EXPECT_EQ(BitString(body, 0, 6), "000110");
    EXPECT_EQ(BitString(body, 6, 5), "00000");  // 0: count 0
    // 85 = 1010101b: count 7 in 5 bits, then the 6 bits below the top bit.
    EXPECT_EQ(BitString(body, 11, 5), "11100");
    // Numbers go out lowest bit first: the count 7 = 00111b shows as 11100, and the rest of 85,
    // 010101b, shows as 101010.
    EXPECT_EQ(BitString(body, 16, 6), "101010");
}

TEST(TxmPlugTest, TextureWithoutWriteIdIsNotWritten) {
    Ref<TxtInfo> texture = Texture("wall", 8, 8);
    RFOTxmPlug txm(texture.Get());
    MemBitStream stream;
    // A try block instead of EXPECT_THROW, because the message and the place are checked too. The
    // failure line is reached only when nothing was thrown.
    try {
        txm.Write(stream, nullptr);
        ADD_FAILURE() << "written";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Message(), "Bad texture write id");
        EXPECT_EQ(error.Where(), nullptr);
    }
    RFOTxtPlug txt(texture.Get());
    EXPECT_THROW(txt.Write(stream, nullptr), ErrorX);
}

TEST(TxmPlugTest, ReadsIntoTheCacheRecordWithParametersNameAndPicture) {
    Ref<TxtInfo> texture = Texture("brick wall", 20, 12);
    texture->writeId = 2;
    // Differs from the default of 85 seen in the first test, so a reader that skipped this field
    // would be noticed.
    texture->quality = 90;
    texture->minfilt = 1;
    texture->wraps = 0;
    RFOTxmPlug plug(texture.Get());
    MemBitStream stream;
    WritePlug(stream, plug);

    Reader reader;
    Ref<RFIPlug> read = reader.Read(stream);
    EXPECT_TRUE(reader.file.Errors().empty());
    // The cast gives null if the registry made a plug of another type; the assertion then ends the
    // test before the pointer is used.
    auto* txm = dynamic_cast<RFITxmPlug*>(read.Get());
    ASSERT_NE(txm, nullptr);
    TxtInfo* back = txm->GetTxtInfo();
    // The same pointer, not just equal content: the write id 2 has become the slot number in the
    // reader's cache.
    EXPECT_EQ(back, reader.cache.Get(2));
    EXPECT_EQ(back->Name(), "brick wall");
    EXPECT_EQ(back->quality, 90);
    EXPECT_EQ(back->minfilt, 1);
    EXPECT_EQ(back->wraps, 0);
    EXPECT_TRUE(txm->IsComplete());
    // The tests that look at a texture's picture call Update() first and check it afterwards.
    txm->Update();
    ASSERT_NE(back->Picture(), nullptr);
    EXPECT_EQ(back->Picture()->Width(), 20);  // the cache's rules: no padding
    EXPECT_EQ(back->Width(), 20);
    std::int32_t w = 0, h = 0, c = 0;
    ASSERT_TRUE(txm->GetImageInfo(w, h, c));
    EXPECT_EQ(h, 12);
    // The area decodes close to the written pixels.
    EXPECT_NEAR(back->Picture()->Row(5)[30], texture->Picture()->Row(5)[30], 24);
}

TEST(TxmPlugTest, PiecewiseReadingGivesTheSameTexture) {
    Ref<TxtInfo> texture = Texture("piece", 16, 16);
    texture->writeId = 0;
    RFOTxmPlug plug(texture.Get());
    MemBitStream body;
    plug.Write(body, nullptr);
    // Position() counts bits, so a partly filled last byte is rounded up: 801 bits take 101 bytes.
    const std::int32_t bytes = std::int32_t((body.Position() + 7) / 8);

    Reader reader;
    RFITxmPlug txm;
    // With no cache view the plug must still come up with a texture record of its own, which is
    // checked at the end. The Reader serves only for its file here.
    txm.SetCacheView(nullptr);
    // The length is given in bits, exactly as written and not rounded to bytes.
    txm.SetBodyLength(std::int32_t(body.Position()));
    ASSERT_TRUE(txm.StartPartialRead(reader.file));
    // The first piece holds the header and the nested tag; then small ones.
    std::int32_t at = std::min(bytes, 64);
    txm.ReadPart(body.buffer.data, at);
    // With 200 bytes, the 136 left after the first piece go in as 19 pieces of 7 and a last one of
    // 3. A body of at most 64 bytes skips the loop.
    for (; at < bytes; at += 7) {
        txm.ReadPart(body.buffer.data + at, std::min(7, bytes - at));
    }
    txm.EndPartialRead();
    txm.Update();
    ASSERT_NE(txm.GetTxtInfo(), nullptr);
    EXPECT_EQ(txm.GetTxtInfo()->Name(), "piece");
    ASSERT_NE(txm.GetTxtInfo()->Picture(), nullptr);
    EXPECT_TRUE(txm.IsComplete());
}

// An output plug of another kind nested where the image belongs.
class NestedPlug : public RFOGeneralTxmPlug {};

TEST(TxmPlugTest, NestedPlugThatIsNoPictureIsBadImageType) {
    for (const char* kind : {"bbox", "unknown"}) {
        Ref<TxtInfo> texture = Texture("odd", 4, 4);
        texture->writeId = 1;
        auto* other = new RFOPlug(kind);
        NestedPlug plug;
        plug.SetTexture(texture.Get(), other, true);
        MemBitStream stream;
        WritePlug(stream, plug);
        // Made before the Reader, so it is in place for the whole read and is destroyed after the
        // Reader.
        testing::LogCapture quiet;
        Reader reader;
        reader.Read(stream);
        const auto errors = reader.file.Errors();
        ASSERT_EQ(errors.size(), 1u) << kind;
        EXPECT_STREQ(errors[0].Where(), "rftxm");
        EXPECT_STREQ(errors[0].Message(), "bad image type");
    }
}

TEST(TxmPlugTest, DamagedJpegBodyIsReportedAndLosesNothingElse) {
    Ref<TxtInfo> texture = Texture("broken", 8, 8);
    texture->writeId = 0;
    RFOTxmPlug plug(texture.Get());
    MemBitStream stream;
    WritePlug(stream, plug);
    // Overwrite the JPEG's start-of-image marker inside the nested plug.
    std::uint8_t* data = stream.buffer.data;
    // The buffer's end is a bit count; a partly filled last byte is not searched.
    const std::int32_t n = stream.buffer.end / 8;
    // JPEG data starts with the bytes ff d8. Only the first such pair is changed, and i + 1 < n
    // keeps the second byte inside the buffer. If no pair were found, the stream would stay intact
    // and the error count below would fail the test.
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        if (data[i] == 0xff && data[i + 1] == 0xd8) {
            data[i] = 'X';
            break;
        }
    }
    testing::LogCapture quiet;
    Reader reader;
    Ref<RFIPlug> read = reader.Read(stream);
    const auto errors = reader.file.Errors();
    // One error in total: the picture fails, but the texture plug around it is still delivered
    // with its name.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_STREQ(errors[0].Where(), "JPEG lib");
    auto* txm = dynamic_cast<RFITxmPlug*>(read.Get());
    ASSERT_NE(txm, nullptr);
    EXPECT_EQ(txm->GetTxtInfo()->Name(), "broken");
    txm->Update();  // nothing to show, no crash
}

TEST(TxtPlugTest, FullPictureIsWrittenAsItIsAndPartialOneAsItsArea) {
    for (bool partial : {false, true}) {
        Ref<TxtInfo> texture(new TxtInfo("t"));
        texture->powerOfTwo = false;
        auto* picture = new Snap(16, 16, 0, 3);
        // A single flat value leaves no detail for lossy coding to blur, which is why the last
        // check can allow a difference of only 2.
        std::memset(picture->Pixels(), 128, picture->ByteSize());
        texture->SetPicture(picture, true);
        // The texture now covers 8 of the picture's 16 pixels each way, so the scale is 8 / 16 =
        // 0.5, which a float holds exactly.
        if (partial) texture->SetSize(8, 8);
        EXPECT_EQ(texture->ScaleX(), partial ? 0.5f : 1.0f);
        texture->writeId = 3;
        RFOTxtPlug plug(texture.Get());
        MemBitStream stream;
        WritePlug(stream, plug);

        Reader reader;
        Ref<RFIPlug> read = reader.Read(stream);
        EXPECT_TRUE(reader.file.Errors().empty());
        auto* txt = dynamic_cast<RFITxtPlug*>(read.Get());
        ASSERT_NE(txt, nullptr);
        EXPECT_EQ(txt->GetTxtInfo(), reader.cache.Get(3));
        std::int32_t w = 0, h = 0, c = 0;
        ASSERT_TRUE(txt->GetImageInfo(w, h, c));
        // A partial texture arrives cut down to its area, not as the whole 16-pixel picture.
        EXPECT_EQ(w, partial ? 8 : 16);
        txt->Update();
        ASSERT_NE(txt->GetTxtInfo()->Picture(), nullptr);
        EXPECT_NEAR(txt->GetTxtInfo()->Picture()->Row(0)[0], 128, 2);
    }
}

TEST(TxtPlugTest, HostileTextureIdIsRefused) {
    MemBitStream body;
    for (int i = 0; i < 6; ++i) body.WriteVarUInt(0);
    // 0x7fffff00 is 2147483392; a cache that grew to reach this slot would need over two billion
    // entries.
    body.WriteVarUInt(0x7fffff00);  // id
    for (int i = 0; i < 4; ++i) body.WriteVarUInt(0);
    body.WriteString("", true);
    body.Reset(BitStream::kReading);
    Reader reader;
    RFITxtPlug txt;
    TxtCacheView view(reader.cache);
    txt.SetCacheView(&view);
    txt.SetBodyLength(std::int32_t(body.buffer.end));
    testing::LogCapture quiet;
    // Read is called on the plug directly, so the exception reaches the test; in the tests that go
    // through the file, errors are collected there instead.
    EXPECT_THROW(txt.Read(body, reader.file), ErrorX);
    // The refusal has to come before the cache grows, so no slot may exist.
    EXPECT_EQ(reader.cache.SlotCount(), 0);
}

TEST(JpegPlugTest, WithoutCreatorTheDecodedPictureBelongsToTheTaker) {
    auto* picture = new Snap(12, 10, 0, 3);
    picture->Clear();
    RFOJpegPlug out(picture, true);
    MemBitStream stream;
    WritePlug(stream, out);
    Reader reader;
    Ref<RFIPlug> read = reader.Read(stream);
    auto* jpeg = dynamic_cast<RFIJpegPlug*>(read.Get());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_TRUE(jpeg->IsComplete());
    bool owned = false;
    // Owned at once, so an assertion that returns early does not leak the picture. This relies on
    // the flag coming back true, as it does without a creator.
    std::unique_ptr<Snap> result(jpeg->TakeResult(&owned));
    ASSERT_TRUE(result);
    EXPECT_TRUE(owned);
    EXPECT_EQ(result->Width(), 12);
}

}  // namespace
}  // namespace zeb

// The plug container: tag layout bit for bit, hostile tags, skipping,
// overrun bodies, the registry, and the reading file's signature check,
// error list and completion.
#include "zeb_core/rfplug.h"

#include "zeb_core/errorx.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

namespace zeb {
namespace {

using testing::BitsPlug;
using testing::BitString;

// Reads |kBits| of its body.
template <int kBits>
class RFIReadsPlug : public RFIPlug {
  public:
    // Pays no heed to the body length: over a one-byte body, 3 bits leave 5 unread and 16 bits run
    // 8 past the end.
    void Read(BitStream& stream, RFIFile&) override { stream.ReadBits(kBits); }
};

// Its body cannot be read.
class RFIBrokenMemberPlug : public RFIPlug {
  public:
    // Throws before taking a bit, so the whole body is left for ReadBody to skip.
    void Read(BitStream&, RFIFile&) override {
        throw ErrorX("test", "broken body", false);
    }
};

// A tag written field by field, so that it can be malformed.
std::vector<std::uint8_t> RawTag(const std::string& name, std::int32_t length,
                                 int bodyBytes = 0) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    // Written by hand because WriteTag refuses an empty name, and the bad cases need one.
    stream.WriteVarUInt(std::uint32_t(name.size()));
    stream.PadToByte();
    stream.Put(reinterpret_cast<const std::uint8_t*>(name.data()), 0, 8 * name.size());
    // The claimed length goes in as given, whatever |bodyBytes| says; a mismatch between the two
    // is what the length cases use.
    stream.WriteBits(std::uint32_t(length), 32);
    for (int i = 0; i < bodyBytes; ++i) stream.WriteBits(0xa5, 8);
    return testing::StreamBytes(stream);
}

std::string ReadTagError(const std::vector<std::uint8_t>& bytes,
                         const RFIPlugRegistry& registry) {
    // Gives the text of the ErrorX that ReadTag throws, or "" when the tag is accepted.
    MemBitStream stream;
    testing::LoadStream(stream, bytes);
    try {
        ReadTag(stream, registry);
    } catch (const ErrorX& error) {
        return testing::Text(error);
    }
    return "";
}

// The sum is 8 bits of name length with its alignment, 32 of name, 32 of body length and 192 of
// body (24 bytes): 264 bits, or 33 bytes.
TEST(WriteTagTest, BboxTagIs264Bits) {
    BitsPlug plug("bbox", testing::Pattern(24, 1));
    const auto bytes = testing::WriteFile(plug);
    ASSERT_EQ(bytes.size(), 264u / 8);
    MemBitStream stream;
    testing::LoadStream(stream, bytes);
    // n = 3 (5 bits), the 2 bits of 4 below its top bit, 1 bit of alignment.
    EXPECT_EQ(BitString(stream, 0, 8), "11000000");
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 5), "bbox");
    // The length field starts at bit 40, after the length byte and four name bytes, and holds
    // bits, not bytes: 24 * 8 = 192.
    EXPECT_EQ(GetBits(bytes.data(), 40, 32), 192u);
}

TEST(WriteTagTest, FiveBitBodyIsPaddedWithThreeZeroBits) {
    BitsPlug plug("x", {0x1f}, 5);
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    // Cleared beforehand so that the check after WriteTag shows the flag being given back, not
    // merely left set.
    stream.keepInMemory = false;
    WriteTag(nullptr, stream, plug);
    EXPECT_FALSE(stream.keepInMemory);
    // One byte of name length, one of name, four of body length, then 5 body bits with 3 of
    // padding.
    EXPECT_EQ(stream.buffer.position, 8 + 8 + 32 + 8);
    // The field holds 5, not 8: padding is outside the body length.
    EXPECT_EQ(GetBits(stream.buffer.data, 16, 32), 5u);
    EXPECT_EQ(BitString(stream, 48, 8), "11111000");
}

TEST(WriteTagTest, UnnamedPlugIsRefused) {
    // A default-made plug has a null name, which Name() shows as "", the value the head writer
    // refuses.
    RFOPlug plug;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    try {
        WriteTag(nullptr, stream, plug);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& error) {
        // This error is thrown with a message alone, so it carries no place, unlike those of
        // ReadTag.
        EXPECT_EQ(error.Where(), nullptr);
        EXPECT_STREQ(error.Message(), "Empty plug name");
    }
    // The throw left WriteTag through its scope, which put the flag back.
    EXPECT_FALSE(stream.keepInMemory);
}

// One malformed tag: |length| is the bit count the tag claims and |bodyBytes| the bytes really
// present. An empty |error| means the tag must be accepted.
struct BadTagCase {
    const char* name;
    std::string tagName;
    std::int32_t length;
    int bodyBytes;
    bool withDefault;
    const char* error;
};

// Names the case in failure messages.
void PrintTo(const BadTagCase& c, std::ostream* out) {
    *out << c.name;
}

class BadTagTest : public ::testing::TestWithParam<BadTagCase> {};

TEST_P(BadTagTest, EndsInItsMessage) {
    const BadTagCase& c = GetParam();
    RFIPlugRegistry registry;
    // With an empty registry and no default factory, no plug can be made for a well-formed tag,
    // which is the only way to "Unknown tag".
    if (!c.withDefault) registry.SetDefaultFactory(nullptr);
    EXPECT_EQ(ReadTagError(RawTag(c.tagName, c.length, c.bodyBytes), registry), c.error);
}

// Each case fails at one check and passes those before it. "LengthBeyondTheStream" claims 800 bits
// over 32 present, while "NoFactoryNoDefault" claims 8 over 8 and so gets past the length check.
// "Accepted" fills the stream exactly, which shows that the limit itself is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTagTest,
    ::testing::Values(
        BadTagCase{"EmptyName", "", 0, 0, true, "ReadTag: Empty tag name"},
        BadTagCase{"Tab", "a\tb", 0, 0, true,
                   "ReadTag: Non-printable character in string"},
        BadTagCase{"HighByte", "a\x80", 0, 0, true,
                   "ReadTag: Non-printable character in string"},
        BadTagCase{"NegativeLength", "abc", -8, 4, true, "ReadTag: Bad length"},
        BadTagCase{"LengthBeyondTheStream", "abc", 800, 4, true, "ReadTag: Bad length"},
        BadTagCase{"NoFactoryNoDefault", "abc", 8, 1, false, "ReadTag: Unknown tag"},
        BadTagCase{"Accepted", "abc", 32, 4, true, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The registry is empty, so the plug comes from the default factory, yet it still carries the name
// found in the tag.
TEST(ReadTagTest, SetsNameAndLength) {
    RFIPlugRegistry registry;
    MemBitStream stream;
    testing::LoadStream(stream, RawTag("txm", 24, 3));
    Ref<RFIPlug> plug = ReadTag(stream, registry);
    EXPECT_STREQ(plug->Name(), "txm");
    EXPECT_EQ(plug->BodyLength(), 24);
    EXPECT_NE(dynamic_cast<RFISkipPlug*>(plug.Get()), nullptr);
}

// Reads a file of a group-less sequence: a top plug whose body holds two
// tagged plugs read by hand.
class TwoPlugsReader : public RFIPlug {
  public:
    void Read(BitStream& stream, RFIFile& file) override {
        for (int i = 0; i < 2; ++i) {
            // Uses the registry of the file being read, so members are made by the same factories
            // as the top plug.
            Ref<RFIPlug> member = ReadTag(stream, *file.Registry());
            // An overrun throws out of the loop, so later members are not read; a collected body
            // error returns normally and the loop goes on.
            ReadBody(stream, *member, file);
            names += member->Name();
            names += ";";
        }
    }
    std::string names;
};

class TwoPlugsWriter : public RFOPlug {
  public:
    // Keeps references only, so both plugs must outlive the writer.
    TwoPlugsWriter(RFOPlug& a, RFOPlug& b) : RFOPlug("two"), a_(a), b_(b) {}
    // The two tags are nested in the body of "two", so their heads and padding count towards its
    // length. That length is patched only after both inner tags are finished.
    void Write(BitStream& stream, void* context) override {
        WriteTag(context, stream, a_);
        WriteTag(context, stream, b_);
    }

  private:
    RFOPlug& a_;
    RFOPlug& b_;
};

class ReadBodyTest : public ::testing::Test {
  protected:
    // The numbers in "r3" and "r16" are the bits each plug reads. "unknown" is left out of the
    // registry on purpose, so that it goes to the skipping default.
    ReadBodyTest() {
        registry.Insert("two", new RFIPlugFactoryTmpl<TwoPlugsReader>());
        registry.Insert("r3", new RFIPlugFactoryTmpl<RFIReadsPlug<3>>());
        registry.Insert("r16", new RFIPlugFactoryTmpl<RFIReadsPlug<16>>());
        registry.Insert("broken", new RFIPlugFactoryTmpl<RFIBrokenMemberPlug>());
    }

    // Reads "two" over |a| and |b|; returns the names read or the error.
    std::string Read(RFOPlug& a, RFOPlug& b, std::vector<std::string>* errors = nullptr) {
        TwoPlugsWriter writer(a, b);
        // The file is really written and then read back, so these tests cover the writing side as
        // well.
        auto result = testing::ReadFile(testing::WriteFile(writer), registry, false);
        if (errors) *errors = result.errors;
        // A non-empty outcome takes precedence; the tree text is returned only when the read had
        // no error to report.
        return result.Outcome().empty() ? result.tree : result.Outcome();
    }

    RFIPlugRegistry registry;
    testing::LogCapture log;
};

TEST_F(ReadBodyTest, UnreadBitsAreSkippedWithALine) {
    // The first tag takes 1 + 2 + 4 + 1 = 8 bytes (name length, name, body length, body), the
    // second 1 + 7 + 4 + 5 = 17, together 200 bits.
    BitsPlug a("r3", {0xff}), b("unknown", testing::Pattern(5, 2));
    EXPECT_EQ(Read(a, b), "two(200)");  // 8 + 17 bytes of tags and bodies
    bool found = false;
    const auto lines = log.Lines();
    // The body has 8 bits and the plug reads 3, hence 5. The unknown plug logs no such line, since
    // it skips its body itself.
    for (const auto& line : lines) found |= line == "plug r3 skipped 5 bits\n";
    EXPECT_TRUE(found);
}

TEST_F(ReadBodyTest, OverrunBodyStopsTheRead) {
    // The second tag gives the first plug bits to run into, so the overrun is found by comparing
    // positions in ReadBody and not by the stream running out.
    BitsPlug a("r16", {0xff}), b("r3", {0});
    EXPECT_EQ(Read(a, b), "ReadBody: Unexpected end of file");
}

TEST_F(ReadBodyTest, BodyErrorsAreCollectedAndTheReadGoesOn) {
    // The broken plug has a two-byte body, none of which is read, hence the 16 skipped bits looked
    // for below.
    BitsPlug a("broken", {1, 2}), b("r3", {0});
    std::vector<std::string> errors;
    EXPECT_EQ(Read(a, b, &errors), "test: broken body");
    EXPECT_EQ(errors, std::vector<std::string>{"test: broken body"});
    // Both members were read: the error did not stop the reading.
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line == "plug broken skipped 16 bits\n";
    }));
}

// With an error object passed in, ReadBody fills it and leaves the file's list empty. It still
// moves past the body, so the stream ends at its limit.
TEST_F(ReadBodyTest, ErrorOutReceivesTheBodyError) {
    MemBitStream stream;
    testing::LoadStream(stream, RawTag("broken", 8, 1));
    RFIFile file;
    Ref<RFIPlug> plug = ReadTag(stream, registry);
    ErrorX error(nullptr, nullptr, false);
    ReadBody(stream, *plug, file, &error);
    EXPECT_STREQ(error.Message(), "broken body");
    EXPECT_TRUE(file.Errors().empty());
    EXPECT_EQ(stream.Position(), stream.limit);
}

TEST(RFIPlugRegistryTest, InsertingTwiceReplacesTheFactory) {
    RFIPlugRegistry registry;
    EXPECT_TRUE(registry.Insert("a", new RFIPlugFactoryTmpl<RFIReadsPlug<3>>()));
    EXPECT_FALSE(registry.Insert("a", new RFIPlugFactoryTmpl<RFIBrokenMemberPlug>()));
    EXPECT_EQ(registry.Count(), 1);
    // CreatePlug takes no reference, so the Ref is what keeps the plug and later frees it.
    Ref<RFIPlug> plug(registry.CreatePlug("a"));
    EXPECT_NE(dynamic_cast<RFIBrokenMemberPlug*>(plug.Get()), nullptr);
    // CreatePlug does not turn to the default factory, though this registry has one; that step
    // belongs to ReadTag.
    EXPECT_EQ(registry.CreatePlug("b"), nullptr);
    EXPECT_TRUE(registry.Remove("a"));
    // The second removal finds no entry and reports it by its result, without an error.
    EXPECT_FALSE(registry.Remove("a"));
    EXPECT_EQ(registry.CreatePlug("a"), nullptr);
}

// The two names a file is told to expect, and whether a top plug named "abc" must get through. A
// null stands for a name not given.
struct SignatureCase {
    const char* name;
    const char* expected1;
    const char* expected2;
    bool accepted;
};

// Names the case in failure messages.
void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << c.name;
}

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, ChecksTheTopPlugName) {
    const SignatureCase& c = GetParam();
    BitsPlug plug("abc", {1});
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(plug));
    RFIPlugRegistry registry;
    RFIFile file;
    // The registry is handed over by address, so it is declared before the file and outlives it.
    file.SetRegistry(&registry);
    file.SetExpectedNames(c.expected1, c.expected2);
    if (c.accepted) {
        file.Read(stream);
        EXPECT_EQ(file.LastCode(), 0);
        return;
    }
    try {
        file.Read(stream);
        ADD_FAILURE() << "no error";
    } catch (const RFIFileX& error) {
        EXPECT_EQ(error.Code(), RFIFileX::kBadSignature);
        EXPECT_EQ(testing::Text(error), "RFIFile: Bad file signature");
    }
    // The failure is thrown and also kept: the code can still be asked for afterwards, and the
    // file counts as completed.
    EXPECT_EQ(file.LastCode(), RFIFileX::kBadSignature);
    EXPECT_TRUE(file.IsCompleted());
}

// "OnlyFirstName" expects "abc" to pass although "zdv" was asked for: a first name alone does not
// restrict the file. Once both are given, matching either is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTest,
    ::testing::Values(SignatureCase{"NoNames", nullptr, nullptr, true},
                      SignatureCase{"OnlyFirstName", "zdv", nullptr, true},
                      SignatureCase{"FirstMatches", "abc", "zeb", true},
                      SignatureCase{"SecondMatches", "zdv", "abc", true},
                      SignatureCase{"NeitherMatches", "zdv", "zeb", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

void CountPlugCall(void* argument, void* data, const CallbackList::Entry&) {
    // Checked inside the callback, so the file must be marked completed before its callbacks run.
    EXPECT_TRUE(static_cast<RFIFile*>(argument)->IsCompleted());
    ++*static_cast<int*>(data);
}

TEST(RFIFileTest, CompletesAndCallsBackOnceAndHandsThePlugOver) {
    BitsPlug plug("abc", {1, 2, 3});
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(plug));
    RFIPlugRegistry registry;
    RFIFile file;
    file.SetRegistry(&registry);
    int calls = 0;
    file.Callbacks().Add(CountPlugCall, &calls);
    EXPECT_FALSE(file.IsStarted());
    file.ReadAsync(stream, false, false);
    // Still true after completion: started and completed are not exclusive states.
    EXPECT_TRUE(file.IsStarted());
    EXPECT_TRUE(file.IsCompleted());
    EXPECT_EQ(calls, 1);
    Ref<RFIPlug> read = file.TakePlug(true);
    ASSERT_TRUE(read);
    EXPECT_STREQ(read->Name(), "abc");
    // A count of one means the returned Ref is the sole holder and the file has let go of the
    // plug.
    EXPECT_EQ(read->RefCount(), 1);
    EXPECT_FALSE(file.Current());
}

void ThrowFromCallback(void*, void*, const CallbackList::Entry&) {
    // Of another type than the read's errors, so the test can tell which of the two reached the
    // caller.
    throw std::runtime_error("callback failed");
}

// A completion callback that throws while a failed read unwinds must not
// end the program: the read's own error is the one the caller sees. After a
// clean read the callback's error comes out.
TEST(RFIFileTest, AThrowingCallbackLeavesTheReadsOwnError) {
    BitsPlug plug("abc", {1});
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(plug));
    RFIPlugRegistry registry;
    RFIFile failing;
    failing.SetRegistry(&registry);
    // Neither name is "abc", so the read fails on the signature and the callback then throws on
    // top of it.
    failing.SetExpectedNames("zdv", "zeb");
    failing.Callbacks().Add(ThrowFromCallback, nullptr);
    try {
        failing.Read(stream);
        ADD_FAILURE() << "no error";
    } catch (const RFIFileX& error) {
        EXPECT_EQ(error.Code(), RFIFileX::kBadSignature);
    }
    EXPECT_TRUE(failing.IsCompleted());

    // A fresh stream and file, with no expected names, so the callback's exception is the only
    // error there is.
    MemBitStream again;
    testing::LoadStream(again, testing::WriteFile(plug));
    RFIFile clean;
    clean.SetRegistry(&registry);
    clean.Callbacks().Add(ThrowFromCallback, nullptr);
    EXPECT_THROW(clean.Read(again), std::runtime_error);
}

}  // namespace
}  // namespace zeb

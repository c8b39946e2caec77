// The pin kinds: their records byte for byte, reading them back (glue kind
// by the number of corners, quoted names, a missing photo, read errors), the
// "controls" block, what each kind answers the scene, renames, instantiation
// over a scene with real boxes and a photograph, and the glue's points.
#include "scene/symbolicpins.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/stateobject.h"
#include "scene/constraints/vertexref.h"
#include "scene/scenefixture_test.h"
#include "scene/solversetup.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Gives the record a pin writes as a string. The text is copied out of the stream before the local
// stream goes away, and an error thrown by Write passes through to the caller.
std::string WriteText(TSymbolicConstraint& pin) {
    TStringStream out;
    pin.Write(out);
    return out.GetText();
}

// Reads one record as the controls block does: the kind word, then the pin.
std::unique_ptr<TSymbolicConstraint> ReadText(const std::string& text) {
    TStringStream in(text.c_str());
    // One byte more than the longest kind word, for the closing zero: 31 characters plus 1 make
    // 32.
    char kind[kPinKindWordLength + 1];
    // The kind word has to be taken off the stream first, because ReadSymbolicConstraint expects
    // to start at the token after it.
    PersistReadToken(in, kind, sizeof kind);
    return ReadSymbolicConstraint(in, kind);
}

// The error code reading |text| throws; 0 when it reads.
int ReadError(const std::string& text) {
    // The pin that was read is dropped at once; just the outcome counts. Exceptions of other types
    // are not caught here, so they end the calling test as a failure instead of being reported as
    // a code.
    try {
        ReadText(text);
    } catch (MPersistent::EError code) {
        return code;
    }
    return 0;
}

// A corner occupies three consecutive outputs, x, y and z, and is named by the first. Corner i of
// a box is therefore output 3 * i: corner 2 is V("Box", 6) and the last one, corner 7, is V("Box",
// 21).
TVertexName V(const char* name, std::uint32_t number) {
    return TVertexName(name, number);
}

// Corners 0 to 4 of one primitive, at outputs 0, 3, 6, 9 and 12. A circle pin needs exactly five,
// and the array type fixes that number.
TSymbolicCircleConstraint::TVertices FiveCorners(const char* name) {
    return {V(name, 0), V(name, 3), V(name, 6), V(name, 9), V(name, 12)};
}

// One pin and its record. The case carries a function that makes the pin, not the pin itself,
// because googletest copies its parameters and a unique_ptr cannot be copied; each test also gets
// a fresh pin this way. The same text serves as expected output and as input, so it must be
// exactly what Write produces.
struct sRecordCase {
    const char* label;
    std::function<std::unique_ptr<TSymbolicConstraint>()> make;
    const char* text;
};

// googletest finds this function by argument-dependent lookup and uses it to show a parameter in
// its messages; without it the struct would be printed as raw bytes.
void PrintTo(const sRecordCase& c, std::ostream* out) {
    *out << c.label;
}

// Carries no state of its own. Both tests below run for every case in the list, so a new record
// form needs one new entry there to be checked for writing and for reading.
class PinRecordTest : public testing::TestWithParam<sRecordCase> {};

TEST_P(PinRecordTest, WritesTheRecordByteForByte) {
    std::unique_ptr<TSymbolicConstraint> pin = GetParam().make();
    // WriteText returns a std::string, so this compares characters and not the addresses of two C
    // strings.
    EXPECT_EQ(WriteText(*pin), GetParam().text);
}

TEST_P(PinRecordTest, ReadsBackToTheSameRecordAndClass) {
    std::unique_ptr<TSymbolicConstraint> original = GetParam().make();
    std::unique_ptr<TSymbolicConstraint> read = ReadText(GetParam().text);
    // Must stop the test here, since the next lines dereference the pointer.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(typeid(*read), typeid(*original));
    // The class alone does not tell the glue kinds apart, as they share one. The row count
    // separates kind 2 (1 row) from kinds 0 and 1 (3 rows); those two differ only in the text
    // compared next, which has one corner more for kind 1.
    EXPECT_EQ(read->KindCode(), original->KindCode());
    EXPECT_EQ(WriteText(*read), GetParam().text);
}

// The function at the end turns each label into part of the test's name, so labels must be unique
// and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PinRecordTest,
    testing::Values(
        sRecordCase{"Point",
                    [] {
                        return std::make_unique<TSymbolicPointConstraint>(
                            120, 85.5, V("Box", 6), "front.jpg");
                    },
                    "Point Box 6 120.00000 85.50000 front.jpg ;\n"},
        sRecordCase{"PointWithoutPhoto",
                    [] {
                        // An empty photo name is not quoted, and the blank that follows a token is
                        // still written. Two blanks therefore stand before the ";", one from the y
                        // value and one from the empty name.
                        return std::make_unique<TSymbolicPointConstraint>(
                            120, 85.5, V("Box", 6), "");
                    },
                    "Point Box 6 120.00000 85.50000  ;\n"},
        sRecordCase{"Line",
                    [] {
                        return std::make_unique<TSymbolicLineConstraint>(
                            10, -20.25, V("Box", 0), V("Box", 9), "front.jpg");
                    },
                    "Line Box 0 Box 9 10.00000 -20.25000 front.jpg ;\n"},
        sRecordCase{"GluePointToPoint",
                    [] {
                        return std::make_unique<TSymbolicGlueConstraint>(V("Box", 0),
                                                                         V("Roof", 3));
                    },
                    "Glue Box 0 Roof 3 ;\n"},
        sRecordCase{"GluePointToLine",
                    [] {
                        return std::make_unique<TSymbolicGlueConstraint>(
                            V("Box", 0), V("Roof", 3), V("Roof", 6));
                    },
                    "Glue Box 0 Roof 3 Roof 6 ;\n"},
        sRecordCase{"GlueLineToLine",
                    [] {
                        return std::make_unique<TSymbolicGlueConstraint>(
                            V("Box", 0), V("Box", 3), V("Roof", 6), V("Roof", 9));
                    },
                    "Glue Box 0 Box 3 Roof 6 Roof 9 ;\n"},
        sRecordCase{"Measure",
                    [] {
                        // Output 21 is the first of corner 7. The distance is the last field
                        // before the ";", because a measurement belongs to no photograph.
                        return std::make_unique<TSymbolicMeasurementConstraint>(
                            V("Box", 0), V("Wall", 21), 2.5);
                    },
                    "Measure Box 0 Wall 21 2.50000 ;\n"},
        sRecordCase{
            "Circle",
            [] {
                return std::make_unique<TSymbolicCircleConstraint>(
                    1, 2, FiveCorners("Disk"), "side.jpg");
            },
            "Circle Disk 0 Disk 3 Disk 6 Disk 9 Disk 12 1.00000 2.00000 side.jpg ;\n"},
        sRecordCase{"Ellipsoid",
                    [] {
                        // Here the position comes before the reference, the reverse of the order
                        // in the point, line and circle records.
                        return std::make_unique<TSymbolicEllipsoidConstraint>(
                            5, 6, V("Ball", 0), "front.jpg");
                    },
                    "Ellipsoid 5.00000 6.00000 Ball 0 front.jpg ;\n"},
        sRecordCase{
            "NamesWithBlanks",
            [] {
                return std::make_unique<TSymbolicLineConstraint>(
                    1, 2, V("My Box", 0), V("My Box", 3), "old photo.jpg");
            },
            "Line \"My Box\" 0 \"My Box\" 3 1.00000 2.00000 \"old photo.jpg\" ;\n"},
        sRecordCase{"NamesStartingWithSeparatorOrComment",
                    [] {
                        // Without quotes the third corner's name would be taken for the end of the
                        // record, leaving a glue of two corners with a stray "6" after it.
                        return std::make_unique<TSymbolicGlueConstraint>(
                            V(";Box", 0), V("#Roof", 3), V(";", 6));
                    },
                    "Glue \";Box\" 0 \"#Roof\" 3 \";\" 6 ;\n"},
        sRecordCase{"PhotoNamedSeparator",
                    [] {
                        return std::make_unique<TSymbolicPointConstraint>(
                            1, 2, V("Box", 0), ";");
                    },
                    "Point Box 0 1.00000 2.00000 \";\" ;\n"},
        sRecordCase{"EmptyCornerName",
                    [] {
                        // The quotes keep the empty name visible as a token. Without them the
                        // reader would take the "0" for the name and then "Box" for the output
                        // number.
                        return std::make_unique<TSymbolicMeasurementConstraint>(
                            V("", 0), V("Box", 3), 1);
                    },
                    "Measure \"\" 0 Box 3 1.00000 ;\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// The record does not state its kind, so the reader has to look after the second and third corner
// whether a ";" or another name follows. The kind is the corner count minus 2.
TEST(PinReadTest, GlueKindFollowsTheNumberOfCorners) {
    const struct {
        const char* text;
        std::uint32_t kind;
        std::uint32_t corners;
        int rows;
    } cases[] = {
        {"Glue A 0 B 3 ;", 0, 2, 3},
        {"Glue A 0 B 3 B 6 ;", 1, 3, 3},
        {"Glue A 0 A 3 B 6 B 9 ;", 2, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<TSymbolicConstraint> pin = ReadText(c.text);
        auto* glue = dynamic_cast<TSymbolicGlueConstraint*>(pin.get());
        ASSERT_NE(glue, nullptr);
        EXPECT_EQ(glue->GetGlueKind(), c.kind);
        EXPECT_EQ(glue->VertexCount(), c.corners);
        EXPECT_EQ(glue->KindCode(), c.rows);
        // The texts give corner i, counted from 0, the output 3 * i, so the last corner of four
        // must have output 3 * (4 - 1) = 9. This shows that the last corner landed in the last
        // slot used.
        EXPECT_EQ(glue->GetVertex(c.corners - 1).GetVertexNumber(), 3 * (c.corners - 1));
    }
}

// Here a single blank stands before the ";", while the writer leaves two for an empty photo name.
// Both forms have to read as a pin without a photo.
TEST(PinReadTest, RecordWithoutPhotoReadsAnEmptyPhotoName) {
    std::unique_ptr<TSymbolicConstraint> pin =
        ReadText("Point Box 6 120.00000 85.50000 ;");
    auto* point = dynamic_cast<TSymbolicPointConstraint*>(pin.get());
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->GetImageName().IsEmpty());
    EXPECT_EQ(point->GetVertex(), V("Box", 6));
    TVector2D position;
    point->GetImagePosition(position);
    // Exact comparison is fine here: 120 and 85.5 both have exact binary values.
    EXPECT_EQ(position.x, 120.0);
    EXPECT_EQ(position.y, 85.5);
}

TEST(PinReadTest, QuotedSeparatorIsANameAndOnlyTheFirstCharacterEndsARecord) {
    // The quoted ";x" is a photo name although it begins with ";". The unquoted ";rest" ends the
    // record by its first character, whatever comes after it.
    std::unique_ptr<TSymbolicConstraint> pin = ReadText("Point Box 0 1 2 \";x\" ;rest");
    EXPECT_EQ(pin->GetImageName(), TRefString(";x"));
    // A glue whose third corner's primitive is called ";" is a point-to-line
    // glue, not a point-to-point one followed by junk.
    pin = ReadText("Glue A 0 B 3 \";\" 6 ;");
    // The cast is unchecked and relies on the kind word "Glue" having selected the class.
    EXPECT_EQ(static_cast<TSymbolicGlueConstraint&>(*pin).GetGlueKind(), 1u);
    EXPECT_TRUE(pin->RefersTo("B"));
}

TEST(PinReadTest, MalformedRecordsFailWithTheReadersCodes) {
    // The code depends on the token at which reading stops. With only four corners, the circle
    // takes "1" as the fifth corner's name and "2" as its output number, then meets ";" where x
    // should be, hence a bad real and not a structure error. A negative output number counts as
    // out of range, whereas "x" is no number at all. A word in the place of the closing ";" is a
    // structure error, as is the end of the text.
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"Point Box 6 1 2 photo", MPersistent::kErrStructure},  // no ";"
        {"Point Box 6 1 2 photo extra ;", MPersistent::kErrStructure},
        {"Measure A 0 B 3 2.5", MPersistent::kErrStructure},
        {"Measure A 0 B 3 2.5 B ;", MPersistent::kErrStructure},
        {"Glue A 0 B 3 B 6 B 9", MPersistent::kErrStructure},  // fourth not ended
        {"Glue A 0 B 3 B 6 B 9 C 12 ;", MPersistent::kErrStructure},
        {"Glue A 0 ;", MPersistent::kErrStructure},        // ";" for a name
        {"Line A 0", MPersistent::kErrStructure},          // truncated
        {"Pointy A 0 1 2 ;", MPersistent::kErrStructure},  // unknown kind
        {"Point Box -3 1 2 ;", MPersistent::kErrUnsignedRange},
        {"Point Box 10003 1 2 ;", MPersistent::kErrUnsignedRange},
        {"Point Box x 1 2 ;", MPersistent::kErrBadUnsigned},
        {"Point Box 3 one 2 ;", MPersistent::kErrBadReal},
        {"Point Box 3 1000001 2 ;", MPersistent::kErrRealRange},
        {"Circle D 0 D 3 D 6 D 9 1 2 ;", MPersistent::kErrBadReal},  // four corners
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadError(c.text), c.code);
    }
}

TEST(PinReadTest, OverlongTokensFailWithCode8) {
    // Both sides of the limit: a name of 511 characters reads, one of 512 does not.
    EXPECT_EQ(ReadError("Point " + std::string(kPinNameLength, 'n') + " 0 1 2 ;"), 0);
    EXPECT_EQ(ReadError("Point " + std::string(kPinNameLength + 1, 'n') + " 0 1 2 ;"),
              MPersistent::kErrTokenTooLong);

    // The kind word holds at most 31 characters.
    for (std::size_t length : {kPinKindWordLength, kPinKindWordLength + 1}) {
        // This goes through the controls block because ReadControlsRecord reads the kind word
        // itself, with its own limit; ReadText would test the buffer of this file instead. A word
        // of 31 letters fits but names no kind, so it fails as a structure error, while 32 letters
        // fail for their length.
        TWorldScene scene;
        const std::string text = "{ " + std::string(length, 'P') + " A 0 ; }";
        TStringStream in(text.c_str());
        int code = 0;
        try {
            ReadControlsRecord(in, scene);
        } catch (MPersistent::EError e) {
            code = e;
        }
        EXPECT_EQ(code, length > kPinKindWordLength ? MPersistent::kErrTokenTooLong
                                                    : MPersistent::kErrStructure);
    }
}

TEST(PinWriteTest, NamesTheFormatCannotHoldAreRefused) {
    // A double quote delimits quoted names, so a name that contains one has no form in the record.
    // Write must throw instead of producing a record that would read back differently.
    TSymbolicPointConstraint pin(1, 2, V("Bad\"Name", 0), "photo");
    TStringStream out;
    try {
        pin.Write(out);
        // FAIL records the failure and returns from the test, so the handler below does not hide
        // it.
        FAIL() << "written";
    } catch (MPersistent::EError code) {
        EXPECT_EQ(code, MPersistent::kErrStructure);
    }
}

// ---- the controls block ----------------------------------------------------------

TEST(ControlsRecordTest, WritesEveryPinInListOrderAndReadsThemBack) {
    TWorldScene scene;
    // The scene holds neither a primitive "Box" nor a photograph. Pins keep names only, so they
    // can be added, written and read before the things they name exist; the names are looked up on
    // instantiation.
    scene.AddConstraint(
        std::make_unique<TSymbolicPointConstraint>(120, 85.5, V("Box", 6), "front.jpg"));
    scene.AddConstraint(
        std::make_unique<TSymbolicGlueConstraint>(V("Box", 0), V("Roof", 3)));
    TStringStream out;
    WriteControlsRecord(out, scene);
    const std::string text = out.GetText();
    // The braces are tokens too and are followed by a blank, which is why one stands before the
    // line feed after "{" and after "}".
    EXPECT_EQ(text,
              "controls { \n"
              "Point Box 6 120.00000 85.50000 front.jpg ;\n"
              "Glue Box 0 Roof 3 ;\n"
              "} \n");

    TWorldScene copy;
    TStringStream in(text.c_str());
    // The keyword has to be consumed first, since ReadControlsRecord starts at the "{".
    ASSERT_EQ(PersistReadKeyword(in), kPersistControls);
    ReadControlsRecord(in, copy);
    // The two lookups by index below need both pins to be there.
    ASSERT_EQ(copy.ConstraintCount(), 2u);
    EXPECT_NE(dynamic_cast<TSymbolicPointConstraint*>(copy.GetConstraint(0)), nullptr);
    EXPECT_NE(dynamic_cast<TSymbolicGlueConstraint*>(copy.GetConstraint(1)), nullptr);
    TStringStream again;
    WriteControlsRecord(again, copy);
    EXPECT_EQ(std::string(again.GetText()), text);
}

TEST(ControlsRecordTest, EmptyBlockAndFailures) {
    TStringStream out;
    TWorldScene empty;
    WriteControlsRecord(out, empty);
    EXPECT_EQ(std::string(out.GetText()), "controls { \n} \n");

    // The first text puts the keyword where "{" is due, as if the caller had not consumed it. The
    // second holds a complete pin, but the block is never closed. The third has a word that names
    // no pin kind.
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"controls", MPersistent::kErrStructure},           // no "{"
        {"{ Point A 0 1 2 ;", MPersistent::kErrStructure},  // the stream ends before "}"
        {"{ Sphere A 0 ; }", MPersistent::kErrStructure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TWorldScene scene;
        TStringStream in(c.text);
        try {
            ReadControlsRecord(in, scene);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (MPersistent::EError code) {
            EXPECT_EQ(code, c.code);
        }
    }
    // Pins completed before a failure stay in the scene.
    TWorldScene scene;
    // The point is complete and added before the measurement is begun. The text then ends where
    // the distance is due, so the measurement is never added and the count stays at 1.
    TStringStream in("{ Point A 0 1 2 ; Measure A 0 A 3 ");
    EXPECT_THROW(ReadControlsRecord(in, scene), MPersistent::EError);
    EXPECT_EQ(scene.ConstraintCount(), 1u);
}

// ---- what each kind answers ----------------------------------------------------

std::vector<std::string> ReferencedNames(const TSymbolicConstraint& pin) {
    // The list receives pointers to the pin's own corners. The names are copied into strings so
    // that the result can be compared by value and does not depend on the pin.
    TVertexNameList list;
    pin.AppendReferencedNames(list);
    std::vector<std::string> names;
    for (const TVertexName* name : list)
        names.emplace_back(name->GetPrimitiveName().CharPointer());
    return names;
}

TEST(PinInterfaceTest, EachKindAnswersTheScenesQuestions) {
    using TNames = std::vector<std::string>;
    TSymbolicPointConstraint point(1, 2, V("Box", 6), "front");
    // The corners lie on different primitives on purpose: with both on Box, the case could not
    // show that the line answers for its first corner alone.
    TSymbolicLineConstraint line(1, 2, V("Box", 0), V("Wall", 3), "front");
    TSymbolicGlueConstraint glue0(V("Box", 0), V("Roof", 3));
    TSymbolicGlueConstraint glue1(V("Box", 0), V("Roof", 3), V("Wall", 6));
    TSymbolicGlueConstraint glue2(V("Box", 0), V("Wall", 3), V("Roof", 6), V("Roof", 9));
    // AppendReferencedNames gives nothing for a measurement, yet RefersTo looks at both of its
    // corners. The two answers are separate, and a change to one must not assume the other
    // follows.
    TSymbolicMeasurementConstraint measure(V("Box", 0), V("Roof", 3), 4);
    TSymbolicCircleConstraint circle(1, 2, FiveCorners("Box"), "side");
    TSymbolicEllipsoidConstraint ellipsoid(1, 2, V("Box", 0), "front");
    const struct {
        const char* label;
        TSymbolicConstraint* pin;
        int kindCode;
        bool imagePin;
        const char* image;
        const char* primitive;
        TNames references;
        bool refersToRoof;
        bool refersToWall;
    } cases[] = {
        {"point", &point, 2, true, "front", "Box", {"Box"}, false, false},
        // Only the first corner counts for a line.
        {"line", &line, 2, true, "front", "Box", {"Box"}, false, false},
        {"glue0", &glue0, 3, false, "", "", {"Box", "Roof"}, true, false},
        // Corner 3 of a point-to-line glue is not examined.
        {"glue1", &glue1, 3, false, "", "", {"Box", "Roof"}, true, false},
        // A line-to-line glue names corner 1's and corner 3's primitives, and
        // refers to corners 1, 2 and 3, not to 4.
        {"glue2", &glue2, 1, false, "", "", {"Box", "Roof"}, true, true},
        {"measure", &measure, 1, false, "", "", {}, true, false},
        {"circle", &circle, 1, true, "side", "Box", {"Box"}, false, false},
        {"ellipsoid", &ellipsoid, 1, true, "front", "Box", {"Box"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.pin->KindCode(), c.kindCode);
        EXPECT_EQ(c.pin->IsImagePin(), c.imagePin);
        EXPECT_EQ(c.pin->GetImageName(), TRefString(c.image));
        EXPECT_EQ(c.pin->GetPrimitiveName(), TRefString(c.primitive));
        EXPECT_EQ(ReferencedNames(*c.pin), c.references);
        EXPECT_TRUE(c.pin->RefersTo("Box"));
        EXPECT_EQ(c.pin->RefersTo("Roof"), c.refersToRoof);
        EXPECT_EQ(c.pin->RefersTo("Wall"), c.refersToWall);
        TVertexName pinned;
        // Only the point pin hands out a pinned corner, so the expected value is whether this case
        // is the point.
        EXPECT_EQ(c.pin->GetPinnedVertex(pinned), c.pin == &point);

        // Pins without a place in a photograph leave the vector as given.
        TVector2D position(-7, -8);
        // The image pins were built at (1, 2), so reading (30, 40) shows that the setter took
        // effect. For the glues and the measurement the call must change nothing that
        // GetImagePosition shows.
        c.pin->SetImagePosition(30, 40);
        c.pin->GetImagePosition(position);
        EXPECT_EQ(position.x, c.imagePin ? 30.0 : -7.0);
        EXPECT_EQ(position.y, c.imagePin ? 40.0 : -8.0);
    }
}

TEST(PinInterfaceTest, RenamesReachEveryCornerThePinUses) {
    TSymbolicPointConstraint point(1, 2, V("Box", 6), "front");
    TSymbolicLineConstraint line(1, 2, V("Box", 0), V("Box", 3), "front");
    // Corner 2 stays on Roof while the other three are on Box, so the test sees both that the
    // rename reaches corners 3 and 4 and that it leaves other names alone.
    TSymbolicGlueConstraint glue(V("Box", 0), V("Roof", 3), V("Box", 6), V("Box", 9));
    TSymbolicMeasurementConstraint measure(V("Roof", 0), V("Box", 3), 4);
    TSymbolicCircleConstraint circle(1, 2, FiveCorners("Box"), "side");
    TSymbolicEllipsoidConstraint ellipsoid(1, 2, V("Box", 0), "front");
    for (TSymbolicConstraint* pin : std::initializer_list<TSymbolicConstraint*>{
             &point, &line, &glue, &measure, &circle, &ellipsoid}) {
        pin->RenamePrimitive("Box", "Box2");
        // RefersTo does not look at every corner: it skips a line's second, a circle's last four
        // and a glue's fourth. The corners are therefore read directly after the loop, where a
        // missed one would show.
        EXPECT_FALSE(pin->RefersTo("Box"));
        EXPECT_TRUE(pin->RefersTo("Box2"));
    }
    EXPECT_EQ(point.GetVertex(), V("Box2", 6));
    EXPECT_EQ(line.GetSecondVertex(), V("Box2", 3));
    EXPECT_EQ(glue.GetVertex(1), V("Roof", 3));
    EXPECT_EQ(glue.GetVertex(3), V("Box2", 9));
    EXPECT_EQ(measure.GetFirstVertex(), V("Roof", 0));
    EXPECT_EQ(measure.GetSecondVertex(), V("Box2", 3));
    EXPECT_EQ(circle.GetVertices()[4], V("Box2", 12));
    EXPECT_EQ(ellipsoid.GetReference(), V("Box2", 0));
}

TEST(PinInterfaceTest, DefaultPinsAreEmpty) {
    for (const char* word : {"Point", "Line", "Glue", "Measure", "Circle", "Ellipsoid"}) {
        SCOPED_TRACE(word);
        std::unique_ptr<TSymbolicConstraint> pin = CreateSymbolicConstraint(word);
        ASSERT_NE(pin, nullptr);
        EXPECT_TRUE(pin->GetImageName().IsEmpty());
        EXPECT_TRUE(pin->GetPrimitiveName().IsEmpty());
        // The start value 5 tells the two groups apart: pins in a photograph overwrite it with
        // their default 0, the others leave it.
        TVector2D position(5, 5);
        pin->GetImagePosition(position);
        EXPECT_EQ(position.x, pin->IsImagePin() ? 0.0 : 5.0);
    }
    // Kind words are matched with their case, so "point" is unknown.
    EXPECT_EQ(CreateSymbolicConstraint("point"), nullptr);
    EXPECT_EQ(CreateSymbolicConstraint(""), nullptr);
    EXPECT_EQ(TSymbolicGlueConstraint().GetGlueKind(), 0u);
    // Index 7 lies beyond the four slots; the answer is an empty reference and not a read past the
    // array.
    EXPECT_EQ(TSymbolicGlueConstraint().GetVertex(7), TVertexName());
}

// ---- instantiation over a scene ---------------------------------------------------

// Two boxes (8 corners: outputs 0 .. 23) and one photograph.
class PinSceneTest : public testing::Test {
  protected:
    // Runs before each test on a new scene. A failed ASSERT in here keeps the test body from
    // running on a half-built scene.
    void SetUp() override {
        scenetest::CountingStreamer();
        for (const char* name : {"Box", "Roof"}) {
            auto box = std::make_unique<TCubePrimitive>(name);
            // The state has to be set while this function still owns the box, because the pointer
            // is empty once it has been moved into the scene.
            TStateObject& state = *box->GetStateObject();
            // Values 6 to 8 are the edge lengths and value 3 the x offset. With edges of 2, Box
            // spans -1 to 1 in x and y and 0 to 2 in z; Roof spans 4 to 6 in x.
            for (std::uint32_t i = 6; i < 9; ++i) state.SetValue(i, 2.0);
            state.SetValue(3, name[0] == 'R' ? 5.0 : 0.0);
            ASSERT_TRUE(scene.AddPrimitive(std::move(box)));
        }
        ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>("front.stubphoto")));
    }

    TWorldScene scene;
};

// The entries of both arrays correspond by index, so a new pin needs its class at the same place
// in the second one. The ellipsoid reads seven outputs from its reference on: 17 to 23 are the
// last seven of a box, so 17 is the highest start that works.
TEST_F(PinSceneTest, EveryKindGivesItsConstraintWithKindCodeRows) {
    const char* photo = "front.stubphoto";
    std::unique_ptr<TSymbolicConstraint> pins[] = {
        std::make_unique<TSymbolicPointConstraint>(1, 2, V("Box", 21), photo),
        std::make_unique<TSymbolicLineConstraint>(1, 2, V("Box", 0), V("Box", 3), photo),
        std::make_unique<TSymbolicGlueConstraint>(V("Box", 0), V("Roof", 3)),
        std::make_unique<TSymbolicGlueConstraint>(V("Box", 0), V("Roof", 3),
                                                  V("Roof", 6)),
        std::make_unique<TSymbolicGlueConstraint>(V("Box", 0), V("Box", 3), V("Roof", 6),
                                                  V("Roof", 9)),
        std::make_unique<TSymbolicMeasurementConstraint>(V("Box", 0), V("Roof", 3), 4),
        std::make_unique<TSymbolicCircleConstraint>(1, 2, FiveCorners("Box"), photo),
        std::make_unique<TSymbolicEllipsoidConstraint>(1, 2, V("Box", 17), photo),
    };
    const std::type_info* kinds[] = {
        &typeid(TPointConstraint),        &typeid(TLineConstraint),
        &typeid(TPointToPointConstraint), &typeid(TPointToLineConstraint),
        &typeid(TLineToLineConstraint),   &typeid(TMeasurementConstraint),
        &typeid(TCircleConstraint),       &typeid(TEllipsoidConstraint),
    };
    for (std::size_t i = 0; i < std::size(pins); ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<TConstraint> numeric = pins[i]->Instantiate(scene);
        ASSERT_NE(numeric, nullptr);
        EXPECT_EQ(typeid(*numeric), *kinds[i]);
        // KindCode is answered without a scene, while the row count comes from the constraint that
        // was built; the two must agree for each kind.
        EXPECT_EQ(static_cast<int>(numeric->GetRowCount()), pins[i]->KindCode());
    }
}

TEST_F(PinSceneTest, MissingThingsGiveNoConstraint) {
    // Each pin lacks just one thing and is otherwise sound, so each case tests one lookup. A
    // corner needs three outputs: 22 would reach 24, one past the last. An ellipsoid at 18 would
    // need outputs 18 to 24 and fails the same way. For glues and circles one bad corner is
    // enough, even the last.
    const char* photo = "front.stubphoto";
    std::unique_ptr<TSymbolicConstraint> pins[] = {
        std::make_unique<TSymbolicPointConstraint>(1, 2, V("Box", 0), "back.stubphoto"),
        std::make_unique<TSymbolicPointConstraint>(1, 2, V("Box", 0), ""),
        std::make_unique<TSymbolicPointConstraint>(1, 2, V("Nothing", 0), photo),
        std::make_unique<TSymbolicPointConstraint>(1, 2, V("Box", 24),
                                                   photo),  // no corner 8
        std::make_unique<TSymbolicPointConstraint>(1, 2, V("Box", 22),
                                                   photo),  // y of 7 + 2
        std::make_unique<TSymbolicLineConstraint>(1, 2, V("Box", 0), V("Nothing", 3),
                                                  photo),
        std::make_unique<TSymbolicGlueConstraint>(V("Box", 0), V("Roof", 3),
                                                  V("Roof", 99)),
        std::make_unique<TSymbolicGlueConstraint>(V("Box", 0), V("Box", 3), V("Roof", 6),
                                                  V("Gone", 9)),
        std::make_unique<TSymbolicMeasurementConstraint>(V("Gone", 0), V("Roof", 3), 4),
        std::make_unique<TSymbolicCircleConstraint>(
            1, 2,
            TSymbolicCircleConstraint::TVertices{V("Box", 0), V("Box", 3), V("Box", 6),
                                                 V("Box", 9), V("Box", 30)},
            photo),
        std::make_unique<TSymbolicEllipsoidConstraint>(1, 2, V("Box", 18), photo),
        std::make_unique<TSymbolicEllipsoidConstraint>(1, 2, V("Ball", 0), photo),
    };
    for (std::size_t i = 0; i < std::size(pins); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pins[i]->Instantiate(scene), nullptr);
    }
}

TEST_F(PinSceneTest, SceneRenamesAndDeletionsReachThePins) {
    // The scene takes ownership below; the plain pointers are kept to look at the pins afterwards.
    // Once Roof's pins are deleted, only the point's pointer is still used.
    auto* point = new TSymbolicPointConstraint(1, 2, V("Box", 6), "front.stubphoto");
    auto* glue = new TSymbolicGlueConstraint(V("Box", 0), V("Roof", 3));
    auto* line =
        new TSymbolicLineConstraint(1, 2, V("Roof", 0), V("Roof", 3), "front.stubphoto");
    scene.AddConstraint(std::unique_ptr<TSymbolicConstraint>(point));
    scene.AddConstraint(std::unique_ptr<TSymbolicConstraint>(glue));
    scene.AddConstraint(std::unique_ptr<TSymbolicConstraint>(line));
    ASSERT_TRUE(scene.RenamePrimitive(scene.FindPrimitive("Box"), "Box2"));
    EXPECT_EQ(point->GetVertex(), V("Box2", 6));
    EXPECT_EQ(glue->GetVertex(0), V("Box2", 0));
    EXPECT_EQ(glue->GetVertex(1), V("Roof", 3));
    // A line pin with both corners on Roof goes with Roof's pins, and so
    // does the glue that ties Roof.
    scene.DeleteConstraintsOf(*scene.FindPrimitive("Roof"), nullptr);
    // The point is on Box2 alone, so it is the one pin left.
    ASSERT_EQ(scene.ConstraintCount(), 1u);
    EXPECT_EQ(scene.GetConstraint(0), point);
}

TEST_F(PinSceneTest, GluePointsForDrawing) {
    // Box's corners 0, 1, 3 and 7 (outputs 0, 3, 9, 21) lie at (1, -1, 2),
    // (1, 1, 2), (-1, -1, 2) and (-1, -1, 0); Roof's are moved by 5 along x.
    TVector3D first;
    TVector3D second;
    // Roof's corner 3 is at (-1 + 5, -1, 2) = (4, -1, 2). From Box's corner 0 the line runs along
    // (-2, 0, 0), which puts the foot at parameter (4 - 1) / -2 = -1.5. That is outside 0 to 1, so
    // a foot limited to the edge would fail here.
    TSymbolicGlueConstraint onLine(V("Roof", 9), V("Box", 0), V("Box", 9));
    ASSERT_TRUE(onLine.GetFirstPoint(scene, first));
    ASSERT_TRUE(onLine.GetSecondPoint(scene, second));
    EXPECT_EQ(first, TVector3D(4, -1, 2));
    // The foot lies on the infinite line through Box's corners 0 and 3,
    // beyond corner 0.
    EXPECT_EQ(second, TVector3D(4, -1, 2));
    // Roof's corner 1 is at (6, 1, 2), off the line by 2 in y. Its foot keeps x and z and takes
    // the line's y, giving (6, -1, 2).
    TSymbolicGlueConstraint offLine(V("Roof", 3), V("Box", 0), V("Box", 9));
    ASSERT_TRUE(offLine.GetSecondPoint(scene, second));
    EXPECT_EQ(second, TVector3D(6, -1, 2));

    TSymbolicGlueConstraint toPoint(V("Box", 0), V("Roof", 9));
    ASSERT_TRUE(toPoint.GetFirstPoint(scene, first));
    ASSERT_TRUE(toPoint.GetSecondPoint(scene, second));
    EXPECT_EQ(first, TVector3D(1, -1, 2));
    EXPECT_EQ(second, TVector3D(4, -1, 2));

    // Box's edge 0-1 runs along y at x = 1, z = 2; Roof's edge 3-7 is
    // vertical at (4, -1): the first point lies on Roof's edge, the second
    // on Box's.
    TSymbolicGlueConstraint lines(V("Box", 0), V("Box", 3), V("Roof", 9), V("Roof", 21));
    ASSERT_TRUE(lines.GetFirstPoint(scene, first));
    ASSERT_TRUE(lines.GetSecondPoint(scene, second));
    // The nearest points of two skew lines come from a computed solution, so a tiny rounding error
    // is allowed; the results above and below are compared exactly.
    EXPECT_NEAR((first - TVector3D(4, -1, 2)).Length(), 0, 1e-12);
    EXPECT_NEAR((second - TVector3D(1, -1, 2)).Length(), 0, 1e-12);
    // Parallel edges: the first corner of each line.
    TSymbolicGlueConstraint parallel(V("Box", 0), V("Box", 3), V("Roof", 9),
                                     V("Roof", 6));
    // Parallel lines have no single nearest pair, so the corners stand in: corner 3 for the first
    // point and corner 1 for the second.
    ASSERT_TRUE(parallel.GetFirstPoint(scene, first));
    ASSERT_TRUE(parallel.GetSecondPoint(scene, second));
    EXPECT_EQ(first, TVector3D(4, -1, 2));
    EXPECT_EQ(second, TVector3D(1, -1, 2));

    TSymbolicGlueConstraint gone(V("Box", 0), V("Gone", 3));
    first = TVector3D(9, 9, 9);
    // Corner 1 exists and would be the answer, but a glue with an unresolved corner gives no point
    // at all. The preset (9, 9, 9) shows that the output was not touched.
    EXPECT_FALSE(gone.GetFirstPoint(scene, first));
    EXPECT_EQ(first, TVector3D(9, 9, 9));
}

}  // namespace

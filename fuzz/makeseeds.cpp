// makeseeds OUTPUT: writes the seed corpora of the harnesses, made by our
// own writers, into OUTPUT/<harness>/ (one file per seed). The fuzz script
// runs it before the harnesses; readers whose writers drive a whole save
// (the image library's) take the committed fixtures of their tests instead.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drawing/imagecodecs_internal.h"
#include "model/persistent.h"
#include "model/stream.h"
#include "platform/talmo/persstore.h"
#include "platform/talmo/rescontainer.h"
#include "scene/worldscene.h"
#include "talmoui/elementtest_util.h"
#include "zeb_core/bitstream.h"
#include "zeb_core/boundplug.h"
#include "zeb_core/crease.h"
#include "zeb_core/duhistory.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/histplug.h"
#include "zeb_core/rfgpplug.h"
#include "zeb_core/rfgroup.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/rfpargroup.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/umfgeneral_test.h"

namespace {

// Set once in main before any seed is made; Put and the scratch paths all start from it, joined
// with a slash.
std::string gOut;

// The folder is made on the first seed of a harness, and mkdir's failure on later ones is
// expected, so its result is not looked at. It makes one level only, which is why main creates
// gOut first. A seed of the same name is replaced. A file that cannot be opened ends the program
// with status 1, so that the script does not go on with half a corpus.
void Put(const std::string& harness, const std::string& name, const std::string& bytes) {
    const std::string folder = gOut + "/" + harness;
    mkdir(folder.c_str(), 0755);
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) {
        std::perror(folder.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A file that cannot be opened gives the same empty string as an empty file. ResourceSeeds relies
// on this to pass over resources that are not there.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// ---- the document ------------------------------------------------------------

// A record of each kind, as the reader takes it after its keyword.
struct sRecord {
    // Also the file name of the record's seeds, so it must be unique in the table and fit for a
    // file name.
    const char* keyword;
    // What follows the keyword on its line, without the line's end, which DocumentSeeds adds where
    // it builds a document.
    const char* rest;
};
// The position in this table is the first byte of a record's seed: "cube" is 0, "truncatedpyramid"
// 1, "textures" 31. A record put in the middle renumbers those after it, so the table and the
// reader of that byte must change together. The order is also that of the combined document, where
// the cube that brings in Box comes before the controls and the selection that name it.
const sRecord kRecords[] = {
    {"cube", "Box { state { X0 { 1 } L { 2 } } }"},
    {"truncatedpyramid", "Base { }"},
    {"pyramid", "Spire { }"},
    {"rectangle", "Floor { }"},
    {"verticalrectangle", "Wall { }"},
    {"roof", "Roof { }"},
    {"slantedroof", "Lean { }"},
    {"disk", "Plate { }"},
    {"polygon", "Poly 4 { }"},
    {"flatpolygon", "Sign 5 1 { }"},
    {"curtain", "Drape 1 4 { }"},
    {"line", "Edge { }"},
    {"arch", "Gate { }"},
    {"table", "Desk { }"},
    {"fcone", "Cone { }"},
    {"fcylinder", "Drum { }"},
    {"sphere", "Ball { }"},
    {"cylinder", "Pillar { }"},
    {"stairs", "Steps 3 { }"},
    {"translationsweep", "Beam 2 3 { }"},
    {"teapot", "Pot { }"},
    {"imported", "Statue { \n/nowhere/ \ngone.cob \n}"},
    {"state", "{ h { 2.5 f } s { 0.5 } }"},
    {"camera", "{ state { EX { 1 } f { 40 } } }"},
    {"image", "a.jpg { }"},
    {"functions", "{ f0 ZPlaneBlock f1 MultiplyBlock f2 AddConstantBlock }"},
    {"constraints", "{ }"},
    {"controls", "{ Glue Box 0 Box 3 ; }"},
    {"selection", "a.jpg Box e"},
    {"calibration", "2.5"},
    {"animation", "{ 0 30 2.5 loop camera { state { EX { 1 } f { 40 } } } }"},
    {"textures", "{ }"},
};

// The text the writer gives for |text| once read, or "" when it does not
// read.
std::string Rewritten(const std::string& text) {
    // A scene of its own for each text, so that nothing read from one record helps or hinders the
    // next.
    TWorldScene scene;
    TStringStream in(text.c_str());
    try {
        scene.Read(in);
        TStringStream out;
        scene.Write(out);
        return out.GetText();
    } catch (MPersistent::EError) {
        // Only the reader's own error type is turned into the empty answer; another exception
        // would end the program. Callers take an empty text as "does not open", so a scene that
        // wrote nothing would count as a failure too.
        return "";
    }
}

// Each record is used up to three times: as it stands for the record harness, rewritten by the
// writer as a document of its own, and as a line of one document that holds them all. Only records
// that open alone go into the last, so that one the reader refuses does not cost the combined
// seed.
void DocumentSeeds() {
    std::string all = "version 1\n";
    for (std::size_t i = 0; i < std::size(kRecords); ++i) {
        const std::string one = std::string("version 1\n") + kRecords[i].keyword + " " +
                                kRecords[i].rest + "\n";
        const std::string written = Rewritten(one);
        // The record harness: the keyword's number, then the record.
        Put("record", kRecords[i].keyword,
            std::string(1, static_cast<char>(i)) + kRecords[i].rest);
        // The record seed has been written by now: a record that needs others around it still
        // reaches the record harness and only goes without its document.
        if (written.empty()) {
            std::fprintf(stderr,
                         "makeseeds: the %s record does not open; no document seed\n",
                         kRecords[i].keyword);
            continue;
        }
        Put("document", kRecords[i].keyword, written);
        // The whole document takes the records that open on their own.
        all += std::string(kRecords[i].keyword) + " " + kRecords[i].rest + "\n";
    }
    // The constraint added here names Box, which the cube record brings in, so it is tried only
    // with the other records in front of it.
    const std::string everything =
        Rewritten(all + "constraints { Box.H { global.h } }\n");
    if (everything.empty()) {
        std::fprintf(stderr, "makeseeds: the whole document does not open; no seed\n");
    } else {
        Put("document", "everything", everything);
    }
}

// ---- image streamers ------------------------------------------------------------

void ImageSeeds() {
    const int w = 5;
    const int h = 3;
    std::vector<std::uint32_t> words;
    // Each word has x * 50 in its top byte, then x * 40, y * 80 and x + y. The last pixel, x = 4
    // and y = 2, gives 200, 160, 160 and 6, that is 0xC8A0A006. A larger picture needs smaller
    // factors: x * 50 passes 255 from x = 6 and would lose its high bit.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            words.push_back(std::uint32_t(x * 40) << 16 | std::uint32_t(y * 80) << 8 |
                            std::uint32_t(x + y) | std::uint32_t(x * 50) << 24);
    }
    const imagecodecs::TImageView view{w, h, words.data()};
    // The codecs write to a path rather than to memory, so each picture passes through this folder
    // on its way to Put.
    const std::string scratch = gOut + "/scratch";
    mkdir(scratch.c_str(), 0755);
    // The write is an argument of the call, so it is over before the body reads the file back. A
    // write that reports failure leaves no seed. The file is removed after use because the rmdir
    // at the end takes only an empty folder.
    auto keep = [&](const char* harness, const char* name, bool written) {
        if (!written) return;
        const std::string path = scratch + "/" + name;
        Put(harness, name, FileBytes(path));
        std::remove(path.c_str());
    };
    keep("rawstreamer", "five.raw",
         imagecodecs::WriteRaw((scratch + "/five.raw").c_str(), view));
    // A picture without pixels, handed over with a null pointer. Should the writer refuse it, keep
    // drops the seed.
    keep("rawstreamer", "empty.raw",
         imagecodecs::WriteRaw((scratch + "/empty.raw").c_str(), {0, 0, nullptr}));
    keep("pngstreamer", "rgba.png",
         imagecodecs::WritePng((scratch + "/rgba.png").c_str(), view, true));
    keep("pngstreamer", "rgb.png",
         imagecodecs::WritePng((scratch + "/rgb.png").c_str(), view, false));
    keep("jpegstreamer", "baseline.jpg",
         imagecodecs::WriteJpeg((scratch + "/baseline.jpg").c_str(), view, 80, false));
    keep("jpegstreamer", "progressive.jpg",
         imagecodecs::WriteJpeg((scratch + "/progressive.jpg").c_str(), view, 60, true));
    rmdir(scratch.c_str());
}

// ---- bit streams and the plug container -------------------------------------------

std::string Bytes(const zeb::BitStream& stream) {
    // The position counts bits, and a last byte that is only partly filled must be kept: 13 bits
    // give (13 + 7) / 8 = 2 bytes, and 16 bits give 2 as well.
    const auto* data = reinterpret_cast<const char*>(stream.buffer.data);
    return std::string(data, std::size_t((stream.buffer.position + 7) / 8));
}

void BitStreamSeeds() {
    zeb::MemBitStream stream;
    stream.Reset(zeb::BitStream::kWriting);
    // Field choices (kind in the low two bits, width above bit 3), then
    // the stream they read.
    const std::uint8_t plan[] = {7, 0x01, 0x02, 0x03, 0x40, 0x01, 0xF8, 0x02};
    // Eight bits each from the start of the stream, so the plan is exactly the seed's first eight
    // bytes and the fields start at the ninth.
    for (std::uint8_t b : plan) stream.WriteBits(b, 8);
    stream.WriteVarUInt(300);
    stream.WriteString("plug", false);
    stream.WriteString("aligned", true);
    stream.WriteBits(0x2A, 8);
    stream.WriteVarUInt(0x7FFFFFFF);
    // The value has bit 31 set and is thus one bit wider than the field it is written to.
    stream.WriteBits(0xDEADBEEF, 31);
    stream.WriteString("", false);
    Put("bitstream", "fields", Bytes(stream));
}

// Every call writes to a fresh stream, so one plug can be written several times: PlugSeeds writes
// the same box alone, inside groups and inside a nested group.
std::string PlugFile(zeb::RFOPlug& plug) {
    zeb::MemBitStream stream;
    stream.Reset(zeb::BitStream::kWriting);
    stream.keepInMemory = true;
    zeb::WriteTag(nullptr, stream, plug);
    return Bytes(stream);
}

void PlugSeeds() {
    zeb::RFOBBoxPlug box;
    box.box = {0, 1, 2, 3, 4, 5};
    zeb::RFOBBoxPlug other;
    other.box = {-1, -2, -3, 1, 2, 3};
    // Plain pointers to plugs on this function's stack. The groups built from them are locals
    // declared later, so they are gone before their members are.
    zeb::RFOPlug* members[] = {&box, &other};
    Put("plugfile", "bbox", PlugFile(box));
    zeb::RFOGroupPlug group(members);
    Put("plugfile", "grp", PlugFile(group));
    for (std::int32_t mode : {0, 1, 2}) {
        zeb::RFOGpPlug gp(members);
        gp.SetMode(mode);
        gp.SetGrain(7);
        Put("plugfile", "gp" + std::to_string(mode), PlugFile(gp));
    }
    zeb::RFOParGroupPlug parallel(members, 2, 40);
    Put("plugfile", "pargrp", PlugFile(parallel));
    // The box is both a member of the inner group and a direct member of the outer one, so the
    // file carries it at two depths.
    zeb::RFOPlug* nested[] = {&group, &box};
    zeb::RFOGpPlug outer(nested);
    outer.SetMode(1);
    outer.SetGrain(5);
    Put("plugfile", "nested", PlugFile(outer));
}

// ---- resources and the store ------------------------------------------------------

void ResourceSeeds(const std::string& source) {
    std::vector<sResRecord> records;
    records.push_back({kIxTextResType, 1, "texts",
                       CResContainer::WriteTextList({"one", "two", "three"})});
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the string would be empty.
    records.push_back({FourCC_("elem"), 7, "", std::string("\x00\x01\x02", 3)});
    Put("rescontainer", "two", CResContainer::Write(records));
    Put("rescontainer", "empty", CResContainer::Write({}));
    for (const char* name : {"modeva.json", "rastrel.json"}) {
        const std::string json = FileBytes(source + "/resources/" + name);
        if (!json.empty()) Put("rescomp", name, json);
    }
    // A source small enough to vary by hand: a text list with numbered entries, a negative id, and
    // hex digits with a space between them.
    Put("rescomp", "small",
        R"({"records":[{"type":"ixtx","id":1,"name":"t","texts":[[1,"a"],[2,"b"]]},)"
        R"({"type":"abcd","id":-3,"hex":"00ff 10"}]})");

    // The block ends the store's life before its file is read, so that whatever the store still
    // writes on destruction is in the seed.
    const std::string scratch = gOut + "/store";
    {
        CPersStore store(scratch);
        store.Add("window", "size", "640x480");
        store.Add("recent", "1", "/data/site.3dv");
    }
    Put("persstore", "two", FileBytes(scratch));
    std::remove(scratch.c_str());
}

// ---- element trees ----------------------------------------------------------------

// A resource source for the resource compiler: every record as "hex".
std::string SourceOf(const std::vector<sResRecord>& records) {
    // Names go into the JSON as they are, without escapes, so a record's name must hold no quote,
    // backslash or control character. The data can be any bytes, since it is written as hex.
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "{\"records\":[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const sResRecord& r = records[i];
        // The comma goes before each record but the first, so none trails at the end, which JSON
        // does not allow.
        out += i ? ",\n" : "\n";
        out += "{\"type\":\"" + CResContainer::TypeText(r.type) +
               "\",\"id\":" + std::to_string(r.id) + ",\"name\":\"" + r.name +
               "\",\"hex\":\"";
        // The bytes are taken as unsigned because they index the digits: 0xA5 gives 10 and 5,
        // "a5", where a signed char would give a negative index.
        for (unsigned char c : r.data) {
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
        out += "\"}";
    }
    return out + "]}\n";
}

CRecordWriter Headed(const char* type, std::size_t size) {
    // The size covers the whole record, with the eight bytes of type and "0100" at its front. The
    // offsets the callers use count from the record's start, so their own fields begin at 8 or
    // later.
    CRecordWriter w(size);
    w.Bytes(0, type).Bytes(4, "0100");
    return w;
}

// Element trees as resource sources; scripts/fuzz.sh compiles them with
// the resource compiler into the element records' corpus. Each stays below
// the fuzzer's longest input.
void ElementTreeSources() {
    const auto elem = [](const char* name, CiRect at, std::uint32_t flags = 3) {
        return ElemRecord(name, at, flags).Str();
    };
    // Drawing elements and controls in the set with id 1: a fill, a text
    // with its style given by a long name, an image, a two-state control and
    // a resizable window with a title bar.
    CRecordWriter coel = Headed("coel", 160);
    coel.U32(24, 0xFF2060A0u).F32(152, 1.0f).U32(156, 1u | 2u | 4u);
    CRecordWriter txel = Headed("txel", 268);
    txel.Bytes(24, "Caption").Bytes(136, "$helvetica bold 22 white").F32(204, 2.0f);
    txel.F32(208, 20.0f).F32(260, 1.0f).U32(264, 1u | 2u | (1u << 5) | (1u << 6));
    CRecordWriter imel = Headed("imel", 212);
    // The 30 at offset 24 is the id under which the "imag" record is listed below; the two must
    // change together.
    imel.U32(24, 30).F32(200, 1.0f).U32(208, 1u | (1u << 5) | (1u << 8));
    CRecordWriter ctrl = Headed("ctrl", 328);
    ctrl.U32(24, 1u | 8u).F32(36, 0.5f).Bytes(72, "Flips between two states");
    CRecordWriter wind = Headed("wind", 72);
    wind.U32(24, 1u).U32(28, 20).U32(32, 20).U32(36, 10);
    // Two words for the width and height, then four pixels. Only the first, at 8, and the last, at
    // 8 + 3 * 4 = 20, are given a value.
    CRecordWriter image(8 + 4 * 4);
    image.U32(0, 2).U32(4, 2).U32(8, 0xFF0000FFu).U32(20, 0x80FFFFFFu);
    // Each id from 10 to 14 has two records, an "elem" and one of the type its set entry names. A
    // new element needs its entry and both records.
    Put("elementtrees", "controls.json",
        SourceOf({
            {FourCC_("eset"), 1, "",
             EsetBytes({{"coel", 10, "", 16, 0, 0},
                        {"txel", 11, "", 17, 0, 0},
                        {"imel", 12, "", 18, 0, 0},
                        {"ctrl", 13, "", 19, 0, 0},
                        {"wind", 14, "", 20, 0, 0}})},
            {FourCC_("elem"), 10, "", elem("fill", CiRect{4, 4, 30, 40})},
            {FourCC_("coel"), 10, "", coel.Str()},
            {FourCC_("elem"), 11, "", elem("caption", CiRect{30, 0, 60, 90})},
            {FourCC_("txel"), 11, "", txel.Str()},
            {FourCC_("elem"), 12, "", elem("picture", CiRect{10, 50, 30, 70})},
            {FourCC_("imel"), 12, "", imel.Str()},
            {FourCC_("elem"), 13, "", elem("toggle", CiRect{15, 15, 25, 25})},
            {FourCC_("ctrl"), 13, "", ctrl.Str()},
            {FourCC_("elem"), 14, "", elem("window", CiRect{40, 40, 64, 96})},
            {FourCC_("wind"), 14, "", wind.Str()},
            {FourCC_("imag"), 30, "", image.Str()},
        }));
    // The set named "root" lists by name an element whose children come
    // from a set named at full length, which lists the first element again.
    const std::string longSet(32, 's');
    CRecordWriter outer =
        ElemRecord("outer", CiRect{0, 0, 60, 90}, 3u | (1u << 4) | (1u << 5));
    // The 32 letters are the name of set 4 below, written from the same string so that the two
    // cannot differ. That set lists element 3, which is this one, so the tree loops: outer, set 4,
    // outer again. A reader that follows it must stop by itself.
    outer.Bytes(140, longSet);
    Put("elementtrees", "nested.json",
        SourceOf({
            {FourCC_("eset"), 2, "root",
             EsetBytes({{"elem", 0, "outerelementwithalongname", 16, 0, 1}})},
            {FourCC_("elem"), 3, "outerelementwithalongname", outer.Str()},
            {FourCC_("eset"), 4, longSet,
             EsetBytes({{"coel", 10, "", 16, 0, 0}, {"elem", 3, "", 17, 0, 0}})},
            {FourCC_("elem"), 10, "", elem("fill", CiRect{4, 4, 30, 40})},
            {FourCC_("coel"), 10, "", coel.Str()},
        }));
}

void ElementSeeds() {
    // An "elem" and an "eset" record of the stored sizes, header only.
    std::string elem(472, '\0');
    // Eight characters replace eight, so the record keeps its 472 bytes; a tag of another length
    // would shift or resize it.
    elem.replace(0, 8, "elem0100");
    Put("elementrecords", "elem", elem);
    std::string eset(76 + 80, '\0');
    eset.replace(0, 8, "eset0100");
    eset[75] = 1;
    Put("elementrecords", "eset", eset);
    ElementTreeSources();
}

// A closed mesh over |corners| with the faces |triples| (three vertex
// indices each).
std::unique_ptr<zeb::DuTrans> SeedMesh(const std::vector<zeb::FVector>& corners,
                                       const std::vector<std::int32_t>& triples) {
    // The triples are put end to end as one flat list, three entries a face. Nothing here checks
    // them, so each index must be below the number of corners.
    auto mesh = std::make_unique<zeb::DuTrans>();
    for (const zeb::FVector& p : corners) mesh->coords.Append(p);
    zeb::DynArray<std::int32_t> faces;
    for (std::int32_t v : triples) faces.Append(v);
    auto* triang = new zeb::DuTriang(0, 0, 64);
    triang->SetNoConnectivity(false);
    mesh->Triangulate(faces, triang);
    return mesh;
}

std::string UMFBody(zeb::DuTrans& mesh, const zeb::WriteOptions& options) {
    zeb::DynArray<zeb::UMFPlugFactory*> factories;
    zeb::RegisterUMFPlugFactories(factories);
    zeb::MemBitStream stream;
    {
        // The plug is given a pointer to the factory list, so the block ends its life before the
        // factories are deleted. The stream lives outside the block because its bytes are taken
        // after that.
        zeb::RFOUMFPlug plug;
        plug.SetHook(&factories);
        plug.Setup(mesh, options);
        stream.Reset(zeb::BitStream::kWriting);
        plug.WriteBody(stream, nullptr);
    }
    zeb::DeleteUMFPlugFactories(factories);
    // The harness takes its piece size from a first byte of its own.
    return std::string(1, '\x03') + Bytes(stream);
}

void UMFSeeds() {
    // In a closed mesh each edge is walked once in either direction, and the triples must keep to
    // that. Here the first face goes from 0 to 1 and the second from 1 to 0. A triple turned round
    // would walk an edge the same way twice.
    auto tetra = SeedMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                          {0, 1, 2, 0, 3, 1, 1, 3, 2, 0, 2, 3});
    Put("umf", "tetra", UMFBody(*tetra, zeb::WriteOptions()));
    std::vector<zeb::FVector> cubeCorners;
    // The corners run round each square rather than in binary order: 0 to 3 are (0,0), (1,0),
    // (1,1) and (0,1) at z = 0, and 4 to 7 repeat them at z = 1. The triples below and the
    // subdivided cube at the end both count on this numbering.
    for (int i = 0; i < 8; ++i) {
        cubeCorners.push_back(
            {float(((i + 1) >> 1) & 1), float((i >> 1) & 1), float(i >> 2)});
    }
    auto cube =
        SeedMesh(cubeCorners, {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                               3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5});
    Put("umf", "cube", UMFBody(*cube, zeb::WriteOptions()));
    // From here on the same cube gains its attributes, so the plain seed has to be written before
    // this.
    for (std::int32_t i = 0; i < cube->coords.Count(); ++i) {
        cube->vertColours.Append(0x0a1b2cu * std::uint32_t(i + 1) & 0xffffffu);
    }
    zeb::CTransform xf;
    xf.translation.Set(1, 2, 3);
    cube->SetXForm(xf);
    cube->SetProperty("name", "seed");
    cube->SetNormalsValid();
    zeb::WriteOptions fanOrder;
    // Clears one bit and leaves the other defaults alone. The cast brings the complement, which is
    // an int, back to the width of the flags.
    fanOrder.flags5 &= std::uint8_t(~zeb::WriteOptions::kCornerOrderRings);
    Put("umf", "cube-attributes", UMFBody(*cube, fanOrder));
    // Spheres whose random edge collapses make a history of manifold
    // splits, with and without crease normals.
    for (int withNormals = 0; withNormals < 2; ++withNormals) {
        auto sphere = std::make_unique<zeb::DuTrans>();
        auto* triang = new zeb::DuTriang(-1, -1, 64);
        // Made on both passes but attached and handed to the mesh only on the second. On the first
        // the pointer still owns it and frees it at the end of the pass.
        auto normals = std::make_unique<zeb::DuCreaseNorm>();
        if (withNormals) normals->Attach(triang);
        // Extra vertex and face data is registered before the pools are built, here and in the
        // other meshes made by hand; keep that order.
        triang->BuildPools();
        zeb::testing::BuildSphere(*triang, 1, sphere->coords);
        triang->SetNoConnectivity(false);
        sphere->SetTriang(triang);
        if (withNormals) sphere->SetCreaseNorm(normals.release());
        auto* history = new zeb::UMFHistory(triang, true, true);
        // A fixed seed starts the same random sequence in every run and on both passes, so the
        // corpus does not change from one run to the next.
        std::mt19937 random(5);
        zeb::testing::CollapseRandomly(*triang, *history, 8, random);
        Put("umf", withNormals ? "records-normals" : "records",
            UMFBody(*sphere, zeb::WriteOptions()));
        // The same history as general records: cuts of the parent's cycle
        // and faces linked in one by one.
        history->SetLevel(0);
        // The conversion works on the history itself, so the seed with the original records must
        // be written first. If it answers false, there is no general seed for this pass.
        if (zeb::testing::ToGeneralRecords(*history, true)) {
            Put("umf", withNormals ? "general-normals" : "general",
                UMFBody(*sphere, zeb::WriteOptions()));
        }
    }
    // A subdivided cube whose collapses change the normal ids at its sharp
    // edges: records with corner updates, sent as normal ids.
    {
        auto creased = std::make_unique<zeb::DuTrans>();
        auto* triang = new zeb::DuTriang(-1, -1, 64);
        auto* normals = new zeb::DuCreaseNorm();
        normals->Attach(triang);
        triang->BuildPools();
        std::vector<zeb::testing::Triple> faces = zeb::testing::kCubeFaces;
        // Copies, because the subdivision adds to both lists, while the corners and the shared
        // face table must stay as they are.
        std::vector<zeb::FVector> points = cubeCorners;
        zeb::testing::Subdivide(points, faces, 1, false);
        for (const zeb::FVector& p : points) creased->coords.Append(p);
        zeb::testing::BuildTriang(*triang, std::int32_t(points.size()), faces);
        triang->SetNoConnectivity(false);
        creased->SetTriang(triang);
        creased->SetCreaseNorm(normals);
        auto* history = new zeb::UMFHistory(triang, true, true);
        history->SetCreaseNorm(normals);
        std::mt19937 random(7);
        zeb::testing::CollapseRandomly(*triang, *history, 10, random);
        normals->creaseAngle = 60.0f;
        normals->creaseByAngle = 1;
        // Comes after the collapses, whose records it completes, and after the crease angle is
        // set, on which the updates depend.
        history->ComputeCreaseUpdates(creased->coords);
        zeb::WriteOptions localNormals;
        localNormals.creaseNormalType = zeb::WriteOptions::kCreaseLocalGroups;
        Put("umf", "records-corner-updates", UMFBody(*creased, localNormals));
    }
}

// ---- the plug-in registry's files --------------------------------------------------

std::string Le32(std::uint32_t v) {
    // Lowest byte first whatever the machine: 0x5A21635C becomes 5C 63 21 5A. The result has
    // exactly four bytes, so replacing four bytes with it moves no later field.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A cache entry of 1008 bytes: display name, module path, kind, stamps,
// valid, the format flags and one read type, at their offsets.
std::string PluginEntry(const std::string& name, const std::string& path,
                        const char* kind, std::uint32_t stamp, bool reader) {
    // Fields lie at fixed offsets, so each replacement must be as long as what it replaces. A name
    // must stay below 72 bytes and a path below 332 - 72 = 260, or it loses its closing zero or
    // runs into the next field.
    std::string e(1008, '\0');
    e.replace(0, name.size(), name);
    e.replace(72, path.size(), path);
    // The four letters are packed with the first one highest and then stored lowest byte first, so
    // "8BFM" lies in the file as "MFB8". The casts keep a letter above 127 from spreading its sign
    // over the others.
    e.replace(332, 4,
              Le32((std::uint32_t(std::uint8_t(kind[0])) << 24) |
                   (std::uint32_t(std::uint8_t(kind[1])) << 16) |
                   (std::uint32_t(std::uint8_t(kind[2])) << 8) | std::uint8_t(kind[3])));
    e.replace(336, 4, Le32(stamp));
    e.replace(340, 4, Le32(stamp));
    e.replace(352, 4, Le32(0x10000000));
    e[356] = 1;
    e.replace(384, 4, "Main");
    // Only the reader entry fills these fields; in the other one they stay zero, so the cache seed
    // shows both forms.
    if (reader) {
        e[654] = e[656] = 1;
        e.replace(676, 4, Le32(1));
        e.replace(680, 4, Le32(0x52535443));
        e.replace(712, 4, Le32(1));
        e.replace(716, 4, Le32(0x72737463));
    }
    return e;
}

void PluginSeeds() {
    // The second number is the count of entries that follow, and must change with them: two here,
    // none in the empty cache below. The file comes to 8 + 2 * 1008 = 2024 bytes.
    const std::string cache =
        Le32(2) + Le32(2) +
        PluginEntry("Blur\xA5Gaussian", "/plugins/blur.8bf", "8BFM", 0x5A21635C, false) +
        PluginEntry("Reader", "/plugins/read.8bi", "8BIF", 0x5A216360, true);
    // The byte in front tells the kinds of input apart: 0 for a cache, 1 for an exclusion list, 2
    // for a block of resources.
    Put("rastrelplugins", "cache", std::string(1, '\0') + cache);
    Put("rastrelplugins", "emptycache", std::string(1, '\0') + Le32(2) + Le32(0));
    // Mixes both line endings, a line that starts with a tab, and names with and without a version
    // condition.
    Put("rastrelplugins", "exclusions",
        "\x01one.8bf\r\ntwo.8bf [<1.2]\nthree.8bi [>=12.5]\n\tfour.8be [!3]\n");
    // One property list: kind, name and entry point.
    std::string props = Le32(0) + Le32(3);
    // The key is stored backwards, "kind" as "dnik". The length is that of the value without its
    // padding: five bytes after the 16 of the header make 21, filled up to 24, while the length
    // still says 5. The 3 at the front of the list must match the number of calls below.
    const auto prop = [&](const char* key, const std::string& value) {
        std::string k(key, 4);
        std::string p = std::string("8BIM") + std::string(k.rbegin(), k.rend()) +
                        Le32(0) + Le32(static_cast<std::uint32_t>(value.size())) + value;
        while (p.size() % 4 != 0) p.push_back('\0');
        props += p;
    };
    prop("kind", "8BFM");
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the B
    // of "Blur" would become part of the number. The 4 is the length of the name.
    prop("name", std::string("\x04"
                             "Blur"));
    // The explicit 5 keeps the closing zero as part of the value.
    prop("wx86", std::string("Main\0", 5));
    // Built after the last property, since it stores the finished list's size: 8 + 20 + 24 + 24 =
    // 76. The 8 keeps the four zero bytes after "PiPL", which the literal alone would lose.
    std::string block = Le32(1) + std::string("PiPL\0\0\0\0", 8) +
                        Le32(static_cast<std::uint32_t>(props.size())) + props;
    Put("rastrelplugins", "resources", "\x02" + block);
}

// ---- the HistIO block ----------------------------------------------------------

std::string HistBody(zeb::DuTrans& mesh, const zeb::WriteOptions& options) {
    // The plug is given pointers to the mesh and the options but does not outlive this call, so a
    // caller may pass temporary options. Unlike UMFBody, this puts no byte in front.
    zeb::MemBitStream stream;
    stream.Reset(zeb::BitStream::kWriting);
    zeb::RFOHistPlug plug;
    plug.Setup(&mesh, &options);
    plug.Write(stream, nullptr);
    return Bytes(stream);
}

void HistSeeds() {
    auto tetra = SeedMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                          {0, 1, 2, 0, 3, 1, 1, 3, 2, 0, 2, 3});
    Put("hist", "tetra", HistBody(*tetra, zeb::WriteOptions()));
    // An octahedron refined by random insertions, with every kind of
    // attribute the block carries.
    zeb::DuTrans mesh;
    auto* triang = new zeb::DuTriang(-1, -1, 64);
    // The slots are reserved before the pools are built, and the mesh notes which slot holds which
    // colour.
    mesh.vertColourSlot = triang->AddVertData(4);
    mesh.faceColourSlot = triang->AddFaceData(4);
    triang->BuildPools();
    mesh.SetTriang(triang);
    zeb::testing::BuildOctahedron(*triang);
    const float corners[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                 {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const auto& c : corners) mesh.coords.Append(zeb::FVector{c[0], c[1], c[2]});
    // Made before the insertions, so that they become its levels.
    auto* history = zeb::CreateDuHistory(*triang);
    zeb::testing::RandomFlips flips;
    triang->SetFlipTest(zeb::testing::RandomFlips::Test, &flips);
    for (int i = 0; i < 12; ++i) {
        zeb::DuFace* f = zeb::testing::RandomFace(*triang, flips.random);
        zeb::FVector c{0, 0, 0};
        for (zeb::DuVert* w : f->vert) {
            c.x += mesh.coords[w->index].x / 3;
            c.y += mesh.coords[w->index].y / 3;
            c.z += mesh.coords[w->index].z / 3;
        }
        // Read before the centre is appended, so it is the new point's own index: 6 for the first
        // insertion, after the octahedron's six corners, and 17 for the last. Coordinates and
        // vertices stay in step this way.
        const std::int32_t index = mesh.coords.Count();
        mesh.coords.Append(c);
        triang->InsertVertex(f, index);
    }
    // The test was given the address of a local that is destroyed before the mesh, so it is taken
    // off once the insertions are done.
    triang->SetFlipTest(nullptr, nullptr);
    // Runs after the insertions so that each of the 18 points gets one value in every list. The
    // texture coordinates map -1..1 to 0..1. The mask keeps the colours to 24 bits: for i = 7 the
    // product 0x1018200 becomes 0x018200.
    for (std::int32_t i = 0; i < mesh.coords.Count(); ++i) {
        const zeb::FVector& p = mesh.coords[i];
        mesh.normals.Append(p);
        mesh.txtCoords.Append(zeb::FPoint{p.x * 0.5f + 0.5f, p.y * 0.5f + 0.5f});
        mesh.vertColours.Append(0x203040u * std::uint32_t(i + 1) & 0xffffffu);
    }
    mesh.SetProperty("name", "seed");
    zeb::CTransform xf;
    xf.scale = 2;
    mesh.SetXForm(xf);
    auto* curve = new zeb::QualCurve;
    curve->Add(1.0f, 8);
    curve->Add(0.5f, 20);
    history->SetQualCurve(curve, false);
    // The box holds every point: the corners lie at distance 1 and each inserted point is the mean
    // of three earlier ones.
    zeb::WriteOptions defaults;
    defaults.boxMin = zeb::FVector{-1, -1, -1};
    defaults.boxMax = zeb::FVector{1, 1, 1};
    Put("hist", "history-compr2", HistBody(mesh, defaults));
    zeb::WriteOptions compr1 = defaults;
    compr1.flags2 &= std::uint8_t(~zeb::WriteOptions::kCompr2Coder);
    compr1.flags1 |= zeb::WriteOptions::kCompr1Coder;
    Put("hist", "history-compr1", HistBody(mesh, compr1));
    // Neither coder is left on here, and the vertex lists are asked for. The old layout below
    // starts from this set, so it is without both coders too.
    zeb::WriteOptions raw = defaults;
    raw.flags2 &= std::uint8_t(~zeb::WriteOptions::kCompr2Coder);
    raw.flags1 &= std::uint8_t(~zeb::WriteOptions::kCompr1Coder);
    raw.flags0 |= zeb::WriteOptions::kVertexNormals | zeb::WriteOptions::kVertexColorList;
    Put("hist", "history-raw", HistBody(mesh, raw));
    zeb::WriteOptions old = raw;
    old.flags1 |= zeb::WriteOptions::kOldLayout;
    Put("hist", "history-old-layout", HistBody(mesh, old));
}

}  // namespace

// SOURCE is the root of the source tree, read only for the resource files under resources/. The
// seed functions share nothing but gOut, so their order is free once it is set.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeseeds OUTPUT SOURCE\n");
        return 2;
    }
    gOut = argv[1];
    mkdir(gOut.c_str(), 0755);
    DocumentSeeds();
    ImageSeeds();
    BitStreamSeeds();
    PlugSeeds();
    ResourceSeeds(argv[2]);
    ElementSeeds();
    UMFSeeds();
    PluginSeeds();
    HistSeeds();
    return 0;
}

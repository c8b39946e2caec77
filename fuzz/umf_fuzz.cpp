// The compressed mesh reader: the input is one "umf" body, read whole from
// memory and fed to a partial read in pieces whose sizes the input's first
// byte picks. No read may crash, hang or reserve more than the body can
// carry; when both reads go through they give the same mesh.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "fuzz/stackframes_fuzz.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/zebsys.h"

namespace {

using namespace zeb;

// The mesh source of every read: its registry of plug-in factories, which
// hold nothing of a read, is built once for the process rather than once a
// plug.
UMFMeshSource& Source() {
    static UMFMeshSource* source = new UMFMeshSource();
    return *source;
}

std::unique_ptr<DuTrans> ReadWhole(const std::uint8_t* data, std::size_t size, bool* ok) {
    MemBitStream stream(std::int32_t(size) + 1);
    stream.Reset(BitStream::kReading);
    stream.AppendBytes(data, std::int32_t(size));
    stream.limit = stream.buffer.end;
    RFIUMFPlugImpl plug(nullptr, &Source());
    try {
        plug.ReadBody(stream);
        *ok = plug.GetReader().Done();
    } catch (const ErrorX&) {
        *ok = false;
    }
    return plug.TakeDuTrans(false);
}

std::unique_ptr<DuTrans> ReadPieces(const std::uint8_t* data, std::size_t size,
                                    std::size_t piece, bool* ok) {
    RFIUMFPlugImpl plug(nullptr, &Source());
    RFIFile file;
    try {
        plug.StartPartialRead(file);
        for (std::size_t at = 0; at < size; at += piece) {
            const std::size_t n = at + piece <= size ? piece : size - at;
            plug.ReadPart(data + at, std::int32_t(n));
        }
        *ok = plug.GetReader().Done();
    } catch (const ErrorX&) {
        *ok = false;
    }
    return plug.TakeDuTrans(false);
}

}  // namespace

// Every error the reader throws leaves a line in the library log, which
// goes to the standard error stream: a run keeps its log to itself, so
// that the fuzzer's log holds the findings rather than a line per input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zeb::sys::SetLogSink([](std::string_view) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    if (size < 1) return 0;
    const std::size_t piece = std::size_t(data[0] % 16) + 1;
    ++data;
    --size;
    bool wholeOk = false, piecesOk = false;
    std::unique_ptr<DuTrans> whole = ReadWhole(data, size, &wholeOk);
    std::unique_ptr<DuTrans> pieces = ReadPieces(data, size, piece, &piecesOk);
    if (wholeOk && piecesOk) {
        FUZZ_CHECK(whole && pieces && whole->Triang() && pieces->Triang());
        FUZZ_CHECK(whole->Triang()->FaceCount() == pieces->Triang()->FaceCount());
        FUZZ_CHECK(whole->Triang()->VertCount() == pieces->Triang()->VertCount());
        FUZZ_CHECK(whole->coords.Count() == pieces->coords.Count());
    }
    return 0;
}

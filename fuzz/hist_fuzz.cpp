// The HistIO block reader: the input is one "hist" body, read with every
// plug-in the library knows. No read may crash, hang or reserve more than
// the body can carry; the history it leaves must move between its levels
// and keep the faces' links consistent.
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/fuzzsupport.h"
#include "fuzz/stackframes_fuzz.h"
#include "zeb_core/duhistory.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histplug.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/zebsys.h"

namespace {

using namespace zeb;

// The mesh source of every read: its registry of plug-in factories, which
// hold nothing of a read, is built once for the process rather than once a
// read.
UMFMeshSource& Source() {
    static UMFMeshSource* source = new UMFMeshSource();
    return *source;
}

bool LinksLeadBack(const DuTriang& t) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (f->link[k] && t.Link(f->link[k]) != f->At(k)) return false;
        }
    }
    return true;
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
    MemBitStream stream(std::int32_t(size) + 1);
    stream.Reset(BitStream::kReading);
    stream.AppendBytes(data, std::int32_t(size));
    stream.limit = stream.buffer.end;
    TxtCache cache;
    TxtCacheView view(cache);
    RFIHistPlug plug;
    plug.SetTxtCache(&view);
    plug.SetMeshSource(&Source());
    RFIFile file;
    try {
        plug.Read(stream, file);
    } catch (const ErrorX&) {
    }
    std::unique_ptr<DuTrans> mesh = plug.TakeDuTrans(true);
    if (!mesh) return 0;
    DuTriang& t = *mesh->Triang();
    FUZZ_CHECK(LinksLeadBack(t));
    if (VirtHistory* h = t.History()) {
        const std::int32_t top = h->GetMaxLevel();
        h->SetLevel(0);
        FUZZ_CHECK(LinksLeadBack(t));
        h->SetLevel(top);
        FUZZ_CHECK(h->GetLevel() == top);
    }
    return 0;
}

// The plug container on every kind of stream: the file is read from
// memory and from a C++ stream (the file stream's kind) or a pipe, each
// with and without reader threads. No read may crash, hang or take more
// than the file holds; two reads that both go through cleanly over streams
// that know their length give the same plug tree, with threads or without.
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "fuzz/stackframes_fuzz.h"
#include "zeb_core/bytepipe.h"
#include "zeb_core/iobitstream.h"
#include "zeb_core/pipebitstream.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/zebsys.h"

namespace {

using namespace zeb;

const RFIPlugRegistry& Registry() {
    static RFIPlugRegistry* registry = [] {
        auto* made = new RFIPlugRegistry();
        RegisterReaderFactories(*made);
        return made;
    }();
    return *registry;
}

}  // namespace

// The library logs every error it makes, a line to the standard error
// stream each: most inputs fail, and the writes would cost more than the
// reads. The lines are dropped; a finding is replayed with its input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sys::SetLogSink([](std::string_view) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    const std::vector<std::uint8_t> bytes(data, data + size);
    // Every input is read from memory, and by its size from a C++ stream
    // (compared with the read from memory) or from a pipe: each read costs
    // about as much as all else the run does for an input, and a second
    // read of the same kind of stream would find nothing the first does
    // not. For one input in 64, by the sum of its bytes, one of the two
    // reads (by the sum again) runs on reader threads: a threaded read
    // costs some thirty unthreaded ones, most of it the start, scheduling
    // and join of its threads. (A fixed byte would not do: the writers end
    // every seed with the same one.)
    const unsigned sum = std::accumulate(data, data + size, 0u);
    const bool threadedMemory = sum % 64 == 0;
    const bool threadedOther = sum % 64 == 32;
    const testing::ReadResult memory =
        testing::ReadFile(bytes, Registry(), threadedMemory, false);
    if (size % 2 == 0) {
        std::stringstream file(std::string(bytes.begin(), bytes.end()));
        StdIOBitStream fileStream(&file, nullptr);
        const testing::ReadResult fromFile =
            testing::ReadStream(fileStream, Registry(), threadedOther, false);
        if (memory.Outcome().empty() && fromFile.Outcome().empty()) {
            FUZZ_CHECK(memory.tree == fromFile.tree);
        }
        return 0;
    }
    ThreadBytePipe pipe(std::int32_t(size) + 1);
    pipe.SetWaitForFull(false);
    pipe.Write(data, std::int32_t(size), true);
    pipe.Close();
    PipeBitStream pipeStream(8, &pipe);
    pipeStream.Reset(BitStream::kReading);
    (void)testing::ReadStream(pipeStream, Registry(), threadedOther, false);
    return 0;
}

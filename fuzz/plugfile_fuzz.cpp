// The plug container on every kind of stream: the file is read from
// memory, from a C++ stream (the file stream's kind) and from a pipe, each
// with and without reader threads. No read may crash, hang or take more
// than the file holds; two reads that both go through cleanly over streams
// that know their length give the same plug tree, with threads or without.
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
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

// The three reads of an input, and none.
enum class eRead { kMemory, kFile, kPipe, kNone };

}  // namespace

// Every exception the reader throws has the address sanitizer sweep the
// fake stack it keeps for use-after-return checks, at a cost that grows with
// that stack (by default 1 MiB a frame size, for every thread): most inputs
// fail, with several throws each, and the sweeps took more time than the
// reads. 64 KiB a frame size (1024 of the smallest frames) is ample for
// these reads; frames beyond it would go on the real stack, unchecked.
extern "C" __attribute__((used, visibility("default"))) const char*
__asan_default_options() {
    return "max_uar_stack_size_log=16";
}

// The library logs every error it makes, a line to the standard error
// stream each: most inputs fail, and the writes would cost more than the
// reads. The lines are dropped; a finding is replayed with its input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sys::SetLogSink([](std::string_view) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    // For one input in eight, by the sum of its bytes, one of the three
    // reads (by the sum again) runs on reader threads: a thread's start and
    // join cost more than most reads. (A fixed byte would not do: the
    // writers end every seed with the same one.)
    const unsigned sum = std::accumulate(data, data + size, 0u);
    const eRead threaded = sum % 8 == 0 ? eRead(sum / 8 % 3) : eRead::kNone;
    const testing::ReadResult memory =
        testing::ReadFile(bytes, Registry(), threaded == eRead::kMemory);
    std::stringstream file(std::string(bytes.begin(), bytes.end()));
    StdIOBitStream fileStream(&file, nullptr);
    const testing::ReadResult fromFile =
        testing::ReadStream(fileStream, Registry(), threaded == eRead::kFile);
    if (memory.Outcome().empty() && fromFile.Outcome().empty()) {
        FUZZ_CHECK(memory.tree == fromFile.tree);
    }
    ThreadBytePipe pipe(std::int32_t(size) + 1);
    pipe.SetWaitForFull(false);
    pipe.Write(data, std::int32_t(size), true);
    pipe.Close();
    PipeBitStream pipeStream(8, &pipe);
    pipeStream.Reset(BitStream::kReading);
    (void)testing::ReadStream(pipeStream, Registry(), threaded == eRead::kPipe);
    return 0;
}

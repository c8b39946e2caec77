// The plug container on every kind of stream: the file is read from
// memory, from a C++ stream (the file stream's kind) and from a pipe, each
// with and without reader threads. No read may crash, hang or take more
// than the file holds; two reads that both go through cleanly over streams
// that know their length give the same plug tree.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    // Reader threads for one input in eight, by the sum of its bytes: a
    // thread's start and join cost more than most reads. (A fixed byte would
    // not do: the writers end every seed with the same one.)
    const bool threaded = std::accumulate(data, data + size, 0u) % 8 == 0;
    const testing::ReadResult memory = testing::ReadFile(bytes, Registry(), threaded);
    std::stringstream file(std::string(bytes.begin(), bytes.end()));
    StdIOBitStream fileStream(&file, nullptr);
    const testing::ReadResult fromFile =
        testing::ReadStream(fileStream, Registry(), threaded);
    if (memory.Outcome().empty() && fromFile.Outcome().empty()) {
        FUZZ_CHECK(memory.tree == fromFile.tree);
    }
    ThreadBytePipe pipe(std::int32_t(size) + 1);
    pipe.SetWaitForFull(false);
    pipe.Write(data, std::int32_t(size), true);
    pipe.Close();
    PipeBitStream pipeStream(8, &pipe);
    pipeStream.Reset(BitStream::kReading);
    (void)testing::ReadStream(pipeStream, Registry(), threaded);
    return 0;
}

// Test helpers for the plug container: plugs with given bodies, files
// written to and read from memory, and a text dump of a read plug tree, so
// that two reads can be compared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zeb_core/boundplug.h"
#include "zeb_core/rfgroup.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/versplug.h"

namespace zeb::testing {

// An output plug whose body is |bits| bits of |bytes|.
class BitsPlug : public RFOPlug {
  public:
    BitsPlug(const char* name, std::vector<std::uint8_t> bytes, std::int64_t bits = -1)
        : bytes_(std::move(bytes)),
          bits_(bits < 0 ? std::int64_t(bytes_.size()) * 8 : bits) {
        SetName(name, true);
    }
    void Write(BitStream& stream, void*) override { stream.Put(bytes_.data(), 0, bits_); }

  private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t bits_;
};

// Reads its whole body as bytes (name "dat" in the test registry).
class RFIBytesPlug : public RFIPlug {
  public:
    void Read(BitStream& stream, RFIFile&) override {
        bytes_.assign(std::size_t((BodyLength() + 7) / 8), 0);
        stream.Get(bytes_.data(), 0, BodyLength());
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Writes |plug| as the one top plug of a memory file.
inline std::vector<std::uint8_t> WriteFile(RFOPlug& plug) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    WriteTag(nullptr, stream, plug);
    return StreamBytes(stream);
}

// A text form of a read plug tree: names, body lengths and contents.
inline std::string Dump(RFIPlug* plug) {
    if (!plug) return "<none>";
    std::string text =
        std::string(plug->Name()) + "(" + std::to_string(plug->BodyLength()) + ")";
    if (auto* version = dynamic_cast<RFINestingVersPlug*>(plug)) {
        text += "[v" + std::to_string(version->Version()) + " f" +
                std::to_string(version->Flags()) + " " +
                Dump(version->Contained().Get()) + "]";
    } else if (auto* group = dynamic_cast<RFIGroupBase*>(plug)) {
        std::vector<RFIPlug*> all;
        group->GetAllPlugs(all);
        text += "{";
        for (RFIPlug* member : all) text += Dump(member) + ";";
        text += "}";
    } else if (auto* box = dynamic_cast<RFIBBoxPlug*>(plug)) {
        float values[6];
        if (box->GetBox(values)) {
            for (float v : values) text += " " + std::to_string(v);
        }
    } else if (auto* bytes = dynamic_cast<RFIBytesPlug*>(plug)) {
        std::uint32_t hash = 2166136261u;
        for (std::uint8_t b : bytes->Bytes()) hash = (hash ^ b) * 16777619u;
        text += "#" + std::to_string(hash);
    }
    return text;
}

// The outcome of reading a memory file: the plug tree, the error that
// stopped the read (empty when none) and the collected errors.
struct ReadResult {
    std::string tree;
    std::string error;
    std::vector<std::string> errors;

    // The first failure: the error that stopped the read, else the first
    // collected one; empty when the read went through cleanly.
    std::string Outcome() const {
        if (!error.empty()) return error;
        return errors.empty() ? "" : errors.front();
    }
};

inline std::string Text(const ErrorX& error) {
    return std::string(error.Where() ? error.Where() : "unknown") + ": " +
           (error.Message() ? error.Message() : "unknown");
}

// Reads one top plug from |stream| (of any kind), on a reader thread when
// |asynchronous|. Without |dumpFailed| the tree of a read that failed stays
// empty (for callers that compare only clean reads).
inline ReadResult ReadStream(BitStream& stream, const RFIPlugRegistry& registry,
                             bool asynchronous, bool dumpFailed = true) {
    RFIFile file;
    file.SetRegistry(&registry);
    ReadResult result;
    Ref<RFIPlug> plug;
    try {
        file.ReadAsync(stream, asynchronous, false);
        if (asynchronous && !file.WaitCompleted(20000)) {
            result.error = "timed out";
            std::abort();
        }
        plug = file.TakePlug(true);
    } catch (const ErrorX& error) {
        result.error = Text(error);
        plug = file.TakePlug(false);
    }
    for (const ErrorX& error : file.Errors()) result.errors.push_back(Text(error));
    if (dumpFailed || result.Outcome().empty()) result.tree = Dump(plug.Get());
    return result;
}

inline ReadResult ReadFile(const std::vector<std::uint8_t>& bytes,
                           const RFIPlugRegistry& registry, bool asynchronous,
                           bool dumpFailed = true) {
    // Room for the whole file from the start: no regrowth while it loads.
    MemBitStream stream(std::int32_t(bytes.size()) + 1);
    LoadStream(stream, bytes);
    return ReadStream(stream, registry, asynchronous, dumpFailed);
}

}  // namespace zeb::testing

// Writing and checking the version plugs.
#include "zeb_core/versplug.h"

#include "zeb_core/errorx.h"

#include <string>

namespace zeb {

// Writer and reader agree on one order, version, flags, then contained plug, and the reader stores
// nothing and never reaches the contained plug when either number is refused.
void RFOVersPlug::Write(BitStream& stream, void* context) {
    if (!contained_) throw ErrorX("VersPlug", "no contained plug", false);
    stream.WriteVarUInt(version);
    stream.WriteVarUInt(flags);
    WriteTag(context, stream, *contained_);
    stream.Flush();
}

void RFIVersPlug::Read(BitStream& stream, RFIFile&) {
    const std::uint32_t version = stream.ReadVarUInt();
    const std::uint32_t flags = stream.ReadVarUInt();
    // Masking drops unknown bits, so a difference reveals them: with known flags 1, flags 3 become
    // 1 and are refused. The unsigned comparison also stops huge versions from turning negative.
    if (version > std::uint32_t(largestVersion_) ||
        (flags & std::uint32_t(knownFlags_)) != flags) {
        throw RFIFileX("version too new", RFIFileX::kVersionTooNew);
    }
    versionRead_ = std::int32_t(version);
    flagsRead_ = std::int32_t(flags);
    if (DebugFlags & kDebugPlugReading) {
        LogLine(std::string("VersPlug ") + Name() +
                "; version: " + std::to_string(version));
    }
    hasVersion_ = true;
}

void RFINestingVersPlug::Read(BitStream& stream, RFIFile& file) {
    RFIVersPlug::Read(stream, file);
    nested_.ReadNested(stream, file);
}

}  // namespace zeb

// The version plugs that every file of the library starts with: "zeb" and
// "zdv" carry a version number and feature flags (variable-length numbers)
// followed by the one tagged plug they contain.
#pragma once

#include <cstdint>

#include "zeb_core/rfifile.h"
#include "zeb_core/rfplug.h"

namespace zeb {

class RFOVersPlug : public RFOPlug {
  public:
    using RFOPlug::RFOPlug;

    // Version, flags, the contained plug as a tagged plug, then Flush.
    void Write(BitStream& stream, void* context) override;

    std::uint32_t version = 0;
    std::uint32_t flags = 0;

  protected:
    RFOVersPlug(const char* name, RFOPlug* contained)
        : RFOPlug(name), contained_(contained) {}

  private:
    RFOPlug* contained_ = nullptr;  // not owned
};

class RFOZebPlug : public RFOVersPlug {
  public:
    explicit RFOZebPlug(RFOPlug* contained) : RFOVersPlug("zeb", contained) {}
};

class RFOZdvPlug : public RFOVersPlug {
  public:
    explicit RFOZdvPlug(RFOPlug* contained) : RFOVersPlug("zdv", contained) {}
};

// Reads the version and flags; a version above the largest known or an
// unknown flag bit throws RFIFileX("version too new", 2).
class RFIVersPlug : public RFIPlug {
  public:
    void Read(BitStream& stream, RFIFile& file) override;

    std::int32_t Version() const { return versionRead_; }
    std::int32_t Flags() const { return flagsRead_; }
    bool HasVersion() const { return hasVersion_; }

  protected:
    RFIVersPlug(std::int32_t largestVersion, std::int32_t knownFlags)
        : largestVersion_(largestVersion), knownFlags_(knownFlags) {}

  private:
    std::int32_t largestVersion_;
    std::int32_t knownFlags_;
    std::int32_t flagsRead_ = 0;
    std::int32_t versionRead_ = 0;
    bool hasVersion_ = false;
};

// A version plug whose contained plug is read by a nested file with the
// outer file's registry; the nested file's errors go to the outer file.
class RFINestingVersPlug : public RFIVersPlug {
  public:
    void Read(BitStream& stream, RFIFile& file) override;
    RFIFile& Nested() { return nested_; }
    Ref<RFIPlug> Contained() const { return nested_.Current(); }

  protected:
    using RFIVersPlug::RFIVersPlug;

  private:
    RFIFile nested_;
};

class RFIZebPlug : public RFINestingVersPlug {
  public:
    RFIZebPlug() : RFINestingVersPlug(0, 0) { SetName("zeb", false); }
};

class RFIZdvPlug : public RFINestingVersPlug {
  public:
    RFIZdvPlug() : RFINestingVersPlug(0, 1) { SetName("zdv", false); }
};

}  // namespace zeb

// The plug container: a file of the mesh library is a tree of named,
// length-prefixed records (plugs) on a bit stream. This header holds the
// plug base classes, the factories and their registry, and the writing and
// reading of one tagged plug:
//
//   name length L   variable-length number, L >= 1
//   alignment       zero bits to a byte boundary
//   name            8 L bits, printable characters (0x20 - 0x7E)
//   body length     32 bits, signed: the bits of the body
//   body            written and read by the plug object
//   padding         zero bits to a byte boundary (not counted)
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zeb_core/bitstream.h"
#include "zeb_core/refobj.h"

namespace zeb {

class ErrorX;
class RFIFile;

// The base of all plugs: a name, borrowed (a literal) or a private copy.
class RFPlug {
  public:
    RFPlug() = default;
    explicit RFPlug(const char* literal) : name_(literal) {}
    RFPlug(const RFPlug&) = delete;
    RFPlug& operator=(const RFPlug&) = delete;
    virtual ~RFPlug() = default;

    // Never null; "" when the plug has no name.
    const char* Name() const { return name_ ? name_ : ""; }
    // |copy| stores a private copy; otherwise |text| is borrowed and must
    // outlive the plug.
    void SetName(const char* text, bool copy);

  private:
    const char* name_ = nullptr;
    std::string ownedName_;
};

// An output plug: writes its body. |context| is handed down from WriteTag.
class RFOPlug : public RFPlug {
  public:
    using RFPlug::RFPlug;
    virtual void Write(BitStream& stream, void* context);
};

// An input plug: shared by reference counting; reads its body, or accepts
// it in pieces when StartPartialRead answers true.
class RFIPlug : public RFPlug, public refobj {
  public:
    using RFPlug::RFPlug;

    virtual void Read(BitStream& stream, RFIFile& file);
    virtual bool StartPartialRead(RFIFile& file);
    virtual void ReadPart(const std::uint8_t* bytes, std::int32_t count);
    virtual void EndPartialRead() {}

    // The body length in bits, from the tag.
    std::int32_t BodyLength() const { return bodyLength_; }
    void SetBodyLength(std::int32_t bits) { bodyLength_ = bits; }

  private:
    std::int32_t bodyLength_ = 0;
};

// Stands for every plug without a factory: skips its body.
class RFISkipPlug : public RFIPlug {
  public:
    void Read(BitStream& stream, RFIFile& file) override;
};

// Creates input plugs of one kind.
class RFIPlugFactory : public refobj {
  public:
    // A new plug with no reference taken.
    virtual RFIPlug* Create() = 0;
};

template <class Plug>
class RFIPlugFactoryTmpl : public RFIPlugFactory {
  public:
    RFIPlug* Create() override { return new Plug(); }
};

// The factory registry of a reading file: factories by plug name, and a
// default factory (skipping plugs) for every other name.
class RFIPlugRegistry {
  public:
    RFIPlugRegistry();

    // A new name gets an entry; an existing one has its factory replaced.
    // True when an entry was added.
    bool Insert(const std::string& name, RFIPlugFactory* factory);
    bool Remove(const std::string& name);
    // A new plug (no reference taken) from the factory of |name|; null when
    // none is registered under it.
    RFIPlug* CreatePlug(const std::string& name) const;
    std::int32_t Count() const { return std::int32_t(factories_.size()); }

    RFIPlugFactory* DefaultFactory() const { return default_.Get(); }
    void SetDefaultFactory(RFIPlugFactory* factory) { default_ = Ref(factory); }

  private:
    std::map<std::string, Ref<RFIPlugFactory>> factories_;
    Ref<RFIPlugFactory> default_;
};

// Writes |plug| as one tagged plug; the stream is kept in memory until the
// length field is patched. An unnamed plug throws ErrorX("Empty plug name").
void WriteTag(void* context, BitStream& stream, RFOPlug& plug);

// WriteTag in halves, for writers that put several heads first. The head
// saves and sets the keep-in-memory flag, writes the name and a zero length
// field, and returns the field's stream position and the saved flag.
void WriteTagHead(BitStream& stream, RFOPlug& plug, std::int64_t* field, bool* saved);
// Writes the body, patches the length field, pads, restores |saved|.
void WriteTagBody(void* context, BitStream& stream, RFOPlug& plug, std::int64_t field,
                  bool saved);
// Writes the body into |stream| and patches the field of |other| (giving it
// back |saved|); |stream| is padded and keeps its own flag.
void WriteTagBody(void* context, BitStream& stream, RFOPlug& plug, BitStream& other,
                  std::int64_t field, bool saved);

// Reads a tag and creates its plug through |registry| (or its default
// factory), with the name and body length set. Errors (where "ReadTag"):
// "Empty tag name", "Non-printable character in string", "Bad length" (a
// negative length or one beyond what remains of the stream), "Unknown tag".
Ref<RFIPlug> ReadTag(BitStream& stream, const RFIPlugRegistry& registry);

// Lets |plug| read its body, then skips what it left (logging "plug <name>
// skipped <n> bits") and the padding. Body errors other than RFIFileX go to
// |error| when given, else to the file's error list, and the reading goes
// on; a plug that read past its body throws ErrorX("ReadBody", "Unexpected
// end of file").
void ReadBody(BitStream& stream, RFIPlug& plug, RFIFile& file, ErrorX* error = nullptr);

}  // namespace zeb

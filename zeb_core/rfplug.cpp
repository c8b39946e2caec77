// Plug names, the factory registry, and the writing and reading of tags.
#include "zeb_core/rfplug.h"

#include "zeb_core/errorx.h"
#include "zeb_core/rfifile.h"

#include <cstring>
#include <sstream>

namespace zeb {

// After a copy, Name() points into ownedName_, so the pointer it gave is good only until the next
// SetName or the end of the plug. A null |text| is stored as "" when copied and stays null when
// borrowed, which Name() turns into "".
void RFPlug::SetName(const char* text, bool copy) {
    if (copy) {
        ownedName_ = text ? text : "";
        name_ = ownedName_.c_str();
    } else {
        ownedName_.clear();
        name_ = text;
    }
}

void RFOPlug::Write(BitStream&, void*) {}

void RFIPlug::Read(BitStream&, RFIFile&) {}

bool RFIPlug::StartPartialRead(RFIFile&) {
    return false;
}

void RFIPlug::ReadPart(const std::uint8_t*, std::int32_t) {}

// Takes the whole body, so ReadBody finds nothing left over and logs no "skipped" line for these
// plugs.
void RFISkipPlug::Read(BitStream& stream, RFIFile&) {
    stream.Skip(BodyLength());
}

// ---------------------------------------------------------------------------
// Registry

RFIPlugRegistry::RFIPlugRegistry() : default_(new RFIPlugFactoryTmpl<RFISkipPlug>()) {}

bool RFIPlugRegistry::Insert(const std::string& name, RFIPlugFactory* factory) {
    // try_emplace leaves an existing entry alone and returns its iterator, so the assignment below
    // serves both the new and the replaced name.
    auto [it, added] = factories_.try_emplace(name);
    it->second = Ref(factory);
    return added;
}

bool RFIPlugRegistry::Remove(const std::string& name) {
    return factories_.erase(name) > 0;
}

// An entry holding a null factory counts as missing, so ReadTag falls back to the default factory
// for it too.
RFIPlug* RFIPlugRegistry::CreatePlug(const std::string& name) const {
    auto it = factories_.find(name);
    return it == factories_.end() || !it->second ? nullptr : it->second->Create();
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void WriteHeadFields(BitStream& stream, RFOPlug& plug, std::int64_t* field) {
    // Checked before anything is written, so a refused plug leaves no half head in the stream.
    if (!*plug.Name()) throw ErrorX("Empty plug name");
    stream.WriteString(plug.Name(), true);
    *field = stream.Position();
    stream.WriteBits(0, 32);
}

void PatchLength(BitStream& stream, std::int64_t field, std::int64_t bits) {
    // The reader takes the field as a signed number, so a larger length would come back negative
    // and end in "Bad length".
    if (bits > 0x7fffffff) throw BitStreamX("plug body too long");
    stream.WriteAt(field, std::uint32_t(bits), 32);
}

}  // namespace

void WriteTag(void* context, BitStream& stream, RFOPlug& plug) {
    // The length field can only be patched while its bytes are still in the buffer; the scope also
    // gives the flag back when Write throws.
    KeepInMemoryScope keep(stream);
    std::int64_t field = 0;
    WriteHeadFields(stream, plug, &field);
    const std::int64_t start = stream.Position();
    plug.Write(stream, context);
    // Patched before the padding, which the length must not count: a 5-bit body stores 5 and is
    // then followed by 3 zero bits.
    PatchLength(stream, field, stream.Position() - start);
    stream.PadToByte();
}

void WriteTagHead(BitStream& stream, RFOPlug& plug, std::int64_t* field, bool* saved) {
    *saved = stream.keepInMemory;
    stream.keepInMemory = true;
    try {
        WriteHeadFields(stream, plug, field);
    } catch (...) {
        // After a failed head the caller has no body to write, so the flag is given back here.
        stream.keepInMemory = *saved;
        throw;
    }
}

void WriteTagBody(void* context, BitStream& stream, RFOPlug& plug, std::int64_t field,
                  bool saved) {
    const std::int64_t start = stream.Position();
    plug.Write(stream, context);
    PatchLength(stream, field, stream.Position() - start);
    stream.PadToByte();
    stream.keepInMemory = saved;
}

void WriteTagBody(void* context, BitStream& stream, RFOPlug& plug, BitStream& other,
                  std::int64_t field, bool saved) {
    KeepInMemoryScope keep(stream);
    const std::int64_t start = stream.Position();
    plug.Write(stream, context);
    // The length is measured in |stream|, but |field| is a position in |other|.
    PatchLength(other, field, stream.Position() - start);
    other.keepInMemory = saved;
    stream.PadToByte();
}

// ---------------------------------------------------------------------------
// Reading

Ref<RFIPlug> ReadTag(BitStream& stream, const RFIPlugRegistry& registry) {
    std::string name;
    stream.ReadString(name, true);
    if (name.empty()) throw ErrorX("ReadTag", "Empty tag name", false);
    for (char c : name) {
        // A byte such as 0x80 is refused whether char is signed (it is below 0x20) or unsigned (it
        // is above 0x7e).
        if (c < 0x20 || c > 0x7e) {
            throw ErrorX("ReadTag", "Non-printable character in string", false);
        }
    }
    // May be null; this is acted on only after the length check, so a bad length is reported ahead
    // of an unknown tag.
    Ref<RFIPlug> plug(registry.CreatePlug(name));
    const std::int32_t length = std::int32_t(stream.ReadBits(32));
    // The body must fit in what remains of the stream: nothing below
    // trusts a length the data cannot hold.
    if (length < 0 || length > stream.BitsLeft()) {
        throw ErrorX("ReadTag", "Bad length", false);
    }
    if (!plug && registry.DefaultFactory())
        plug = Ref(registry.DefaultFactory()->Create());
    if (!plug) throw ErrorX("ReadTag", "Unknown tag", false);
    // Copied, because |name| ends with this function.
    plug->SetName(name.c_str(), true);
    plug->SetBodyLength(length);
    if (DebugFlags & kDebugPlugReading) {
        LogLine("\nplug " + name + "; size: " + std::to_string(length / 8) + " bytes");
    }
    return plug;
}

void ReadBody(BitStream& stream, RFIPlug& plug, RFIFile& file, ErrorX* error) {
    const std::int64_t start = stream.Position();
    try {
        plug.Read(stream, file);
    } catch (const RFIFileX&) {
        throw;
    } catch (const ErrorX& caught) {
        if (error) {
            *error = caught;
        } else {
            file.AddError(caught);
        }
    }
    if (plug.BodyLength() >= 0) {
        // An 8-bit body of which 3 bits were read leaves 5 to skip; one that read 16 gives -8 and
        // throws.
        const std::int64_t remaining = plug.BodyLength() - (stream.Position() - start);
        if (remaining < 0) throw ErrorX("ReadBody", "Unexpected end of file", false);
        stream.Skip(remaining);
        if (remaining != 0) {
            LogLine(std::string("plug ") + plug.Name() + " skipped " +
                    std::to_string(remaining) + " bits");
        }
    }
    stream.PadToByte();
}

}  // namespace zeb

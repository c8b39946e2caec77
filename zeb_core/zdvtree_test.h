// Test helpers for whole files of the mesh library: a file read back
// through the library's reader registry, and its plug tree as text, e.g.
// "zdv{gp{bsph,bbox,gp{umf,txm}}}".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeb_core/bitstream.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/rfgroup.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/versplug.h"

namespace zeb::testing {

// The members of a version plug or a group; none for other plugs.
inline std::vector<RFIPlug*> PlugMembers(RFIPlug* plug, bool* isContainer = nullptr) {
    std::vector<RFIPlug*> members;
    bool container = true;
    if (auto* version = dynamic_cast<RFINestingVersPlug*>(plug)) {
        members.push_back(version->Contained().Get());
    } else if (auto* group = dynamic_cast<RFIGroupBase*>(plug)) {
        group->GetAllPlugs(members);
    } else {
        container = false;
    }
    if (isContainer) *isContainer = container;
    return members;
}

// The tree under |plug|: its name, then its members in braces.
inline std::string PlugTree(RFIPlug* plug) {
    if (plug == nullptr) return "?";
    std::string text = plug->Name();
    bool container = false;
    const std::vector<RFIPlug*> members = PlugMembers(plug, &container);
    if (!container) return text;
    text += "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ",";
        text += PlugTree(members[i]);
    }
    return text + "}";
}

// A whole file in |stream| (ready for reading), read with the library's
// readers; its textures are the records of one cache, by file id.
struct ReadBackFile {
    explicit ReadBackFile(BitStream& stream) {
        RegisterReaderFactories(registry, nullptr, &cache);
        file.SetRegistry(&registry);
        file.Read(stream);
        top = file.TakePlug(true);
    }
    std::string Tree() { return PlugTree(top.Get()); }
    // The plug at |path| (member indices from the top plug down); null
    // where there is none.
    RFIPlug* At(std::initializer_list<int> path) {
        RFIPlug* plug = top.Get();
        for (int index : path) {
            const std::vector<RFIPlug*> members = PlugMembers(plug);
            if (index < 0 || std::size_t(index) >= members.size()) return nullptr;
            plug = members[std::size_t(index)];
        }
        return plug;
    }

    TxtCache cache;
    RFIPlugRegistry registry;
    RFIFile file;
    Ref<RFIPlug> top;
};

}  // namespace zeb::testing

// The property of the document reader the document harnesses check: a text
// that opens saves, and the saved text reopens and saves to itself.
#pragma once

#include <string>

#include "fuzz/fuzzsupport.h"
#include "model/persistent.h"
#include "model/stream.h"
#include "scene/bytestream_test.h"
#include "scene/worldscene.h"

namespace scenefuzz {

// True when |bytes| opened into |scene|; a read error must carry a code.
inline bool Open(TWorldScene& scene, const std::string& bytes) {
    TByteStream in(bytes);
    try {
        scene.Read(in);
    } catch (MPersistent::EError code) {
        FUZZ_CHECK(code >= 1 && code <= 11);
        return false;
    }
    return true;
}

inline std::string Save(TWorldScene& scene) {
    TStringStream out;
    try {
        scene.Write(out);
    } catch (MPersistent::EError) {
        FUZZ_CHECK(!"a document that opened could not be saved");
    }
    return out.GetText();
}

inline void CheckDocument(const std::string& bytes) {
    TWorldScene scene;
    if (!Open(scene, bytes)) return;
    const std::string saved = Save(scene);
    TWorldScene reopened;
    FUZZ_CHECK(Open(reopened, saved));
    FUZZ_CHECK(Save(reopened) == saved);
}

}  // namespace scenefuzz

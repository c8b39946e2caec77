// Scenes the editing commands' tests share: tables and boxes with their
// parameters set, stacking as the stacked placement ties it (a z-plane block
// over the base's top and two free variables of G), and the document round
// trip every changed scene must survive.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/notificationhandler.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/primitives/table.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "model/stream.h"
#include "scene/deletion.h"
#include "scene/relations.h"
#include "scene/worldscene.h"

namespace commandtest {

inline constexpr std::uint32_t kAlpha = TPrimitive::kAlpha;
inline constexpr std::uint32_t kX0 = TPrimitive::kX0;
inline constexpr std::uint32_t kY0 = TPrimitive::kY0;
inline constexpr std::uint32_t kZ0 = TPrimitive::kZ0;

// Records the codes the scene sends.
class TRecordingNotifications : public TNotificationHandler {
  public:
    void Notify(int code) override { codes.push_back(code); }
    void ShowMessage(const TUIString&) override {}
    int Count(int code) const {
        int n = 0;
        for (int c : codes) n += c == code ? 1 : 0;
        return n;
    }
    std::vector<int> codes;
};

// Sets the parameters of |primitive| in index order.
inline void SetParameters(TPrimitive& primitive, std::initializer_list<double> values) {
    std::uint32_t i = 0;
    for (double value : values) primitive.GetStateObject()->SetValue(i++, value);
}

// A box named |name| of size (l, w, h) at (x, y, z), unturned.
inline TPrimitive* AddBox(TWorldScene& scene, const char* name, double x = 0,
                          double y = 0, double l = 2, double w = 3, double h = 1.5,
                          double z = 0) {
    auto box = std::make_unique<TCubePrimitive>(name);
    SetParameters(*box, {0, 0, 0, x, y, z, l, w, h});
    TPrimitive* raw = box.get();
    EXPECT_TRUE(scene.AddPrimitive(std::move(box)));
    return raw;
}

// A table with a top at height 1.0 (underside 0.9, slab 0.1 thick).
inline TPrimitive* AddTable(TWorldScene& scene, const char* name, double x = 0,
                            double y = 0) {
    auto table = std::make_unique<TTablePrimitive>(name);
    SetParameters(*table, {0, 0, 0, x, y, 0, 1.0, 0.6, 0.1, 0.9, 0.05, 0.9, 0.5});
    TPrimitive* raw = table.get();
    EXPECT_TRUE(scene.AddPrimitive(std::move(table)));
    return raw;
}

// Stands |p| on |base| as the stacked placement does without "concentric":
// a z-plane block reading the base's top, s and t new variables of G
// holding |p|'s X0 and Y0; |p|'s X0, Y0 and Z0 read the block. Answers it.
inline TZPlaneBlock* StackOn(TWorldScene& scene, TPrimitive& p, TPrimitive& base) {
    TStateObject& g = scene.GetGlobals();
    TPort* top = nullptr;
    std::uint32_t output = 0;
    EXPECT_TRUE(MakeStackTop(scene, base, top, output));
    const std::uint32_t s = g.GetCount();
    g.AddVariable(p.GetStateObject()->GetValue(TPrimitive::kX0),
                  g.MakeUniqueVariableName("s"));
    g.AddVariable(p.GetStateObject()->GetValue(TPrimitive::kY0),
                  g.MakeUniqueVariableName("t"));
    auto* block = new TZPlaneBlock(top, output, &g, s, &g, s + 1);
    p.BindParameter(TPrimitive::kX0, 0, block);
    p.BindParameter(TPrimitive::kY0, 1, block);
    p.BindParameter(TPrimitive::kZ0, 2, block);
    return block;
}

// Three boxes, each standing on the one below.
struct sStackOfThree {
    explicit sStackOfThree(TWorldScene& scene)
        : low(AddBox(scene, "Low", 0, 0, 2, 2, 1)),
          middle(AddBox(scene, "Middle", 0.1, 0.1, 1, 1, 0.5)),
          high(AddBox(scene, "High", 0.2, 0.2, 0.4, 0.4, 0.25)) {
        StackOn(scene, *middle, *low);
        StackOn(scene, *high, *middle);
    }
    TPrimitive* low;
    TPrimitive* middle;
    TPrimitive* high;
};

// Selects |p| in edit mode and runs the delete command on it.
inline void DeleteThroughSelection(TWorldScene& scene, TPrimitive* p) {
    scene.SetEditLocked(0);
    scene.SetSelectedPrimitive(p);
    ::DeleteSelection(scene);
}

inline std::string DocumentText(TWorldScene& scene) {
    TStringStream out;
    scene.Write(out);
    return std::string(out.GetText());
}

// Whether two document texts say the same: the same tokens, numbers equal
// up to the single precision values pass through when they are read.
inline bool SameDocument(const std::string& a, const std::string& b) {
    std::istringstream left(a), right(b);
    std::string x, y;
    while (true) {
        const bool more = static_cast<bool>(left >> x);
        if (more != static_cast<bool>(right >> y)) return false;
        if (!more) return true;
        if (x == y) continue;
        char* endX = nullptr;
        char* endY = nullptr;
        const double u = std::strtod(x.c_str(), &endX);
        const double v = std::strtod(y.c_str(), &endY);
        if (*endX != '\0' || *endY != '\0' || endX == x.c_str() || endY == y.c_str()) {
            return false;
        }
        if (std::fabs(u - v) > 2e-5 * std::max(1.0, std::fabs(u))) return false;
    }
}

// Writes |scene|, reads the text into a new scene and checks that this one
// writes the same document again. A scene without a selection or a current
// photograph is written with the first ones, which the reader would choose.
inline void ExpectReopensSame(TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    TWorldImage* current = scene.GetCurrentImage();
    if (selected == nullptr && scene.PrimitiveCount() > 0) {
        scene.SetSelectedPrimitive(scene.GetPrimitive(0));
    }
    if (current == nullptr && scene.ImageCount() > 0) {
        scene.SetCurrentImage(scene.GetImage(0));
    }
    const std::string text = DocumentText(scene);
    scene.SetSelectedPrimitive(selected);
    scene.SetCurrentImage(current);
    TWorldScene reopened;
    TStringStream in(text.c_str());
    try {
        reopened.Read(in);
    } catch (MPersistent::EError code) {
        ADD_FAILURE() << "reading back failed with " << code << ":\n" << text;
        return;
    }
    const std::string again = DocumentText(reopened);
    EXPECT_TRUE(SameDocument(again, text)) << text << "\nreads back as\n" << again;
}

// The number of blocks of |scene| of type T.
template <typename T>
std::uint32_t CountBlocks(const TWorldScene& scene) {
    TGrowArray<TFunctionBlock*> blocks;
    scene.CollectFunctionBlocks(blocks);
    std::uint32_t n = 0;
    for (TFunctionBlock* block : blocks) n += dynamic_cast<T*>(block) != nullptr ? 1 : 0;
    return n;
}

inline std::string BindingName(TPrimitive& p, std::uint32_t i) {
    std::uint32_t output = 0;
    TPort* port = nullptr;
    p.GetParameterBinding(i, output, port);
    if (port == nullptr) return "unbound";
    return std::string(port->GetName().CharPointer()) + "." +
           port->GetOutputName(output).CharPointer();
}

}  // namespace commandtest

// The scene document: writing every record of the scene and reading them
// back in any order, with the function-block table and the parameter wiring
// checked against cycles and overlong chains before anything is evaluated.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/functionblock.h"
#include "model/persisttext.h"
#include "model/primitives/primitive.h"
#include "model/primitives/primitivekinds.h"
#include "model/primitives/primitivetypes.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/legacyconversion.h"
#include "scene/pinrecords.h"
#include "scene/solversetup.h"
#include "scene/symbolicconstraint.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Buffer sizes of the reader, terminator included.
constexpr std::size_t kBlockTokenSize = 50;
constexpr std::size_t kWiringTokenSize = 1024;
// The longest primitive name the reader takes.
constexpr std::size_t kMaxPrimitiveNameLength = kPersistTokenSize - 1;
// The format number this writer produces.
constexpr char kFormatNumber[] = "1";
// The longest chain of bindings a document may hold.
constexpr std::uint32_t kMaxBindingDepth = 1000;
// "-" stands for no current photograph or no selection.
constexpr char kNoName[] = "-";

// The number k of a block token "f<k>": false unless the token is "f"
// followed by decimal digits only. |k| saturates above the unsigned limit of
// the document, so that a very long number cannot wrap.
bool ParseBlockNumber(const char* text, std::uint32_t& k) {
    if (text[0] != 'f' || text[1] == '\0') return false;
    std::uint64_t value = 0;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(*p - '0'),
                                        kPersistUnsignedLimit + 1);
    }
    k = static_cast<std::uint32_t>(value);
    return true;
}

std::string BlockName(std::uint32_t k) {
    return "f" + std::to_string(k);
}

// The index of the output of |port| named |name|, or -1.
std::int64_t FindOutput(const TPort& port, const char* name) {
    for (std::uint32_t i = 0; i < port.GetCount(); ++i) {
        if (std::strcmp(port.GetOutputName(i).CharPointer(), name) == 0) return i;
    }
    return -1;
}

std::int64_t FindInput(const TFunctionBlock& block, const char* name) {
    for (std::uint32_t i = 0; i < block.GetInputCount(); ++i) {
        if (std::strcmp(block.GetInputName(i).CharPointer(), name) == 0) return i;
    }
    return -1;
}

// The ports |port| reads from: a primitive's parameter bindings to other
// ports, a function block's inputs; nothing for state objects.
void AppendSources(TPort* port, std::vector<TPort*>& out) {
    std::uint32_t output = 0;
    TPort* source = nullptr;
    if (auto* primitive = dynamic_cast<TPrimitive*>(port)) {
        TStateObject* own = primitive->GetStateObject();
        TFunctionBlock* block = primitive->GetFunctionBlock();
        if (own == nullptr || block == nullptr) return;
        for (std::uint32_t i = 0; i < block->GetInputCount(); ++i) {
            primitive->GetParameterBinding(i, output, source);
            if (source != nullptr && source != own) out.push_back(source);
        }
    } else if (auto* block = dynamic_cast<TFunctionBlock*>(port)) {
        for (std::uint32_t i = 0; i < block->GetInputCount(); ++i) {
            block->GetInputBinding(i, output, source);
            if (source != nullptr) out.push_back(source);
        }
    }
}

// The bindings among |roots| and every port they read from, checked in one
// walk: false when they form a cycle (a port that reads, through any chain,
// from itself would make every evaluation recurse without end). |depth|
// receives the longest chain of bindings. The walk keeps its own stack, so a
// long chain cannot exhaust the call stack.
bool BindingsAreAcyclic(const std::vector<TPort*>& roots, std::uint32_t& depth) {
    enum eMark : std::uint8_t { kOpen, kDone };
    struct sFrame {
        TPort* port;
        std::vector<TPort*> sources;
        std::size_t next;
        std::uint32_t depth;
    };
    std::unordered_map<const TPort*, std::pair<eMark, std::uint32_t>> marks;
    depth = 0;
    for (TPort* root : roots) {
        if (marks.count(root) != 0) continue;
        std::vector<sFrame> stack;
        stack.push_back({root, {}, 0, 0});
        AppendSources(root, stack.back().sources);
        marks[root] = {kOpen, 0};
        while (!stack.empty()) {
            sFrame& top = stack.back();
            if (top.next == top.sources.size()) {
                marks[top.port] = {kDone, top.depth};
                depth = std::max(depth, top.depth);
                const std::uint32_t reached = top.depth + 1;
                stack.pop_back();
                if (!stack.empty())
                    stack.back().depth = std::max(stack.back().depth, reached);
                continue;
            }
            TPort* source = top.sources[top.next++];
            const auto found = marks.find(source);
            if (found != marks.end()) {
                if (found->second.first == kOpen) return false;
                top.depth = std::max(top.depth, found->second.second + 1);
                continue;
            }
            marks[source] = {kOpen, 0};
            stack.push_back({source, {}, 0, 0});
            AppendSources(source, stack.back().sources);
        }
    }
    return true;
}

}  // namespace

// ---- writing -------------------------------------------------------------------

class TWorldScene::TDocumentWriter {
  public:
    TDocumentWriter(TWorldScene& scene, TStream& stream)
        : scene_(scene), stream_(stream) {
        scene_.CollectFunctionBlocks(blocks_);
    }

    void Write() {
        PersistWriteKeyword(stream_, kPersistVersion);
        PersistWriteToken(stream_, kFormatNumber, false);
        stream_.PutChar('\n');
        if (scene_.globals_->GetCount() > 0) scene_.globals_->Write(stream_);
        for (TPrimitive* primitive : scene_.primitives_) {
            if (primitive->GetName().GetLength() > kMaxPrimitiveNameLength) {
                throw MPersistent::kErrTokenTooLong;
            }
            primitive->Write(stream_);
        }
        if (blocks_.GetCount() > 0) WriteFunctions();
        stream_.PutChar('\n');
        WriteWiring();
        scene_.GetWorldCamera().Write(stream_);
        WriteControlsRecord(stream_, scene_);
        for (TWorldImage* image : scene_.images_) image->Write(stream_);
        WriteSelection();
        PersistWriteKeyword(stream_, kPersistCalibration);
        PersistWriteDouble(stream_, scene_.unitScale_);
        stream_.PutChar('\n');
        scene_.keyframes_.Write(stream_);
        scene_.textureEdits_.Write(stream_);
    }

  private:
    void WriteFunctions() {
        PersistWriteKeyword(stream_, kPersistFunctions);
        PersistWriteKeyword(stream_, kPersistOpenBrace);
        for (std::uint32_t k = 0; k < blocks_.GetCount(); ++k) {
            stream_.PutChar('\n');
            PersistWriteToken(stream_, BlockName(k).c_str());
            PersistWriteToken(stream_, blocks_[k]->GetName());
            blocks_[k]->Write(stream_);
        }
        stream_.PutChar('\n');
        PersistWriteKeyword(stream_, kPersistCloseBrace);
    }

    // One line per bound input: primitive parameters first, then the
    // blocks' inputs. The record opens at the first line.
    void WriteWiring() {
        bool opened = false;
        auto line = [&](const std::string& target, TPort* source, std::uint32_t output) {
            if (!opened) {
                PersistWriteKeyword(stream_, kPersistConstraints);
                PersistWriteKeyword(stream_, kPersistOpenBrace);
                stream_.PutChar('\n');
                opened = true;
            }
            PersistWriteToken(stream_, target.c_str());
            PersistWriteKeyword(stream_, kPersistOpenBrace);
            PersistWriteToken(stream_, (PortName(source) + "." +
                                        source->GetOutputName(output).CharPointer())
                                           .c_str());
            PersistWriteKeyword(stream_, kPersistCloseBrace);
            stream_.PutChar('\n');
        };
        std::uint32_t output = 0;
        TPort* source = nullptr;
        for (TPrimitive* primitive : scene_.primitives_) {
            TStateObject* own = primitive->GetStateObject();
            TFunctionBlock* block = primitive->GetFunctionBlock();
            if (own == nullptr || block == nullptr) continue;
            const std::uint32_t n = std::min(own->GetCount(), block->GetInputCount());
            for (std::uint32_t i = 0; i < n; ++i) {
                primitive->GetParameterBinding(i, output, source);
                if (source == nullptr || source == own) continue;
                line(std::string(primitive->GetName().CharPointer()) + "." +
                         own->GetOutputName(i).CharPointer(),
                     source, output);
            }
        }
        for (std::uint32_t k = 0; k < blocks_.GetCount(); ++k) {
            TFunctionBlock* block = blocks_[k];
            for (std::uint32_t j = 0; j < block->GetInputCount(); ++j) {
                block->GetInputBinding(j, output, source);
                if (source == nullptr) continue;
                line(BlockName(k) + "." + block->GetInputName(j).CharPointer(), source,
                     output);
            }
        }
        if (opened) {
            PersistWriteKeyword(stream_, kPersistCloseBrace);
            stream_.PutChar('\n');
        }
    }

    std::string PortName(TPort* port) const {
        for (std::uint32_t k = 0; k < blocks_.GetCount(); ++k) {
            if (blocks_[k] == port) return BlockName(k);
        }
        return port->GetName().CharPointer();
    }

    void WriteSelection() {
        PersistWriteKeyword(stream_, kPersistSelection);
        const TWorldImage* image = scene_.currentImage_;
        const TPrimitive* primitive = scene_.selectedPrimitive_;
        if (image != nullptr && !image->GetNameRef().IsEmpty()) {
            PersistWriteToken(stream_, image->GetNameRef());
        } else {
            PersistWriteToken(stream_, kNoName);
        }
        PersistWriteToken(
            stream_, primitive != nullptr ? primitive->GetName().CharPointer() : kNoName);
        PersistWriteToken(stream_, scene_.editLocked_ == 0 ? "e" : "n");
        stream_.PutChar('\n');
    }

    TWorldScene& scene_;
    TStream& stream_;
    TGrowArray<TFunctionBlock*> blocks_;
};

bool TWorldScene::Write(TStream& stream) {
    TDocumentWriter(*this, stream).Write();
    return true;
}

// ---- reading -------------------------------------------------------------------

class TWorldScene::TDocumentReader {
  public:
    TDocumentReader(TWorldScene& scene, TStream& stream)
        : scene_(scene),
          stream_(stream),
          imagesBefore_(scene.images_.GetCount()),
          pinsBefore_(scene.constraints_.GetCount()),
          keyframesBefore_(scene.keyframes_.KeyframeCount()) {}

    // The blocks of the functions records that a primitive came to use
    // become the scene's; the others, also after a failure, go with the
    // reader.
    ~TDocumentReader() {
        // A document that failed before its wiring was checked may have left
        // a cycle; the scene must never be left with one.
        std::uint32_t depth = 0;
        if (!finished_ &&
            (!BindingsAreAcyclic(BindingRoots(), depth) || depth > kMaxBindingDepth)) {
            UndoBindings();
        }
        TGrowArray<TFunctionBlock*> used;
        scene_.CollectFunctionBlocks(used);
        for (std::unique_ptr<TFunctionBlock>& block : created_) {
            if (std::find(used.begin(), used.end(), block.get()) != used.end()) {
                scene_.blocks_.Append(std::move(block));
            }
        }
    }
    TDocumentReader(const TDocumentReader&) = delete;
    TDocumentReader& operator=(const TDocumentReader&) = delete;

    void Read() {
        scene_.currentImage_ = nullptr;
        scene_.selectedPrimitive_ = nullptr;
        char token[kPersistTokenSize];
        for (;;) {
            PersistReadToken(stream_, token, sizeof token);
            if (token[0] == '\0' && stream_.AtEnd()) break;
            if (!ReadRecord(token)) break;
        }
        Finish();
    }

  private:
    // Reads the record that |token| begins; false when the document ends
    // here.
    bool ReadRecord(const char* token) {
        switch (PersistLookupKeyword(token)) {
            case kPersistVersion: {
                std::int32_t version = 0;
                PersistReadLong(stream_, version);
                if (version != 0) versioned_ = true;
                return true;
            }
            case kPersistState:
                scene_.globals_->Read(stream_);
                return true;
            case kPersistCamera:
                scene_.GetWorldCamera().Read(stream_);
                worldCameraRead_ = true;
                return true;
            case kPersistImage: {
                auto image = std::make_unique<TWorldImage>();
                image->Read(stream_);
                PersistCheck(scene_.AddImage(std::move(image)));
                return true;
            }
            case kPersistFunctions:
                ReadFunctions();
                return true;
            case kPersistConstraints:
                ReadWiring();
                return true;
            case kPersistControls:
                ReadControlsRecord(stream_, scene_);
                return true;
            case kPersistSelection:
                ReadSelection();
                return true;
            case kPersistCalibration:
                PersistReadDouble(stream_, scene_.unitScale_);
                return true;
            case kPersistAnimation:
                scene_.keyframes_.Read(stream_);
                return true;
            case kPersistTextures:
                scene_.textureEdits_.Read(stream_);
                return true;
            default:
                return ReadPrimitive(token);
        }
    }

    bool ReadPrimitive(const char* keyword) {
        const TPrimitiveCreator creator = FindPrimitiveCreator(keyword);
        if (creator == nullptr) {
            // A stray token is accepted only as the document's last.
            PersistSkipBlanks(stream_);
            PersistCheck(stream_.AtEnd());
            return false;
        }
        char name[kPersistTokenSize];
        PersistReadToken(stream_, name, sizeof name);
        std::unique_ptr<TPrimitive> primitive(creator(TRefString(name), stream_));
        if (primitive) PersistCheck(scene_.AddPrimitive(std::move(primitive)));
        return true;
    }

    void ReadFunctions() {
        PersistCheck(PersistReadKeyword(stream_) == kPersistOpenBrace);
        char token[kBlockTokenSize];
        PersistReadToken(stream_, token, sizeof token);
        while (!PersistCompareKeyword(token, kPersistCloseBrace)) {
            std::uint32_t k = 0;
            PersistCheck(ParseBlockNumber(token, k));
            if (k > kPersistUnsignedLimit) throw MPersistent::kErrUnsignedRange;
            PersistReadToken(stream_, token, sizeof token);
            std::unique_ptr<TFunctionBlock> made = CreateFunctionBlock(TRefString(token));
            PersistCheck(made != nullptr);
            TFunctionBlock* block = made.get();
            created_.push_back(std::move(made));
            blocks_[k] = block;
            PersistReadToken(stream_, token, sizeof token);
            if (PersistCompareKeyword(token, kPersistOpenBrace)) {
                block->Read(stream_);
                PersistReadToken(stream_, token, sizeof token);
            }
        }
    }

    TFunctionBlock* DeclaredBlock(const char* text) const {
        std::uint32_t k = 0;
        if (!ParseBlockNumber(text, k)) return nullptr;
        const auto found = blocks_.find(k);
        return found != blocks_.end() ? found->second : nullptr;
    }

    void ReadWiring() {
        PersistCheck(PersistReadKeyword(stream_) == kPersistOpenBrace);
        std::vector<char> target(kWiringTokenSize);
        std::vector<char> source(kWiringTokenSize);
        for (;;) {
            PersistReadToken(stream_, target.data(), target.size());
            if (PersistCompareKeyword(target.data(), kPersistCloseBrace)) break;
            char* dot = std::strchr(target.data(), '.');
            PersistCheck(dot != nullptr);
            *dot = '\0';
            const char* input = dot + 1;

            TPrimitive* primitive = scene_.FindPrimitive(TRefString(target.data()));
            TFunctionBlock* block = nullptr;
            std::int64_t index = -1;
            if (primitive != nullptr) {
                TStateObject* own = primitive->GetStateObject();
                PersistCheck(own != nullptr && primitive->GetFunctionBlock() != nullptr);
                index = own->FindVariable(TRefString(input));
                // Variables the record added beyond the kind's parameters
                // feed nothing and cannot be bound.
                PersistCheck(index >= 0 &&
                             index < primitive->GetFunctionBlock()->GetInputCount());
            } else {
                block = DeclaredBlock(target.data());
                PersistCheck(block != nullptr);
                index = FindInput(*block, input);
                PersistCheck(index >= 0);
            }

            PersistCheck(PersistReadKeyword(stream_) == kPersistOpenBrace);
            PersistReadToken(stream_, source.data(), source.size());
            std::uint32_t output = 0;
            TPort* port = ResolveSource(source.data(), output);
            TPort* bound = primitive != nullptr ? static_cast<TPort*>(primitive) : block;
            // Longer cycles are found once the wiring is complete (Finish).
            PersistCheck(port != bound);
            const auto i = static_cast<std::uint32_t>(index);
            sBinding made{primitive, block, i, 0, nullptr};
            if (primitive != nullptr) {
                primitive->GetParameterBinding(i, made.output, made.port);
                primitive->BindParameter(i, output, port);
            } else {
                block->GetInputBinding(i, made.output, made.port);
                block->BindInput(i, output, port);
            }
            bindings_.push_back(made);
            PersistCheck(PersistReadKeyword(stream_) == kPersistCloseBrace);
        }
    }

    // The port and output a source token "port.output" names: the global
    // variables, then the primitives' vertex coordinates in list order, then
    // a declared block.
    TPort* ResolveSource(char* text, std::uint32_t& output) {
        char* dot = std::strchr(text, '.');
        PersistCheck(dot != nullptr);
        *dot = '\0';
        const TRefString portName(text);
        const char* outputName = dot + 1;
        if (scene_.globals_->GetName() == portName) {
            const std::int32_t i = scene_.globals_->FindVariable(TRefString(outputName));
            if (i >= 0) {
                output = static_cast<std::uint32_t>(i);
                return scene_.globals_.get();
            }
        }
        std::uint32_t at = 0;
        if (scene_.FindPrimitiveIndex(portName, at)) {
            while (at > 0 && scene_.primitives_[at - 1]->GetName() == portName) --at;
            for (; at < scene_.primitives_.GetCount() &&
                   scene_.primitives_[at]->GetName() == portName;
                 ++at) {
                TPrimitive* primitive = scene_.primitives_[at];
                const std::int64_t i = FindOutput(*primitive, outputName);
                if (i >= 0) {
                    output = static_cast<std::uint32_t>(i);
                    return primitive;
                }
            }
        }
        TFunctionBlock* block = DeclaredBlock(text);
        PersistCheck(block != nullptr);
        const std::int64_t i = FindOutput(*block, outputName);
        PersistCheck(i >= 0);
        output = static_cast<std::uint32_t>(i);
        return block;
    }

    void ReadSelection() {
        std::unique_ptr<char[]> token(new char[TWorldImage::kMaxNameLength + 1]);
        const std::size_t size = TWorldImage::kMaxNameLength + 1;
        PersistReadToken(stream_, token.get(), size);
        if (std::strcmp(token.get(), kNoName) != 0) {
            scene_.currentImage_ = scene_.FindImage(TRefString(token.get()));
        }
        PersistReadToken(stream_, token.get(), size);
        if (std::strcmp(token.get(), kNoName) != 0) {
            scene_.selectedPrimitive_ = scene_.FindPrimitive(TRefString(token.get()));
        }
        PersistReadToken(stream_, token.get(), size);
        scene_.editLocked_ = std::strcmp(token.get(), "e") == 0 ? 0 : 1;
    }

    // Every primitive and every block of this document, where the walks
    // over the bindings start.
    std::vector<TPort*> BindingRoots() const {
        std::vector<TPort*> roots(scene_.primitives_.begin(), scene_.primitives_.end());
        for (const std::unique_ptr<TFunctionBlock>& block : created_) {
            roots.push_back(block.get());
        }
        return roots;
    }

    // Puts back, latest first, the bindings this document made.
    void UndoBindings() {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->primitive != nullptr) {
                it->primitive->BindParameter(it->index, it->output, it->port);
            } else {
                it->block->BindInput(it->index, it->output, it->port);
            }
        }
        bindings_.clear();
    }

    void Finish() {
        std::uint32_t depth = 0;
        PersistCheck(BindingsAreAcyclic(BindingRoots(), depth));
        // Every value is evaluated through its whole chain, one call level per
        // link: a chain this long is no model a user built.
        PersistCheck(depth <= kMaxBindingDepth);
        // A block that feeds the model must have every input bound: there is
        // nothing to evaluate an unbound one from.
        TGrowArray<TFunctionBlock*> used;
        scene_.CollectFunctionBlocks(used);
        for (const TFunctionBlock* block : used) {
            for (std::uint32_t j = 0; j < block->GetInputCount(); ++j) {
                std::uint32_t output = 0;
                TPort* port = nullptr;
                block->GetInputBinding(j, output, port);
                PersistCheck(port != nullptr);
            }
        }
        // Pins whose corners lie beyond their primitive's outputs are
        // dropped; the others keep their order.
        scene_.constraints_.DeleteIf(
            [&](const TSymbolicConstraint* pin) { return !PinCornersFit(*pin, scene_); },
            pinsBefore_);
        if (scene_.currentImage_ == nullptr && scene_.images_.GetCount() > 0) {
            scene_.currentImage_ = scene_.images_[0];
        }
        if (scene_.selectedPrimitive_ == nullptr && scene_.primitives_.GetCount() > 0) {
            scene_.selectedPrimitive_ = scene_.primitives_[0];
        }
        if (!versioned_) ConvertOlderFormat();
        scene_.UpdateWorldObjects(false);
        for (TSymbolicConstraint* pin : scene_.constraints_) {
            scene_.MarkPinnedVertex(*pin, true);
        }
        scene_.setup_->SetDirty(true);
        scene_.changeStamp_ = TakeChangeStamp();
        finished_ = true;
    }

    // Documents without a version record keep focal lengths in units of 25
    // and primitives in older forms.
    void ConvertOlderFormat() {
        if (worldCameraRead_) scene_.GetWorldCamera().ApplyOlderFocalUnit();
        for (std::uint32_t i = imagesBefore_; i < scene_.images_.GetCount(); ++i) {
            if (TWorldCamera* camera = scene_.images_[i]->PeekCamera()) {
                camera->ApplyOlderFocalUnit();
            }
        }
        for (std::int32_t i = keyframesBefore_; i < scene_.keyframes_.KeyframeCount();
             ++i) {
            scene_.keyframes_.GetKeyframe(i)->ApplyOlderFocalUnit();
        }
        ConvertLegacyPrimitives(scene_);
    }

    TWorldScene& scene_;
    TStream& stream_;
    const std::uint32_t imagesBefore_;
    const std::uint32_t pinsBefore_;
    const std::int32_t keyframesBefore_;
    // A binding this document made, with what it replaced.
    struct sBinding {
        TPrimitive* primitive;  // the parameter's primitive, or null
        TFunctionBlock* block;  // else the input's block
        std::uint32_t index;
        std::uint32_t output;
        TPort* port;
    };

    bool versioned_ = false;
    bool worldCameraRead_ = false;
    bool finished_ = false;
    std::vector<sBinding> bindings_;
    std::map<std::uint32_t, TFunctionBlock*> blocks_;       // by number, not owned
    std::vector<std::unique_ptr<TFunctionBlock>> created_;  // every block made
};

bool TWorldScene::Read(TStream& stream) {
    TDocumentReader(*this, stream).Read();
    return true;
}

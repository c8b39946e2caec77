// The parallel group plug.
#include "zeb_core/rfpargroup.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <memory>
#include <string>

namespace zeb {

namespace {

std::unique_ptr<RFMplex> MakeMplex(bool stretch, std::int32_t grain) {
    if (DebugFlags & kDebugGroups) {
        LogLine(std::string(stretch ? "pargroup: stretch interleave; grain="
                                    : "pargroup: non-stretch interleave; grain=") +
                std::to_string(grain));
    }
    if (stretch) return std::make_unique<RFMplexStretch>();
    return std::make_unique<RFMplexNonStretch>();
}

constexpr std::uint32_t kMinGrain = 32;
constexpr std::uint32_t kNonStretchFlags = 1;

}  // namespace

void RFOParGroupPlug::Write(BitStream& stream, void* context) {
    grain_ = std::max(grain_, std::int32_t(kMinGrain));
    stream.WriteVarUInt(std::uint32_t(members_.size()));
    if (!stretch_) stream.WriteVarUInt(kNonStretchFlags);
    stream.WriteVarUInt(std::uint32_t(grain_));
    const auto mplex = MakeMplex(stretch_, grain_);
    std::vector<std::unique_ptr<RFOParContext>> contexts;
    for (RFOPlug* member : members_) {
        contexts.push_back(std::make_unique<RFOParContext>(context, *member));
        stream.WriteVarUInt(std::uint32_t(contexts.back()->totalBytes));
    }
    for (auto& source : contexts) mplex->AddSource(source.get());
    stream.PadToByte();
    CopyChunks(stream, *mplex, grain_);
}

RFIParGroupPlug::~RFIParGroupPlug() = default;

void RFIParGroupPlug::Read(BitStream& stream, RFIFile& file) {
    const std::int64_t bodyEnd = stream.Position() + BodyLength();
    const std::uint32_t count = stream.ReadVarUInt();
    const std::uint32_t second = stream.ReadVarUInt();
    std::uint32_t grain = second;
    bool stretch = true;
    if (second < kMinGrain) {
        grain = stream.ReadVarUInt();
        if (second != kNonStretchFlags) {
            throw ErrorX("pargroup", "unknown flags: version too new", false);
        }
        stretch = false;
    }
    // A grain of 0 would never advance the interleaving.
    if (grain == 0) throw ErrorX("pargroup", "Bad grain", false);
    CheckPlugCount(count, BodyLength(), "pargroup");
    // The sizes one by one as they come, each checked against what is left
    // of the body: a count the data does not hold fails where the data
    // ends, not after storage for every announced member was made.
    std::vector<std::int32_t> sizes;
    std::int64_t totalBytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t size = std::int32_t(stream.ReadVarUInt());
        totalBytes += size;
        CheckMemberBytes(totalBytes, bodyEnd, stream, "pargroup");
        sizes.push_back(size);
    }
    stream.Skip((8 - stream.Position() % 8) % 8);
    CheckMemberBytes(totalBytes, bodyEnd, stream, "pargroup");
    grain_ = std::int32_t(grain);
    stretch_ = stretch;
    const auto mplex = MakeMplex(stretch, grain_);
    {
        std::lock_guard lock(lock_);
        for (std::int32_t size : sizes) {
            // The pipe starts no larger than the member: the grain comes
            // from the file. A read without threads gathers every member in
            // its own buffer and never writes to the pipe, whose storage
            // would be made and freed for nothing: it starts empty.
            const std::int32_t pipeBytes =
                file.IsAsynchronous() ? std::min(grain_, size + 1) : 0;
            contexts_.push_back(std::make_unique<RFIParContext>(file, pipeBytes));
            contexts_.back()->totalBytes = size;
        }
    }
    try {
        for (std::size_t i = 0; i < contexts_.size(); ++i) {
            RFIParContext& context = *contexts_[i];
            if (!file.IsAsynchronous()) {
                LogLine("thread disabled for plug " + std::to_string(i));
                context.StartBuffered();
            } else {
                try {
                    context.Start(true);
                } catch (const ErrorX& error) {
                    LogLine("thread for plug " + std::to_string(i) +
                            " failed: " + (error.Message() ? error.Message() : ""));
                    context.StartBuffered();
                }
            }
            mplex->AddSource(&context);
        }
        FeedChunks(stream, *mplex, grain_, file);
    } catch (const ErrorX&) {
        FinishMembers(contexts_, lock_, file, false);
        throw;
    }
    FinishMembers(contexts_, lock_, file, true);
}

void RFIParGroupPlug::GetPlugs(std::vector<RFIPlug*>& done,
                               std::vector<RFIPlug*>* pending) {
    std::lock_guard lock(lock_);
    SortMembers(contexts_, true, &done, nullptr, pending);
}

void RFIParGroupPlug::TakePlugs(std::vector<Ref<RFIPlug>>& done,
                                std::vector<RFIPlug*>* pending) {
    std::lock_guard lock(lock_);
    SortMembers(contexts_, true, nullptr, &done, pending);
}

void RFIParGroupPlug::GetAllPlugs(std::vector<RFIPlug*>& all) {
    std::lock_guard lock(lock_);
    all.clear();
    for (auto& context : contexts_) {
        const Ref<RFIPlug> plug = context->File().Current();
        if (plug) all.push_back(plug.Get());
    }
}

}  // namespace zeb

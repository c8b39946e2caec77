// The multiplexed group plug.
#include "zeb_core/rfgpplug.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <memory>

namespace zeb {

namespace {

// Writer and reader both choose their multiplexer here. They must agree, because the file stores
// only the mode and the grain, not the order of the chunks. Mode 0 is handled by the callers
// before they get this far; what is not non-stretch becomes stretch.
std::unique_ptr<RFMplex> MakeMplex(std::int32_t mode, const char* line) {
    if (DebugFlags & kDebugGroups) LogLine(line);
    if (mode == RFGpMode::kNonStretch) return std::make_unique<RFMplexNonStretch>();
    return std::make_unique<RFMplexStretch2>();
}

}  // namespace

void RFOGpPlug::Write(BitStream& stream, void* context) {
    stream.WriteVarUInt(std::uint32_t(members_.size()));
    stream.WriteBits(std::uint32_t(mode_), 2);
    // All heads come before the first body, so what WriteTagHead returns for a member is kept
    // until that body is written. The flag goes through a local bool because the function takes a
    // bool pointer, which a vector of char cannot supply.
    std::vector<std::int64_t> fields(members_.size());
    std::vector<char> saved(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        bool keep = false;
        WriteTagHead(stream, *members_[i], &fields[i], &keep);
        saved[i] = keep;
    }
    // Neither a grain nor padding is written between heads and bodies in this mode, and
    // ReadSequential expects none.
    if (mode_ == kSequential) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            WriteTagBody(context, stream, *members_[i], fields[i], saved[i]);
        }
        return;
    }
    // The reader refuses a grain of 0, and 0 is what grain_ holds until SetGrain is called. An
    // interleaved group without a set grain is thus written in chunks of one byte.
    const std::int32_t grain = std::max(grain_, 1);
    stream.WriteVarUInt(std::uint32_t(grain));
    const auto mplex =
        MakeMplex(mode_, mode_ == kNonStretch ? "gp: non-stretch interleave"
                                              : "gp: stretch interleave");
    std::vector<std::unique_ptr<RFOParContext>> contexts;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // The multiplexer gets plain pointers, which stay valid as the vector grows because each
        // context is allocated on its own.
        contexts.push_back(std::make_unique<RFOParContext>(context, *members_[i], stream,
                                                           fields[i], saved[i]));
        mplex->AddSource(contexts.back().get());
    }
    stream.PadToByte();
    CopyChunks(stream, *mplex, grain);
}

RFIGpPlug::~RFIGpPlug() = default;

// The end of the body is fixed before the first field is read, since Position() moves on with each
// read: a body of 1000 bits that starts at bit 56 ends at 1056. The count is checked before it is
// stored or used for a loop, and the fields are set under the lock because another thread may
// already be asking for the members.
void RFIGpPlug::Read(BitStream& stream, RFIFile& file) {
    const std::int64_t bodyEnd = stream.Position() + BodyLength();
    const std::uint32_t count = stream.ReadVarUInt();
    const std::int32_t mode = std::int32_t(stream.ReadBits(2));
    CheckPlugCount(count, BodyLength(), "gp");
    {
        std::lock_guard lock(lock_);
        count_ = std::int32_t(count);
        mode_ = mode;
        grain_ = 0;
    }
    if (mode == kSequential) {
        ReadSequential(stream, file);
    } else if (mode == kNonStretch || mode == kStretch) {
        ReadInterleaved(stream, file, bodyEnd);
    } else {
        throw ErrorX("gp", "Bad Multplex Mode", false);
    }
}

void RFIGpPlug::ReadSequential(BitStream& stream, RFIFile& file) {
    for (std::int32_t i = 0; i < count_; ++i) {
        // The tag is read outside the lock, so a slow stream does not hold up a thread that calls
        // GetPlugs.
        Ref<RFIPlug> member = ReadTag(stream, *file.Registry());
        std::lock_guard lock(lock_);
        members_.push_back(std::move(member));
    }
    for (std::int32_t i = 0; i < count_; ++i) {
        Ref<RFIPlug> member;
        {
            std::lock_guard lock(lock_);
            member = members_[std::size_t(i)];
        }
        // finished_ goes up only once this returns. If it throws, the member stays pending, and
        // TakePlugs does not move it out while its body is being read.
        ReadBody(stream, *member, file);
        std::lock_guard lock(lock_);
        ++finished_;
    }
}

void RFIGpPlug::ReadInterleaved(BitStream& stream, RFIFile& file, std::int64_t bodyEnd) {
    const auto mplex =
        MakeMplex(mode_, mode_ == kNonStretch ? "gp: Non-stretch interleave"
                                              : "gp: Stretch interleave");
    try {
        // A context is made as its member's tag comes, and the members so
        // far must fit in what is left of the body: a count or a length the
        // data does not hold fails at the first tag that is not there,
        // before anything is made for the members it announced, on a
        // stream of unknown length (a pipe) as on a file.
        std::int64_t totalBytes = 0;
        for (std::int32_t i = 0; i < count_; ++i) {
            RFIParContext* context = nullptr;
            {
                std::lock_guard lock(lock_);
                contexts_.push_back(std::make_unique<RFIParContext>(file, 0));
                context = contexts_.back().get();
            }
            context->ReadMemberTag(stream);
            // The sum is kept in 64 bits, so many large declared lengths cannot wrap it round to a
            // small total that would pass the check.
            totalBytes += context->totalBytes;
            CheckMemberBytes(totalBytes, bodyEnd, stream, "gp");
        }
        const std::uint32_t grain = stream.ReadVarUInt();
        // A grain of 0 would never advance the interleaving.
        if (grain == 0) throw ErrorX("gp", "Bad grain", false);
        {
            std::lock_guard lock(lock_);
            grain_ = std::int32_t(grain);
        }
        // Skips to the next whole byte: 3 bits from position 13, and none from 16, where the outer
        // remainder turns 8 into 0.
        stream.Skip((8 - stream.Position() % 8) % 8);
        // Checked again because the grain and the padding have used up part of the body since the
        // last tag.
        CheckMemberBytes(totalBytes, bodyEnd, stream, "gp");
        for (auto& context : contexts_) {
            if (!file.IsAsynchronous()) {
                context->StartBuffered();
            } else {
                try {
                    context->Start(true);
                } catch (const RFINoThreadX&) {
                    context->StartBuffered();
                }
            }
            // Sources are added in member order, as in Write; another order would hand chunks to
            // the wrong members.
            mplex->AddSource(context.get());
        }
        FeedChunks(stream, *mplex, grain_, file);
    } catch (const ErrorX&) {
        // The members are finished on failure too, before the error goes on to the caller.
        FinishMembers(contexts_, lock_, file, false);
        throw;
    }
    FinishMembers(contexts_, lock_, file, true);
}

// Both lists come from one locked snapshot. Finished members form the front of members_, so
// finished_ is the dividing index; a slot emptied by TakePlugs is left out. Before Read has set a
// mode the group counts as sequential and both lists are empty. The pointers carry no references.
void RFIGpPlug::GetPlugs(std::vector<RFIPlug*>& done, std::vector<RFIPlug*>* pending) {
    std::lock_guard lock(lock_);
    done.clear();
    if (pending) pending->clear();
    if (mode_ == kSequential) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (std::int32_t(i) < finished_) {
                if (members_[i]) done.push_back(members_[i].Get());
            } else if (pending) {
                pending->push_back(members_[i].Get());
            }
        }
        return;
    }
    SortMembers(contexts_, false, &done, nullptr, pending);
}

// In sequential mode this appends to |done| without clearing it. Emptied slots stay in the array,
// so that indexes still match finished_: with 2 of 3 finished, two are moved out, the third is
// pending, and a second call does not return the first two again.
void RFIGpPlug::TakePlugs(std::vector<Ref<RFIPlug>>& done,
                          std::vector<RFIPlug*>* pending) {
    std::lock_guard lock(lock_);
    if (pending) pending->clear();
    if (mode_ == kSequential) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (std::int32_t(i) < finished_) {
                if (members_[i]) done.push_back(std::move(members_[i]));
                members_[i] = Ref<RFIPlug>();
            } else if (pending) {
                pending->push_back(members_[i].Get());
            }
        }
        return;
    }
    SortMembers(contexts_, false, nullptr, &done, pending);
}

// Finished members come first, then pending ones, from a single GetPlugs call, so none changes
// sides between two lookups. Earlier contents of |all| are dropped.
void RFIGpPlug::GetAllPlugs(std::vector<RFIPlug*>& all) {
    std::vector<RFIPlug*> pending;
    GetPlugs(all, &pending);
    all.insert(all.end(), pending.begin(), pending.end());
}

}  // namespace zeb

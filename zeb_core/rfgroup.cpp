// The plain group plug.
#include "zeb_core/rfgroup.h"

#include "zeb_core/errorx.h"
#include "zeb_core/rfifile.h"

namespace zeb {

// Writes a plain group as a count and its tagged members, and reads it back while other threads
// may look on. Read checks the count, then takes each member through tag, current plug and body
// before it joins the finished list. The views and both hand-over steps share lock_, so a member
// shows as either pending or finished. The body length counts bits, so CheckPlugCount lets a body
// of 16 bits hold at most 2 members.
void CheckPlugCount(std::uint32_t count, std::int32_t bodyLength, const char* where) {
    if (std::int64_t(count) > bodyLength / 8)
        throw ErrorX(where, "Bad plug count", false);
}

void RFOGroupPlug::Write(BitStream& stream, void* context) {
    stream.WriteVarUInt(std::uint32_t(members_.size()));
    for (RFOPlug* member : members_) WriteTag(context, stream, *member);
}

void RFIGroupPlug::Read(BitStream& stream, RFIFile& file) {
    const std::uint32_t count = stream.ReadVarUInt();
    CheckPlugCount(count, BodyLength(), "grp");
    for (std::uint32_t i = 0; i < count; ++i) {
        const Ref<RFIPlug> member = ReadTag(stream, *file.Registry());
        SetCurrentPlug(member);
        try {
            ReadBody(stream, *member, file);
        } catch (...) {
            // Committing first keeps a failed member from staying pending after the read has
            // ended.
            CommitCurrentPlug();
            throw;
        }
        CommitCurrentPlug();
    }
}

// Takes no lock itself: the callers already hold lock_, which is not recursive.
void RFIGroupPlug::PendingLocked(std::vector<RFIPlug*>* pending) const {
    if (!pending) return;
    pending->clear();
    if (current_) pending->push_back(current_.Get());
}

void RFIGroupPlug::GetPlugs(std::vector<RFIPlug*>& done, std::vector<RFIPlug*>* pending) {
    std::lock_guard lock(lock_);
    PendingLocked(pending);
    done.clear();
    for (const Ref<RFIPlug>& plug : finished_) done.push_back(plug.Get());
}

void RFIGroupPlug::TakePlugs(std::vector<Ref<RFIPlug>>& done,
                             std::vector<RFIPlug*>* pending) {
    std::lock_guard lock(lock_);
    PendingLocked(pending);
    // Appends to what the caller's list already holds, where GetPlugs clears it first.
    for (Ref<RFIPlug>& plug : finished_) done.push_back(std::move(plug));
    finished_.clear();
}

void RFIGroupPlug::GetAllPlugs(std::vector<RFIPlug*>& all) {
    std::lock_guard lock(lock_);
    all.clear();
    for (const Ref<RFIPlug>& plug : finished_) all.push_back(plug.Get());
    if (current_) all.push_back(current_.Get());
}

void RFIGroupPlug::SetCurrentPlug(const Ref<RFIPlug>& plug) {
    std::lock_guard lock(lock_);
    current_ = plug;
}

void RFIGroupPlug::CommitCurrentPlug() {
    std::lock_guard lock(lock_);
    if (current_) finished_.push_back(std::move(current_));
    current_ = Ref<RFIPlug>();
}

}  // namespace zeb

// Progress reports and their hooks.
#include "platform/talmo/progress.h"

#include <algorithm>
#include <vector>

#include "platform/talmo/talmoerror.h"

namespace {

// Keeps a stack of running progress objects and a list of hooks, both shared by the whole program,
// and sends each report to the hooks. A CProgress joins the stack when it is made and leaves it
// when destroyed; its constructor, Advance, SetMessage and destructor all report through Notify.
// The order number tells one subscription from a later one under the same identity, which lets
// Notify cope with hooks that change the list while it is being walked.
struct sHook {
    CCFEntry entry;
    std::uint64_t order;
};

std::vector<sHook>& Hooks() {
    static std::vector<sHook> hooks;
    return hooks;
}

std::uint64_t& HookOrder() {
    static std::uint64_t order = 0;
    return order;
}

std::vector<CProgress*>& Running() {
    static std::vector<CProgress*> running;
    return running;
}

}  // namespace

CProgress::CProgress(unsigned long range, const char* message, unsigned char flags)
    : message_(message != nullptr ? message : ""), range_(range), flags_(flags) {
    // The level is the stack's size before this object joins it. Joining comes before kBegin, so a
    // hook can already find the object through At and Get.
    level_ = static_cast<long>(Running().size());
    Running().push_back(this);
    Notify(kBegin);
}

CProgress::~CProgress() {
    // The hooks hear kEnd while the object is still on the stack, so At and Get still answer for
    // it.
    Notify(kEnd);
    std::erase(Running(), this);
}

float CProgress::Fraction() const {
    if (range_ == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(reached_) /
                              static_cast<double>(range_));
}

long CProgress::Advance(const char* message, unsigned long steps) {
    if (message != nullptr) {
        // A hook that answers non-zero to the message ends the call here: the steps are not
        // counted and kAdvance is not sent.
        const long answer = SetMessage(message);
        if (answer != 0) {
            return answer;
        }
    }
    // Comparing with the steps left avoids an overflow in reached_ + steps. reached_ never exceeds
    // range_, so the subtraction cannot wrap: at 2 of 4, advancing 9 stops at 4.
    reached_ = steps >= range_ - reached_ ? range_ : reached_ + steps;
    return Notify(kAdvance);
}

long CProgress::SetMessage(const char* message) {
    message_ = message != nullptr ? message : "";
    return Notify(kMessage);
}

long CProgress::Notify(long event) {
    CCFEntryParms parms;
    parms.message = event;
    parms.parm[0] = reinterpret_cast<std::intptr_t>(this);
    parms.parm[1] = level_;
    // A hook may subscribe or leave while it hears: walk a copy of the
    // identities, skipping those gone meanwhile, and keep each one's data
    // in the live table.
    std::vector<std::pair<std::intptr_t, std::uint64_t>> order;
    for (const sHook& h : Hooks()) {
        order.emplace_back(h.entry.identity, h.order);
    }
    long answer = 0;
    for (const auto& [identity, when] : order) {
        auto it = std::find_if(Hooks().begin(), Hooks().end(), [&](const sHook& h) {
            return h.entry.identity == identity && h.order == when;
        });
        if (it == Hooks().end()) {
            continue;
        }
        // The hook works on a copy of its data, because a subscription made during the call may
        // reallocate the list and leave it dangling.
        CCFEntryData data = it->entry.data;
        const long result = it->entry.proc(identity, &parms, &data);
        // The entry is looked up again since the call may have moved or removed it. If the hook
        // left or subscribed anew, its changed data is dropped.
        it = std::find_if(Hooks().begin(), Hooks().end(), [&](const sHook& h) {
            return h.entry.identity == identity && h.order == when;
        });
        if (it != Hooks().end()) {
            it->entry.data = data;
        }
        if (answer == 0) {
            answer = result;
        }
    }
    return answer;
}

float CProgress::Get(long level) {
    const CProgress* p = At(level);
    return p != nullptr ? p->Fraction() : 0.0f;
}

CProgress* CProgress::At(long level) {
    if (level < 0 || level >= Depth()) {
        return nullptr;
    }
    return Running()[static_cast<std::size_t>(level)];
}

long CProgress::Depth() {
    return static_cast<long>(Running().size());
}

long CProgress::SubscribeToTLCF(std::intptr_t identity, CCFProc proc) {
    if (proc == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // Removing the old entry first means that a repeated subscription moves to the end of the
    // hearing order. A null procedure has returned by now and leaves an existing entry alone.
    RemoveFromTLCF(identity);
    sHook hook;
    hook.entry.identity = identity;
    hook.entry.proc = proc;
    hook.order = HookOrder()++;
    Hooks().push_back(hook);
    return SetErr_(kTalmoNoErr);
}

long CProgress::RemoveFromTLCF(std::intptr_t identity) {
    const auto gone = std::erase_if(
        Hooks(), [identity](const sHook& h) { return h.entry.identity == identity; });
    return SetErr_(gone > 0 ? kTalmoNoErr : kTalmoNoResource);
}

std::size_t CProgress::HookCount() {
    return Hooks().size();
}

void CProgress::RemoveAllHooks() {
    Hooks().clear();
}

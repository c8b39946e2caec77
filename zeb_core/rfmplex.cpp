// Chunk multiplexers.
#include "zeb_core/rfmplex.h"

namespace zeb {

// Picks the member that gives the next chunk, either in turn or from a min-heap. Advance relies on
// the byte counts being up to date, since it drops a source with nothing left and otherwise moves
// on or reorders. After an erase index_ stays put, because the next source has slid into its
// place. In the heap, entries_ owns the entries and heap_ only orders pointers to them.
void RFMplexNonStretch::Advance() {
    if (sources_[index_]->Remaining() == 0) {
        sources_.erase(sources_.begin() + std::ptrdiff_t(index_));
    } else {
        ++index_;
    }
    if (index_ >= sources_.size()) index_ = 0;
}

bool RFMplexHeap::Less(const Entry& a, const Entry& b) const {
    if (a.key != b.key) return a.key < b.key;
    return useTie_ && a.tie < b.tie;
}

void RFMplexHeap::Place(std::size_t i, Entry* entry) {
    heap_[i] = entry;
    entry->heapIndex = std::int32_t(i);
}

void RFMplexHeap::MoveUp(std::size_t i) {
    Entry* entry = heap_[i];
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!Less(*entry, *heap_[parent])) break;
        Place(i, heap_[parent]);
        i = parent;
    }
    Place(i, entry);
}

void RFMplexHeap::MoveDown(std::size_t i) {
    Entry* entry = heap_[i];
    for (;;) {
        const std::size_t left = 2 * i + 1;
        if (left >= heap_.size()) break;
        std::size_t child = left;
        // The smaller child, the left one on equal keys.
        if (left + 1 < heap_.size() && Less(*heap_[left + 1], *heap_[left]))
            child = left + 1;
        // Below it only while strictly greater.
        if (!Less(*heap_[child], *entry)) break;
        Place(i, heap_[child]);
        i = child;
    }
    Place(i, entry);
}

void RFMplexHeap::AddSource(RFParContext* context) {
    auto entry = std::make_unique<Entry>();
    entry->context = context;
    // Without updateKeys_ the keys stay 0 and nothing moves up, so the heap keeps the order of
    // adding.
    if (updateKeys_) entry->key = float(context->Progress());
    heap_.push_back(entry.get());
    entries_.push_back(std::move(entry));
    MoveUp(heap_.size() - 1);
}

void RFMplexHeap::Advance() {
    Entry* top = heap_.front();
    if (top->context->Remaining() == 0) {
        top->heapIndex = -1;
        Entry* last = heap_.back();
        heap_.pop_back();
        if (!heap_.empty() && last != top) {
            Place(0, last);
            MoveDown(0);
        }
        return;
    }
    // Progress is expected only to grow, so moving down is enough to restore the order.
    if (updateKeys_) top->key = float(top->context->Progress());
    MoveDown(0);
}

}  // namespace zeb

// String hash tables.
#include "zeb_core/strhashtable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zeb {
namespace {

// The largest primes below 2^k for k = 5 to 32.
constexpr std::uint32_t kTablePrimes[] = {
    31u,       61u,        127u,       251u,       509u,        1021u,       2039u,
    4093u,     8191u,      16381u,     32749u,     65521u,      131071u,     262139u,
    524287u,   1048573u,   2097143u,   4194301u,   8388593u,    16777213u,   33554393u,
    67108859u, 134217689u, 268435399u, 536870909u, 1073741789u, 2147483647u, 4294967291u};

// Returns a malloc'd copy, terminator included. Malloc is used because Remove, Clear and DropValue
// release keys and owned values with std::free.
char* CopyText(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(CheckedMalloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

// For "ab" the loop gives 97, then 33 * 97 + 98 = 3299. Going through signed char first makes the
// result the same whether plain char is signed or not; a byte of 0x80 or more is sign-extended and
// so subtracts. Overflow wraps, as the arithmetic is unsigned.
std::uint32_t StrHashTable::Hash(const char* key) {
    std::uint32_t h = 0;
    for (const char* c = key; *c; ++c) {
        h = 33 * h + static_cast<std::uint32_t>(
                         static_cast<std::int32_t>(static_cast<signed char>(*c)));
    }
    return h;
}

// The 64-bit argument keeps the comparison free of wraparound: a negative n gives 31, and an n
// above the last prime falls through the loop to that last prime.
std::uint32_t StrHashTable::PrimeFor(std::int64_t n) {
    for (const std::uint32_t prime : kTablePrimes) {
        if (prime >= n) return prime;
    }
    return kTablePrimes[std::size(kTablePrimes) - 1];
}

StrHashTable::StrHashTable(std::int32_t hint) : StrHashTable(hint, false) {}

StrHashTable::StrHashTable(std::int32_t hint, bool ownsValues)
    : pool_(sizeof(Entry), 32), ownsValues_(ownsValues) {
    // Bucket arrays are indexed with int32: the largest usable prime is 2^31 - 1.
    const std::int32_t buckets =
        static_cast<std::int32_t>(std::min<std::uint32_t>(PrimeFor(hint), 2147483647u));
    buckets_.SetCapacity(buckets);
    // Every bucket must start as null, since lookups follow the head pointer without checking
    // anything else.
    for (std::int32_t i = 0; i < buckets; ++i) buckets_.Append(nullptr);
}

StrHashTable::~StrHashTable() {
    Clear();
}

StrHashTable::Entry*& StrHashTable::BucketOf(const char* key) {
    // The remainder is taken while the hash is still unsigned. Converted to int32 first, a hash of
    // 2^31 or more would turn negative and index before the array. The constructor's minimum of 31
    // buckets keeps the divisor above zero.
    return buckets_[static_cast<std::int32_t>(Hash(key) % buckets_.Count())];
}

StrHashTable::Entry* StrHashTable::Insert(const char* key, void* value, bool* added) {
    // With 31 buckets, 62 entries pass and the next call sees 63 > 62; 61 is below 63, so the
    // table goes to 127 buckets. The test runs before the key is looked up, so replacing a value
    // at that point also grows the table.
    if (autoGrow_ && std::int64_t{count_} + 1 > 2 * std::int64_t{buckets_.Count()}) {
        Rehash(count_ + 1);
    }
    // Taken only after a possible rehash, because the reference points into the bucket array and
    // the key's bucket depends on the bucket count.
    Entry*& head = BucketOf(key);
    for (Entry* e = head; e; e = e->next) {
        if (std::strcmp(e->key, key) == 0) {
            e->value = value;
            if (added) *added = false;
            return e;
        }
    }
    auto* entry = static_cast<Entry*>(pool_.Alloc());
    char* keyCopy;
    try {
        keyCopy = CopyText(key);
    } catch (...) {
        // Nothing is linked or counted yet, so handing back the entry leaves the table's contents
        // unchanged when the key copy fails.
        pool_.Free(entry);
        throw;
    }
    *entry = Entry{keyCopy, value, head};
    head = entry;
    ++count_;
    if (added) *added = true;
    return entry;
}

StrHashTable::Entry* StrHashTable::Find(const char* key) const {
    const std::int32_t bucket = static_cast<std::int32_t>(Hash(key) % buckets_.Count());
    for (Entry* e = buckets_[bucket]; e; e = e->next) {
        if (std::strcmp(e->key, key) == 0) return e;
    }
    return nullptr;
}

// The flag decides ownership rather than a virtual call, so the base destructor also frees a
// StrStrHashTable's texts. A null value is fine for std::free.
void StrHashTable::DropValue(Entry* entry) {
    if (ownsValues_) std::free(entry->value);
    entry->value = nullptr;
}

bool StrHashTable::Remove(const char* key) {
    // The walk holds the address of the pointer that leads to each entry, so unlinking the head of
    // a bucket needs no special case. The key is not read after the match, which lets a caller
    // pass the entry's own key.
    for (Entry** link = &BucketOf(key); *link; link = &(*link)->next) {
        Entry* e = *link;
        if (std::strcmp(e->key, key) != 0) continue;
        *link = e->next;
        std::free(e->key);
        DropValue(e);
        pool_.Free(e);
        --count_;
        return true;
    }
    return false;
}

// Entries are relinked rather than copied, so Entry pointers held by callers stay valid, but the
// iteration order can change.
void StrHashTable::Rehash(std::int32_t n) {
    // This compares n itself, not its prime: Rehash(31) on 31 buckets does nothing, while
    // Rehash(20) keeps 31 buckets yet relinks everything and reverses each chain.
    if (n == buckets_.Count()) return;
    // Storage first: a failed allocation leaves the table as it was.
    const std::int32_t buckets =
        static_cast<std::int32_t>(std::min<std::uint32_t>(PrimeFor(n), 2147483647u));
    if (buckets > buckets_.Capacity()) buckets_.SetCapacity(buckets);
    // Gather every chain, bucket by bucket, each in front of what was
    // gathered before: the list starts with the last non-empty bucket.
    Entry* list = nullptr;
    for (Entry*& head : buckets_) {
        if (!head) continue;
        Entry* tail = head;
        while (tail->next) tail = tail->next;
        tail->next = list;
        list = head;
        head = nullptr;
    }
    buckets_.SetCount(buckets);
    for (Entry*& head : buckets_) head = nullptr;
    // Re-insert in list order, each in front of its new chain.
    while (list) {
        Entry* e = list;
        // Step on before e->next is overwritten, or the rest of the list would be lost.
        list = list->next;
        Entry*& head = BucketOf(e->key);
        e->next = head;
        head = e;
    }
}

// The bucket array keeps its size, so a refilled table may iterate in another order than a new
// one.
void StrHashTable::Clear() {
    for (Entry*& head : buckets_) {
        while (head) {
            Entry* e = head;
            head = e->next;
            std::free(e->key);
            DropValue(e);
            pool_.Free(e);
        }
    }
    count_ = 0;
}

// Leaves bucket_ at the bucket found, which is where Next resumes once that chain ends.
StrHashTable::Entry* StrHashTable::Iterator::HeadFrom(std::int32_t bucket) {
    for (bucket_ = bucket; bucket_ < table_->buckets_.Count(); ++bucket_) {
        if (table_->buckets_[bucket_]) return entry_ = table_->buckets_[bucket_];
    }
    return entry_ = nullptr;
}

StrHashTable::Entry* StrHashTable::Iterator::First() {
    return HeadFrom(0);
}

// Returns null before First and again after the end. It reads the current entry's link, so that
// entry must not be removed during a walk.
StrHashTable::Entry* StrHashTable::Iterator::Next() {
    if (!entry_) return nullptr;
    if (entry_->next) return entry_ = entry_->next;
    return HeadFrom(bucket_ + 1);
}

StrStrHashTable::StrStrHashTable(const StrStrHashTable& other) : StrHashTable(0, true) {
    Iterator it(other);
    for (Entry* e = it.First(); e; e = it.Next()) Insert(e->key, Value(e));
}

StrHashTable::Entry* StrStrHashTable::Insert(const char* key, const char* value,
                                             bool* added) {
    // The copy is made before the old value is dropped, so value may point at the text being
    // replaced, and a failed allocation leaves the old value in place.
    char* copy = value ? CopyText(value) : nullptr;
    bool isNew = false;
    Entry* entry = Find(key);
    if (entry) {
        DropValue(entry);
        entry->value = copy;
    } else {
        try {
            entry = StrHashTable::Insert(key, copy, &isNew);
        } catch (...) {
            // The new text belongs to no entry yet, so it has to be freed here.
            std::free(copy);
            throw;
        }
    }
    if (added) *added = isNew;
    return entry;
}

}  // namespace zeb

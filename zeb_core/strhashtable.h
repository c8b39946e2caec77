// `zeb::StrHashTable`, the library's map from C strings to one pointer-sized
// value: chained buckets whose count is always a prime of a fixed table,
// entries from a fixed pool, keys copied into the table.
//
// Files written from a table follow its iteration order, so the order is
// fixed: buckets are visited from index 0 up, each chain from its head, and
// new entries go in front of their chain. The hash is h = 33 h + c over the
// key's characters taken as signed bytes (32-bit unsigned arithmetic), the
// bucket h mod the bucket count.
//
//   buckets: [0] -> null
//            [4] -> "a" -> "B" -> null      ("a" inserted after "B")
//            [5] -> "b" -> null
#pragma once

#include <cstdint>

#include "zeb_core/dynarray.h"
#include "zeb_core/fixedpool.h"

namespace zeb {

class StrHashTable {
  public:
    struct Entry {
        char* key;    // the table's own copy
        void* value;  // not owned, except the copied texts of a StrStrHashTable
        Entry* next;  // next entry of the same bucket
    };

    // A table of the first prime bucket count not below |hint| (31 for 0).
    explicit StrHashTable(std::int32_t hint = 0);
    ~StrHashTable();
    StrHashTable(const StrHashTable&) = delete;
    StrHashTable& operator=(const StrHashTable&) = delete;

    // Inserts |key| with |value|, or replaces the value of an existing key;
    // |added| (may be null) tells which. Grows the table first when the new
    // count would exceed twice the bucket count.
    Entry* Insert(const char* key, void* value, bool* added = nullptr);
    Entry* Find(const char* key) const;
    // False when |key| is absent.
    bool Remove(const char* key);
    // Redistributes the entries over the prime bucket count for |n|.
    void Rehash(std::int32_t n);
    void Clear();

    std::int32_t Count() const { return count_; }
    std::int32_t BucketCount() const { return buckets_.Count(); }
    bool AutoGrow() const { return autoGrow_ != 0; }
    void SetAutoGrow(bool on) { autoGrow_ = on ? 1 : 0; }

    static std::uint32_t Hash(const char* key);
    // The first prime of the table not below |n|; 31 for 0.
    static std::uint32_t PrimeFor(std::int64_t n);

    // Walks the entries in the table's order.
    class Iterator {
      public:
        explicit Iterator(const StrHashTable& table) : table_(&table) {}
        Entry* First();
        Entry* Next();

      private:
        Entry* HeadFrom(std::int32_t bucket);

        const StrHashTable* table_;
        std::int32_t bucket_ = 0;
        Entry* entry_ = nullptr;
    };

  protected:
    StrHashTable(std::int32_t hint, bool ownsValues);
    // Frees an owned value text.
    void DropValue(Entry* entry);
    bool OwnsValues() const { return ownsValues_; }

  private:
    Entry*& BucketOf(const char* key);

    FixedPool pool_;
    std::int32_t count_ = 0;
    std::int32_t autoGrow_ = 1;
    DynArray<Entry*> buckets_;
    bool ownsValues_;
};

// A table whose values are texts that it copies and owns.
class StrStrHashTable : public StrHashTable {
  public:
    explicit StrStrHashTable(std::int32_t hint = 0) : StrHashTable(hint, true) {}
    // An empty table, then every entry of |other| in its iteration order.
    StrStrHashTable(const StrStrHashTable& other);

    // As StrHashTable::Insert; |value| is copied (null stays null), and a
    // replaced value's copy is freed.
    Entry* Insert(const char* key, const char* value, bool* added = nullptr);
    static const char* Value(const Entry* entry) {
        return static_cast<const char*>(entry->value);
    }
};

}  // namespace zeb

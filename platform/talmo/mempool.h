// Memory of the framework: the pools every framework allocation comes from,
// the base classes whose objects live in them, an owned byte block and a
// growable table of fixed-size entries.
//
// A pool answers null when it cannot give memory (it never throws), and a
// failed allocation leaves kTalmoMemory in err_. Each pool can be given a
// byte limit so that tests can make allocations fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

class CMemPool {
  public:
    // The pool for data blocks (texts, arrays, pixel bookkeeping).
    static CMemPool* Data();
    // The pool for framework objects (CBaseObject, CBaseRecord).
    static CMemPool* Objects();

    // |size| bytes aligned for any type, or null when the pool is out of
    // memory or the limit would be passed. A size of 0 gives a valid block.
    void* Allocate(std::size_t size);
    // Returns a block of this or any other pool; null is ignored.
    static void Dispose(void* block);
    // Sets |count| bytes at |block| to |value|; a null block is ignored.
    static void SetMemory_(void* block, std::size_t count, unsigned char value);

    // Bytes currently handed out by this pool.
    std::size_t BytesInUse() const { return inUse_; }
    // Makes Allocate fail once BytesInUse would pass |limit| bytes; the
    // default is no limit. For tests of out-of-memory paths.
    void SetLimit(std::size_t limit) { limit_ = limit; }
    void ClearLimit() { limit_ = kNoLimit; }

  private:
    static constexpr std::size_t kNoLimit = ~std::size_t{0};
    std::size_t inUse_ = 0;
    std::size_t limit_ = kNoLimit;
};

// Base of framework records: allocated from the object pool. operator new
// answers null (and sets err_ to kTalmoMemory) instead of throwing, so that
// `new` of a record is tested against null.
class CBaseRecord {
  public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new[](std::size_t size) = delete;
    static void operator delete[](void* block) = delete;
};

// Base of framework objects: a record with a virtual destructor and a
// construction status; IsValid tells whether construction succeeded.
class CBaseObject : public CBaseRecord {
  public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    bool IsValid() const { return status_ == 0; }
    long Status() const { return status_; }

  protected:
    // Records |status| as the object's construction status and in err_.
    long SetStatus(long status);

  private:
    long status_ = 0;
};

// An owned block of bytes from the data pool that can change size.
class CMemBlock : public CBaseObject {
  public:
    // A block of |size| bytes, zero-filled; not valid when memory is short.
    explicit CMemBlock(std::size_t size = 0);
    ~CMemBlock() override;

    // Changes the size to |size| bytes, keeping the leading contents and
    // zero-filling what is new. Answers kTalmoMemory and keeps the old
    // block when memory is short.
    long Resize(std::size_t size);
    void* Ptr() { return data_; }
    const void* Ptr() const { return data_; }
    std::size_t Size() const { return size_; }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// A growable table of entries of one fixed byte size, kept contiguous.
class CDynTable : public CBaseObject {
  public:
    explicit CDynTable(std::size_t entrySize);
    ~CDynTable() override;

    // Appends a copy of the |entrySize| bytes at |entry|; answers 1, or 0
    // when memory is short (the table is then unchanged).
    unsigned char Append(const void* entry);
    // Removes entry |index|, moving the later ones down; ignores an index
    // beyond the table.
    void Remove(std::size_t index);
    void Clear();

    std::size_t Count() const { return count_; }
    std::size_t EntrySize() const { return entrySize_; }
    // Entry |index| (below Count), valid until the table changes.
    void* Entry(std::size_t index);
    const void* Entry(std::size_t index) const;

  private:
    std::size_t entrySize_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    unsigned char* entries_ = nullptr;
};

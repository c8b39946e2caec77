// Resource environments over containers read whole into memory.
#include "platform/talmo/resourceenv.h"

#include "platform/talmo/talmoerror.h"

// Loads a resource container whole, decodes its text lists once and answers lookups from that
// memory. Both constructors end in Load, which fills records_ and lists_ with matching indexes;
// Find scans the records, and ListOf turns a found record's position into its decoded list.
// CIxText keeps a pointer into the environment, which must therefore outlive it, while
// CIxTextLocal and CIxString copy their text.
CResourceEnv::CResourceEnv(const CFileSp& fileSp) {
    CFile file;
    if (file.Open(fileSp, CFile::kReadOnly) != kTalmoNoErr) {
        why_ = std::string("cannot open \"") + fileSp.Path() + "\"";
        // Passing err_ on keeps the cause of the failure, so a missing file stays
        // kTalmoFileNotFound instead of turning into a bad container.
        SetStatus(err_);
        return;
    }
    std::uint64_t size = 0;
    if (file.GetSize(size) != kTalmoNoErr) {
        SetStatus(err_);
        return;
    }
    // Parse has the same limit, but it must also hold here, before a buffer of the file's size is
    // allocated. Exactly 64 MiB still passes.
    if (size > CResContainer::kMaxBytes) {
        why_ = "container of " + std::to_string(size) + " bytes passes " +
               std::to_string(CResContainer::kMaxBytes);
        SetStatus(kTalmoBadContainer);
        return;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t count = bytes.size();
    if (file.Read(bytes.data(), count) != kTalmoNoErr) {
        why_ = std::string("cannot read \"") + fileSp.Path() + "\"";
        SetStatus(err_);
        return;
    }
    Load(bytes.data(), bytes.size());
}

CResourceEnv::CResourceEnv(const void* bytes, std::size_t size) {
    Load(bytes, size);
}

void CResourceEnv::Load(const void* bytes, std::size_t size) {
    if (CResContainer::Parse(bytes, size, records_, why_) != kTalmoNoErr) {
        SetStatus(kTalmoBadContainer);
        return;
    }
    // Every record gets a slot, and those of other types stay empty. ListOf depends on lists_[i]
    // belonging to records_[i], so neither vector may be reordered or resized alone.
    lists_.resize(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].type == kIxTextResType) {
            // Parse already checked every list, so this cannot fail.
            std::string why;
            CResContainer::ParseTextList(records_[i].data, lists_[i], why);
        }
    }
    SetStatus(kTalmoNoErr);
}

const sResRecord* CResourceEnv::Find(std::uint32_t type, long id) const {
    for (const sResRecord& r : records_) {
        // Parse refuses a repeated type and id, so the first match is the only one. The pointer
        // returned is into records_ and lives as long as the environment.
        if (r.type == type && r.id == id) {
            return &r;
        }
    }
    SetErr_(kTalmoNoResource);
    return nullptr;
}

const sResRecord* CResourceEnv::Find(std::uint32_t type, const char* name) const {
    // Unnamed records hold an empty name, so searching for "" would otherwise find the first of
    // them.
    if (name != nullptr && name[0] != '\0') {
        for (const sResRecord& r : records_) {
            if (r.type == type && r.name == name) {
                return &r;
            }
        }
    }
    SetErr_(kTalmoNoResource);
    return nullptr;
}

const std::vector<std::string>* CResourceEnv::ListOf(const sResRecord* record) const {
    // The subtraction gives the record's index and is only defined for a pointer into records_,
    // such as Find returns. A null from Find passes through as null.
    return record == nullptr
               ? nullptr
               : &lists_[static_cast<std::size_t>(record - records_.data())];
}

const std::vector<std::string>* CResourceEnv::TextList(long id) const {
    return ListOf(Find(kIxTextResType, id));
}

const std::vector<std::string>* CResourceEnv::TextList(const char* name) const {
    return ListOf(Find(kIxTextResType, name));
}

CIxText::CIxText(const CResourceEnv& env, const char* name, long index) {
    Attach(env.IsValid() ? env.TextList(name) : nullptr, index);
}

CIxText::CIxText(const CResourceEnv& env, long id, long index) {
    Attach(env.IsValid() ? env.TextList(id) : nullptr, index);
}

void CIxText::Attach(const std::vector<std::string>* list, long index) {
    if (list == nullptr) {
        SetStatus(kTalmoNoResource);
        return;
    }
    list_ = list;
    entries_ = static_cast<unsigned long>(list->size());
    // A negative index skips the move and leaves index_ at -1, before the first entry.
    if (index >= 0 && SetIndex(index) != kTalmoNoErr) {
        SetStatus(kTalmoNoResource);
    }
}

long CIxText::SetIndex(long index) {
    // -1 is accepted so that a cursor can go back before the first entry. The sign is tested
    // before the cast, which would turn a negative index into a huge one.
    if (list_ == nullptr || index < -1 ||
        (index >= 0 && std::size_t(index) >= list_->size())) {
        return SetErr_(kTalmoNoResource);
    }
    index_ = index;
    return SetErr_(kTalmoNoErr);
}

const char* CIxText::Text() const {
    if (list_ == nullptr || index_ < 0) {
        return "";
    }
    return (*list_)[static_cast<std::size_t>(index_)].c_str();
}

CIxTextLocal::CIxTextLocal(const CResourceEnv& env, const char* name,
                           unsigned long index) {
    Take(env.IsValid() && name != nullptr ? env.TextList(name) : nullptr, index);
}

CIxTextLocal::CIxTextLocal(const CResourceEnv& env, long id, unsigned long index) {
    Take(env.IsValid() ? env.TextList(id) : nullptr, index);
}

void CIxTextLocal::Take(const std::vector<std::string>* list, unsigned long index) {
    // Unlike CIxText there is no position before the first entry: the index is unsigned and must
    // name an entry.
    if (list == nullptr || index >= list->size()) {
        SetStatus(kTalmoNoResource);
        return;
    }
    text_ = (*list)[index];
}

CIxString::CIxString(const char* fallback, long index, const char* name,
                     const CResourceEnv& env)
    : text_(fallback != nullptr ? fallback : "") {
    CIxText list(env, name, -1);
    // SetIndex also accepts -1, where Text is empty; without the last test that empty text would
    // replace the fallback and count as found.
    if (list.IsValid() && list.SetIndex(index) == kTalmoNoErr && index >= 0) {
        text_ = list.Text();
        found_ = true;
    }
}

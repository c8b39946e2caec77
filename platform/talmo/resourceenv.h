// Resource environments and their indexed text lists.
//
// A CResourceEnv is one resource container opened read-only: it reads and
// checks the whole container when constructed (a truncated or malformed one
// leaves it not valid, with kTalmoBadContainer and a reason), then finds
// records by type and id or name. CIxText walks one indexed text list of an
// environment; CIxString takes one entry of a named list, or a default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/rescontainer.h"

class CResourceEnv : public CBaseObject {
  public:
    // Opens the container file |fileSp|: kTalmoFileNotFound when it is not
    // there, kTalmoBadContainer when it does not read.
    explicit CResourceEnv(const CFileSp& fileSp);
    // Opens a container held in memory (the bytes are copied).
    CResourceEnv(const void* bytes, std::size_t size);

    // Why the environment is not valid; empty when it is.
    const std::string& ErrorText() const { return why_; }

    // The record of |type| with |id|, or with the name |name|; null (and
    // err_ kTalmoNoResource) when there is none.
    const sResRecord* Find(std::uint32_t type, long id) const;
    const sResRecord* Find(std::uint32_t type, const char* name) const;

    // The entries of the text list with |id| or |name|; null when there is
    // none.
    const std::vector<std::string>* TextList(long id) const;
    const std::vector<std::string>* TextList(const char* name) const;

  private:
    void Load(const void* bytes, std::size_t size);
    const std::vector<std::string>* ListOf(const sResRecord* record) const;

    std::vector<sResRecord> records_;
    std::vector<std::vector<std::string>> lists_;  // one per record; filled for 'ixtx'
    std::string why_;
};

// A cursor over one indexed text list of an environment. Not valid (err_
// kTalmoNoResource) when the environment has no such list.
class CIxText : public CBaseObject {
  public:
    // The list named |name| (or with |id|), positioned at entry |index|;
    // -1 positions it before the first entry.
    CIxText(const CResourceEnv& env, const char* name, long index);
    CIxText(const CResourceEnv& env, long id, long index);

    // Moves to entry |index|: kTalmoNoResource (the position unchanged) when
    // it lies beyond the list.
    long SetIndex(long index);
    long Index() const { return index_; }
    // The current entry's text; empty when the cursor is on no entry.
    const char* Text() const;

    // The number of entries of the list.
    unsigned long entries_ = 0;

  private:
    void Attach(const std::vector<std::string>* list, long index);
    const std::vector<std::string>* list_ = nullptr;
    long index_ = -1;
};

// Holds an indexed text list's storage for a scope. The lists of an
// environment stay in memory while it lives, so holding only checks the
// list: Status answers 0, or the list's status when it is not valid.
class CIxTxHolder {
  public:
    explicit CIxTxHolder(const CIxText& texts) : status_(texts.Status()) {}
    long Status() const { return status_; }

  private:
    long status_;
};

// A copy of entry |index| of a text list, kept by its holder: it stays
// when the environment goes. Not valid (kTalmoNoResource) when the list or
// the entry is not there.
class CIxTextLocal : public CBaseObject {
  public:
    CIxTextLocal(const CResourceEnv& env, const char* name, unsigned long index);
    CIxTextLocal(const CResourceEnv& env, long id, unsigned long index);
    // The entry; empty when not valid.
    const char* Text() const { return text_.c_str(); }

  private:
    void Take(const std::vector<std::string>* list, unsigned long index);
    std::string text_;
};

// Entry |index| of the list |name| of |env|, or |fallback| when the list or
// the entry is not there. Always valid.
class CIxString {
  public:
    CIxString(const char* fallback, long index, const char* name,
              const CResourceEnv& env);
    const char* Text() const { return text_.c_str(); }
    // Whether the entry was found (else the text is the fallback).
    bool Found() const { return found_; }

  private:
    std::string text_;
    bool found_ = false;
};

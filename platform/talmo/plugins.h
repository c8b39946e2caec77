// Plug-ins: code modules loaded from the program's own plug-in folder. A
// module exports one entry, fentry_, which the manager calls once with the
// module's code-fragment record; through the record's symbol table the
// module enters its procedures by name, and from then on they are reached
// only by those names.
//
// Modules load from the plug-in folder alone: a name with a folder in it is
// refused, whatever a document or a setting asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/talmovalues.h"

// Procedures by name. AddSymbol is virtual so that a module reaches the
// program's table through the record without linking the framework.
class CSymbolTable {
  public:
    static constexpr std::uint32_t kProc = FourCC_("proc");
    static constexpr long kDuplicate = 48;  // the name is taken

    virtual ~CSymbolTable();
    // Enters |symbol| under |name| of |kind|: 0, kDuplicate for a name the
    // table holds already (the entry is kept), or 13 for a null argument.
    virtual long AddSymbol(void* symbol, const char* name, std::uint32_t kind, long flags,
                           long reserved);
    // The symbol under |name|; null when none.
    void* Find(const char* name) const;
    std::size_t Count() const { return entries_.size(); }

  private:
    struct sEntry {
        std::string name;
        void* symbol;
        std::uint32_t kind;
    };
    std::vector<sEntry> entries_;
};

// What fentry_ is given.
struct sCodeFragment {
    CSymbolTable* symbols;
    const char* name;
};

using FragmentEntry = long (*)(sCodeFragment* record);

class CPlugInManager {
  public:
    explicit CPlugInManager(std::string folder) : folder_(std::move(folder)) {}
    ~CPlugInManager();
    CPlugInManager(const CPlugInManager&) = delete;
    CPlugInManager& operator=(const CPlugInManager&) = delete;

    // Loads |name| from the plug-in folder and calls its fentry_: 0, or
    // 13 for a name with a folder, kTalmoFileNotFound when it does not
    // load, kTalmoNoResource without fentry_, else fentry_'s status (the
    // module is then unloaded). Message() says why.
    long Load(const std::string& name);
    const std::string& Message() const { return message_; }
    CSymbolTable* Symbols() { return &symbols_; }
    // Calls the "initialize" procedure a module entered with |root| (the
    // host canvas's root element); "terminate" undoes it. Each answers the
    // procedure's status, or 0 when no module entered one.
    using InitializeProc = long (*)(void* root);
    using TerminateProc = long (*)();
    long CallInitialize(void* root);
    long CallTerminate();
    // A procedure entered by name, as the caller's function type.
    template <typename F>
    F Procedure(const char* name) const {
        return reinterpret_cast<F>(symbols_.Find(name));
    }

  private:
    std::string folder_;
    std::string message_;
    CSymbolTable symbols_;
    std::vector<void*> handles_;
};

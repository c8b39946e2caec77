// The persistent data store: blocks of bytes kept under a section and a key
// in one file in the user's data folder, read when the program first asks
// and written back whole on every addition.
//
// The file is "MDVPERS1", then a 32-bit little-endian entry count, then per
// entry three length-prefixed fields (32-bit little-endian lengths):
// section, key, value. A write goes to a temporary file beside the store
// which then replaces it, so a crash leaves the old store or the new one,
// never half of one. A store that cannot be read is kept aside (".bad")
// before the first write replaces it.
#pragma once

#include <map>
#include <string>
#include <utility>

class CPersStore {
  public:
    // The store's file in the user's data folder.
    static std::string DefaultPath();

    explicit CPersStore(std::string path) : path_(std::move(path)) {}

    // Reads the file: 0, also when there is none yet; kTalmoBadContainer for
    // a malformed file (the store is then empty); an I/O status otherwise.
    long Load();
    // Copies the value under |section| and |key| into |value|: 0, or
    // kTalmoNoResource when there is none (|value| unchanged).
    long Atom(const std::string& section, const std::string& key,
              std::string* value) const;
    // Sets the value and writes the store: 0 or the write's status (the
    // value is kept in memory either way).
    long Add(const std::string& section, const std::string& key,
             const std::string& value);
    const std::string& Path() const { return path_; }

  private:
    long Write();

    std::string path_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
    bool setAside_ = false;  // the file on disk is malformed: keep it
};

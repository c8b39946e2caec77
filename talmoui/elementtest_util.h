// Helpers of the element framework's tests: an element that records the
// messages it gets and the repaints asked of it, and writers of big-endian
// element records and resource containers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/rescontainer.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/element.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"

// Records every element message and every repaint request that reaches it
// (its own and its descendants'), in its parent's coordinates.
class CRecordingElement : public CElement {
  public:
    explicit CRecordingElement(const CElemCreate& c,
                               std::vector<std::string>* log = nullptr)
        : CElement(c), log_(log) {}
    ~CRecordingElement() override {
        // Messages of the base destructor no longer reach this class.
        log_ = nullptr;
    }

    long InvalidatedPr(const CiRect& area, unsigned char flag) override {
        repaints.push_back(area);
        if (log_) {
            log_->push_back(std::string("repaint ") + Name());
        }
        return CElement::InvalidatedPr(area, flag);
    }

    long CustomMsg(CCFEntryParms& parms) override {
        if (parms.category == kElementCategory) {
            messages.push_back(parms.message);
            if (log_) {
                log_->push_back(std::string(Name()) + " msg " +
                                std::to_string(parms.message));
            }
        }
        if (failMessage >= 0 && parms.message == failMessage) {
            return failWith;
        }
        return CElement::CustomMsg(parms);
    }

    std::vector<long> messages;
    std::vector<CiRect> repaints;
    long failMessage = -1;
    long failWith = 0;

  private:
    std::vector<std::string>* log_;
};

inline CElemCreate Create(const char* name, CiRect location = CiRect{0, 0, 100, 100},
                          unsigned char visible = 1) {
    return CElemCreate(location, visible, 1, 0, name, nullptr, nullptr);
}

// Big-endian record bytes written field by field.
class CRecordWriter {
  public:
    explicit CRecordWriter(std::size_t size) : bytes_(size, '\0') {}
    CRecordWriter& U32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_[at + std::size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
        }
        return *this;
    }
    CRecordWriter& F32(std::size_t at, float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return U32(at, u);
    }
    CRecordWriter& Bytes(std::size_t at, const std::string& s) {
        std::memcpy(&bytes_[at], s.data(), s.size());
        return *this;
    }
    CRecordWriter& I8(std::size_t at, signed char v) {
        bytes_[at] = char(v);
        return *this;
    }
    std::string& Str() { return bytes_; }

  private:
    std::string bytes_;
};

// An image resource of w x h pixels, pixel i = |first| + i.
inline std::string ImageBytes(std::uint32_t w, std::uint32_t h, std::uint32_t first) {
    CRecordWriter out(8 + 4 * std::size_t(w) * h);
    out.U32(0, w).U32(4, h);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        out.U32(8 + 4 * std::size_t(i), first + i);
    }
    return out.Str();
}

struct sEsetItem {
    std::string type = "elem";
    std::int32_t id = 0;
    std::string name;
    std::int32_t priority = 0x3FFFFFFF;
    std::int32_t userData = 0;
    std::uint32_t flags = 0;
};

inline std::string EsetBytes(const std::vector<sEsetItem>& items) {
    CRecordWriter w(76 + 80 * items.size());
    w.Bytes(0, "eset").Bytes(4, "0100").U32(72, std::uint32_t(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t at = 76 + 80 * i;
        w.Bytes(at, items[i].type.substr(0, 16)).U32(at + 16, std::uint32_t(items[i].id));
        w.Bytes(at + 20, items[i].name.substr(0, 32));
        w.U32(at + 52, std::uint32_t(items[i].priority))
            .U32(at + 56, std::uint32_t(items[i].userData))
            .U32(at + 60, items[i].flags);
    }
    return w.Str();
}

// An "elem" record with the given name, location and flags; the rest zero
// but scaling (1, 1) and wanted mask 0x10001.
inline CRecordWriter ElemRecord(const std::string& name, CiRect location,
                                std::uint32_t flags) {
    CRecordWriter w(472);
    w.Bytes(0, "elem").Bytes(4, "0100").Bytes(24, name.substr(0, 32));
    w.U32(384, std::uint32_t(location.top))
        .U32(388, std::uint32_t(location.left))
        .U32(392, std::uint32_t(location.bottom))
        .U32(396, std::uint32_t(location.right));
    w.F32(412, 1.0f).F32(416, 1.0f).U32(452, 16).U32(460, 0x10001).U32(468, flags);
    return w;
}

inline sResRecord Record(const char* type, std::int32_t id, const std::string& name,
                         std::string data) {
    sResRecord r;
    r.type = (std::uint32_t(std::uint8_t(type[0])) << 24) |
             (std::uint32_t(std::uint8_t(type[1])) << 16) |
             (std::uint32_t(std::uint8_t(type[2])) << 8) |
             std::uint32_t(std::uint8_t(type[3]));
    r.id = id;
    r.name = name;
    r.data = std::move(data);
    return r;
}

inline std::unique_ptr<CResourceEnv> Env(const std::vector<sResRecord>& records) {
    const std::string bytes = CResContainer::Write(records);
    return std::unique_ptr<CResourceEnv>(new CResourceEnv(bytes.data(), bytes.size()));
}

// The framework started and a procedure table current for one test.
struct sStarted {
    sStarted() {
        CTalmoUI::Initialize();
        CFragmentSys::SetCurrent(&fragments);
    }
    ~sStarted() {
        CFragmentSys::SetCurrent(nullptr);
        CTalmoUI::Terminate();
    }
    CFragmentSys fragments;
};

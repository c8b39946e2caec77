// Helpers of the plug-in host's tests: resource blocks of any description,
// copies of the test module that answer them, and a fixture with a scratch
// plug-in folder.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/talmo/platform.h"
#include "rastrel/imageq.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/psplugin.h"
#include "rastrel/settings.h"
#include "rastrel/testmodule/testmodulecontrol_test.h"
#include "testutil/testutil.h"

namespace pshosttest {

struct sProp {
    std::uint32_t key;
    std::string data;
};

inline std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
inline std::string Be32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}
inline std::string Pascal(const std::string& text) {
    return std::string(1, static_cast<char>(text.size())) + text;
}
inline void Pad(std::string& s) {
    while (s.size() % 4 != 0) s.push_back('\0');
}

inline sProp Kind(std::uint32_t kind) {
    return {RsCode("kind"), Be32(kind)};
}
inline sProp Name(const std::string& name) {
    return {RsCode("name"), Pascal(name)};
}
inline sProp Category(const std::string& c) {
    return {RsCode("catg"), Pascal(c)};
}
inline sProp Entry(const std::string& e) {
    return {RsCode("wx86"), e + std::string(1, '\0')};
}
inline sProp Mode(std::uint32_t modes) {
    return {RsCode("mode"), Be32(modes)};
}

inline std::string PiPL(const std::vector<sProp>& props) {
    std::string out = Le32(0) + Le32(static_cast<std::uint32_t>(props.size()));
    for (const sProp& p : props) {
        out += Be32(RsCode("8BIM")) + Le32(p.key) + Le32(0) +
               Le32(static_cast<std::uint32_t>(p.data.size())) + p.data;
        Pad(out);
    }
    return out;
}

// A resource block of (type, bytes) resources.
inline std::string Resources(
    const std::vector<std::pair<std::string, std::string>>& list) {
    std::string out = Le32(static_cast<std::uint32_t>(list.size()));
    for (const auto& [type, bytes] : list) {
        std::string name = type;
        name.resize(8, '\0');
        out += name + Le32(static_cast<std::uint32_t>(bytes.size())) + bytes;
        Pad(out);
    }
    return out;
}

// Sets the file's modification time to |when| (seconds since the epoch).
inline void SetFileTime(const std::string& path, std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline std::time_t Utc(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return ::timegm(&t);
}

// The blue, green, red and alpha bytes of the pixel at (x, y) of an
// adapter's image; empty when its rows cannot be had.
inline std::vector<std::uint8_t> PixelAt(CImageQ& image, long x, long y) {
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    long w = 0, h = 0;
    image.Size(w, h);
    if (image.OpenRows(0, 0, h, w, base, stride) != 0) return {};
    const std::uint8_t* p = base + std::size_t(y) * stride + std::size_t(x) * 4;
    std::vector<std::uint8_t> out(p, p + 4);
    image.CloseRows();
    return out;
}

// An image of |w| x |h| whose pixels tell where they are.
inline void FillPattern(CImageQ& image, long w, long h) {
    ASSERT_EQ(image.Allocate(w, h, 0), 0);
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    ASSERT_EQ(image.OpenRows(0, 0, h, w, base, stride), 0);
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            std::uint8_t* p = base + std::size_t(y) * stride + std::size_t(x) * 4;
            p[0] = std::uint8_t(10 * x + 1);  // blue
            p[1] = std::uint8_t(20 * y + 2);  // green
            p[2] = std::uint8_t(x + y + 3);   // red
            p[3] = 200;
        }
    }
    image.CloseRows();
}

class PluginFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(Main());
        CRastrel_PSHost::ResetRegistry();
        CRastrel_PSHost::SetMainPluginFolder(Main());
        LibrarySettings().Record(1) = sLocationRecord{};
        previous_ = CPlatform::SetErrorNotifier([this](const char* text) {
            messages_.push_back(text != nullptr ? text : "");
        });
    }
    void TearDown() override {
        CRastrel_PSHost::ResetRegistry();
        CRastrel_PSHost::SetMainPluginFolder("");
        CRastrel_PSHost::SetSecondFolderChooser(nullptr);
        LibrarySettings().Record(1) = sLocationRecord{};
        CPlatform::SetErrorNotifier(previous_);
        if (module_ != nullptr) ::dlclose(module_);
    }
    std::string Main() const { return (dir_ / "plugins").string(); }
    // The test module itself, in the main folder under |name|.
    std::string InstallModule(const std::string& name, const std::string& folder = "") {
        const std::string target = (folder.empty() ? Main() : folder) + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(RASTREL_TEST_MODULE, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    // Keeps the module at |path| loaded (so that its control record lasts
    // across the host's loads of it) and answers its control record, reset.
    sRsTestModuleControl* Control(const std::string& path) {
        module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module_, nullptr) << ::dlerror();
        if (module_ == nullptr) return nullptr;
        auto proc = reinterpret_cast<RsTestModuleControlProc>(
            ::dlsym(module_, "RsTestModuleControl"));
        EXPECT_NE(proc, nullptr);
        control_ = proc != nullptr ? proc() : nullptr;
        if (control_ != nullptr) *control_ = sRsTestModuleControl{};
        return control_;
    }
    // A copy of the test module whose resources are |resources|.
    std::string InstallDescribed(const std::string& name, const std::string& resources,
                                 const std::string& folder = "") {
        const std::string target = InstallModule(name, folder);
        testutil::WriteFileBytes(target + ".res", resources);
        return target;
    }

    testutil::ScratchDir dir_;
    std::vector<std::string> messages_;
    CPlatform::ErrorNotifier previous_;
    void* module_ = nullptr;
    sRsTestModuleControl* control_ = nullptr;
};

}  // namespace pshosttest

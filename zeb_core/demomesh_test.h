// Test helper: the closed meshes of Debian's libcgal-demo data (installed by
// scripts/deps.sh --tests), taken out of the package's archive as OFF files
// and read as points and index triples.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zeb_core/quaternion.h"
#include "zeb_core/shell_test.h"

namespace zeb::testing {

struct OffMesh {
    std::vector<FVector> points;
    std::vector<std::int32_t> triples;
};

// Points and triangles of an OFF file; false when it has other faces.
inline bool ReadOff(const std::filesystem::path& file, OffMesh& mesh) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    if (word != "OFF") return false;
    std::int64_t v = 0, f = 0, e = 0;
    in >> v >> f >> e;
    for (std::int64_t i = 0; i < v && in; ++i) {
        FVector p;
        in >> p.x >> p.y >> p.z;
        mesh.points.push_back(p);
    }
    for (std::int64_t i = 0; i < f && in; ++i) {
        int n = 0;
        in >> n;
        std::int32_t a, b, c;
        in >> a >> b >> c;
        if (n != 3) return false;
        mesh.triples.insert(mesh.triples.end(), {a, b, c});
    }
    return bool(in) && std::int64_t(mesh.points.size()) == v;
}

inline const std::filesystem::path& DemoArchive() {
    static const std::filesystem::path archive =
        "/usr/share/doc/libcgal-demo/data.tar.gz";
    return archive;
}

// The archive's data/meshes/|name|.off; false, with tar's words in |why|,
// when it cannot be had.
inline bool LoadDemoMesh(const std::string& name, OffMesh& mesh, std::string& why) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("zeb_demo_" + std::to_string(getpid()) + name);
    std::filesystem::create_directories(dir);
    const std::string member = "data/meshes/" + name + ".off";
    int status = 0;
    why = RunCommand("tar xzf '" + DemoArchive().string() + "' -C '" + dir.string() +
                         "' " + member + " 2>&1",
                     status);
    const bool read = status == 0 && ReadOff(dir / member, mesh);
    std::filesystem::remove_all(dir);
    return read;
}

}  // namespace zeb::testing

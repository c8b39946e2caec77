// Images from image resources of a resource environment, three ways:
//
//   shared    one image per resource and environment, counted: elements
//             showing the same picture use one image; the last release
//             destroys it
//   detached  a private copy in the application's spool system, which the
//             caller owns and may change
//   spooled   an image that stays tied to its resource: when the core
//             purges its pixels they are read from the resource again; the
//             caller owns it
//
// An image resource (type 'imag') holds, big-endian: width u32, height u32
// (each at most kResImageMaxSide), then width x height pixels of u32
// A<<24 | R<<16 | G<<8 | B, rows top to bottom. A resource of another size
// is refused (2) and gives no image.
//
// When the resource is not in the environment asked and the request allows
// the fall-back, the application's environment is asked instead; the image
// remembers the environment first asked.
//
// Codes: 0, 2 a malformed resource, 6 not found, 9 no memory, 12 the
// shared table cannot grow, 13 a new image is not valid, 15 or 16 no valid
// environment (per operation). Every load sets the image pointer to null
// first and leaves it null on failure.
#pragma once

#include <cstdint>

#include "platform/talmo/image.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/talmouiexport.h"

inline constexpr long kResImageMaxSide = 16384;

// The creation record: the environment the image comes from and its size
// (0 x 0: the resource's own).
struct TALMOUI_EXPORT CResImCreation {
    CResImCreation(CResourceEnv* environment, long w = 0, long h = 0)
        : env(environment), width(w), height(h) {}
    CResourceEnv* env;
    long width;
    long height;
};

// The subscription: the resource (type kCImageResType, an id or a name) and
// whether the application's environment may stand in.
struct TALMOUI_EXPORT CResImParms {
    explicit CResImParms(long id, unsigned char mayFallBack = 1)
        : res(kCImageResType, id), fallBack(mayFallBack) {}
    explicit CResImParms(const char* name, unsigned char mayFallBack = 1)
        : res(kCImageResType, name), fallBack(mayFallBack) {}
    CResRef res;
    unsigned char fallBack;
};

// An image read from a resource.
class TALMOUI_EXPORT CResImage : public CImage {
  public:
    CResImage(CSpoolSys* sys, const CResourceEnv& found, std::uint32_t type, long id,
              long width, long height);

    // The environment the resource was found in.
    const CResourceEnv& FoundEnv() const { return *found_; }
    // The environment the load was asked of.
    CResourceEnv* RequestedEnv() const { return requested_; }
    void SetRequestedEnv(CResourceEnv* env) { requested_ = env; }
    std::uint32_t ResType() const { return type_; }
    long ResId() const { return id_; }
    unsigned char Shared() const { return shared_; }
    void SetShared(unsigned char v) { shared_ = v; }

    // Reads the pixels from the resource when they are made resident.
    static long StorageP(CSpoolMem& block, void* data, std::size_t size);

  private:
    const CResourceEnv* found_;
    CResourceEnv* requested_ = nullptr;
    std::uint32_t type_;
    long id_;
    unsigned char shared_ = 0;
};

TALMOUI_EXPORT long LoadImageFromRes(CImage*& image, const CResImCreation& creation,
                                     const CResImParms& parms);
// Gives a shared image back: 6 (the pointer kept) when it is not one.
TALMOUI_EXPORT long ReleaseSharedImage(CImage*& image);
TALMOUI_EXPORT long LoadDetachedImageFromRes(CImage*& image,
                                             const CResImCreation& creation,
                                             const CResImParms& parms);
TALMOUI_EXPORT long LoadSpooledImageFromRes(CImage*& image,
                                            const CResImCreation& creation,
                                            const CResImParms& parms);
// The number of shared images of |env|, for tests and diagnostics.
TALMOUI_EXPORT unsigned long SharedImageCount(const CResourceEnv& env);

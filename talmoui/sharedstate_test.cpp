// One framework state in a process: the element framework, the image
// library and a module loaded at run time all link the one framework core,
// so what the program sets through the core (its application object, its
// resource environment, its spooled memory) is what each of them reads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/talmo/appl.h"
#include "rastrel/imageq.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/resimage.h"

namespace {

struct sModule {
    explicit sModule(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~sModule() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    template <class F>
    F* Symbol(const char* name) {
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
    void* handle;
};

TEST(SharedStateTest, TheLibrariesAndAModuleReadWhatTheProgramSet) {
    CAppl appl;
    appl.SetResourceEnv(
        Env({Record("imag", 9, "programs logo", ImageBytes(2, 2, 0xFF000100u))})
            .release());

    // The element framework finds an image its document lacks in the
    // application's environment.
    auto document = Env({});
    CImage* image = nullptr;
    ASSERT_EQ(LoadImageFromRes(image, CResImCreation(document.get()),
                               CResImParms("programs logo")),
              0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 2);
    ASSERT_EQ(ReleaseSharedImage(image), 0);

    // The image library spools its flat images in the application's memory:
    // held, their pixels are resident there.
    const std::size_t before = appl.SpoolSys()->ResidentBytes();
    std::unique_ptr<CImage> flat(NewFlatImage(16, 8));
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->Hold(), 1);
    EXPECT_EQ(appl.SpoolSys()->ResidentBytes(), before + 16 * 8 * 4);
    flat->Release(0, 0);
    flat.reset();
    EXPECT_EQ(appl.SpoolSys()->ResidentBytes(), before);

    // A module loaded now sees the same application and its environment.
    sModule module(TALMOUI_STATE_MODULE);
    ASSERT_NE(module.handle, nullptr) << dlerror();
    auto* applOf = module.Symbol<const void*()>("StateModuleAppl");
    auto* finds = module.Symbol<long(const char*)>("StateModuleFindsImage");
    ASSERT_NE(applOf, nullptr);
    ASSERT_NE(finds, nullptr);
    EXPECT_EQ(applOf(), &appl);
    EXPECT_EQ(finds("programs logo"), 1);
    EXPECT_EQ(finds("another"), 0);
}

}  // namespace

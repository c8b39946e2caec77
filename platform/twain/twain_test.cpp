/*
 * Drives the source manager through DSM_Entry against the scanner library's test device, without
 * hardware. The suite set-up writes a configuration with two devices and a small white image, and
 * the fixture wraps the entry point for manager, identity and source triplets. One test walks the
 * source list; the other takes a source through opening, enabling, strip transfer, disabling and
 * closing, with refused calls in between. The manager's state is shared by the whole process, so
 * the tear-down resets what a test may have changed.
 */
#include "platform/twain/twain.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testutil/testutil.h"

// The test device keeps a block of its reader when a scan ends at times;
// held loaded, its frames can be named, and left out of the leak report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsane-test.so\n";
}

namespace {

// The scanner library's "test" device; its configuration folder is read
// once per process.
class SourceManagerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static, so that the folder outlives the set-up: the environment variable set below goes
        // on naming it while the tests run.
        static testutil::ScratchDir folder;
        static void* device = ::dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1",
                                       RTLD_NOW | RTLD_LOCAL);
        (void)device;
        // Names the test backend alone, so that scanners attached to the machine don't enter the
        // list.
        testutil::WriteFileBytes(folder / "dll.conf", "test\n");
        // The scan area is in millimetres: 25.6 mm at 100 dpi is 100.8 pixels and 12.8 mm is 50.4,
        // which gives the 100 by 50 image the transfer test expects.
        testutil::WriteFileBytes(
            folder / "test.conf",
            "number_of_devices 2\nmode Gray\ndepth 8\nresolution 100.0\n"
            "test-picture \"Solid white\"\ntl_x 0.0\ntl_y 0.0\n"
            "br_x 25.6\nbr_y 12.8\n");
        ::setenv("SANE_CONFIG_DIR", folder.path().string().c_str(), 1);
    }
    void TearDown() override {
        twain::SetUserInterface(nullptr);
        twain::SetImagesPerScan(1);
        if (open_)
            DSM_Entry(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    }
    TW_UINT16 Manager(TW_UINT16 msg) {
        const TW_UINT16 rc =
            DSM_Entry(&app_, nullptr, DG_CONTROL, DAT_PARENT, msg, nullptr);
        // Follows successful calls only: a refused second open leaves open_ true, so the tear-down
        // still closes the manager.
        if (rc == TWRC_SUCCESS) open_ = msg == MSG_OPENDSM;
        return rc;
    }
    TW_UINT16 Identity(TW_UINT16 msg, TW_IDENTITY& id) {
        return DSM_Entry(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, msg, &id);
    }
    TW_UINT16 ToSource(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return DSM_Entry(&app_, &source_, group, dat, msg, data);
    }
    // Reading the status also resets it, so a second call in a row would give TWCC_SUCCESS.
    TW_UINT16 Condition() {
        TW_STATUS status{};
        DSM_Entry(&app_, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    TW_IDENTITY app_{};
    TW_IDENTITY source_{};
    bool open_ = false;
};

TEST_F(SourceManagerTest, SourcesAreListedInOrderAndEndTheList) {
    TW_IDENTITY id{};
    EXPECT_EQ(Identity(MSG_GETFIRST, id), TWRC_FAILURE) << "the manager is not open";
    EXPECT_EQ(Condition(), TWCC_SEQERROR);
    ASSERT_EQ(Manager(MSG_OPENDSM), TWRC_SUCCESS);
    EXPECT_EQ(Manager(MSG_OPENDSM), TWRC_FAILURE) << "open once";
    ASSERT_EQ(Identity(MSG_GETFIRST, id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "test:0");
    ASSERT_EQ(Identity(MSG_GETNEXT, id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "test:1");
    EXPECT_EQ(Identity(MSG_GETNEXT, id), TWRC_ENDOFLIST);
    // No user selection has been made, so the default falls back to the first source.
    ASSERT_EQ(Identity(MSG_GETDEFAULT, id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "test:0");
}

TEST_F(SourceManagerTest, OneSourceAtATimeAndOnlyMemoryTransfers) {
    ASSERT_EQ(Manager(MSG_OPENDSM), TWRC_SUCCESS);
    // The product name is enough to open a source; the call fills in the rest of the identity.
    std::strcpy(source_.ProductName, "test:1");
    ASSERT_EQ(Identity(MSG_OPENDS, source_), TWRC_SUCCESS);
    TW_IDENTITY other{};
    std::strcpy(other.ProductName, "test:0");
    EXPECT_EQ(Identity(MSG_OPENDS, other), TWRC_FAILURE);
    EXPECT_EQ(Manager(MSG_CLOSEDSM), TWRC_FAILURE) << "a source is still open";

    // A one-value container as DsmCapability reads it: the item type in the first two bytes, the
    // value after it.
    std::uint8_t container[6] = {};
    const TW_UINT16 type = TWTY_UINT16;
    std::memcpy(container, &type, 2);
    const TW_UINT16 native = 0;
    std::memcpy(container + 2, &native, 2);
    TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ONEVALUE, container};
    EXPECT_EQ(ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    const TW_UINT16 memory = TWSX_MEMORY;
    std::memcpy(container + 2, &memory, 2);
    EXPECT_EQ(ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);

    TW_EVENT event{nullptr, MSG_NULL};
    // Nothing is queued before the source is enabled.
    EXPECT_EQ(ToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    TW_USERINTERFACE ui{1, 0, nullptr};
    ASSERT_EQ(ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Identity(MSG_CLOSEDS, source_), TWRC_FAILURE)
        << "enabled sources stay open";
    ASSERT_EQ(ToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);

    // The image in strips of 16 rows, the last one ending the transfer.
    TW_IMAGEINFO info{};
    // This first request for image data starts the scan; the set-up call below then uses the same
    // one.
    ASSERT_EQ(ToSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 100);
    EXPECT_EQ(info.ImageLength, 50);
    EXPECT_EQ(info.PixelType, TWPT_GRAY);
    EXPECT_EQ(info.XResolution.Whole, 100);
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(ToSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(setup.Preferred, 100u * 16);
    std::string buffer(setup.Preferred, '\0');
    long rows = 0;
    int strips = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    // Strips begin at rows 0, 16, 32 and 48. The fourth holds the last 2 rows and returns
    // TWRC_XFERDONE, which ends the loop.
    while (rc == TWRC_SUCCESS) {
        TW_IMAGEMEMXFER strip{};
        strip.Memory =
            TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, setup.Preferred, buffer.data()};
        rc = ToSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        EXPECT_EQ(strip.YOffset, TW_UINT32(rows));
        rows += strip.Rows;
        ++strips;
        EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 255);
    }
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(strips, 4);
    TW_PENDINGXFERS pending{};
    // One image per scan was pending, so ending its transfer leaves none.
    ASSERT_EQ(ToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending),
              TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // The source has to be disabled first, or MSG_CLOSEDS would be refused as it was above.
    ASSERT_EQ(ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Identity(MSG_CLOSEDS, source_), TWRC_SUCCESS);
}

}  // namespace

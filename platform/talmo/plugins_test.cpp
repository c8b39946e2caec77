#include "platform/talmo/plugins.h"

#include <gtest/gtest.h>

#include "platform/talmo/talmoerror.h"

namespace {

TEST(PlugIns, ModuleEntersItsProceduresAndIsCalledByName) {
    CPlugInManager manager(TALMO_TEST_PLUGIN_DIR);
    ASSERT_EQ(manager.Load("libtalmo_plugin_withentry.so"), 0) << manager.Message();
    auto twice = manager.Procedure<long (*)(long)>("twice");
    auto answer = manager.Procedure<long (*)()>("answer");
    ASSERT_NE(twice, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(manager.Procedure<long (*)()>("missing"), nullptr);
    // Loading it again enters the names again: the table refuses them.
    EXPECT_EQ(manager.Load("libtalmo_plugin_withentry.so"), CSymbolTable::kDuplicate);
}

TEST(PlugIns, ModuleWithoutEntryIsRefusedWithAMessage) {
    CPlugInManager manager(TALMO_TEST_PLUGIN_DIR);
    EXPECT_EQ(manager.Load("libtalmo_plugin_withoutentry.so"), kTalmoNoResource);
    EXPECT_NE(manager.Message().find("fentry_"), std::string::npos) << manager.Message();
    EXPECT_EQ(manager.Symbols()->Count(), 0u);
}

TEST(PlugIns, OnlyTheProgramsFolderIsSearched) {
    CPlugInManager manager(TALMO_TEST_PLUGIN_DIR);
    EXPECT_EQ(manager.Load(std::string(TALMO_TEST_PLUGIN_DIR) +
                           "/libtalmo_plugin_withentry.so"),
              kTalmoBadParameter);
    EXPECT_EQ(manager.Load("../libtalmo_plugin_withentry.so"), kTalmoBadParameter);
    EXPECT_EQ(manager.Load("nosuch.so"), kTalmoFileNotFound);
    EXPECT_FALSE(manager.Message().empty());
}

// A module whose entry fails after entering a procedure: the failure is
// answered, the procedure stays entered and its module stays loaded, so
// that calling it by name is still safe.
TEST(PlugIns, ProceduresEnteredBeforeAFailureStayCallable) {
    CPlugInManager manager(TALMO_TEST_PLUGIN_DIR);
    EXPECT_EQ(manager.Load("libtalmo_plugin_partialentry.so"), 99);
    EXPECT_NE(manager.Message().find("failed to start"), std::string::npos);
    auto seven = manager.Procedure<long (*)()>("seven");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven(), 7);
}

}  // namespace

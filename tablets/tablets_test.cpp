// The module's entry and life: one exported symbol, the nine procedures
// entered in order through the record's table, the wrong-state answers,
// the look-ups of initialize, and the module sharing the host's framework
// state when the host's own plug-in manager loads it.
#include "tablets/tablets_test.h"

#include "platform/talmo/canvas.h"

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace tabletstest;

// Checks the dialog module from two sides. The entry tests open the shared library directly, run
// its entry against a symbol table of their own and compare what arrives with this list, so order
// matters as much as the names. The life tests use the host fixture, which loads the module
// through the plug-in manager, and watch the number of progress hooks to see whether initialize
// found a bar. The initialized flag belongs to the module and not to a table, so initialize and
// terminate must alternate whichever table the procedures came from.
const std::vector<std::string> kOrder = {
    "initialize", "terminate",  "ask_yesno",      "ask_yesnocancel", "ask_yesnocancel_ix",
    "input",      "input_line", "input_password", "input_renv"};

// Records what is entered and fails from call |failAt| on (-1: never).
class CRecordingTable : public CSymbolTable {
  public:
    long AddSymbol(void* symbol, const char* name, std::uint32_t kind, long flags,
                   long reserved) override {
        // A refused call neither counts nor records, so once the limit is reached each later call
        // fails too. With failAt 3, calls 0 to 2 pass and the fourth finds calls == 3.
        if (failAt >= 0 && calls >= failAt) {
            return failWith;
        }
        ++calls;
        // Recorded before the base table answers, so a name the base refuses as a duplicate would
        // still be listed here.
        entered.emplace_back(name, kind);
        return CSymbolTable::AddSymbol(symbol, name, kind, flags, reserved);
    }
    long failAt = -1;
    long failWith = 0;
    long calls = 0;
    std::vector<std::pair<std::string, std::uint32_t>> entered;
};

// The module opened directly, its entry at hand.
struct sModule {
    // A failed open leaves both handle and entry null; tests must check entry before calling
    // Enter, which calls through it unchecked.
    sModule() : handle(dlopen(TABLETS_MODULE, RTLD_NOW | RTLD_LOCAL)) {
        if (handle != nullptr) {
            entry = reinterpret_cast<FragmentEntry>(dlsym(handle, "fentry_"));
        }
    }
    ~sModule() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    long Enter(CSymbolTable& table) {
        // The record lives on the stack and is gone when Enter returns; only the table outlasts
        // the call.
        sCodeFragment record{&table, "tablets.so"};
        return entry(&record);
    }
    void* handle;
    FragmentEntry entry = nullptr;
};

TEST(TabletsEntry, OnlyTheEntryIsExported) {
    // Error output is merged in so that a failing nm explains itself in the assertion message.
    const std::string command =
        std::string("nm -D --defined-only '") + TABLETS_MODULE + "' 2>&1";
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> text;
    std::string all;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        all += line;
        char type = 0;
        // The scan stores at most 399 characters plus the ending zero, which fills this buffer
        // exactly.
        char name[400] = {};
        // "<address> <type> <name>"
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 &&
            (type == 'T' || type == 'W' || type == 'i')) {
            text.insert(name);
        }
    }
    // Checked before the set is compared, so a failed nm is reported as such and not as a missing
    // export.
    ASSERT_EQ(pclose(nm), 0) << all;
    EXPECT_EQ(text, std::set<std::string>{"fentry_"}) << all;
}

TEST(TabletsEntry, EntersTheNineProceduresInOrderAndStopsAtTheFirstFailure) {
    struct sCase {
        long failAt;
        long failWith;
        std::size_t entered;
        long answer;
    } cases[] = {
        {-1, 0, 9, 0},  // all entered
        {3, 9, 3, 9},   // the fourth fails: the three before stay
        {0, 48, 0, 48},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.failAt);
        // Declared before the table, hence closed after it: the table's symbols point into the
        // library.
        sModule module;
        ASSERT_NE(module.entry, nullptr) << dlerror();
        CRecordingTable table;
        table.failAt = c.failAt;
        table.failWith = c.failWith;
        EXPECT_EQ(module.Enter(table), c.answer);
        ASSERT_EQ(table.entered.size(), c.entered);
        for (std::size_t i = 0; i < c.entered; ++i) {
            EXPECT_EQ(table.entered[i].first, kOrder[i]);
            EXPECT_EQ(table.entered[i].second, 0x70726F63u);
            EXPECT_NE(table.Find(kOrder[i].c_str()), nullptr);
        }
    }
}

TEST(TabletsEntry, AnEntryWhileInitializedIsRefusedAndASecondOnePassesTheTablesAnswer) {
    sModule module;
    ASSERT_NE(module.entry, nullptr) << dlerror();
    CSymbolTable table;
    ASSERT_EQ(module.Enter(table), 0);
    EXPECT_EQ(module.Enter(table), CSymbolTable::kDuplicate)
        << "a second entry before initialize meets the names it entered";
    // The second entry stopped at its first name, "initialize", so the count stays at nine.
    EXPECT_EQ(table.Count(), 9u);

    auto initialize = reinterpret_cast<TabletsInitializeProc>(table.Find("initialize"));
    auto terminate = reinterpret_cast<TabletsTerminateProc>(table.Find("terminate"));
    ASSERT_EQ(initialize(nullptr), 0);
    CRecordingTable fresh;
    EXPECT_EQ(module.Enter(fresh), 15);
    // The refusal comes before the first symbol is entered, so the same table can take all nine
    // after terminate.
    EXPECT_TRUE(fresh.entered.empty());
    ASSERT_EQ(terminate(), 0);
    EXPECT_EQ(module.Enter(fresh), 0) << "the entry works again once terminated";
    EXPECT_EQ(fresh.entered.size(), 9u);
}

using TabletsLife = CTabletsHost;

// Every question and input answers 15 while its tablet is unknown.
void ExpectQuestionsRefused(CPlugInManager& manager) {
    char text[] = "x";
    EXPECT_EQ(manager.Procedure<TabletsAskYesNoProc>("ask_yesno")("Sure?", 1), 15);
    EXPECT_EQ(manager.Procedure<TabletsAskYesNoCancelProc>("ask_yesnocancel")(
                  "Sure?", "a", "b", "c"),
              15);
    // A null argument is passed here and to the inputs below, so the state check has to answer
    // before the argument is read.
    EXPECT_EQ(
        manager.Procedure<TabletsAskYesNoCancelIxProc>("ask_yesnocancel_ix")(nullptr),
        15);
    for (const char* name : {"input", "input_line", "input_password"}) {
        EXPECT_EQ(manager.Procedure<TabletsInputProc>(name)(nullptr, text), 15) << name;
    }
    EXPECT_EQ(manager.Procedure<TabletsInputRenvProc>("input_renv")(nullptr, nullptr,
                                                                    "edit", text),
              15);
}

TEST_F(TabletsLife, InitializeAndTerminateKeepToTheirStates) {
    EXPECT_EQ(Terminate(), 15) << "not initialized";
    ASSERT_EQ(Initialize(nullptr), 0);
    EXPECT_EQ(CProgress::HookCount(), 0u) << "a null root only sets the flag";
    ExpectQuestionsRefused(*manager_);
    EXPECT_EQ(Initialize(root_.get()), 15) << "a second initialize";
    EXPECT_EQ(CProgress::HookCount(), 0u) << "and it changed nothing";
    EXPECT_EQ(Terminate(), 0);
    EXPECT_EQ(Terminate(), 15);

    // Again, now with a bar to subscribe.
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    // The bar must already be in the tree, because initialize looks it up and subscribes the hook
    // then.
    ASSERT_EQ(Initialize(root_.get()), 0);
    EXPECT_EQ(CProgress::HookCount(), 1u);
    ExpectQuestionsRefused(*manager_);
    EXPECT_EQ(Terminate(), 0);
    EXPECT_EQ(CProgress::HookCount(), 0u) << "terminate leaves the progress reports";
    ASSERT_EQ(Initialize(root_.get()), 0) << "initialize works again after terminate";
    EXPECT_EQ(CProgress::HookCount(), 1u);
}

TEST_F(TabletsLife, ARootWithoutTheBarInitializesWithoutProgress) {
    AddChild(*root_, new CElement(Named("something else", {0, 0, 10, 10}, 1)), 1);
    ASSERT_EQ(Initialize(root_.get()), 0);
    EXPECT_EQ(CProgress::HookCount(), 0u);
    CProgress run(10, nullptr, 0);
    EXPECT_EQ(run.Advance(nullptr, 5), 0);
    EXPECT_EQ(appl_.pointerHearts, 0) << "no hook hears the run";
}

TEST_F(TabletsLife, ALeafRootHasNoServicesWhichIsNoError) {
    CElement leaf(Named("leaf", {0, 0, 1, 1}, 1));
    // With no children under the root the look-ups find nothing, yet initialize still succeeds and
    // sets the flag.
    ASSERT_EQ(Initialize(&leaf), 0);
    EXPECT_EQ(CProgress::HookCount(), 0u);
    ExpectQuestionsRefused(*manager_);
}

TEST_F(TabletsLife, TheHostsProgressReachesTheModuleThroughTheHostsPlugInManager) {
    // The host hands the manager over and runs: the manager calls
    // "initialize" with the canvas's root after start-up, "terminate"
    // before the end of the run.
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    // Kept because the move below empties manager_; the application then owns the manager, and
    // TearDown skips its own terminate call.
    CPlugInManager* manager = manager_.get();
    appl_.SetPlugInManager(std::move(manager_));
    // Stays -1 if the deferred procedure never runs, which fails the width check after the run.
    long widthSeen = -1;
    std::size_t hooksDuringRun = 0;
    appl_.startUp = [&]() {
        EXPECT_EQ(appl_.MakeCanvas(64, 48), 0);
        // Set during start-up, since the manager hands this root to initialize as soon as start-up
        // is over.
        appl_.Canvas()->SetRoot(root_.get());
        // Deferred to the main loop, by which time initialize has subscribed the hook; counting
        // directly in start-up would be too early.
        appl_.PostToASQ([&]() {
            hooksDuringRun = CProgress::HookCount();
            {
                CProgress run(4, nullptr, 0);
                run.Advance(nullptr, 2);
                // Read while the run is still alive. Two of four steps are done, so the 200 wide
                // indicator should measure 100.
                widthSeen = tree.IndicatorWidth();
            }
            appl_.Stop();
        });
        return 0;
    };
    EXPECT_EQ(appl_.Run(), 0);
    EXPECT_EQ(hooksDuringRun, 1u);
    EXPECT_EQ(widthSeen, kIndicatorWidth / 2) << "the module's hook heard the host's run";
    EXPECT_GE(appl_.pointerHearts, 3)
        << "the module called the host's application object";
    EXPECT_EQ(CProgress::HookCount(), 0u) << "the run ended with terminate";
    // The answer 15 shows that the run had already terminated the module. The raw pointer is still
    // valid because appl_ outlives this line.
    EXPECT_EQ(manager->CallTerminate(), 15);
}

}  // namespace

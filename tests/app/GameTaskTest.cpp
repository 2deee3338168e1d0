// The game task makes, starts and deletes the managers its mask selects, in
// the three orders of the groups; absent managers are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameServices.h"
#include "app/GameTask.h"
#include "character/motion/MotionDatabase.h"
#include "world/MapManager.h"
#include "world/ShadowManager.h"

namespace
{
// Shared by every recording op; TakeLog swaps it out so each check sees only the lines logged
// since the previous one.
std::vector<std::string> g_kLog;

// A recording table: every group logs "<op> <bit>".
template <uint32_t Bit>
void Record(const char* pcOp)
{
    char acText[32];
    // The bit is printed in hex without a prefix, so Bit 0x2000 gives "create 2000", the same text
    // Expected builds for 0x2000.
    std::snprintf(acText, sizeof(acText), "%s %x", pcOp, Bit);
    g_kLog.push_back(acText);
}

template <uint32_t Bit>
GameTaskGroupOps RecordingOps()
{
    // The three callables are in create, init, destroy order, matching GameTaskGroupOps'
    // initialiser order.
    return {[] { Record<Bit>("create"); }, [] { Record<Bit>("init"); },
            [] { Record<Bit>("destroy"); }};
}

template <uint32_t... Bits>
GameTaskGroups MakeRecordingGroups(std::integer_sequence<uint32_t, Bits...>)
{
    GameTaskGroups kGroups;
    ((kGroups.akGroups[Bits] = RecordingOps<(1u << Bits)>()), ...);
    return kGroups;
}

const GameTaskGroups& RecordingGroups()
{
    // Built once on first call; its static storage outlives every task that keeps the pointer
    // passed to TestTask.
    static const GameTaskGroups s_kGroups =
        MakeRecordingGroups(std::make_integer_sequence<uint32_t, 32>());
    return s_kGroups;
}

// Update and Draw do nothing, so the only lines in the log come from the base constructor, Init
// and destruction.
class TestTask : public CGameTaskBase
{
public:
    using CGameTaskBase::CGameTaskBase;
    bool Update() override { return true; }
    bool Draw() override { return true; }
};

std::vector<std::string> Expected(const char* pcOp, std::initializer_list<uint32_t> kBits)
{
    std::vector<std::string> kLines;
    for (uint32_t uiBit : kBits)
    {
        char acText[32];
        std::snprintf(acText, sizeof(acText), "%s %x", pcOp, uiBit);
        kLines.push_back(acText);
    }
    return kLines;
}

std::vector<std::string> TakeLog()
{
    std::vector<std::string> kLog;
    kLog.swap(g_kLog);
    return kLog;
}

TEST(GameTask, EveryGroupInTheOrdersOfTheTask)
{
    g_kLog.clear();
    {
        // The task logs creates in its constructor, starts in Init and destroys once the last
        // NiPointer reference goes at the closing brace.
        NiPointer<CGameTaskBase> spTask = new TestTask(TASK_ALL, &RecordingGroups());
        // Bit 0x200 and the effect manager's bit are made by nobody here.
        EXPECT_EQ(TakeLog(),
                  Expected("create", {0x1,      0x4,     0x8,      0x2,     0x40,    0x10,
                                      0x80,     0x100,   0x400,    0x1000,  0x2000,  0x4000,
                                      0x8000,   0x10000, 0x20000,  0x40000, 0x80000, 0x100000,
                                      0x200000, 0x20,    0x400000, 0x800000}));
        EXPECT_TRUE(spTask->Init());
        EXPECT_EQ(
            TakeLog(),
            Expected("init", {0x1,     0x8,     0x4,     0x2,      0x10,     0x20,     0x40,
                              0x80,    0x100,   0x800,   0x400,    0x1000,   0x2000,   0x4000,
                              0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000}));
    }
    // The three orders differ beyond reversal: 0x2000 is created eleventh but destroyed last,
    // 0x800 is started and destroyed though never created, and 0x8000 and 0x10000 are created and
    // destroyed but never started.
    EXPECT_EQ(TakeLog(),
              Expected("destroy",
                       {0x800000, 0x400000, 0x20,   0x200000, 0x100000, 0x80000, 0x40000, 0x20000,
                        0x10000,  0x8000,   0x4000, 0x1000,   0x800,    0x400,   0x100,   0x80,
                        0x40,     0x10,     0x8,    0x4,      0x2,      0x1,     0x2000}));
}

TEST(GameTask, OnlyTheGroupsOfTheMask)
{
    struct Case
    {
        uint32_t uiMask;
        std::vector<std::string> kCreated;
        std::vector<std::string> kStarted;
        std::vector<std::string> kDeleted;
    } const kCases[] = {
        {0, {}, {}, {}},
        {TASK_AI | TASK_CAMERA, Expected("create", {0x1, 0x2000}), Expected("init", {0x1, 0x2000}),
         Expected("destroy", {0x1, 0x2000})},
        {TASK_EFFECT | TASK_SAVE | TASK_TRACKER, Expected("create", {0x8000, 0x10000}),
         Expected("init", {0x800}), Expected("destroy", {0x10000, 0x8000, 0x800})},
        {0x200, {}, {}, {}},
    };
    // Mask 0 and the lone bit 0x200 log nothing in any phase; the three-flag case shows a group
    // can act in some phases only, creating two bits, starting one other and destroying all three.
    for (const Case& kCase : kCases)
    {
        g_kLog.clear();
        {
            NiPointer<CGameTaskBase> spTask = new TestTask(kCase.uiMask, &RecordingGroups());
            EXPECT_EQ(TakeLog(), kCase.kCreated) << std::hex << kCase.uiMask;
            // Init's return value is not checked here; only the log matters.
            spTask->Init();
            EXPECT_EQ(TakeLog(), kCase.kStarted) << std::hex << kCase.uiMask;
        }
        EXPECT_EQ(TakeLog(), kCase.kDeleted) << std::hex << kCase.uiMask;
    }
}

// The game's own groups against managers that register themselves.
class RecordingMap : public CMapManager
{
public:
    // Logs its Init and its deletion so the test can see the task reach a manager made by a
    // registered factory.
    ~RecordingMap() override { g_kLog.push_back("map deleted"); }
    bool Init() override
    {
        g_kLog.push_back("map init");
        return true;
    }
    int32_t GetCurrentMapId() const override { return -1; }
    NiColor GetFogColor() const override { return NiColor(); }
};

TEST(GameTask, TheGamesGroupsReachRegisteredManagersAndSkipAbsentOnes)
{
    g_kLog.clear();
    // Set before the task is built, since the task's map group makes the manager through it; reset
    // at the end of the test.
    CMapManager::SetFactory([]() -> CMapManager* { return new RecordingMap; });
    {
        NiPointer<CGameTaskBase> spTask = new TestTask(TASK_MAP | TASK_SHADOW);
        CMapManager* pkMap = CMapManager::GetInstance();
        ASSERT_NE(pkMap, nullptr);
        // Create returns the instance already registered rather than making a second.
        EXPECT_EQ(CMapManager::Create(), pkMap);           // a second create keeps the first
        // TASK_SHADOW is in the mask but no shadow factory is registered, so no instance exists
        // and the task goes on without it.
        EXPECT_EQ(CShadowManager::GetInstance(), nullptr); // no factory: absent
        spTask->Init();
        // The map tables are the world's own class, made with the map.
        EXPECT_NE(CMapDataManager::GetInstance(), nullptr);
        // The log holds only "map init": the map data manager is made too but writes nothing to
        // the log.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"map init"}));
    }
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"map deleted"}));
    // Releasing the task deletes the map and clears both the map and map-data instances.
    EXPECT_EQ(CMapManager::GetInstance(), nullptr);
    EXPECT_EQ(CMapDataManager::GetInstance(), nullptr);
    CMapManager::SetFactory(nullptr);
}

// The managers whose subsystems exist are made by the task once the
// program's factories are registered (no loader here: nothing is read).
TEST(GameTask, TheProgramsFactoriesMakeTheManagersThatExist)
{
    // Registering the program's factories lets TASK_CHARACTER make a motion database; the two
    // SetFactory(nullptr) calls at the end reset the motion-database and map factories so they do
    // not carry into later tests.
    RegisterGameManagerFactories();
    {
        NiPointer<CGameTaskBase> spTask = new TestTask(TASK_CHARACTER);
        EXPECT_NE(CMotionDatabase::GetInstance(), nullptr);
    }
    EXPECT_EQ(CMotionDatabase::GetInstance(), nullptr);
    CMotionDatabase::SetFactory(nullptr);
    CMapManager::SetFactory(nullptr);
}

} // namespace

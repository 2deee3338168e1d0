// The main task: the loading phase ends by entering the title once, the
// parts switch on their request bits in the table's order, play time counts
// in the right states up to its cap, and a full reset passes through the
// loading phase back to the title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/GameMain.h"
#include "app/gamedata/GameStateRecord.h"
#include "tests/items/TestLoader.h"
#include "ui/framework/UIManager.h"
#include "ui/framework/widgets/UIChipUVMT.h"

namespace
{
// Shared log that the recording parts append to; SetUp, TearDown and TakePartLog empty it.
std::vector<std::string> g_kPartLog;

// Logs each call as "<id> <event>", adding the argument for Enter and Leave, so tests compare call
// sequences as strings.
class RecordingPart : public CGamePartBase
{
public:
    explicit RecordingPart(int32_t iId) : m_iId(iId) {}
    void Reset() override { Log("reset"); }
    bool Update() override
    {
        Log("update");
        return true;
    }
    bool Draw() override
    {
        Log("draw");
        return true;
    }
    void Enter(int32_t iArgument) override { Log("enter", iArgument); }
    void Leave(int32_t iArgument) override { Log("leave", iArgument); }
    void ClearPlayState() override { Log("clear play"); }

private:
    void Log(const char* pcWhat, int32_t iArgument = -1)
    {
        std::string kLine = std::to_string(m_iId) + " " + pcWhat;
        // A negative value means no argument; calls other than Enter and Leave pass the default
        // -1.
        if (iArgument >= 0)
            kLine += " " + std::to_string(iArgument);
        g_kPartLog.push_back(kLine);
    }
    int32_t m_iId;
};

// One function is instantiated per id, so SetGamePartFactory gets a plain function pointer.
template <int32_t Id>
CGamePartBase* MakeRecordingPart()
{
    return new RecordingPart(Id);
}

// Swapping returns the collected lines and leaves the log empty for the next step.
std::vector<std::string> TakePartLog()
{
    std::vector<std::string> kLog;
    kLog.swap(g_kPartLog);
    return kLog;
}

class GameMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Factories and the game state record are set up before the main task is built and
        // initialised.
        SetGamePartFactory(GAME_PART_TITLE, &MakeRecordingPart<0>);
        SetGamePartFactory(GAME_PART_ACTION, &MakeRecordingPart<1>);
        SetGamePartFactory(GAME_PART_EVENT, &MakeRecordingPart<2>);
        SetGamePartFactory(GAME_PART_RESULT, &MakeRecordingPart<3>);
        SetGamePartFactory(GAME_PART_MISSION, &MakeRecordingPart<4>);
        CreateGameStateRecord();
        // No manager: every group's operations are empty.
        m_spMain = new CGameMain(&m_kNoManagers);
        // Init leaves the task at LOADING_BEGIN; lines logged by construction and Init are
        // discarded.
        m_spMain->Init();
        g_kPartLog.clear();
    }
    void TearDown() override
    {
        // The task is released before the record it updates is destroyed, and the factories are
        // cleared so later tests start with none.
        m_spMain = nullptr;
        DestroyGameStateRecord();
        for (int32_t i = 0; i < GAME_PART_COUNT; ++i)
            SetGamePartFactory(GamePartId(i), nullptr);
        g_kPartLog.clear();
    }

    // From the loading phase to the given part by the shortest way.
    void GoTo(int32_t iState)
    {
        m_spMain->Update(); // loading ends: title
        // The (part, bit) steps toward each target. Title needs none. Action uses title bit 1 and
        // event uses title bit 2. Result goes to event first and then uses event bit 2. Mission
        // goes to action and then uses action bit 4.
        static const std::vector<std::pair<int32_t, uint32_t>> kWays[GAME_PART_COUNT] = {
            {}, {{0, 1}}, {{0, 2}}, {{0, 2}, {2, 2}}, {{0, 1}, {1, 4}}};
        for (const auto& [iFrom, uiBit] : kWays[iState])
        {
            // Each step sets one bit on the current part, and a single Update performs the switch.
            m_spMain->GetPart(iFrom)->m_uiRequests |= uiBit;
            m_spMain->Update();
        }
        ASSERT_EQ(m_spMain->GetState(), iState);
        g_kPartLog.clear();
    }

    GameTaskGroups m_kNoManagers;
    NiPointer<CGameMain> m_spMain;
};

TEST_F(GameMainTest, TheLoadingPhaseCallsNoPartAndEntersTheTitleOnce)
{
    EXPECT_EQ(m_spMain->GetLoadingPhase(), CGameMain::LOADING_BEGIN);
    EXPECT_EQ(m_spMain->GetState(), GAME_PART_NONE);
    m_spMain->Draw();
    EXPECT_TRUE(TakePartLog().empty());
    EXPECT_TRUE(m_spMain->Update());
    EXPECT_EQ(m_spMain->GetLoadingPhase(), CGameMain::LOADING_NONE);
    EXPECT_EQ(m_spMain->GetState(), GAME_PART_TITLE);
    EXPECT_EQ(TakePartLog(), (std::vector<std::string>{"0 enter 0"}));
    m_spMain->Update();
    EXPECT_EQ(TakePartLog(), (std::vector<std::string>{"0 update"}));
}

TEST_F(GameMainTest, RequestBitsSwitchInTheTablesOrder)
{
    // Each case sets requests on one part and runs one Update. The first bit in table order wins,
    // and only that bit is cleared. So title with 1|2 goes to action and keeps 2, and the result
    // part ignores bit 2 and keeps it.
    struct Case
    {
        int32_t iFrom;
        uint32_t uiRequests;
        int32_t iTo;
        std::vector<std::string> kLog;
        uint32_t uiLeft; // the bits still set in the part left
    } const kCases[] = {
        {0, 1 | 2, 1, {"0 update", "0 leave 0", "1 enter 1"}, 2},
        {0, 2, 2, {"0 update", "0 leave 0", "2 enter 0"}, 0},
        // The action part's switches clear bits 0-4 together.
        {1, 2 | 1 | 0x20, 3, {"1 update", "1 leave 1", "3 enter 0"}, 0x20},
        {1, 1 | 4, 2, {"1 update", "1 leave 0", "2 enter 0"}, 0},
        {1, 4, 4, {"1 update", "1 leave 0", "4 enter 0"}, 0},
        {2, 1 | 4, 1, {"2 update", "2 leave 0", "1 enter 0"}, 4},
        {2, 2, 3, {"2 update", "2 leave 0", "3 enter 0"}, 0},
        {2, 4, 0, {"2 update", "2 leave 0", "0 enter 0"}, 0},
        {4, 1 | 2, 1, {"4 update", "4 leave 0", "1 enter 0"}, 2},
        {4, 2, 3, {"4 update", "4 leave 0", "3 enter 0"}, 0},
        {3, 2, 3, {"3 update"}, 2},
    };
    for (const Case& kCase : kCases)
    {
        SCOPED_TRACE(testing::Message() << kCase.iFrom << " requests " << kCase.uiRequests);
        // Each case starts from a new main task and record; the fixture's own TearDown later runs
        // once more.
        TearDown();
        SetUp();
        GoTo(kCase.iFrom);
        CGamePartBase* pkFrom = m_spMain->GetPart(kCase.iFrom);
        pkFrom->m_uiRequests = kCase.uiRequests;
        m_spMain->Update();
        EXPECT_EQ(m_spMain->GetState(), kCase.iTo);
        EXPECT_EQ(TakePartLog(), kCase.kLog);
        EXPECT_EQ(pkFrom->m_uiRequests, kCase.uiLeft);
    }
}

TEST_F(GameMainTest, AFullResetPassesThroughTheLoadingPhaseToTheTitleOnce)
{
    // Action bit 8 and result bit 1 both trigger the full reset.
    for (const auto& [iFrom, uiBit, kLeave] :
         {std::tuple{1, 8u, std::string("1 leave 1")}, std::tuple{3, 1u, std::string("3 leave 0")}})
    {
        SCOPED_TRACE(iFrom);
        TearDown();
        SetUp();
        GoTo(iFrom);
        m_spMain->GetPart(iFrom)->m_uiRequests = uiBit;
        m_spMain->Update();
        // Left, every part but the title reset, and the loading phase begun:
        // the title is not entered yet.
        EXPECT_EQ(TakePartLog(),
                  (std::vector<std::string>{std::to_string(iFrom) + " update", kLeave, "1 reset",
                                            "2 reset", "3 reset", "4 reset"}));
        EXPECT_EQ(m_spMain->GetLoadingPhase(), CGameMain::LOADING_BEGIN);
        m_spMain->Update();
        EXPECT_EQ(m_spMain->GetState(), GAME_PART_TITLE);
        EXPECT_EQ(TakePartLog(), (std::vector<std::string>{"0 enter 0"}));
    }
}

TEST_F(GameMainTest, QuitToTitleLeavesTheActionPartWithItsCleanUp)
{
    GoTo(GAME_PART_ACTION);
    // Starts from 0x1F4 so the clear is visible: it ends as 0x100, with the 0xF4 bits cleared.
    m_spMain->GetPart(GAME_PART_ACTION)->m_uiRequests = 0x1F4;
    // Quitting leaves the action part, runs its play clean-up and resets parts 1 to 4; the title
    // is entered on the next Update.
    m_spMain->QuitToTitle();
    EXPECT_EQ(TakePartLog(), (std::vector<std::string>{"1 leave 1", "1 clear play", "1 reset",
                                                       "2 reset", "3 reset", "4 reset"}));
    EXPECT_EQ(m_spMain->GetPart(GAME_PART_ACTION)->m_uiRequests, 0x100u);
    m_spMain->Update();
    EXPECT_EQ(TakePartLog(), (std::vector<std::string>{"0 enter 0"}));
}

TEST_F(GameMainTest, PlayTimeCountsInTheActionEventAndMissionPartsUpToItsCap)
{
    GameStateRecord& kRecord = *GetGameStateRecord();
    struct Case
    {
        int32_t iState;
        int32_t iBefore;
        int32_t iAfter;
    } const kCases[] = {
        {GAME_PART_TITLE, 100, 100},
        {GAME_PART_RESULT, 100, 100},
        {GAME_PART_ACTION, 100, 101},
        {GAME_PART_EVENT, 100, 101},
        {GAME_PART_MISSION, CGameMain::kMaxPlaySeconds - 1, CGameMain::kMaxPlaySeconds},
        {GAME_PART_MISSION, CGameMain::kMaxPlaySeconds, CGameMain::kMaxPlaySeconds},
    };
    for (const Case& kCase : kCases)
    {
        SCOPED_TRACE(kCase.iState);
        TearDown();
        SetUp();
        GoTo(kCase.iState);
        // SetUp rebuilt the record, so it is fetched again rather than reusing kRecord.
        GameStateRecord& kFresh = *GetGameStateRecord();
        kFresh.SetChapterPlayTime(kCase.iBefore);
        kFresh.SetTotalPlayTime(kCase.iBefore);
        // With the second tick at 1, one Update adds a second in action, event and mission, none
        // in title or result, and never passes kMaxPlaySeconds. With the tick at 0, nothing is
        // added.
        kFresh.SetSecondTick(1);
        m_spMain->Update();
        EXPECT_EQ(kFresh.GetChapterPlayTime(), kCase.iAfter);
        EXPECT_EQ(kFresh.GetTotalPlayTime(), kCase.iAfter);
        kFresh.SetSecondTick(0);
        m_spMain->Update();
        EXPECT_EQ(kFresh.GetTotalPlayTime(), kCase.iAfter);
    }
    (void)kRecord;
}

TEST(GameMainFactory, TaskZeroIsTheMainTaskAndOthersAreNone)
{
    // Id 0 gives a CGameMain; 1 and -1 give no task.
    NiPointer<CGameTaskBase> spTask = CreateTaskById(0);
    EXPECT_NE(dynamic_cast<CGameMain*>(spTask.data()), nullptr);
    spTask = nullptr;
    EXPECT_EQ(CreateTaskById(1), nullptr);
    EXPECT_EQ(CreateTaskById(-1), nullptr);
}

// The main task's UI group against the real loader: the UI manager with its
// scene, the chip table whose file is read before the task adds its own
// chips (the file replaces the table when it arrives), all gone with the
// task.
TEST(GameMainUI, TheTasksChipsFollowTheChipFileAndTheUIGoesWithTheTask)
{
    TestLoader kLoader;
    // The first float of each file record is i + 1, so chip 838 reads width 839.
    constexpr uint32_t kFileChips = 839;
    vytest::Bytes kChips(kFileChips * CUIChipUVMT::kFileRecordSize, 0);
    for (uint32_t i = 0; i < kFileChips; ++i)
    {
        const float fWidth = float(i + 1);
        std::memcpy(&kChips[i * CUIChipUVMT::kFileRecordSize], &fWidth, sizeof(fWidth));
    }
    kLoader.AddFile("$/UI/UV/UIChipUVMT", kChips);

    GameTaskGroups kGroups;
    // Only the UI group is copied from the global groups, so only UI operations run.
    kGroups.ForBit(TASK_UI) = GetGameTaskGroups().ForBit(TASK_UI);
    {
        NiPointer<CGameMain> spMain = new CGameMain(&kGroups);
        // Constructing the task already creates the UI manager and chip table instances, before
        // Init.
        ASSERT_NE(CUIManager::GetInstance(), nullptr);
        ASSERT_NE(CUIChipUVMT::GetInstance(), nullptr);
        spMain->Init();
        // After Settle, the table holds the 839 file records followed by 13 of the task's own,
        // starting at index 839.
        kLoader.Settle();
        EXPECT_NE(CUIManager::GetInstance()->m_spUIRoot, nullptr);
        const CUIChipUVMT& kTable = *CUIChipUVMT::GetInstance();
        ASSERT_EQ(kTable.GetRecordCount(), kFileChips + 13);
        EXPECT_EQ(kTable.GetChipWidth(838), 839.0f);
        const UIChipRecord* pkFirst = kTable.GetRecord(839);
        EXPECT_EQ(pkFirst->fWidth, 284.0f);
        EXPECT_EQ(pkFirst->fHeight, 32.0f);
        EXPECT_EQ(pkFirst->fTop, 0.21875f);
        EXPECT_EQ(kTable.GetRecord(851)->fLeft, 0.28125f);
    }
    // Leaving the scope releases the task, and both instances are gone with it.
    EXPECT_EQ(CUIManager::GetInstance(), nullptr);
    EXPECT_EQ(CUIChipUVMT::GetInstance(), nullptr);
}

} // namespace

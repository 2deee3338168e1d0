/*
 * Drives CAsInterpreter through short scripts to pin down which instruction runs in which frame:
 * handler waits, opcodes with a frame rule, marked jumps, interrupts, talk holds, slot-one
 * commands and the per-frame budget. Every handler is a plain function that appends (frame, pc,
 * opcode) to a global list. Frames advances the global frame number after each Run, so each test
 * compares that list against an expected trace. SetUp installs a test talk tracker in the manager,
 * captures log lines and loads the default label table before refreshing the interpreter's label
 * cache. Make then builds a script into the fixture's buffer and hands its data to a new record
 * for NPC 5. The last tests cover the shared comparison and vector-reading helpers and the idle
 * chatter a new record picks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsInterpreter.h"
#include "npc/actionscript/CAsInterruptSet.h"
#include "npc/actionscript/CAsManager.h"
#include "npc/actionscript/CAsNpcRecord.h"
#include "sdk/crt/crt_rand.h"
#include "tests/support/AsBuilders.h"
#include "tests/support/GameFakes.h"

using namespace astest;

namespace
{
// Labels have value id + 1000, so an opcode with a frame rule is its label
// id + 1000 (label 2976 -> opcode 3976) and the "next instruction" jump
// target is 1332.
constexpr uint16_t OP_ENDS_FRAME = 3976;
// Label 2892 by the same rule; the slot-one test shows that the instruction after it also runs a
// frame later.
constexpr uint16_t OP_WAITS_FOR_SLOT1 = 3892;
constexpr uint16_t NEXT = 1332;

// One handler call: frame is g_iFrame, the number of Run calls finished before it, and pc is the
// counter at the call.
struct Call
{
    int frame;
    uint16_t pc;
    uint16_t opcode;
    bool operator==(const Call& o) const
    {
        return frame == o.frame && pc == o.pc && opcode == o.opcode;
    }
};
// These are globals because handlers are plain function pointers that take only the interpreter,
// so they cannot reach the fixture.
std::vector<Call> g_kCalls;
int g_iFrame = 0;

// Every handler records its call; opcodes 1xx return xx - 10 as the wait
// (110 -> 0, 111 -> 1, 112 -> 2, 109 -> -1), the others 0.
int32_t Record(CAsInterpreter& k)
{
    g_kCalls.push_back({g_iFrame, k.GetPc(), static_cast<uint16_t>(k.GetOpcode())});
    const uint32_t uiOpcode = k.GetOpcode();
    // For example, 112 % 100 = 12 and 12 - 10 = 2. The frame-rule opcodes lie outside 100..199 and
    // return 0.
    return uiOpcode >= 100 && uiOpcode < 200 ? int32_t(uiOpcode % 100) - 10 : 0;
}
// Jumps to its first argument with the mark and returns 0.
int32_t JumpTo(CAsInterpreter& k)
{
    g_kCalls.push_back({g_iFrame, k.GetPc(), static_cast<uint16_t>(k.GetOpcode())});
    // The argument is taken raw: either an instruction index such as 2 or a label value such as
    // NEXT.
    k.Jump(k.GetRecord().GetArgument(0), 1);
    return 0;
}

// An interrupt set that, while armed, answers target m_iTarget once the record's counter equals
// m_usPc, and then disarms itself, so it fires at most once. Every other answer is -1.
class FiringAt : public CAsInterruptSet
{
public:
    FiringAt(uint16_t usPc, int32_t iTarget) : m_usPc(usPc), m_iTarget(iTarget) {}
    int32_t Pick(CAsNpcRecord& kRecord) override
    {
        if (m_bArmed && kRecord.GetInterpreter().GetPc() == m_usPc)
        {
            m_bArmed = false;
            return m_iTarget;
        }
        return -1;
    }
    // The talk-hold test shows the interpreter calling this while the tracker holds the NPC, which
    // keeps the interrupt quiet even after the hold ends.
    void DisarmAll() override { m_bArmed = false; }
    void ForgetCharacter(int32_t) override {}

private:
    uint16_t m_usPc;
    int32_t m_iTarget;
    bool m_bArmed = true;
};

// A talk tracker that holds the NPCs the test names and records what it was
// told.
class TestTalkTracker : public CAsTalkTracker
{
public:
    // Only the character in m_iHeld is held. The default of -1 holds none.
    bool CanTalk(int32_t iCharacterId) const override { return iCharacterId != m_iHeld; }
    void RemoveTalk(int32_t iCharacterId) override { m_kRemoved.push_back(iCharacterId); }
    void CancelTalk(int32_t iCharacterId, bool bOnlyIfTalking) override
    {
        m_kCancelled.push_back({iCharacterId, bOnlyIfTalking});
    }

    int32_t m_iHeld = -1;
    std::vector<int32_t> m_kRemoved;
    std::vector<std::pair<int32_t, bool>> m_kCancelled;
};

class InterpreterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The raw pointer is kept before ownership moves to the manager, so tests can still set
        // m_iHeld and read what was removed or cancelled.
        auto spTalk = std::make_unique<TestTalkTracker>();
        m_pkTalk = spTalk.get();
        m_kManager.SetTalkTracker(std::move(spTalk));
        g_kCalls.clear();
        g_iFrame = 0;
        m_pfnOldLog = AsLogHook;
        // A lambda without captures is needed to fit the AsLogFunction pointer, which is why the
        // log it fills is static.
        AsLogHook = [](const char* pcLine) { s_kLog.push_back(pcLine); };
        s_kLog.clear();
        m_kLabels = LabelTableBuilder().WithDefaults().Build();
        // GetLabelTable hands out a const table, so it is cast to load the built label bytes in
        // place.
        CAsLabelTable* pkTable = const_cast<CAsLabelTable*>(m_kData.GetLabelTable());
        ASSERT_TRUE(pkTable->Read(m_kLabels.data(), uint32_t(m_kLabels.size())));
        // This comes after Read so the interpreter's cache reflects the table just loaded,
        // including NEXT and the sign labels 110 and 111.
        CAsInterpreter::RefreshLabelCache();
    }
    void TearDown() override { AsLogHook = m_pfnOldLog; }

    // A record running sub-script 0 of a script of the given instructions.
    std::unique_ptr<CAsNpcRecord> Make(std::vector<AsPackBuilder::Op> kOps)
    {
        AsPackBuilder::Script kScript;
        kScript.subs[0] = std::move(kOps);
        m_kScript = AsPackBuilder::BuildScript(kScript);
        // Character id 5 is the one the talk tests hold and mark as last talked.
        auto spRecord = std::make_unique<CAsNpcRecord>(5, m_kScript.data());
        // Every opcode from 100 to 199 records. Opcode 7 gets no handler, so the interpreter
        // passes over it.
        for (uint16_t us = 100; us < 200; us++)
            spRecord->GetInterpreter().SetHandler(us, &Record);
        spRecord->GetInterpreter().SetHandler(OP_ENDS_FRAME, &Record);
        spRecord->GetInterpreter().SetHandler(OP_WAITS_FOR_SLOT1, &Record);
        spRecord->GetInterpreter().SetHandler(50, &JumpTo);
        return spRecord;
    }
    static void Frames(CAsNpcRecord& kRecord, int iCount)
    {
        // g_iFrame rises after each Run, so calls in the first Run carry frame 0.
        for (int i = 0; i < iCount; i++, g_iFrame++)
            kRecord.GetInterpreter().Run();
    }
    static AsPackBuilder::Op Op(uint16_t usOpcode, std::vector<uint16_t> kArgs = {})
    {
        AsPackBuilder::Op k;
        k.opcode = usOpcode;
        k.args = std::move(kArgs);
        return k;
    }

    static inline std::vector<std::string> s_kLog;
    CAsData m_kData;
    CAsManager m_kManager;
    TestTalkTracker* m_pkTalk = nullptr;
    Bytes m_kLabels;
    Bytes m_kScript;
    AsLogFunction m_pfnOldLog = nullptr;
};
} // namespace

TEST_F(InterpreterTest, FrameRules)
{
    // For each case, ops are run for frames Runs, and calls is the exact trace expected. A wait of
    // w puts the next call w + 1 frames later: 112 at frame 0 gives the next call at frame 3.
    struct Case
    {
        const char* what;
        std::vector<AsPackBuilder::Op> ops;
        int frames;
        std::vector<Call> calls;
    } cases[] = {
        {"a wait of 2 spans frames f to f + 2", {Op(112), Op(110)}, 5, {{0, 0, 112}, {3, 1, 110}}},
        {"zero waits chain into a wait of 1 in one frame",
         {Op(110), Op(110), Op(110), Op(111), Op(110)},
         3,
         {{0, 0, 110}, {0, 1, 110}, {0, 2, 110}, {0, 3, 111}, {2, 4, 110}}},
        {"an opcode with a frame rule ends the frame",
         {Op(OP_ENDS_FRAME), Op(110)},
         2,
         {{0, 0, OP_ENDS_FRAME}, {1, 1, 110}}},
        {"a marked jump runs its target in the same frame",
         {Op(50, {2}), Op(110), Op(110)},
         2,
         {{0, 0, 50}, {0, 2, 110}}},
        {"a jump to the next-instruction label advances by one",
         {Op(50, {NEXT}), Op(110)},
         1,
         {{0, 0, 50}, {0, 1, 110}}},
        {"a negative wait holds without calling again", {Op(109), Op(110)}, 4, {{0, 0, 109}}},
        {"an opcode without a handler is passed over", {Op(7), Op(110)}, 1, {{0, 1, 110}}},
    };
    // The shared trace and frame counter are reset per case, and each case gets a fresh record and
    // script.
    for (Case& c : cases)
    {
        g_kCalls.clear();
        g_iFrame = 0;
        auto spRecord = Make(c.ops);
        Frames(*spRecord, c.frames);
        EXPECT_EQ(g_kCalls, c.calls) << c.what;
    }
}

TEST_F(InterpreterTest, AnInterruptMidChainMovesTheCounterBeforeTheNextFetch)
{
    // The interrupt fires when the counter reaches 1 and sends it to 3. Instruction 0 runs, then
    // the move happens before instruction 1 is fetched, so 111 runs in the same frame.
    auto spRecord = Make({Op(110), Op(110), Op(110), Op(111)});
    spRecord->GetInterpreter().SetInterrupts(std::make_unique<FiringAt>(1, 3));
    struct Command : CAsNbCmd
    {
    };
    // Firing the interrupt cancels the command in slot 2, which the last line checks.
    spRecord->SetCommand(2, std::make_unique<Command>());
    Frames(*spRecord, 1);
    EXPECT_EQ(g_kCalls, (std::vector<Call>{{0, 0, 110}, {0, 3, 111}}));
    EXPECT_TRUE(spRecord->GetCommand(2)->IsCancelled());
}

TEST_F(InterpreterTest, TheLastTalkedNpcSkipsOnePassOfInterrupts)
{
    auto spRecord = Make({Op(110), Op(110)});
    spRecord->GetInterpreter().SetInterrupts(std::make_unique<FiringAt>(0, 1));
    // One Run clears the last-talked mark to 0 and skips one interrupt pass. Because the skipped
    // pass was the one at counter 0, instruction 0 still ran.
    m_kManager.SetLastTalked(5);
    Frames(*spRecord, 1);
    EXPECT_EQ(m_kManager.GetLastTalked(), 0);
    // The first check was skipped, so instruction 0 ran.
    ASSERT_FALSE(g_kCalls.empty());
    EXPECT_EQ(g_kCalls[0], (Call{0, 0, 110}));
}

// While the talk tracker holds the NPC its interrupts are disarmed, not just
// passed over: one that would have fired stays quiet after the talk ends.
TEST_F(InterpreterTest, ATalkHoldingTheNpcDisarmsEveryInterrupt)
{
    const uint16_t E = OP_ENDS_FRAME;
    auto spRecord = Make({Op(E), Op(E), Op(E), Op(E)});
    spRecord->GetInterpreter().SetInterrupts(std::make_unique<FiringAt>(1, 3));
    // The hold covers frame 0 only. The interrupt is disarmed there, so at counter 1 in frame 1 it
    // stays quiet and instructions 1 and 2 run in order.
    m_pkTalk->m_iHeld = 5;
    Frames(*spRecord, 1);
    m_pkTalk->m_iHeld = -1;
    Frames(*spRecord, 2);
    EXPECT_EQ(g_kCalls, (std::vector<Call>{{0, 0, E}, {1, 1, E}, {2, 2, E}}));
    EXPECT_TRUE(m_pkTalk->m_kCancelled.empty());

    // Free to talk, the same interrupt fires, and the NPC's talk is cancelled
    // if it was under way.
    g_kCalls.clear();
    // g_iFrame keeps counting, so this record's frames are 3 and 4. At counter 1 in frame 4 the
    // jump goes to 3, and CancelTalk(5, true) is recorded.
    auto spOther = Make({Op(E), Op(E), Op(E), Op(E)});
    spOther->GetInterpreter().SetInterrupts(std::make_unique<FiringAt>(1, 3));
    Frames(*spOther, 2);
    EXPECT_EQ(g_kCalls, (std::vector<Call>{{3, 0, E}, {4, 3, E}}));
    EXPECT_EQ(m_pkTalk->m_kCancelled, (std::vector<std::pair<int32_t, bool>>{{5, true}}));
}

// Without a tracker no NPC is held, and no character was last talked to.
TEST_F(InterpreterTest, WithoutATrackerNoNpcIsHeld)
{
    const uint16_t E = OP_ENDS_FRAME;
    // Removing the tracker makes CanTalk true for 5 and keeps the last-talked value at 0 even
    // after it is set.
    m_kManager.SetTalkTracker(nullptr);
    EXPECT_FALSE(m_kManager.HasTalkTracker());
    EXPECT_TRUE(m_kManager.CanTalk(5));
    m_kManager.SetLastTalked(5);
    EXPECT_EQ(m_kManager.GetLastTalked(), 0);
    auto spRecord = Make({Op(E), Op(E), Op(E), Op(E)});
    spRecord->GetInterpreter().SetInterrupts(std::make_unique<FiringAt>(1, 3));
    Frames(*spRecord, 2);
    // With no hold, the interrupt fires in frame 1: instruction 0 runs in frame 0, then the
    // counter moves to 3.
    EXPECT_EQ(g_kCalls, (std::vector<Call>{{0, 0, E}, {1, 3, E}}));
}

TEST_F(InterpreterTest, SlotOneWaitHoldsUntilTheCommandGoes)
{
    auto spRecord = Make({Op(OP_WAITS_FOR_SLOT1), Op(110)});
    // While slot 1 holds a command, the opcode's handler is not called at all, not just delayed.
    spRecord->SetCommand(1, std::make_unique<CAsNbCmd>());
    Frames(*spRecord, 3);
    EXPECT_TRUE(g_kCalls.empty());
    spRecord->SetCommand(1, nullptr);
    Frames(*spRecord, 2);
    // The handler runs in frame 3, the first Run after the command goes, and 110 follows in frame
    // 4.
    EXPECT_EQ(g_kCalls, (std::vector<Call>{{3, 0, OP_WAITS_FOR_SLOT1}, {4, 1, 110}}));
}

TEST_F(InterpreterTest, AFrameThatNeverYieldsEndsAtTheBudget)
{
    // The jump targets its own instruction with the mark, so it never yields. Each Run stops after
    // FRAME_BUDGET calls.
    auto spRecord = Make({Op(50, {0})}); // jumps to itself forever
    Frames(*spRecord, 2);
    EXPECT_EQ(g_kCalls.size(), 2u * CAsInterpreter::FRAME_BUDGET);
    size_t uiWarnings = 0;
    for (const std::string& k : s_kLog)
        uiWarnings += k.find("in one frame") != std::string::npos;
    // Over two frames at the budget, the "in one frame" warning is logged exactly once.
    EXPECT_EQ(uiWarnings, 1u);
}

TEST_F(InterpreterTest, SharedServices)
{
    // Each case compares a against b under op. Ops run from 0 to 7, and some have a 0x100 bit set.
    // Equal values give false under ops 0 and 256 but true under 7.
    struct Compare
    {
        int32_t a, b;
        uint32_t op;
        bool result;
    } compares[] = {
        {1, 1, 1, true},    {1, 2, 1, false}, {1, 2, 2, true},     {-1, 2, 3, true},
        {3, 2, 4, true},    {2, 2, 5, true},  {1, 2, 6, false},    {5, 5, 0, false},
        {5, 5, 256, false}, {5, 5, 7, true},  {5, 6, 0x101, true},
    };
    for (const Compare& c : compares)
        EXPECT_EQ(CompareAsValues(c.a, c.b, c.op), c.result) << c.a << " " << c.op;

    // Signs are the values of labels 110 (+) and 111 (-).
    auto spRecord = Make({Op(110, {1110, 15, 1111, 20, 7, 30})});
    NiPoint3 k;
    ReadAsVector(*spRecord, k, 0);
    EXPECT_EQ(k, NiPoint3(1.5f, -2.0f, 0.0f));
    // The planar read puts the same two values in x and z and sets y to 0.
    ReadAsPlanarVector(*spRecord, k);
    EXPECT_EQ(k, NiPoint3(1.5f, 0.0f, -2.0f));
    // The instruction has six arguments, so index 6 reads 0.
    EXPECT_EQ(spRecord->GetArgument(6), 0); // past the count
}

TEST_F(InterpreterTest, IdleChatterTakesOneOfTwoGameTexts)
{
    fakes::FakeGameText kText;
    kText.m_kTexts = {{2006, u"common"}, {2007, u"rare"}};
    int iRare = 0;
    for (uint32_t uiSeed = 1; uiSeed <= 400; uiSeed++)
    {
        // Each seed comes before Make, so the chatter fields drawn at construction differ from run
        // to run.
        crt::srand(uiSeed);
        auto spRecord = Make({Op(110)});
        const CAsInterpreter& k = spRecord->GetInterpreter();
        // Chatter frames fall in 90..239 and the text is 2006 or 2007. Its string must match the
        // fake game text for that id.
        EXPECT_GE(k.m_iChatterFrames, 90);
        EXPECT_LT(k.m_iChatterFrames, 240);
        ASSERT_TRUE(k.m_uiChatterText == 2006 || k.m_uiChatterText == 2007);
        EXPECT_EQ(std::u16string(k.m_pkChatterText),
                  k.m_uiChatterText == 2007 ? u"rare" : u"common");
        iRare += k.m_uiChatterText == 2007;
    }
    EXPECT_GT(iRare, 0);
    EXPECT_LT(iRare, 40); // about 2 in 100
}

// The character registry: creation and deletion rules, the split of the
// position and post-position phases between the main thread and the
// registry's worker, and the level-of-detail thresholds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "character/CharacterManager.h"
#include "character/CharacterServices.h"
#include "character/object/CharacterKinds.h"
#include "tests/character/CharacterRig.h"

namespace
{
// A character that records which thread ran its position step and moves
// itself by a fixed rule, so that the world after a pass can be compared
// whatever the threads' timing.
class RecordingCharacter : public CCharacterBase
{
public:
    // m_fValue follows v = v x 1.5 + id on each position step, so starting from 1, id 2 gives 3.5
    // after one step; the result depends only on the number of steps, not on which thread ran
    // them.
    explicit RecordingCharacter(int32_t iId) : m_iId(iId) {}
    void UpdatePosition() override
    {
        m_kThread = std::this_thread::get_id();
        m_iPositionSteps++;
        m_fValue = m_fValue * 1.5f + static_cast<float>(m_iId);
    }
    bool IsReady() override
    {
        // Counts every question so the test can check that no character is skipped.
        m_iAsked++;
        return m_bReady;
    }
    bool Step(float) override
    {
        m_iSteps++;
        return true;
    }
    void PostUpdate() override { m_iPostUpdates++; }

    int32_t m_iId;
    std::thread::id m_kThread;
    int32_t m_iPositionSteps = 0, m_iSteps = 0, m_iPostUpdates = 0, m_iAsked = 0;
    float m_fValue = 1.0f;
    bool m_bReady = true;
};

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { m_pkRegistry = CCharacterManager::Create(); }
    void TearDown() override { CCharacterManager::Destroy(); }

    // Registers a recording character under each id, expecting every registration to succeed.
    std::vector<RecordingCharacter*> Add(std::initializer_list<int32_t> kIds)
    {
        std::vector<RecordingCharacter*> k;
        for (int32_t iId : kIds)
        {
            k.push_back(new RecordingCharacter(iId));
            EXPECT_TRUE(m_pkRegistry->RegisterCharacter(iId, k.back()));
        }
        return k;
    }

    CCharacterManager* m_pkRegistry = nullptr;
};
} // namespace

TEST_F(RegistryTest, PositionPhaseGivesTheUpperHalfToTheWorker)
{
    // Init starts the worker thread; the position pass then hands part of the characters to it.
    m_pkRegistry->Init(); // the worker thread (the data are absent here)
    const std::thread::id kMain = std::this_thread::get_id();
    struct Case
    {
        int32_t iCount;
        int32_t iOnWorker;
    };
    // The worker gets half the characters rounded down, always those with the highest ids: 5
    // characters give it 2, and 1 gives it none.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{5, 2}, Case{40, 20}})
    {
        m_pkRegistry->DeleteAllCharacters();
        std::vector<RecordingCharacter*> kCharacters;
        for (int32_t i = 0; i < c.iCount; ++i)
        {
            // Ids out of order: the split follows the ids, not the order made.
            const int32_t iId = (i * 7) % c.iCount * 3 + 1;
            kCharacters.push_back(new RecordingCharacter(iId));
            ASSERT_TRUE(m_pkRegistry->RegisterCharacter(iId, kCharacters.back()));
        }
        m_pkRegistry->UpdatePosition();
        std::set<int32_t> kWorkerIds, kMainIds;
        for (RecordingCharacter* pk : kCharacters)
        {
            EXPECT_EQ(pk->m_iPositionSteps, 1) << c.iCount;
            (pk->m_kThread == kMain ? kMainIds : kWorkerIds).insert(pk->m_iId);
        }
        EXPECT_EQ(static_cast<int32_t>(kWorkerIds.size()), c.iOnWorker) << c.iCount;
        if (!kWorkerIds.empty())
            EXPECT_LT(*kMainIds.rbegin(), *kWorkerIds.begin())
                << "the highest ids go to the worker";
        // The worker took them from the top down.
        const auto& kTaken = m_pkRegistry->GetWorkerCharacters();
        // The worker's list runs from the highest id down.
        if (c.iOnWorker > 0)
            for (size_t i = 1; i < kTaken.size(); ++i)
                EXPECT_GT(static_cast<RecordingCharacter*>(kTaken[i - 1])->m_iId,
                          static_cast<RecordingCharacter*>(kTaken[i])->m_iId);
    }
}

TEST_F(RegistryTest, SplitPassesGiveTheSameWorldAsOneThread)
{
    // Registered before Init, unlike the previous test, so the worker starts with characters
    // already present.
    std::vector<RecordingCharacter*> kThreaded;
    for (int32_t i = 0; i < 40; ++i)
    {
        kThreaded.push_back(new RecordingCharacter(i));
        m_pkRegistry->RegisterCharacter(i, kThreaded.back());
    }
    m_pkRegistry->Init();
    // One full frame per pass, with the phases called in this order.
    for (int32_t f = 0; f < 30; ++f)
    {
        m_pkRegistry->UpdateAction(1.0f / 30);
        m_pkRegistry->UpdatePosition();
        m_pkRegistry->UpdatePositionAfter(1.0f / 30);
        m_pkRegistry->BeginPostUpdate(1.0f / 30);
        m_pkRegistry->EndPostUpdate();
    }
    for (RecordingCharacter* pk : kThreaded)
    {
        // Recomputed on one thread; exact float equality holds because each character's arithmetic
        // runs in the same order whichever thread performs it.
        float fExpected = 1.0f;
        for (int32_t f = 0; f < 30; ++f)
            fExpected = fExpected * 1.5f + static_cast<float>(pk->m_iId);
        EXPECT_EQ(pk->m_fValue, fExpected) << pk->m_iId;
        EXPECT_EQ(pk->m_iSteps, 30);
        EXPECT_EQ(pk->m_iPostUpdates, 30);
    }
}

TEST_F(RegistryTest, CreationAndDeletionRules)
{
    auto k = Add({0, 4, 9});
    // A second registration under an id already in use fails.
    EXPECT_FALSE(m_pkRegistry->RegisterCharacter(4, nullptr));
    // The first argument is the kind and the second the id; id 4 is taken, and kind 4 cannot be
    // created.
    EXPECT_EQ(m_pkRegistry->CreateCharacter(1, 4, 0, 0, 0, 0, 0), nullptr) << "id in use";
    EXPECT_EQ(m_pkRegistry->GetCharacter(4), k[1]) << "the existing one untouched";
    EXPECT_EQ(m_pkRegistry->CreateCharacter(4, 20, 0, 0, 0, 0, 0), nullptr) << "kind 4";
    EXPECT_EQ(m_pkRegistry->CreateCharacterFromModelList(1, 21, 3), nullptr) << "no model data";
    EXPECT_EQ(m_pkRegistry->GetCharacterCount(), 3u);
    // Index 2 is the third registered character, id 9; index 3 is past the end.
    EXPECT_EQ(m_pkRegistry->GetCharacterAt(2), k[2]);
    EXPECT_EQ(m_pkRegistry->GetCharacterAt(3), nullptr);

    // Every character is asked, even after one answers false.
    k[0]->m_bReady = false;
    // UpdateAndCheckReady gives false if any character is not ready, but still asks each one.
    EXPECT_FALSE(m_pkRegistry->UpdateAndCheckReady());
    for (RecordingCharacter* pk : k)
        EXPECT_EQ(pk->m_iAsked, 1);

    // Only id 0, the player, survives; it has no partners here to keep with it.
    m_pkRegistry->DeleteCharactersExceptKept();
    EXPECT_EQ(m_pkRegistry->GetCharacterCount(), 1u) << "the player stays without partners";
    EXPECT_NE(m_pkRegistry->GetCharacter(0), nullptr);
    m_pkRegistry->DeleteCharacter(77); // unknown ids are ignored
    m_pkRegistry->DeleteAllCharacters();
    EXPECT_EQ(m_pkRegistry->GetCharacterCount(), 0u);
}

TEST_F(RegistryTest, DeletingACharacterClearsTheLinksToIt)
{
    chartest::FakeAddOns kAddOns;
    // Kind 2 characters with ids 1 and 2 each carry a parameter record; both must exist for the
    // link checks below to mean anything.
    CCharacterBase* pkA = m_pkRegistry->CreateCharacter(2, 1, 0, 0, 0, -5, -1);
    CCharacterBase* pkB = m_pkRegistry->CreateCharacter(2, 2, 0, 0, 0, 0, -1);
    ASSERT_TRUE(pkA && pkB && pkA->GetParameter() && pkB->GetParameter());
    EXPECT_EQ(pkA->GetParameter()->GetActionSetId(), 0) << "a negative row passes 0";
    pkA->GetParameter()->SetLinkedRecord(pkB->GetParameter());
    pkA->GetParameter()->SetLinkTarget(pkB->GetParameter());
    pkA->GetParameter()->SetOpponentLink(pkB->GetParameter());
    // Deleting id 2 clears every link A held to B's parameter, so none of them points at a freed
    // record.
    m_pkRegistry->DeleteCharacter(2);
    EXPECT_EQ(pkA->GetParameter()->GetLinkedRecord(), nullptr);
    EXPECT_EQ(pkA->GetParameter()->GetLinkTarget(), nullptr);
    EXPECT_EQ(pkA->GetParameter()->GetOpponentLink(), nullptr);
}

TEST_F(RegistryTest, LevelOfDetailThresholds)
{
    // A threshold itself takes the lower level.
    const std::pair<float, int32_t> akCases[] = {
        {625.0f, 0}, {625.5f, 1}, {3600.0f, 1}, {90000.0f, 2}, {90001.0f, 3}};
    for (const auto& [fDistance, iLevel] : akCases)
        EXPECT_EQ(m_pkRegistry->GetLevelOfDetail(fDistance, 0), iLevel) << fDistance;
    EXPECT_EQ(m_pkRegistry->GetLevelOfDetail(3000.0f, 2), 2) << "switch 2's middle is 50";
    // Setting 10, 20 and 30 puts 400, the middle value squared, at index 7; the defaults restore
    // 2500, which is 50 squared.
    m_pkRegistry->SetLodThresholds(10.0f, 20.0f, 30.0f);
    EXPECT_EQ(m_pkRegistry->GetLodThresholds()[7], 400.0f);
    m_pkRegistry->SetDefaultLodThresholds();
    EXPECT_EQ(m_pkRegistry->GetLodThresholds()[7], 2500.0f);
}

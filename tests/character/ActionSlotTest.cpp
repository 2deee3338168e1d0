// Filling an action object's motion slots from the action table: ready at
// once when the sequences are held, pending (with the pack or the motions
// asked for) while they load, and never pending for a motion that cannot
// come.
#include <gtest/gtest.h>

#include <vector>

#include "character/motion/ActionManager.h"
#include "character/object/CharacterBase.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiStream.h"
#include "sdk/crt/byte_order.h"
#include "tests/support/FakeCharacterAction.h"

namespace
{
class SlotAction : public fakes::FakeCharacterAction
{
public:
    bool AddMotionSet(const MotionSetRecord& k, uint32_t uiSlot) override
    {
        kAdded.push_back(static_cast<int32_t>(uiSlot) * 6000 + k.iMotion);
        return true;
    }
    void SetSlotState(uint32_t uiSlot, int32_t iState) override
    {
        if (uiSlot < 21)
            aiSlotStates[uiSlot] = iState;
    }
    std::vector<int32_t> kAdded;
};

CCharacterAction* MakeSlotAction(CActionManager&, const ActionRow&, CCharacterBase*)
{
    return new SlotAction;
}

struct SlotRig
{
    SlotRig()
    {
        kManager.Init(); // no loader: only the sequence manager comes up
        CActionManager::SetActionFactory(&MakeSlotAction);
        // Row 0 plays motions 1 and 2; row 2 (weapon kind 1) motions 1, 3
        // and none; row 9 motion 4.
        std::vector<uint8_t> k;
        for (uint16_t v : {3, 3, 0, 1, 2, 0xFFFF, 2, 1, 3, 0xFFFF, 9, 4, 0xFFFF, 0xFFFF})
            crt::AppendLe16(k, v);
        kManager.ParseActionTable(k.data(), k.size());
        std::vector<uint8_t> kPacks;
        crt::AppendLe16(kPacks, 1);
        crt::AppendLe16(kPacks, 0);
        kPacks.push_back(4);
        for (char c : std::string("ROW0"))
            kPacks.push_back(static_cast<uint8_t>(c));
        kManager.ParseActionPack(kPacks.data(), kPacks.size());
    }
    ~SlotRig() { CActionManager::SetActionFactory(nullptr); }
    void Hold(std::initializer_list<int32_t> kMotions)
    {
        NiStream k;
        k.InsertObject(new NiIntegerExtraData(static_cast<int32_t>(kMotions.size())));
        k.InsertObject(new NiBooleanExtraData(true));
        for (int32_t iMotion : kMotions)
        {
            k.InsertObject(new NiIntegerExtraData(iMotion));
            k.InsertObject(new NiIntegerExtraData(1));
            k.InsertObject(new NiControllerSequence(NiFixedString("s"), 1, 1));
        }
        kManager.GetSequenceManager()->ParsePackFile(k, {-1, CSequenceManager::KIND_ACTION, "p"});
    }
    CSequenceManager& Sequences() { return *kManager.GetSequenceManager(); }

    CActionManager kManager;
};
} // namespace

TEST(ActionSlots, RowSlotWaitsForItsPackThenFills)
{
    SlotRig k;
    CCharacterBase kOwner;
    ASSERT_TRUE(k.kManager.GetSequenceManager());
    EXPECT_EQ(k.kManager.CreateCharacterAction(0, &kOwner), nullptr);
    EXPECT_EQ(k.Sequences().GetQueueCount(), 1u) << "the row's pack is asked for";
    k.Hold({1, 2});
    std::unique_ptr<CCharacterAction> spAction(k.kManager.CreateCharacterAction(0, &kOwner));
    ASSERT_TRUE(spAction);
    auto& kAction = static_cast<SlotAction&>(*spAction);
    EXPECT_EQ(kAction.GetSlotState(0), 2);
    EXPECT_EQ(kAction.kAdded, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(k.Sequences().GetUserCount(1, 0), 1) << "each fetch adds a user";

    // Weapon kind 1 (row 2, slot 2): motion 3 has no file and nothing is
    // loading, so the slot fills with what there is.
    k.Sequences().Clear();
    k.Hold({1});
    kAction.kAdded.clear();
    EXPECT_EQ(k.kManager.SetupWeaponKindSlot(spAction.get(), 1), spAction.get());
    EXPECT_EQ(kAction.GetSlotState(2), 2);
    EXPECT_EQ(kAction.kAdded, (std::vector<int32_t>{2 * 6000 + 1}));
    kAction.kAdded.clear();
    EXPECT_EQ(k.kManager.SetupWeaponKindSlot(spAction.get(), 1), spAction.get());
    EXPECT_TRUE(kAction.kAdded.empty()) << "a ready slot is left alone";
}

TEST(ActionSlots, PendingWhileSomethingStillLoads)
{
    SlotRig k;
    SlotAction kAction;
    k.Sequences().Enqueue(-1, 1, "RESIDENT.mpk"); // might still bring motion 4
    EXPECT_EQ(k.kManager.SetupExtraKindSlot(&kAction, 0), nullptr);
    EXPECT_EQ(kAction.GetSlotState(9), 1) << "pending";
    EXPECT_EQ(k.kManager.SetupExtraKindSlot(&kAction, 3), nullptr) << "index out of range";
    EXPECT_EQ(k.kManager.SetupActionSlot(&kAction, nullptr, 5, nullptr, false), nullptr);
    EXPECT_EQ(kAction.GetSlotState(5), 0) << "an absent row leaves the slot alone";
}

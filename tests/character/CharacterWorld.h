/*
 * Stands in for the character registry and the physics level. CharacterRegistry answers characters
 * and actions from maps the test fills, passing unknown actions on to its base class. FakeLevel
 * owns one FakeCapsule per slot it hands out; capsules gather moves through AddMove and apply them
 * only when the test calls FakeLevel::Step. Rays and capsules share the same ground height,
 * fGround, with y as the up axis. Most calls are also logged in public vectors so tests can check
 * them.
 */
#pragma once
// The world around the characters in tests: a registry that answers by id
// and a physics level with a flat ground whose character capsules walk on
// it. Each installs itself while it lives and records what was asked.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "character/CharacterManager.h"
#include "physics/level/PhysXLevelManager.h"

namespace chartest
{

class CharacterRegistry : public CCharacterManager
{
public:
    // Also serves as the install point for BuildRegistry, which derives from it.
    CharacterRegistry() { SetInstance(this); }
    ~CharacterRegistry() override { SetInstance(nullptr); }

    // Unknown ids give null; the map holds raw pointers and owns nothing.
    CCharacterBase* GetCharacter(int32_t iId) override
    {
        const auto kFound = kCharacters.find(iId);
        return kFound == kCharacters.end() ? nullptr : kFound->second;
    }
    const std::vector<int32_t>& GetCharacterTypeList() const override { return kTypes; }
    // Actions the test placed in kActions win; any other id is asked of the real manager's
    // implementation.
    CCharacterAction* GetCharacterAction(int32_t iId) override
    {
        const auto kFound = kActions.find(iId);
        if (kFound != kActions.end())
            return kFound->second;
        return CCharacterManager::GetCharacterAction(iId);
    }

    std::map<int32_t, CCharacterBase*> kCharacters;
    std::map<int32_t, CCharacterAction*> kActions;
    std::vector<int32_t> kTypes;
};

// A capsule on the fake level: it moves by what it is given, stands on the
// ground (never below it) and reports ground contact when its feet touch.
class FakeCapsule : public CPhysXCharacterEntity
{
public:
    // Moves pile up in kPending and take effect only at the next Step.
    void AddMove(float fX, float fY, float fZ) override { kPending += NiPoint3(fX, fY, fZ); }
    uint32_t GetGroundFlags() const override { return uiGroundFlags; }
    bool IsCeilingBlocked() const override { return false; }
    void GetFootPosition(NiPoint3& kOut) const override { kOut = kFoot; }
    void GetFootDelta(NiPoint3& kOut) const override { kOut = kDelta; }
    // Sets the foot directly and leaves pending moves and the last delta as they were.
    void Teleport(float fX, float fY, float fZ, bool) override { kFoot = NiPoint3(fX, fY, fZ); }

    // One simulation step over a ground at a height.
    void Step(float fGround)
    {
        // Kept so the delta covers the clamp too: a foot at y 0.5 moved by -1 over ground 0 ends
        // at 0 with delta -0.5.
        const NiPoint3 kBefore = kFoot;
        kFoot += kPending;
        kMoves.push_back(kPending);
        kPending = NiPoint3();
        // The flags are rebuilt each step from uiSurface, so GROUND_ON lasts only while the foot
        // is on the ground.
        uiGroundFlags = uiSurface;
        // Touching the ground exactly counts as contact, not just sinking below it.
        if (kFoot.y <= fGround)
        {
            kFoot.y = fGround;
            uiGroundFlags |= GROUND_ON;
        }
        kDelta = kFoot - kBefore;
    }

    NiPoint3 kFoot;
    NiPoint3 kPending;
    NiPoint3 kDelta;
    uint32_t uiGroundFlags = 0;
    uint32_t uiSurface = 0;
    std::vector<NiPoint3> kMoves;
};

class FakeLevel : public CPhysXLevelManager
{
public:
    // Installs itself as the physics level for as long as it lives.
    FakeLevel() { SetInstance(this); }
    ~FakeLevel() override { SetInstance(nullptr); }

    // Rays hit the ground plane at fGround (only those going down).
    bool RaycastClosest(const NiPoint3& kOrigin, const NiPoint3& kDirection, NiPoint3* pkHit,
                        NiPoint3* pkNormal, float fLength) override
    {
        uiRays++;
        // Rays pointing level or up, and rays starting below the ground, miss; a ray starting
        // exactly on the ground hits at distance 0.
        if (kDirection.y >= 0.0f || kOrigin.y < fGround)
            return false;
        // The distance is measured in lengths of kDirection: from y 5 straight down over ground 0
        // it is 5, and a length limit of 3 then misses.
        const float fDistance = (kOrigin.y - fGround) / -kDirection.y;
        // A negative fLength means the ray has no limit.
        if (fLength >= 0.0f && fDistance > fLength)
            return false;
        if (pkHit)
            *pkHit = kOrigin + kDirection * fDistance;
        if (pkNormal)
            *pkNormal = NiPoint3(0, 1, 0);
        return true;
    }
    uint32_t RaycastGroundFlags(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                NiPoint3* pkHit, NiPoint3* pkNormal, float fLength) override
    {
        // A hit reports uiGroundSurface; a miss reports 0.
        return RaycastClosest(kOrigin, kDirection, pkHit, pkNormal, fLength) ? uiGroundSurface : 0;
    }
    int32_t AddCharacter(float fX, float fY, float fZ, NiAVObject* pkModel, float fHeight,
                         float fRadius, bool bPlayer, bool bFitToModel, bool bSimple) override
    {
        // Every request is logged, including ones that end up getting no slot.
        kAdded.push_back(
            {NiPoint3(fX, fY, fZ), pkModel, fHeight, fRadius, bPlayer, bFitToModel, bSimple});
        // With bFreeSlots cleared, every add fails, as if the level were full.
        if (!bFreeSlots)
            return -1;
        // Takes the lowest free slot, so a removed slot is reused first.
        for (int32_t i = 0; i < kCharacterSlots; i++)
        {
            if (!kCapsules[i])
            {
                kCapsules[i] = std::make_unique<FakeCapsule>();
                kCapsules[i]->kFoot = NiPoint3(fX, fY, fZ);
                return i;
            }
        }
        return -1;
    }
    void RemoveCharacter(int32_t iSlot) override
    {
        // Logged even for slots out of range, which are otherwise ignored.
        kRemoved.push_back(iSlot);
        if (iSlot >= 0 && iSlot < kCharacterSlots)
            kCapsules[iSlot].reset();
    }
    CPhysXCharacterEntity* GetCharacterEntity(int32_t iSlot) override { return Capsule(iSlot); }
    void StartRagdoll(int32_t iSlot, bool, bool, uint32_t) override { kRagdolls.push_back(iSlot); }
    void EndRagdoll(int32_t iSlot) override { kRagdollsEnded.push_back(iSlot); }
    void ApplyRagdollImpulse(int32_t iSlot, const NiPoint3&, const NiPoint3&) override
    {
        kImpulses.push_back(iSlot);
    }
    void MarkCharacterSlot(int32_t iSlot, bool bNow) override { kMarked.push_back(iSlot); }
    int32_t QueryAtCharacter(int32_t iSlot, int32_t iFirst, int32_t iSecond,
                             CPhysXAction::CallbackObject* pkCallback) override
    {
        // Records the query and returns 0; the callback is never called.
        kQueries.push_back({iSlot, iFirst, iSecond});
        return 0;
    }
    void PushAroundCharacter(int32_t iSlot) override { kPushes.push_back(iSlot); }
    bool HasSpaceAttribute(float, float fY, float, int32_t iKind) override
    {
        // Only kind 4 is ever reported, and only below fWaterLevel; its default is so low that
        // nothing counts as under water until a test raises it.
        return iKind == 4 && fY < fWaterLevel;
    }

    FakeCapsule* Capsule(int32_t iSlot)
    {
        // Null both for an index out of range and for a slot with no capsule.
        return iSlot >= 0 && iSlot < kCharacterSlots ? kCapsules[iSlot].get() : nullptr;
    }
    // One simulation step of every capsule.
    void Step()
    {
        // Capsules step in slot order, all over the same ground height.
        for (auto& spCapsule : kCapsules)
            if (spCapsule)
                spCapsule->Step(fGround);
    }

    struct Added
    {
        NiPoint3 kPosition;
        NiAVObject* pkModel;
        float fHeight, fRadius;
        bool bPlayer, bFit, bSimple;
    };
    struct Query
    {
        int32_t iSlot, iFirst, iSecond;
    };

    float fGround = 0.0f;
    float fWaterLevel = -1.0e9f;
    uint32_t uiGroundSurface = 1;
    bool bFreeSlots = true;
    uint32_t uiRays = 0;
    std::unique_ptr<FakeCapsule> kCapsules[kCharacterSlots];
    std::vector<Added> kAdded;
    std::vector<int32_t> kRemoved, kRagdolls, kRagdollsEnded, kImpulses, kMarked, kPushes;
    std::vector<Query> kQueries;
};

} // namespace chartest

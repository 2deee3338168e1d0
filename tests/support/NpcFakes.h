#pragma once
// Fakes of the services the action-script code calls beyond those of
// GameFakes.h: a physics level of boxes, the NPC name tables, the item list,
// the item spawner, the item operations and the AI manager. Each installs
// itself as the instance while it lives and records what was asked of it.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "character/NPCNameManager.h"
#include "engine/core/math/NiPoint3.h"
#include "items/items/ItemEntitySpawner.h"
#include "items/items/ItemListManager.h"
#include "items/items/ItemOperations.h"
#include "npc/ai/CAIManager.h"
#include "physics/level/PhysXLevelManager.h"

namespace fakes
{

// A level made of axis-aligned boxes; rays stop at the nearest box face (at
// their origin when it lies inside a box).
class FakePhysicsLevel : public CPhysXLevelManager
{
public:
    struct Box
    {
        NiPoint3 kMin;
        NiPoint3 kMax;
    };

    FakePhysicsLevel() { SetInstance(this); }
    ~FakePhysicsLevel() override { SetInstance(nullptr); }

    void AddBox(const NiPoint3& kMin, const NiPoint3& kMax) { m_kBoxes.push_back({kMin, kMax}); }

    bool RaycastClosest(const NiPoint3& kOrigin, const NiPoint3& kDirection, NiPoint3* pkHit,
                        NiPoint3* pkNormal, float fLength) override
    {
        // Every call is counted, including those that return early.
        m_uiRays++;
        const float fDirectionLength = kDirection.Length();
        if (fDirectionLength == 0.0f)
            return false;
        // Normalising makes each t a distance along the ray, so it can be compared with fLength.
        const NiPoint3 kUnit = kDirection * (1.0f / fDirectionLength);
        float fBest = fLength;
        bool bHit = false;
        int iBestAxis = -1;
        float fBestSign = 0.0f;
        for (const Box& kBox : m_kBoxes)
        {
            // fNear starts at 0, so a box that contains the origin is hit at the origin with no
            // face axis. fFar starts at fLength, so boxes beyond the ray's length miss.
            float fNear = 0.0f, fFar = fLength;
            int iAxis = -1;
            float fSign = 0.0f;
            bool bMiss = false;
            for (int a = 0; a < 3 && !bMiss; a++)
            {
                const float o = Axis(kOrigin, a), d = Axis(kUnit, a);
                const float lo = Axis(kBox.kMin, a), hi = Axis(kBox.kMax, a);
                // A ray parallel to this axis never crosses its planes, so it misses unless the
                // origin lies between them.
                if (d == 0.0f)
                {
                    bMiss = o < lo || o > hi;
                    continue;
                }
                // Example: origin (0, 0, -5), direction (0, 0, 1), and a box spanning 0 on x and y
                // with z from -1 to 1. Then t0 = 4 and t1 = 6, so the ray enters at z = -1 through
                // the min face and the normal is (0, 0, -1).
                float t0 = (lo - o) / d, t1 = (hi - o) / d;
                float fFaceSign = -1.0f;
                // For a negative direction the max face is crossed first, so the entry normal
                // points along +axis.
                if (t0 > t1)
                {
                    std::swap(t0, t1);
                    fFaceSign = 1.0f;
                }
                // Only a strictly later entry moves the face axis, so on ties the earlier axis
                // keeps it.
                if (t0 > fNear)
                {
                    fNear = t0;
                    iAxis = a;
                    fSign = fFaceSign;
                }
                fFar = std::min(fFar, t1);
                bMiss = fNear > fFar;
            }
            // With <=, a later box at the same distance replaces the earlier one.
            if (!bMiss && fNear <= fBest)
            {
                bHit = true;
                fBest = fNear;
                iBestAxis = iAxis;
                fBestSign = fSign;
            }
        }
        if (!bHit)
            return false;
        if (pkHit)
            *pkHit = kOrigin + kUnit * fBest;
        if (pkNormal)
        {
            *pkNormal = NiPoint3(0.0f, 0.0f, 0.0f);
            // When the origin is inside the winning box no axis was chosen, and the normal stays
            // zero.
            if (iBestAxis >= 0)
                Axis(*pkNormal, iBestAxis) = fBestSign;
        }
        return true;
    }
    // What the action scripts do not use answers nothing.
    uint32_t RaycastGroundFlags(const NiPoint3&, const NiPoint3&, NiPoint3*, NiPoint3*,
                                float) override
    {
        return 0;
    }
    int32_t AddCharacter(float, float, float, NiAVObject*, float, float, bool, bool, bool) override
    {
        return -1;
    }
    void RemoveCharacter(int32_t) override {}
    CPhysXCharacterEntity* GetCharacterEntity(int32_t) override { return nullptr; }
    void StartRagdoll(int32_t, bool, bool, uint32_t) override {}
    void EndRagdoll(int32_t) override {}
    void ApplyRagdollImpulse(int32_t, const NiPoint3&, const NiPoint3&) override {}
    void MarkCharacterSlot(int32_t, bool) override {}
    int32_t QueryAtCharacter(int32_t, int32_t, int32_t, CPhysXAction::CallbackObject*) override
    {
        return 0;
    }
    void PushAroundCharacter(int32_t) override {}
    bool HasSpaceAttribute(float, float, float, int32_t) override { return false; }

    std::vector<Box> m_kBoxes;
    uint32_t m_uiRays = 0;

private:
    // 0 selects x, 1 selects y and any other value z.
    static float Axis(const NiPoint3& k, int a) { return a == 0 ? k.x : a == 1 ? k.y : k.z; }
    static float& Axis(NiPoint3& k, int a) { return a == 0 ? k.x : a == 1 ? k.y : k.z; }
};

// Name ids: generated names are 100000 + 100 * group + variant, named
// entries 1000 * list + entry.
class FakeNameManager : public CNPCNameManager
{
public:
    FakeNameManager() { SetInstance(this); }
    ~FakeNameManager() override { SetInstance(nullptr); }
    int32_t GetGeneratedName(int32_t iGroup, int32_t iVariant) override
    {
        // For example, group 3, variant 7 gives 100307.
        return 100000 + 100 * iGroup + iVariant;
    }
    // For example, list 2, entry 5 gives 2005.
    int32_t GetNameEntry(int32_t iList, int32_t iEntry) override { return 1000 * iList + iEntry; }
};

class FakeItemList : public CItemListManager
{
public:
    FakeItemList() { SetInstance(this); }
    ~FakeItemList() override { SetInstance(nullptr); }
    int32_t FindListId(int16_t sKind, uint16_t usTarget) const override
    {
        // Looks up the exact (kind, target) pair; pairs the test did not add give -1.
        const auto kFound = m_kIds.find({sKind, usTarget});
        return kFound == m_kIds.end() ? -1 : kFound->second;
    }
    std::map<std::pair<int16_t, uint16_t>, int32_t> m_kIds;
};

class FakeItemSpawner : public CItemEntitySpawner
{
public:
    struct Spawn
    {
        int32_t iListId = 0; // the part id for blade parts
        bool bBladePart = false;
        NiPoint3 kPosition;
        uint16_t usWordA = 0;
        NiPoint3 kVelocity;
        int32_t iLayoutLink = 0;
        uint16_t usPriority = 0;
    };

    FakeItemSpawner() { SetInstance(this); }
    ~FakeItemSpawner() override { SetInstance(nullptr); }

    bool SpawnItem(int32_t iListId, const NiPoint3& kPosition, uint16_t usWordA, uint32_t,
                   const NiMatrix3*, const NiPoint3& kVelocity, int32_t iLayoutLink, uint8_t,
                   uint16_t usPriority) override
    {
        // Every spawn succeeds; the unnamed arguments are not recorded.
        m_kSpawns.push_back(
            {iListId, false, kPosition, usWordA, kVelocity, iLayoutLink, usPriority});
        return true;
    }
    bool SpawnBladePart(const int32_t (&aiRecord)[5], const NiPoint3& kPosition, uint16_t usWordA,
                        uint32_t, const NiMatrix3*, const NiPoint3& kVelocity,
                        uint16_t usPriority) override
    {
        // Blade parts record the first record word as the id and no layout link.
        m_kSpawns.push_back({aiRecord[0], true, kPosition, usWordA, kVelocity, 0, usPriority});
        return true;
    }
    std::vector<Spawn> m_kSpawns;
};

// Records every call; blade parts exist for the ids in m_kParts.
class FakeItemOperations : public CItemOperations
{
public:
    FakeItemOperations() { SetInstance(this); }
    ~FakeItemOperations() override { SetInstance(nullptr); }

    // Every add succeeds in full: no excess is reported and 1 is returned.
    int32_t AddPocketItem(int32_t iItemId, int32_t iCount, int32_t* piExcess) override
    {
        m_kAdded.push_back({iItemId, iCount});
        if (piExcess)
            *piExcess = 0;
        return 1;
    }
    void ConsumePocketEntry(int32_t iKind, uint32_t uiEntry, int32_t iCount, bool bType14) override
    {
        // Recorded as {kind, entry, count, flag}, with the flag as 1 or 0.
        m_kConsumed.push_back({iKind, int32_t(uiEntry), iCount, bType14 ? 1 : 0});
    }
    bool GeneratePartStats(int32_t iPartId, int32_t (&aiOut)[5], int32_t) override
    {
        // Only ids listed in m_kParts succeed; part 42 then yields {42, 1, 2, 3, 4}.
        if (!std::count(m_kParts.begin(), m_kParts.end(), iPartId))
            return false;
        aiOut[0] = iPartId;
        for (int i = 1; i < 5; i++)
            aiOut[i] = i;
        return true;
    }
    bool EquipRandomNpcWeapon(uint32_t uiCharacterId, int16_t sEntry, uint8_t ucTwo) override
    {
        // Recorded as {character, entry, third argument}; every call succeeds.
        m_kRandomWeapons.push_back({int32_t(uiCharacterId), sEntry, ucTwo});
        return true;
    }
    bool GiveCharacterBlade(uint32_t uiCharacterId, uint32_t uiSlot, int32_t iBladeId) override
    {
        // Recorded as {character, slot, blade id}.
        m_kBlades.push_back({int32_t(uiCharacterId), int32_t(uiSlot), iBladeId});
        return true;
    }
    void GiveNpcItems(uint32_t uiCharacterId, const std::vector<uint16_t>& kItems) override
    {
        // The item list is copied as given.
        m_kNpcItems.push_back({int32_t(uiCharacterId), kItems});
    }

    std::vector<std::pair<int32_t, int32_t>> m_kAdded;
    std::vector<std::array<int32_t, 4>> m_kConsumed;
    std::vector<int32_t> m_kParts;
    std::vector<std::array<int32_t, 3>> m_kRandomWeapons;
    std::vector<std::array<int32_t, 3>> m_kBlades;
    std::vector<std::pair<int32_t, std::vector<uint16_t>>> m_kNpcItems;
};

class FakeAIManager : public CAIManager
{
public:
    FakeAIManager() { SetInstance(this); }
    ~FakeAIManager() override { SetInstance(nullptr); }
    // Stopped ids are kept in call order, duplicates included.
    void StopCharacterAI(int32_t iCharacterId) override { m_kStopped.push_back(iCharacterId); }
    std::vector<int32_t> m_kStopped;
};

} // namespace fakes

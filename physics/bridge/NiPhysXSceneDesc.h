#pragma once
// The streamable snapshot of an SDK scene description, with the settings a
// scene takes outside it (the collision-group table, the groups-mask filter,
// compartments) and, from older files, a scene's actors, joints and
// materials, which the scene moves into a prop when it is linked.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiTArray.h"
#include "engine/core/system/NiTMap.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXJointDesc.h"
#include "physics/bridge/NiPhysXMaterialDesc.h"
#include "sdk/physx/NxPhysics.h"

#include <map>
#include <memory>

class NiPhysXSceneDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXSceneDesc);
    NiDeclareStream;

public:
    NiPhysXSceneDesc();
    ~NiPhysXSceneDesc() override;

    virtual NxSceneDesc& GetNxSceneDesc() { return m_kDesc; }
    virtual void SetNxSceneDesc(const NxSceneDesc& desc);
    virtual NxScene* CreateScene();
    bool StreamCanSkip() override { return true; }

    bool GetGroupCollision(uint32_t a, uint32_t b) const { return m_abGroupCollision[a][b]; }
    void SetGroupCollision(uint32_t a, uint32_t b, bool on) { m_abGroupCollision[a][b] = on; }
    uint32_t GetFilterOp(uint32_t i) const { return m_auiFilterOps[i]; }
    bool GetFilterBool() const { return m_bFilterBool; }

    // Compartment descriptions by identifier.
    std::map<uint32_t, NxCompartmentDesc>& GetCompartments() { return m_kCompartments; }

    // The lists of files older than 20.3.0.2.
    NiTObjectArray<NiPhysXActorDescPtr>& GetLegacyActors() { return m_kLegacyActors; }
    NiTObjectArray<NiPhysXJointDescPtr>& GetLegacyJoints() { return m_kLegacyJoints; }
    std::map<uint16_t, NiPhysXMaterialDescPtr>& GetLegacyMaterials() { return m_kLegacyMaterials; }
    uint32_t GetLegacyStateCount() const { return m_uiLegacyStateCount; }
    void ClearLegacy();

protected:
    // The stored fields, as load, save and equality walk them (o: the object
    // compared with, else this one), in file order between the parts each
    // of them handles itself (bounds and limits, old compartments and
    // objects, compartments).
    template <class W>
    void WalkTimeStep(W& w, const NiPhysXSceneDesc& o);
    template <class W>
    void WalkPlanes(W& w, const NiPhysXSceneDesc& o);
    template <class W, class Fn>
    bool WalkThreads(W& w, const NiPhysXSceneDesc& o, Fn fnOldCompartments);
    template <class W>
    void WalkFilters(W& w, const NiPhysXSceneDesc& o);

    void FreeOwned();

    NxSceneDesc m_kDesc;
    std::unique_ptr<NxBounds3> m_spBounds;
    std::unique_ptr<NxSceneLimits> m_spLimits;
    bool m_abGroupCollision[32][32];
    uint32_t m_auiFilterOps[3] = {1, 1, 0};
    bool m_bFilterBool = true;
    NxGroupsMask m_akFilterConstants[2];
    // Ordered by identifier, so saving is stable.
    std::map<uint32_t, NxCompartmentDesc> m_kCompartments;
    NiTObjectArray<NiPhysXActorDescPtr> m_kLegacyActors{0, 1};
    NiTObjectArray<NiPhysXJointDescPtr> m_kLegacyJoints{0, 1};
    std::map<uint16_t, NiPhysXMaterialDescPtr> m_kLegacyMaterials;
    uint32_t m_uiLegacyStateCount = 0;
};

using NiPhysXSceneDescPtr = NiPointer<NiPhysXSceneDesc>;

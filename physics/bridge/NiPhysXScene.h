#pragma once
// The engine's wrapper of one SDK scene: where the physics world sits in the
// scene graph, the props loaded into it with their sources and destinations,
// and the step protocol (start a step for a target time, collect it later,
// blocking or polling).
#include "engine/core/math/NiTransform.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiTArray.h"
#include "engine/core/system/NiTMap.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXSceneDesc.h"
#include "physics/bridge/NiPhysXSrcDest.h"
#include "sdk/physx/NxPhysics.h"

class NiPhysXSDKManager;

class NiPhysXScene : public NiObjectNET
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXScene);
    NiDeclareStream;

public:
    enum : uint16_t
    {
        UPDATE_SRC = 0x0002,
        UPDATE_DEST = 0x0004,
        FIXED_TIMESTEP = 0x0010,
        DEBUG_RENDER = 0x0400,
    };

    NiPhysXScene();
    ~NiPhysXScene() override;

    void SetPhysXScene(NxScene* scene) { m_pkPhysXScene = scene; }
    NxScene* GetPhysXScene() const { return m_pkPhysXScene; }
    void ReleaseScene();

    // The prop's index, or -1 when its descriptor could not create its
    // objects (the prop is then removed again).
    int32_t AddProp(NiPhysXProp* prop, uint32_t state = 0);
    void RemovePropAt(uint32_t index);
    void RemoveProp(NiPhysXProp* prop);
    uint32_t GetPropCount() const { return m_kProps.GetSize(); }
    NiPhysXProp* GetPropAt(uint32_t i) const { return m_kProps.GetAt(i); }

    uint32_t AddSource(NiPhysXSrc* source);
    void RemoveSource(NiPhysXSrc* source);
    uint32_t GetSourcesCount() const { return m_kSources.GetSize(); }
    NiPhysXSrc* GetSourceAt(uint32_t i) const { return m_kSources.GetAt(i); }
    uint32_t AddDestination(NiPhysXDest* dest);
    void RemoveDestination(NiPhysXDest* dest);
    uint32_t GetDestinationsCount() const { return m_kDestinations.GetSize(); }
    NiPhysXDest* GetDestinationAt(uint32_t i) const { return m_kDestinations.GetAt(i); }

    // Times are seconds of a long-running clock, kept in double precision.
    // A target that is not a number is refused.  The fetch times and the
    // clock they are compared with must share that precision: a float clock
    // drifts from them until a steady frame rate runs 3 sub-steps on one
    // frame and 1 on the next, so one is refused at compile time.
    bool Simulate(double targetTime, bool force = false);
    bool FetchResults(double time, bool block, NxU32* errorState = nullptr);
    bool Simulate(float targetTime, bool force = false) = delete;
    bool FetchResults(float time, bool block, NxU32* errorState = nullptr) = delete;
    void UpdateSources(double startTime, double endTime);
    void UpdateDestinations(bool force);
    void UpdateDestination(NiPhysXDest* dest, double time, bool force);

    // Settings.
    NiTransform m_kSceneXform;
    float m_fScalePToW = 1.0f;
    float m_fTimestep = 1.0f / 60.0f;
    uint32_t m_uiNumSubSteps = 1;
    uint32_t m_uiMaxSubSteps = 8;
    uint16_t m_usFlags = FIXED_TIMESTEP;

    double GetPrevFetchTime() const { return m_dPrevFetchTime; }
    double GetNextFetchTime() const { return m_dNextFetchTime; }
    void SetFetchTimes(double previous, double next)
    {
        m_dPrevFetchTime = previous;
        m_dNextFetchTime = next;
    }
    bool GetInSimFetch() const { return m_bInSimFetch; }
    NiPhysXSceneDesc* GetSnapshot() const { return m_spSnapshot; }
    void SetSnapshot(NiPhysXSceneDesc* snapshot) { m_spSnapshot = snapshot; }
    NiTPointerMap<uint32_t, NxCompartment*>& GetCompartmentMap() { return m_kCompartments; }

    void ProcessClone(NiCloningProcess& cloning) override;
    void PostLinkObject(NiStream& stream) override;
    bool StreamCanSkip() override { return true; }

protected:
    // Hook for the debug geometry built from the SDK's renderable.
    virtual void UpdateDebugGeometry(const NxDebugRenderable* renderable) {}
    NxCompartment* LookUpCompartment(uint32_t id) const;

    NiPhysXSDKManager* m_pkManager;
    NxScene* m_pkPhysXScene = nullptr;
    NiTPointerMap<uint32_t, NxCompartment*> m_kCompartments{7};
    NiTObjectArray<NiPhysXPropPtr> m_kProps{0, 1};
    NiTObjectArray<NiPhysXSrcPtr> m_kSources{0, 1};
    NiTObjectArray<NiPhysXDestPtr> m_kDestinations{0, 1};
    double m_dPrevFetchTime = 0;
    double m_dNextFetchTime = 0;
    bool m_bInSimFetch = false;
    NiPhysXSceneDescPtr m_spSnapshot;
    bool m_bLegacyKeepMeshes = false;
};

using NiPhysXScenePtr = NiPointer<NiPhysXScene>;

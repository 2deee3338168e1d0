#pragma once
// The scene-file form of one SDK material: its index and one material
// description per recorded state.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "sdk/physx/NxPhysics.h"

#include <vector>

class NiPhysXMaterialDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXMaterialDesc);
    NiDeclareStream;

public:
    explicit NiPhysXMaterialDesc(uint16_t index = 0);
    ~NiPhysXMaterialDesc() override;

    // A state at or above the state count reads the defaults FromMaterial
    // starts from.
    virtual void GetMaterialDesc(NxMaterialDesc& desc, uint32_t state) const;
    virtual void ToMaterial(NxMaterial* material, uint32_t state) const;
    // Growing by more than one state fills the gap with those defaults.
    virtual void SetMaterialDesc(const NxMaterialDesc& desc, uint32_t state);
    virtual void FromMaterial(NxMaterial* material, uint32_t state);
    bool StreamCanSkip() override { return true; }

    uint16_t GetIndex() const { return m_usIndex; }
    void SetIndex(uint16_t index) { m_usIndex = index; }
    uint32_t GetStateCount() const { return uint32_t(m_kStates.size()); }

    // All frictions and restitution 0, anisotropy (1, 0, 0), flags and
    // combine modes 0, no spring.
    static NxMaterialDesc Defaults();

protected:
    uint16_t m_usIndex;
    std::vector<NxMaterialDesc> m_kStates;
};

using NiPhysXMaterialDescPtr = NiPointer<NiPhysXMaterialDesc>;

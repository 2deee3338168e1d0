#pragma once

// Walks a scene with a camera and collects every geometry object whose
// bounding sphere may meet the view volume into a visible array. Planes that
// a node lies wholly inside are not tested again below it.

#include <cstdint>

#include "engine/core/math/NiFrustum.h"
#include "engine/core/math/NiPlane.h"
#include "engine/core/math/NiTransform.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/scene/NiVisibleArray.h"

class NiAVObject;
class NiCamera;
class NiGeometry;

// Six world-space planes (near, far, left, right, top, bottom), all facing
// into the view volume, and the mask of those still to be tested.
class NiCullingPlanes
{
public:
    enum
    {
        NEAR_PLANE = 0,
        FAR_PLANE = 1,
        LEFT_PLANE = 2,
        RIGHT_PLANE = 3,
        TOP_PLANE = 4,
        BOTTOM_PLANE = 5,
        MAX_PLANES = 6,
        ALL_PLANES_MASK = 0x3F
    };

    // Rebuilds the planes; the mask is left as it is.
    void Set(const NiFrustum& kFrustum, const NiTransform& kWorld);
    void SetFromCamera(const NiCamera& kCamera);

    const NiPlane& GetPlane(uint32_t uiIndex) const { return m_akPlanes[uiIndex]; }
    void SetPlane(uint32_t uiIndex, const NiPlane& kPlane) { m_akPlanes[uiIndex] = kPlane; }
    uint32_t GetActivePlaneState() const { return m_uiActivePlanes; }
    void SetActivePlaneState(uint32_t uiMask) { m_uiActivePlanes = uiMask; }
    bool IsPlaneActive(uint32_t uiIndex) const { return (m_uiActivePlanes & (1u << uiIndex)) != 0; }
    void DisablePlane(uint32_t uiIndex) { m_uiActivePlanes &= ~(1u << uiIndex); }
    void EnableAllPlanes() { m_uiActivePlanes = ALL_PLANES_MASK; }

private:
    NiPlane m_akPlanes[MAX_PLANES];
    uint32_t m_uiActivePlanes = ALL_PLANES_MASK;
};

class NiCullingProcess : public NiRefObject
{
public:
    explicit NiCullingProcess(NiVisibleArray* pkVisibleSet, bool bUseVirtualAppend = false);
    ~NiCullingProcess() override = default;

    // The per-object test, reached through NiAVObject::Cull.
    virtual void ProcessObject(NiAVObject* pkObject);
    // Culls the scene with the camera into the array (or the member array
    // when none is given). The array is not emptied first.
    virtual void Process(const NiCamera* pkCamera, NiAVObject* pkScene,
                         NiVisibleArray* pkVisibleSet);
    // Receives visible geometry when virtual append is on; does nothing here.
    virtual void AppendVirtual(NiGeometry& kVisible);

    // Only while a camera is set: copies the frustum, rebuilds the planes
    // and makes all six active again.
    void SetFrustum(const NiFrustum& kFrustum);
    const NiFrustum& GetFrustum() const { return m_kFrustum; }

    bool GetUseVirtualAppend() const { return m_bUseVirtualAppend; }
    NiVisibleArray* GetVisibleSet() const { return m_pkVisibleSet; }
    void SetVisibleSet(NiVisibleArray* pkVisibleSet) { m_pkVisibleSet = pkVisibleSet; }
    const NiCamera* GetCamera() const { return m_pkCamera; }
    const NiCullingPlanes& GetPlanes() const { return m_kPlanes; }

    // How geometry that passed the test joins the result.
    void Append(NiGeometry& kVisible)
    {
        if (m_bUseVirtualAppend)
            AppendVirtual(kVisible);
        else if (m_pkVisibleSet)
            m_pkVisibleSet->Add(kVisible);
    }

protected:
    bool m_bUseVirtualAppend;
    NiVisibleArray* m_pkVisibleSet;
    const NiCamera* m_pkCamera = nullptr;
    NiFrustum m_kFrustum;
    NiCullingPlanes m_kPlanes;
};

using NiCullingProcessPtr = NiPointer<NiCullingProcess>;

#pragma once

// A node with two children separated by a plane: slot 0 on the positive
// side, slot 1 on the negative side. The child on the camera's side is culled
// first, so the two reach the visible array near to far.

#include "engine/core/math/NiPlane.h"
#include "engine/core/scene/NiNode.h"

class NiBSPNode : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiBSPNode();

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void UpdateWorldData() override;
    void OnVisible(NiCullingProcess& kCuller) override;
    void ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft) override;

    const NiPlane& GetModelPlane() const { return m_kModelPlane; }
    void SetModelPlane(const NiPlane& kPlane) { m_kModelPlane = kPlane; }
    const NiPlane& GetWorldPlane() const { return m_kWorldPlane; }

    // 1 on the positive side, 2 on the negative, 0 on the plane.
    static int WhichSide(const NiPlane& kPlane, const NiPoint3& kPoint);

protected:
    NiPlane m_kModelPlane;
    NiPlane m_kWorldPlane;
};

using NiBSPNodePtr = NiPointer<NiBSPNode>;

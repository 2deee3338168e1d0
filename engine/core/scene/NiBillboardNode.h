#pragma once

// A node that turns itself towards the camera while it is culled, in one of
// five facing modes, and updates its children afterwards.

#include <cstdint>

#include "engine/core/scene/NiNode.h"

class NiCamera;

class NiBillboardNode : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    enum FaceMode : uint16_t
    {
        ALWAYS_FACE_CAMERA = 0,
        ROTATE_ABOUT_UP = 1,
        RIGID_FACE_CAMERA = 2,
        ALWAYS_FACE_CENTER = 3,
        RIGID_FACE_CENTER = 4
    };
    enum : uint16_t
    {
        FACE_MODE_MASK = 0x0007,
        UPDATE_CONTROLLERS = 0x0008
    };

    NiBillboardNode();

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void UpdateDownwardPass(float fTime, bool bUpdateControllers) override;
    void UpdateSelectedDownwardPass(float fTime) override;
    void UpdateRigidDownwardPass(float fTime) override;
    void UpdateWorldBound() override;
    void OnVisible(NiCullingProcess& kCuller) override;

    FaceMode GetMode() const { return (FaceMode)(m_usBillboardFlags & FACE_MODE_MASK); }
    void SetMode(FaceMode eMode)
    {
        m_usBillboardFlags =
            (uint16_t)((m_usBillboardFlags & ~FACE_MODE_MASK) | ((uint16_t)eMode & FACE_MODE_MASK));
    }
    uint16_t GetBillboardFlags() const { return m_usBillboardFlags; }
    void SetBillboardFlags(uint16_t usFlags) { m_usBillboardFlags = usFlags; }

    // Sets the world rotation that faces the camera (used while culling).
    void RotateToCamera(const NiCamera* pkCamera);

protected:
    uint16_t m_usBillboardFlags = 0x0009;
    float m_fSavedTime = 0.0f;
};

using NiBillboardNodePtr = NiPointer<NiBillboardNode>;

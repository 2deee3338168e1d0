#pragma once
// The scene-file record of the values the SDK is created with.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "sdk/physx/NxPhysics.h"

class NiPhysXSDKDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiPhysXSDKDesc();
    bool StreamCanSkip() override { return true; }

    NxPhysicsSDKDesc& GetDesc() { return m_kDesc; }
    // The parameter table starts at the SDK's defaults of a new SDK.
    float GetParameter(uint32_t i) const { return i < NX_PARAMS_NUM_VALUES ? m_afParams[i] : 0; }
    void SetParameter(uint32_t i, float v)
    {
        if (i < NX_PARAMS_NUM_VALUES)
            m_afParams[i] = v;
    }

protected:
    NxPhysicsSDKDesc m_kDesc;
    float m_afParams[NX_PARAMS_NUM_VALUES] = {};
};

using NiPhysXSDKDescPtr = NiPointer<NiPhysXSDKDesc>;

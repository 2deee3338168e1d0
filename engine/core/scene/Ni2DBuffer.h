#pragma once

// A 2-D surface the renderer draws into. The core knows only its size;
// the renderer's targets complete it with their device data.

#include <cstdint>

#include "engine/core/object/NiObject.h"

class Ni2DBuffer : public NiObject
{
    NiDeclareRTTI;

public:
    Ni2DBuffer(uint32_t uiWidth, uint32_t uiHeight) : m_uiWidth(uiWidth), m_uiHeight(uiHeight) {}

    uint32_t GetWidth() const { return m_uiWidth; }
    uint32_t GetHeight() const { return m_uiHeight; }

protected:
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
};

NiSmartPointer(Ni2DBuffer);

/*
 * Holds whether fog is on, which fog function applies, a depth and a colour. The switch and the
 * function are packed into one 16-bit flag word, which is streamed as is.
 */
#pragma once

// Fog switch, function, depth and colour.

#include <cstdint>

#include "engine/core/math/NiColor.h"
#include "engine/core/property/NiProperty.h"

class NiFogProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiFogProperty);
    NiDeclareStream;

public:
    enum FogFunction : uint16_t
    {
        FOG_Z_LINEAR,
        FOG_RANGE_SQ,
        FOG_VERTEX_ALPHA,
        FOG_MAX_MODES
    };

    NiFogProperty() = default;

    unsigned int Type() const override { return FOG; }

    // Bit 0 is the on switch, and the function sits under mask 0x0006 with shift 1, in bits 1 and
    // 2. For example, fog on with FOG_RANGE_SQ (1) gives flags 0x0003.
    bool GetFog() const { return GetField(m_usFlags, 0x0001, 0) != 0; }
    void SetFog(bool b) { SetField(m_usFlags, b, 0x0001, 0); }
    FogFunction GetFogFunction() const { return FogFunction(GetField(m_usFlags, 0x0006, 1)); }
    void SetFogFunction(FogFunction e) { SetField(m_usFlags, e, 0x0006, 1); }
    float GetDepth() const { return m_fDepth; }
    void SetDepth(float f) { m_fDepth = f; }
    const NiColor& GetFogColor() const { return m_kColor; }
    void SetFogColor(const NiColor& k) { m_kColor = k; }

    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces the whole word, so the switch and the function change together.
    void SetFlags(uint16_t us) { m_usFlags = us; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    uint16_t m_usFlags = 0;
    float m_fDepth = 1.0f;
    NiColor m_kColor{0.0f, 0.0f, 0.0f};
};

NiSmartPointer(NiFogProperty);

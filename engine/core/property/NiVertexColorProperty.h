/*
 * Declares a property that packs how vertex colours feed lighting into one flag word, with the
 * lighting mode in bit 3 and the source mode in bits 4 and 5.
 */
#pragma once

// How vertex colours feed lighting.

#include <cstdint>

#include "engine/core/property/NiProperty.h"

class NiVertexColorProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiVertexColorProperty);
    NiDeclareStream;

public:
    enum SourceVertexMode : uint16_t
    {
        SOURCE_IGNORE,
        SOURCE_EMISSIVE,
        SOURCE_AMB_DIFF,
        SOURCE_NUM_MODES
    };
    enum LightingMode : uint16_t
    {
        LIGHTING_E,
        LIGHTING_E_A_D,
        LIGHTING_NUM_MODES
    };

    // Lighting is (0x0008 & 0x0008) >> 3 = 1, LIGHTING_E_A_D, and source is 0, SOURCE_IGNORE.
    static constexpr uint16_t DEFAULT_FLAGS = 0x0008;

    NiVertexColorProperty() = default;

    unsigned int Type() const override { return VERTEX_COLOR; }

    SourceVertexMode GetSourceMode() const
    {
        // For flags 0x0028, the source is (0x0028 & 0x0030) >> 4 = 2, SOURCE_AMB_DIFF.
        return SourceVertexMode(GetField(m_usFlags, 0x0030, 4));
    }
    void SetSourceMode(SourceVertexMode e) { SetField(m_usFlags, e, 0x0030, 4); }
    LightingMode GetLightingMode() const { return LightingMode(GetField(m_usFlags, 0x0008, 3)); }
    void SetLightingMode(LightingMode e) { SetField(m_usFlags, e, 0x0008, 3); }

    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces the whole word, so both modes change at once.
    void SetFlags(uint16_t us) { m_usFlags = us; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    uint16_t m_usFlags = DEFAULT_FLAGS;
};

NiSmartPointer(NiVertexColorProperty);

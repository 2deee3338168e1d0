#pragma once

// Alpha blending and alpha test of the geometry below. The fields are bit
// fields of one 16-bit flag word; bits without a field are carried along.

#include <cstdint>

#include "engine/core/property/NiProperty.h"

class NiAlphaProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiAlphaProperty);
    NiDeclareStream;

public:
    enum AlphaFunction : uint16_t
    {
        ALPHA_ONE,
        ALPHA_ZERO,
        ALPHA_SRCCOLOR,
        ALPHA_INVSRCCOLOR,
        ALPHA_DESTCOLOR,
        ALPHA_INVDESTCOLOR,
        ALPHA_SRCALPHA,
        ALPHA_INVSRCALPHA,
        ALPHA_DESTALPHA,
        ALPHA_INVDESTALPHA,
        ALPHA_SRCALPHASAT,
        ALPHA_MAX_MODES
    };
    // Also the depth test functions of the z-buffer property.
    enum TestFunction : uint16_t
    {
        TEST_ALWAYS,
        TEST_LESS,
        TEST_EQUAL,
        TEST_LESSEQUAL,
        TEST_GREATER,
        TEST_NOTEQUAL,
        TEST_GREATEREQUAL,
        TEST_NEVER,
        TEST_MAX_MODES
    };

    static constexpr uint16_t DEFAULT_FLAGS = 0x00EC;

    NiAlphaProperty() = default;

    unsigned int Type() const override { return ALPHA; }

    bool GetAlphaBlending() const { return GetField(m_usFlags, 0x0001, 0) != 0; }
    void SetAlphaBlending(bool b) { SetField(m_usFlags, b, 0x0001, 0); }
    AlphaFunction GetSrcBlendMode() const { return AlphaFunction(GetField(m_usFlags, 0x001E, 1)); }
    void SetSrcBlendMode(AlphaFunction e) { SetField(m_usFlags, e, 0x001E, 1); }
    AlphaFunction GetDestBlendMode() const { return AlphaFunction(GetField(m_usFlags, 0x01E0, 5)); }
    void SetDestBlendMode(AlphaFunction e) { SetField(m_usFlags, e, 0x01E0, 5); }
    bool GetAlphaTesting() const { return GetField(m_usFlags, 0x0200, 9) != 0; }
    void SetAlphaTesting(bool b) { SetField(m_usFlags, b, 0x0200, 9); }
    TestFunction GetTestMode() const { return TestFunction(GetField(m_usFlags, 0x1C00, 10)); }
    void SetTestMode(TestFunction e) { SetField(m_usFlags, e, 0x1C00, 10); }
    // Geometry that is not sorted back to front with the other blended
    // geometry.
    bool GetNoSorter() const { return GetField(m_usFlags, 0x2000, 13) != 0; }
    void SetNoSorter(bool b) { SetField(m_usFlags, b, 0x2000, 13); }
    uint8_t GetTestRef() const { return m_ucAlphaTestRef; }
    void SetTestRef(uint8_t uc) { m_ucAlphaTestRef = uc; }

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t us) { m_usFlags = us; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    uint16_t m_usFlags = DEFAULT_FLAGS;
    uint8_t m_ucAlphaTestRef = 0;
};

NiSmartPointer(NiAlphaProperty);

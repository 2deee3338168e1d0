/*
 * Keeps the depth test enable, the depth write enable and the depth comparison function in one
 * 16-bit flag word. Each accessor passes GetField or SetField a mask and a shift, and SetFlags
 * replaces the whole word at once.
 */
#pragma once

// Depth test and depth write of the geometry below.

#include <cstdint>

#include "engine/core/property/NiAlphaProperty.h"

class NiZBufferProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiZBufferProperty);
    NiDeclareStream;

public:
    using TestFunction = NiAlphaProperty::TestFunction;
    // Bits 0 and 1 are set, so test and write are on. The function field gets (0x000F & 0x003C) >>
    // 2 = 3.
    static constexpr uint16_t DEFAULT_FLAGS = 0x000F;

    NiZBufferProperty() = default;

    unsigned int Type() const override { return ZBUFFER; }

    bool GetZBufferTest() const { return GetField(m_usFlags, 0x0001, 0) != 0; }
    void SetZBufferTest(bool b) { SetField(m_usFlags, b, 0x0001, 0); }
    bool GetZBufferWrite() const { return GetField(m_usFlags, 0x0002, 1) != 0; }
    void SetZBufferWrite(bool b) { SetField(m_usFlags, b, 0x0002, 1); }
    // The function field is the four bits 2 to 5, so it holds the values 0 to 15.
    TestFunction GetTestFunction() const { return TestFunction(GetField(m_usFlags, 0x003C, 2)); }
    void SetTestFunction(TestFunction e) { SetField(m_usFlags, e, 0x003C, 2); }

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t us) { m_usFlags = us; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    uint16_t m_usFlags = DEFAULT_FLAGS;
};

NiSmartPointer(NiZBufferProperty);

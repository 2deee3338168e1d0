/*
 * Holds stencil settings as one 16-bit flag word plus a 32-bit reference and mask. Typed accessors
 * read and write each field by its mask and shift.
 */
#pragma once

// Stencil test, its actions and which faces are drawn.

#include <cstdint>

#include "engine/core/property/NiProperty.h"

class NiStencilProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiStencilProperty);
    NiDeclareStream;

public:
    // The stencil test has its own order, unlike the alpha test's.
    enum TestFunc : uint16_t
    {
        TEST_NEVER,
        TEST_LESS,
        TEST_EQUAL,
        TEST_LESSEQUAL,
        TEST_GREATER,
        TEST_NOTEQUAL,
        TEST_GREATEREQUAL,
        TEST_ALWAYS,
        TEST_MAX
    };
    enum Action : uint16_t
    {
        ACTION_KEEP,
        ACTION_ZERO,
        ACTION_REPLACE,
        ACTION_INCREMENT,
        ACTION_DECREMENT,
        ACTION_INVERT,
        ACTION_MAX
    };
    enum DrawMode : uint16_t
    {
        DRAW_CCW_OR_BOTH,
        DRAW_CCW,
        DRAW_CW,
        DRAW_BOTH,
        DRAW_MAX
    };

    // This value decodes as follows. Bit 0 is clear, so the stencil is off. The fail and
    // depth-fail actions are KEEP. For the pass action, 0x0180 under 0x0380 shifted by 7 gives 3,
    // INCREMENT. The draw mode is 0, CCW_OR_BOTH. The function is 0x4000 >> 12 = 4, GREATER.
    static constexpr uint16_t DEFAULT_FLAGS = 0x4180;

    NiStencilProperty() = default;

    unsigned int Type() const override { return STENCIL; }

    // Flag layout: bit 0 on/off, bits 1-3 fail action, 4-6 depth-fail action, 7-9 pass action,
    // 10-11 draw mode, 12-15 test function. Three bits hold the six actions and four bits hold the
    // eight tests.
    bool GetStencilOn() const { return GetField(m_usFlags, 0x0001, 0) != 0; }
    void SetStencilOn(bool b) { SetField(m_usFlags, b, 0x0001, 0); }
    Action GetStencilFailAction() const { return Action(GetField(m_usFlags, 0x000E, 1)); }
    void SetStencilFailAction(Action e) { SetField(m_usFlags, e, 0x000E, 1); }
    Action GetStencilPassZFailAction() const { return Action(GetField(m_usFlags, 0x0070, 4)); }
    void SetStencilPassZFailAction(Action e) { SetField(m_usFlags, e, 0x0070, 4); }
    Action GetStencilPassAction() const { return Action(GetField(m_usFlags, 0x0380, 7)); }
    void SetStencilPassAction(Action e) { SetField(m_usFlags, e, 0x0380, 7); }
    DrawMode GetDrawMode() const { return DrawMode(GetField(m_usFlags, 0x0C00, 10)); }
    void SetDrawMode(DrawMode e) { SetField(m_usFlags, e, 0x0C00, 10); }
    TestFunc GetStencilFunction() const { return TestFunc(GetField(m_usFlags, 0xF000, 12)); }
    void SetStencilFunction(TestFunc e) { SetField(m_usFlags, e, 0xF000, 12); }
    uint32_t GetStencilReference() const { return m_uiRef; }
    void SetStencilReference(uint32_t ui) { m_uiRef = ui; }
    uint32_t GetStencilMask() const { return m_uiMask; }
    void SetStencilMask(uint32_t ui) { m_uiMask = ui; }

    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces every field at once, with no range check.
    void SetFlags(uint16_t us) { m_usFlags = us; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    uint16_t m_usFlags = DEFAULT_FLAGS;
    uint32_t m_uiRef = 0;
    // By default all mask bits are set, so every stencil bit takes part in the test.
    uint32_t m_uiMask = 0xFFFFFFFF;
};

NiSmartPointer(NiStencilProperty);

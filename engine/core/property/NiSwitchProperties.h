/*
 * Gives the four switch properties one base, NiOnOffProperty, which owns the flag word and does
 * their streaming, linking, registration and equality checks. Each subclass adds a type code, a
 * viewer-string override and named accessors that forward to GetSwitch and SetSwitch. The subclass
 * constructors fix the starting word: smooth shading starts at 1, so it is on, and dither,
 * specular and wireframe start at 0, so they are off. NiRendererSpecificProperty derives from
 * NiProperty directly and has no flag word.
 */
#pragma once

// The four properties that switch one render state on or off (dither,
// smooth shading, specular lighting, wireframe) and the renderer-specific
// property, which carries nothing of its own. Each switch is bit 0 of a
// 16-bit flag word; the other bits are carried along and never compared.

#include <cstdint>

#include "engine/core/property/NiProperty.h"

// The flag word and its file body, shared by the four switch kinds.
class NiOnOffProperty : public NiProperty
{
public:
    // Tests only bit 0, so a word of 0x0003 reads as on and 0x0002 as off.
    bool GetSwitch() const { return (m_usFlags & 0x0001) != 0; }
    // Passes SetField the same mask, 0x0001 at shift 0, that GetSwitch reads.
    void SetSwitch(bool b) { SetField(m_usFlags, b, 0x0001, 0); }
    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces the whole word, bit 0 included, so this can also flip the switch.
    void SetFlags(uint16_t us) { m_usFlags = us; }

    // None of the four subclasses overrides these five, so all switch kinds share one stream body
    // and one equality rule.
    bool LoadBinary(NiStream& kStream) override;
    void LinkObject(NiStream& kStream) override;
    bool RegisterStreamables(NiStream& kStream) override;
    void SaveBinary(NiStream& kStream) override;
    bool IsEqual(NiObject* pkObject) override;

protected:
    // Protected, so only a switch subclass can construct one; the argument becomes the whole
    // starting flag word.
    explicit NiOnOffProperty(uint16_t usFlags) : m_usFlags(usFlags) {}
    void CopySwitch(NiOnOffProperty* pkDest, NiCloningProcess& kCloning);
    void AddSwitchStrings(NiViewerStringsArray* pkStrings, const char* pcClass,
                          const char* pcLabel);

    uint16_t m_usFlags;
};

class NiDitherProperty : public NiOnOffProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiDitherProperty);

public:
    static NiObject* CreateObject();
    NiDitherProperty() : NiOnOffProperty(0) {}
    unsigned int Type() const override { return DITHER; }
    bool GetDithering() const { return GetSwitch(); }
    void SetDithering(bool b) { SetSwitch(b); }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

class NiShadeProperty : public NiOnOffProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiShadeProperty);

public:
    static NiObject* CreateObject();
    // A starting word of 1 sets bit 0, so shading is smooth until SetSmooth(false).
    NiShadeProperty() : NiOnOffProperty(1) {}
    unsigned int Type() const override { return SHADE; }
    bool GetSmooth() const { return GetSwitch(); }
    void SetSmooth(bool b) { SetSwitch(b); }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

class NiSpecularProperty : public NiOnOffProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiSpecularProperty);

public:
    static NiObject* CreateObject();
    NiSpecularProperty() : NiOnOffProperty(0) {}
    unsigned int Type() const override { return SPECULAR; }
    bool GetSpecular() const { return GetSwitch(); }
    void SetSpecular(bool b) { SetSwitch(b); }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

class NiWireframeProperty : public NiOnOffProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiWireframeProperty);

public:
    static NiObject* CreateObject();
    NiWireframeProperty() : NiOnOffProperty(0) {}
    unsigned int Type() const override { return WIREFRAME; }
    bool GetWireframe() const { return GetSwitch(); }
    void SetWireframe(bool b) { SetSwitch(b); }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

// Has no flag word; apart from the class plumbing, its own members are its type code and its
// viewer strings.
class NiRendererSpecificProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiRendererSpecificProperty);

public:
    static NiObject* CreateObject();
    NiRendererSpecificProperty() = default;
    unsigned int Type() const override { return RENDERER_SPECIFIC; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

NiSmartPointer(NiDitherProperty);
NiSmartPointer(NiShadeProperty);
NiSmartPointer(NiSpecularProperty);
NiSmartPointer(NiWireframeProperty);
NiSmartPointer(NiRendererSpecificProperty);

#pragma once

// The part of the renderer that scene objects call: the engine-wide renderer
// pointer and the purge operations that drop the data a renderer keeps for a
// scene object. The Direct3D 9 renderer derives from this class and fills in
// the rest of its interface.

#include "engine/core/object/NiObject.h"

class NiDynamicEffect;
class NiPalette;
class NiProperty;

class NiRenderer : public NiObject
{
public:
    // Drop whatever the renderer keeps for a material property or an effect.
    virtual void PurgeMaterial(NiProperty* pkMaterial) = 0;
    virtual void PurgeEffect(NiDynamicEffect* pkEffect) = 0;

    // A palette's entries changed (a palette made with entries or copied);
    // renderers that keep palettes on the device refresh them.
    virtual void PaletteChanged(NiPalette* pkPalette) {}

    // The one renderer of the program, or null before it is made.
    static NiRenderer* GetRenderer() { return ms_pkRenderer; }

    // Called from effect destructors; nothing happens without a renderer.
    static void PurgeEffectStatic(NiDynamicEffect* pkEffect)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PurgeEffect(pkEffect);
    }

    // Called when a palette is made with entries; nothing without a renderer.
    static void PaletteChangedStatic(NiPalette* pkPalette)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PaletteChanged(pkPalette);
    }

protected:
    static inline NiRenderer* ms_pkRenderer = nullptr;
};

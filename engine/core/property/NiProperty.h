#pragma once

// Base of the twelve render-state property kinds. A property attached to a
// scene object is inherited by everything below it; the update pass gathers
// the nearest property of each type into one NiPropertyState per geometry.

#include <cstdint>

#include "engine/core/object/NiObjectNET.h"

class NiProperty : public NiObjectNET
{
    NiDeclareRTTI;

public:
    // Type numbers, which are also the indices of a property state.
    enum PropertyType : unsigned int
    {
        ALPHA = 0,
        DITHER = 1,
        FOG = 2,
        MATERIAL = 3,
        RENDERER_SPECIFIC = 4,
        SHADE = 5,
        SPECULAR = 6,
        STENCIL = 7,
        TEXTURING = 8,
        VERTEX_COLOR = 9,
        WIREFRAME = 10,
        ZBUFFER = 11,
        MAX_TYPES = 12
    };

    virtual unsigned int Type() const = 0;
    // Runs the property's time controllers, in chain order, for the time.
    virtual void Update(float fTime);

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // The default instance of a type: each property class puts its own here
    // when the main library starts (and clears it when it shuts down). A
    // type whose class has not registered one has no default.
    static NiProperty* GetDefault(unsigned int uiType);
    static void SetDefault(unsigned int uiType, NiProperty* pkDefault);

    // The bit fields of the kinds' 16-bit flag words: a field is its mask
    // and the position of its lowest bit; a setter changes only its bits.
    static uint16_t GetField(uint16_t usFlags, uint16_t usMask, int iPos)
    {
        return uint16_t((usFlags & usMask) >> iPos);
    }
    static void SetField(uint16_t& usFlags, uint32_t uiValue, uint16_t usMask, int iPos)
    {
        usFlags = uint16_t((usFlags & ~usMask) | ((uiValue << iPos) & usMask));
    }

protected:
    // Older files keep an enumeration as a u32 of its own; it replaces the
    // field's bits in the flag word read before it.
    static void LoadFieldU32(NiStream& kStream, uint16_t& usFlags, uint16_t usMask, int iPos);

    // Names of the alpha and depth test functions, in their order.
    static const char* const ms_apcTestNames[8];
};

using NiPropertyPtr = NiPointer<NiProperty>;

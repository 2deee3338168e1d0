#pragma once

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiTexture;

// Textures by name for the objects of scene files being read: texture
// objects look their image up here before they make a new one, and record
// what they made.
class NiTexturePalette : public NiRefObject
{
public:
    // The texture recorded under the name (no reference added), or null.
    virtual NiTexture* GetTexture(const char* pcName, NiTexture* pkSkip) = 0;
    // Records the texture under the name, replacing an earlier entry.
    virtual void SetTexture(const char* pcName, NiTexture* pkTexture) = 0;
    virtual void SetSearchGlobalTextureList(bool bSearch) = 0;
    virtual bool GetSearchGlobalTextureList() const = 0;
};

using NiTexturePalettePtr = NiPointer<NiTexturePalette>;

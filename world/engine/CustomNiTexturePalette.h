#pragma once
// The texture palette the character, weapon and item model managers share
// textures through by name: the engine's default palette, plus removing an
// entry, dropping every texture that nobody but the palette holds, and
// reaching entries by position.
#include <cstdint>

#include "engine/core/property/NiDefaultTexturePalette.h"

class CustomNiTexturePalette : public NiDefaultTexturePalette
{
public:
    explicit CustomNiTexturePalette(bool bSearchGlobalTextureList = false)
        : NiDefaultTexturePalette(bSearchGlobalTextureList)
    {
    }

    // Removes every entry whose texture only the palette holds; returns how
    // many went.
    uint32_t PurgeUnusedTextures();
    // The texture of the entry at a position of the walking order, or null
    // past the last.
    NiTexture* GetTextureAt(uint32_t uiIndex) const;
    uint32_t GetEntryCount() const { return GetCount(); }
};

NiSmartPointer(CustomNiTexturePalette);

#pragma once

#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTexturePalette.h"
#include "engine/core/system/NiTMap.h"

#include <cstdint>

// The palette every new scene-file stream starts with: textures by name,
// with a reference held on each, and optionally a search of the engine-wide
// texture list for a source texture of the same file name.
class NiDefaultTexturePalette : public NiTexturePalette
{
public:
    static constexpr uint32_t HASH_SIZE = 37;

    explicit NiDefaultTexturePalette(bool bSearchGlobalTextureList = false);
    ~NiDefaultTexturePalette() override;

    // The entry for the name; without one, and with the search on, the first
    // source texture other than pkSkip whose file name matches the name
    // ignoring case. No reference is added to the result.
    NiTexture* GetTexture(const char* pcName, NiTexture* pkSkip) override;
    // Stores the texture (with a reference) under a copy of the name,
    // releasing the one it replaces.
    void SetTexture(const char* pcName, NiTexture* pkTexture) override;
    void SetSearchGlobalTextureList(bool bSearch) override { m_bSearchGlobalTextureList = bSearch; }
    bool GetSearchGlobalTextureList() const override { return m_bSearchGlobalTextureList; }

    // Drops the entry for the name and its reference; false when absent.
    bool RemoveTexture(const char* pcName);
    uint32_t GetCount() const { return m_kHash.GetCount(); }

protected:
    NiTStringMap<NiTexturePtr> m_kHash;
    bool m_bSearchGlobalTextureList;
};

NiSmartPointer(NiDefaultTexturePalette);

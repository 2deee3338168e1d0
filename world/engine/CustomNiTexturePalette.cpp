#include "world/engine/CustomNiTexturePalette.h"

#include <string>
#include <vector>

uint32_t CustomNiTexturePalette::PurgeUnusedTextures()
{
    // Names first: removing an entry during the walk would pull its node
    // from under the walk.
    std::vector<std::string> kUnused;
    NiTMapIterator pos = m_kHash.GetFirstPos();
    while (pos)
    {
        const char* pcName = nullptr;
        NiTexturePtr spTexture;
        m_kHash.GetNext(pos, pcName, spTexture);
        // The palette's reference and this walk's: nobody else holds it.
        if (spTexture && spTexture->GetRefCount() <= 2)
            kUnused.emplace_back(pcName);
    }
    for (const std::string& kName : kUnused)
        RemoveTexture(kName.c_str());
    return uint32_t(kUnused.size());
}

NiTexture* CustomNiTexturePalette::GetTextureAt(uint32_t uiIndex) const
{
    if (uiIndex >= GetCount())
        return nullptr;
    NiTMapIterator pos = m_kHash.GetFirstPos();
    for (uint32_t i = 0; pos; ++i)
    {
        const char* pcName = nullptr;
        NiTexturePtr spTexture;
        m_kHash.GetNext(pos, pcName, spTexture);
        if (i == uiIndex)
            return spTexture;
    }
    return nullptr;
}

/*
 * Implements the default texture palette: a name-keyed map of textures, with an optional search of
 * the engine-wide texture list when the map has no entry. GetTexture tries the map first and then,
 * under the texture list's lock, takes the first listed source texture whose file name matches
 * regardless of case. SetTexture and RemoveTexture change only the map, never the engine-wide
 * list.
 */
#include "engine/core/property/NiDefaultTexturePalette.h"

#include "engine/core/property/NiSourceTexture.h"

namespace
{
// Names are compared byte by byte with ASCII letters folded, whatever the
// process locale.
bool EqualsIgnoringCase(const char* pcA, const char* pcB)
{
    // Ends when both strings reach their terminators together; "Brick.DDS" and "brick.dds" match,
    // while bytes outside A to Z, including those of 128 and up, must match exactly.
    for (;; ++pcA, ++pcB)
    {
        unsigned char a = static_cast<unsigned char>(*pcA);
        unsigned char b = static_cast<unsigned char>(*pcB);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
        // a equals b at this point, so one terminator means both strings ended.
        if (a == 0)
            return true;
    }
}
} // namespace

NiDefaultTexturePalette::NiDefaultTexturePalette(bool bSearchGlobalTextureList)
    : m_kHash(HASH_SIZE, true), m_bSearchGlobalTextureList(bSearchGlobalTextureList)
{
}

NiDefaultTexturePalette::~NiDefaultTexturePalette() = default;

NiTexture* NiDefaultTexturePalette::GetTexture(const char* pcName, NiTexture* pkSkip)
{
    // A null name finds nothing, in the map or the list.
    if (!pcName)
        return nullptr;
    NiTexturePtr spTexture;
    // A map entry always wins over the engine-wide search.
    if (m_kHash.GetAt(pcName, spTexture))
        return spTexture;
    if (!m_bSearchGlobalTextureList)
        return nullptr;

    // The lock is held for the whole walk and released when the function returns by either path.
    NiCriticalSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* pkTexture = NiTexture::GetListHead(); pkTexture;
         pkTexture = pkTexture->GetListNext())
    {
        // pkSkip is passed over, and only listed source textures are considered, which makes the
        // cast below to NiSourceTexture hold.
        if (pkTexture == pkSkip || !pkTexture->IsListedSourceTexture())
            continue;
        const NiFixedString& kFile = static_cast<NiSourceTexture*>(pkTexture)->GetFilename();
        // A texture with no file name never matches; of several matches, the first in list order
        // is returned.
        if (kFile.Exists() && EqualsIgnoringCase(kFile.c_str(), pcName))
            return pkTexture;
    }
    return nullptr;
}

void NiDefaultTexturePalette::SetTexture(const char* pcName, NiTexture* pkTexture)
{
    // A null name is ignored and nothing is stored.
    if (pcName)
        m_kHash.SetAt(pcName, pkTexture);
}

bool NiDefaultTexturePalette::RemoveTexture(const char* pcName)
{
    // A null name reports absent without touching the map.
    return pcName && m_kHash.RemoveAt(pcName);
}

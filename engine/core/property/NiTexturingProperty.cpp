/*
 * Loads, saves, clones, compares and describes a texturing property. The property is a flag word,
 * a vector of owned map slots indexed by kind (base at 0, decals from DECAL_BASE on) and a second
 * vector of owned shader maps. Setters delete the map they displace, and DeleteAll empties both
 * vectors on reload and destruction. Flag bit 0 tells whether any slot past the base is filled,
 * mask 0x000E holds the apply mode and mask 0x0FF0 the decal count. Reading is two-phase:
 * LoadBinary builds maps with unresolved links, then LinkObject attaches textures, counts decals
 * and moves the decals of older files.
 */
#include "engine/core/property/NiTexturingProperty.h"

#include <strings.h>

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/property/NiSourceTexture.h"

NiImplementRTTI(NiTexturingProperty, NiProperty);
NiImplementCreateObject(NiTexturingProperty);

namespace
{
// Empty handles until CreateMapNames runs; indexed by map kind.
NiFixedString s_akMapNames[NiTexturingProperty::MAP_NAME_COUNT];
const char* const s_apcMapNames[NiTexturingProperty::MAP_NAME_COUNT] = {
    "Base", "Dark", "Detail", "Gloss", "Glow", "Bump", "Normal", "Parallax", "Decal", "Shader"};
// Labels exist only for slots below DECAL_BASE; decal slots get a numbered label in
// GetViewerStrings.
const char* const s_apcMapLabels[NiTexturingProperty::DECAL_BASE] = {
    "MultiTexture Base Map",   "MultiTexture Dark Map",    "MultiTexture Detail Map",
    "MultiTexture Gloss Map",  "MultiTexture Glow Map",    "MultiTexture Bump Map",
    "MultiTexture Normal Map", "MultiTexture Parallax Map"};
const char* const s_apcClampNames[] = {"CLAMP_S_CLAMP_T", "CLAMP_S_WRAP_T", "WRAP_S_CLAMP_T",
                                       "WRAP_S_WRAP_T"};
const char* const s_apcFilterNames[] = {"FILTER_NEAREST",         "FILTER_BILERP",
                                        "FILTER_TRILERP",         "FILTER_NEAREST_MIPNEAREST",
                                        "FILTER_NEAREST_MIPLERP", "FILTER_BILERP_MIPNEAREST"};

constexpr uint32_t V10_3_0_4 = NiStream::GetVersion(10, 3, 0, 4);
constexpr uint32_t V20_1_0_2 = NiStream::GetVersion(20, 1, 0, 2);
constexpr uint32_t V20_2_0_5 = NiStream::GetVersion(20, 2, 0, 5);
// The largest slot count a file may ask for.
constexpr uint32_t MAX_FILE_SLOTS = 0xFFFF;

// Two nulls match and one null does not; otherwise the textures match if they are the same object
// or IsEqual says so.
bool SameTexture(NiTexture* pkA, NiTexture* pkB)
{
    if (!pkA || !pkB)
        return pkA == pkB;
    return pkA == pkB || pkA->IsEqual(pkB);
}

// As with textures, two absent transforms match and one absent transform does not.
bool SameTransform(const NiTextureTransform* pkA, const NiTextureTransform* pkB)
{
    if (!pkA || !pkB)
        return pkA == pkB;
    return *pkA == *pkB;
}

// Deletes every map and leaves the vector empty (size 0), not just nulled.
template <class T>
void DeleteAll(std::vector<T*>& kMaps)
{
    for (T*& pkMap : kMaps)
    {
        delete pkMap;
        pkMap = nullptr;
    }
    kMaps.clear();
}
} // namespace

//--------------------------------------------------------------------------
// Maps

NiTexturingProperty::Map::Map(NiTexture* pkTexture, uint32_t uiTextureIndex, ClampMode eClamp,
                              FilterMode eFilter, const NiTextureTransform* pkTransform)
    : m_spTexture(pkTexture)
{
    SetTextureIndex(uiTextureIndex);
    SetFilterMode(eFilter);
    SetClampMode(eClamp);
    SetTextureTransform(pkTransform);
}

// The flag word is copied and the texture shared, while the transform is rebuilt so that each map
// owns its own.
NiTexturingProperty::Map::Map(const Map& kOther)
    : NiMemObject(), m_usFlags(kOther.m_usFlags), m_spTexture(kOther.m_spTexture)
{
    SetTextureTransform(kOther.m_pkTransform);
}

NiTexturingProperty::Map::~Map()
{
    delete m_pkTransform;
}

void NiTexturingProperty::Map::SetTextureTransform(const NiTextureTransform* pkTransform)
{
    // The map owns at most one transform; the old one is deleted before the copy is stored.
    delete m_pkTransform;
    m_pkTransform = nullptr;
    if (pkTransform)
    {
        // The copy computes its matrix anew.
        m_pkTransform = new NiTextureTransform(
            pkTransform->GetTranslate(), pkTransform->GetRotate(), pkTransform->GetScale(),
            pkTransform->GetCenter(), pkTransform->GetTransformMethod());
    }
}

void NiTexturingProperty::Map::LoadBinary(NiStream& kStream)
{
    // The texture link is only read here; LinkMap resolves it after every object has loaded.
    kStream.ReadLinkID();
    // Older files store clamp, filter and index as three 32-bit values, masked to 2, 4 and 8 bits
    // (a clamp of 7 becomes 3). Newer files store the packed 16-bit word itself.
    if (kStream.GetFileVersion() < V20_1_0_2)
    {
        uint32_t uiClamp = 0, uiFilter = 0, uiIndex = 0;
        NiStreamLoadBinary(kStream, uiClamp);
        NiStreamLoadBinary(kStream, uiFilter);
        NiStreamLoadBinary(kStream, uiIndex);
        SetClampMode(ClampMode(uiClamp & 0x3));
        SetFilterMode(FilterMode(uiFilter & 0xF));
        SetTextureIndex(uiIndex & 0xFF);
    }
    else
    {
        NiStreamLoadBinary(kStream, m_usFlags);
    }
    if (kStream.GetFileVersion() < V10_3_0_4)
    {
        uint16_t ausIgnored[2];
        NiStreamLoadBinary(kStream, ausIgnored, 2);
    }
    uint8_t ucHasTransform = 0;
    NiStreamLoadBinary(kStream, ucHasTransform);
    // Any earlier transform is dropped; only the byte value 1 leads to a transform being read.
    delete m_pkTransform;
    m_pkTransform = nullptr;
    if (ucHasTransform == 1)
    {
        m_pkTransform = new NiTextureTransform;
        m_pkTransform->LoadBinary(kStream);
    }
}

void NiTexturingProperty::Map::SaveBinary(NiStream& kStream) const
{
    // Always writes the newer layout: the packed word, with no old three fields and no skipped
    // pair.
    kStream.SaveLinkID(m_spTexture);
    NiStreamSaveBinary(kStream, m_usFlags);
    const uint8_t ucHasTransform = m_pkTransform ? 1 : 0;
    NiStreamSaveBinary(kStream, ucHasTransform);
    if (m_pkTransform)
        m_pkTransform->SaveBinary(kStream);
}

bool NiTexturingProperty::Map::IsEqual(const Map* pkOther) const
{
    // The class IDs must match before the subclass versions cast pkOther to their own type.
    return pkOther && GetClassID() == pkOther->GetClassID() &&
           SameTexture(m_spTexture, pkOther->m_spTexture) && m_usFlags == pkOther->m_usFlags &&
           SameTransform(m_pkTransform, pkOther->m_pkTransform);
}

void NiTexturingProperty::Map::AddViewerStrings(NiViewerStringsArray* pkStrings) const
{
    pkStrings->Add(MakeViewerStringPointer("m_spTexture ", m_spTexture.data()));
    pkStrings->Add(
        MakeViewerStringEnum("Clamp Mode ", GetClampMode(), s_apcClampNames, CLAMP_MAX_MODES));
    pkStrings->Add(
        MakeViewerStringEnum("Filter Mode", GetFilterMode(), s_apcFilterNames, FILTER_MAX_MODES));
    pkStrings->Add(MakeViewerStringUInt("Texture Coord Index ", GetTextureIndex()));
}

void NiTexturingProperty::BumpMap::LoadBinary(NiStream& kStream)
{
    Map::LoadBinary(kStream);
    // Order on file: luma scale, luma offset, then bump matrix entries 00, 01, 10, 11.
    float af[6];
    NiStreamLoadBinary(kStream, af, 6);
    m_fLumaScale = af[0];
    m_fLumaOffset = af[1];
    m_fBumpMat00 = af[2];
    m_fBumpMat01 = af[3];
    m_fBumpMat10 = af[4];
    m_fBumpMat11 = af[5];
}

void NiTexturingProperty::BumpMap::SaveBinary(NiStream& kStream) const
{
    Map::SaveBinary(kStream);
    const float af[6] = {m_fLumaScale, m_fLumaOffset, m_fBumpMat00,
                         m_fBumpMat01, m_fBumpMat10,  m_fBumpMat11};
    NiStreamSaveBinary(kStream, af, 6);
}

bool NiTexturingProperty::BumpMap::IsEqual(const Map* pkOther) const
{
    if (!Map::IsEqual(pkOther))
        return false;
    const auto* pkBump = static_cast<const BumpMap*>(pkOther);
    return m_fLumaScale == pkBump->m_fLumaScale && m_fLumaOffset == pkBump->m_fLumaOffset &&
           m_fBumpMat00 == pkBump->m_fBumpMat00 && m_fBumpMat01 == pkBump->m_fBumpMat01 &&
           m_fBumpMat10 == pkBump->m_fBumpMat10 && m_fBumpMat11 == pkBump->m_fBumpMat11;
}

void NiTexturingProperty::ParallaxMap::LoadBinary(NiStream& kStream)
{
    Map::LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_fOffset);
}

void NiTexturingProperty::ParallaxMap::SaveBinary(NiStream& kStream) const
{
    Map::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fOffset);
}

bool NiTexturingProperty::ParallaxMap::IsEqual(const Map* pkOther) const
{
    return Map::IsEqual(pkOther) &&
           m_fOffset == static_cast<const ParallaxMap*>(pkOther)->m_fOffset;
}

void NiTexturingProperty::ShaderMap::LoadBinary(NiStream& kStream)
{
    Map::LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_uiID);
}

void NiTexturingProperty::ShaderMap::SaveBinary(NiStream& kStream) const
{
    Map::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uiID);
}

bool NiTexturingProperty::ShaderMap::IsEqual(const Map* pkOther) const
{
    return Map::IsEqual(pkOther) && m_uiID == static_cast<const ShaderMap*>(pkOther)->m_uiID;
}

//--------------------------------------------------------------------------
// The property

NiTexturingProperty::NiTexturingProperty() : m_kMaps(DEFAULT_MAP_SLOTS, nullptr) {}

// The single base map uses texture coordinate index 0. SetMultiTexture(false) recounts, and with
// only the base slot filled it leaves bit 0 clear.
NiTexturingProperty::NiTexturingProperty(const char* pcFileName) : NiTexturingProperty()
{
    NiSourceTexture* pkTexture = NiSourceTexture::Create(pcFileName);
    SetBaseMap(new Map(pkTexture, 0));
    SetMultiTexture(false);
    SetApplyMode(APPLY_MODULATE);
}

NiTexturingProperty::~NiTexturingProperty()
{
    DeleteAll(m_kMaps);
    DeleteAll(m_kShaderMaps);
}

void NiTexturingProperty::SetMultiTexture(bool bOn)
{
    // Turning on sets bit 0 outright. Turning off recounts instead, so bit 0 stays set while any
    // non-base slot is filled.
    if (bOn)
        m_usFlags |= 0x0001;
    else
        RecountMultiTexture();
}

void NiTexturingProperty::RecountMultiTexture()
{
    bool bOthers = false;
    // Starts at 1 because the base map alone is not multitexturing; the loop stops at the first
    // filled slot.
    for (size_t i = 1; i < m_kMaps.size() && !bOthers; ++i)
        bOthers = m_kMaps[i] != nullptr;
    SetField(m_usFlags, bOthers, 0x0001, 0);
}

// A slot past the end grows the vector only for a real map, so storing null there does nothing.
// Storing the map already in place does not delete it.
void NiTexturingProperty::SetMapAt(uint32_t uiIndex, Map* pkMap)
{
    if (uiIndex >= m_kMaps.size())
    {
        if (!pkMap)
            return;
        m_kMaps.resize(size_t(uiIndex) + 1, nullptr);
    }
    if (m_kMaps[uiIndex] != pkMap)
        delete m_kMaps[uiIndex];
    m_kMaps[uiIndex] = pkMap;
    RecountMultiTexture();
}

void NiTexturingProperty::SetDecalMap(uint32_t uiDecal, Map* pkMap)
{
    // Only a change between empty and filled moves the count, so replacing one decal with another
    // keeps it; the stored count is capped at 0xFF.
    const bool bWas = GetDecalMap(uiDecal) != nullptr;
    SetMapAt(DECAL_BASE + uiDecal, pkMap);
    uint32_t uiCount = GetDecalMapCount();
    if (bWas && !pkMap)
        --uiCount;
    else if (!bWas && pkMap)
        ++uiCount;
    SetField(m_usFlags, uiCount > 0xFF ? 0xFF : uiCount, 0x0FF0, 4);
}

// Grows by the same rule as SetMapAt but touches no flag bits.
void NiTexturingProperty::SetShaderMap(uint32_t uiIndex, ShaderMap* pkMap)
{
    if (uiIndex >= m_kShaderMaps.size())
    {
        if (!pkMap)
            return;
        m_kShaderMaps.resize(size_t(uiIndex) + 1, nullptr);
    }
    if (m_kShaderMaps[uiIndex] != pkMap)
        delete m_kShaderMaps[uiIndex];
    m_kShaderMaps[uiIndex] = pkMap;
}

const NiFixedString& NiTexturingProperty::GetMapName(uint32_t uiKind)
{
    static const NiFixedString s_kNone;
    return uiKind < MAP_NAME_COUNT ? s_akMapNames[uiKind] : s_kNone;
}

bool NiTexturingProperty::GetMapIndexFromName(const char* pcName, uint32_t& uiKind)
{
    if (!pcName)
        return false;
    for (uint32_t i = 0; i < MAP_NAME_COUNT; ++i)
    {
        // A pointer taken from the table matches by identity; other text is compared ignoring
        // case, so "normal" gives 6.
        if (pcName == s_akMapNames[i].c_str() || strcasecmp(pcName, s_apcMapNames[i]) == 0)
        {
            uiKind = i;
            return true;
        }
    }
    return false;
}

void NiTexturingProperty::CreateMapNames()
{
    // Must run before either name lookup can find anything.
    for (uint32_t i = 0; i < MAP_NAME_COUNT; ++i)
        s_akMapNames[i] = s_apcMapNames[i];
}

void NiTexturingProperty::ReleaseMapNames()
{
    for (NiFixedString& kName : s_akMapNames)
        kName = nullptr;
}

void NiTexturingProperty::CopyMembers(NiTexturingProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    // Flags are copied verbatim. Each map is rebuilt through Duplicate, so the clone owns separate
    // maps that share their textures.
    pkDest->m_usFlags = m_usFlags;
    DeleteAll(pkDest->m_kMaps);
    pkDest->m_kMaps.resize(m_kMaps.size(), nullptr);
    for (size_t i = 0; i < m_kMaps.size(); ++i)
        pkDest->m_kMaps[i] = m_kMaps[i] ? m_kMaps[i]->Duplicate() : nullptr;
    for (uint32_t i = 0; i < m_kShaderMaps.size(); ++i)
    {
        if (m_kShaderMaps[i])
            pkDest->SetShaderMap(i, new ShaderMap(*m_kShaderMaps[i]));
    }
}

NiObject* NiTexturingProperty::CreateClone(NiCloningProcess& kCloning)
{
    NiTexturingProperty* pkClone = new NiTexturingProperty;
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

NiTexturingProperty::Map* NiTexturingProperty::LoadMap(NiStream& kStream, uint32_t uiIndex)
{
    Map* pkMap = nullptr;
    if (uiIndex == BUMP_INDEX)
        pkMap = new BumpMap;
    else if (uiIndex == PARALLAX_INDEX && kStream.GetFileVersion() >= V20_2_0_5)
        pkMap = new ParallaxMap;
    else
        pkMap = new Map;
    pkMap->LoadBinary(kStream);
    return pkMap;
}

bool NiTexturingProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    const uint32_t uiVersion = kStream.GetFileVersion();
    // Old files give a 32-bit apply mode, stored under mask 0x000E at shift 1; newer files give
    // the whole flag word.
    if (uiVersion < V20_1_0_2)
    {
        uint32_t uiApply = APPLY_MODULATE;
        NiStreamLoadBinary(kStream, uiApply);
        // The two highlight modes of old files read as modulate.
        if (uiApply == APPLY_HILIGHT || uiApply == APPLY_HILIGHT2)
            uiApply = APPLY_MODULATE;
        SetField(m_usFlags, uiApply, 0x000E, 1);
    }
    else
    {
        NiStreamLoadBinary(kStream, m_usFlags);
        // The decal count is cleared because LinkObject recounts it from the filled slots.
        m_usFlags &= ~0x0FF0;
    }

    // Every slot takes at least its present byte.
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // Fails if the read failed, the count is above 0xFFFF, or fewer bytes remain than one per
    // slot. Since DeleteAll has not run yet, a failure keeps the previous maps.
    if (kStream.GetLoadFailed() || uiCount > MAX_FILE_SLOTS || !kStream.CanReadCount(uiCount, 1))
    {
        kStream.SetLoadFailed("texturing property: map count beyond the data");
        return false;
    }
    DeleteAll(m_kMaps);
    // Older files lack the normal and parallax slots.
    const uint32_t uiSlots = (uiVersion < V20_2_0_5 && uiCount > 6) ? uiCount + 2 : uiCount;
    // An old file with 7 slots gets 9, so its two decals in the normal and parallax positions
    // cannot spill past the end. Old files with 6 or fewer slots keep their count.
    m_kMaps.assign(uiSlots, nullptr);
    // Stops once the stream fails, leaving the remaining slots null.
    for (uint32_t i = 0; i < uiCount && !kStream.GetLoadFailed(); ++i)
    {
        uint8_t ucPresent = 0;
        NiStreamLoadBinary(kStream, ucPresent);
        if (ucPresent)
            m_kMaps[i] = LoadMap(kStream, i);
    }

    uint32_t uiShaderCount = 0;
    NiStreamLoadBinary(kStream, uiShaderCount);
    if (kStream.GetLoadFailed() || uiShaderCount > MAX_FILE_SLOTS ||
        !kStream.CanReadCount(uiShaderCount, 1))
    {
        kStream.SetLoadFailed("texturing property: shader map count beyond the data");
        return false;
    }
    DeleteAll(m_kShaderMaps);
    // Same present-byte layout as the map slots, but with no version handling and always the
    // ShaderMap class.
    m_kShaderMaps.assign(uiShaderCount, nullptr);
    for (uint32_t i = 0; i < uiShaderCount && !kStream.GetLoadFailed(); ++i)
    {
        uint8_t ucPresent = 0;
        NiStreamLoadBinary(kStream, ucPresent);
        if (ucPresent)
        {
            m_kShaderMaps[i] = new ShaderMap;
            m_kShaderMaps[i]->LoadBinary(kStream);
        }
    }
    // Bit 0 is rederived from the slots actually filled, whatever the file said.
    RecountMultiTexture();
    return !kStream.GetLoadFailed();
}

void NiTexturingProperty::LinkMap(NiStream& kStream, Map* pkMap)
{
    // A link to an object that is not a texture leaves the map without one.
    pkMap->SetTexture(kStream.GetObjectFromLinkIDAs<NiTexture>());
}

void NiTexturingProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
    // Each filled slot at or past DECAL_BASE counts, capped at 0xFF; three decals give 3 under
    // mask 0x0FF0.
    uint32_t uiDecals = 0;
    for (size_t i = 0; i < m_kMaps.size(); ++i)
    {
        if (!m_kMaps[i])
            continue;
        LinkMap(kStream, m_kMaps[i]);
        if (i >= DECAL_BASE)
            ++uiDecals;
    }
    SetField(m_usFlags, uiDecals > 0xFF ? 0xFF : uiDecals, 0x0FF0, 4);
    // Runs after the count is set, because MoveOldDecals adds the moved maps to it.
    if (kStream.GetFileVersion() < V20_2_0_5)
        MoveOldDecals();
    for (ShaderMap* pkMap : m_kShaderMaps)
    {
        if (pkMap)
            LinkMap(kStream, pkMap);
    }
}

void NiTexturingProperty::MoveOldDecals()
{
    // Older files keep decal 0 and decal 1 in the slots that now hold the
    // normal and parallax maps; they move in front of the file's other
    // decals. Maps move (never copy), so none is lost or held twice.
    Map* pkOld0 = GetMapAt(NORMAL_INDEX);
    Map* pkOld1 = GetMapAt(PARALLAX_INDEX);
    // Covers an old file with several decals: two load into the normal and parallax slots and one
    // into the decal area. That one moves up two slots, the other two fill decal slots 0 and 1,
    // and the count becomes 3.
    if (!pkOld0 && !pkOld1)
        return;
    // With decal 1 alone the file's decals still go behind slot 9, where
    // decal 1 lands.
    const uint32_t uiShift = pkOld1 ? 2 : 1;
    uint32_t uiDecals = GetDecalMapCount();
    // Only existing decals need to move; the shift covers every slot from DECAL_BASE to the end,
    // empty or not.
    if (uiDecals != 0)
    {
        const size_t uiOldSize = m_kMaps.size();
        m_kMaps.resize(uiOldSize + uiShift, nullptr);
        // Runs from the top down, from uiOldSize - 1 to DECAL_BASE, so no map is overwritten
        // before it moves.
        for (size_t i = uiOldSize; i-- > DECAL_BASE;)
        {
            m_kMaps[i + uiShift] = m_kMaps[i];
            m_kMaps[i] = nullptr;
        }
    }
    // With no decals in the file, the vector may end before the slots the moved maps need.
    const size_t uiNeeded = pkOld1 ? DECAL_BASE + 2 : DECAL_BASE + 1;
    if (m_kMaps.size() < uiNeeded)
        m_kMaps.resize(uiNeeded, nullptr);
    m_kMaps[NORMAL_INDEX] = nullptr;
    m_kMaps[PARALLAX_INDEX] = nullptr;
    if (pkOld0)
    {
        m_kMaps[DECAL_BASE] = pkOld0;
        ++uiDecals;
    }
    if (pkOld1)
    {
        m_kMaps[DECAL_BASE + 1] = pkOld1;
        ++uiDecals;
    }
    SetField(m_usFlags, uiDecals > 0xFF ? 0xFF : uiDecals, 0x0FF0, 4);
    // The normal and parallax slots were emptied, so bit 0 is rederived.
    RecountMultiTexture();
}

bool NiTexturingProperty::RegisterStreamables(NiStream& kStream)
{
    if (!NiProperty::RegisterStreamables(kStream))
        return false;
    for (Map* pkMap : m_kMaps)
    {
        // Registers each texture so that it is written along with the property.
        if (pkMap && pkMap->GetTexture())
            pkMap->GetTexture()->RegisterStreamables(kStream);
    }
    for (ShaderMap* pkMap : m_kShaderMaps)
    {
        if (pkMap && pkMap->GetTexture())
            pkMap->GetTexture()->RegisterStreamables(kStream);
    }
    return true;
}

void NiTexturingProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    // The packed word is written with its decal count; loading clears that count and LinkObject
    // recomputes it.
    NiStreamSaveBinary(kStream, m_usFlags);
    // The count is the vector size, trailing empty slots included; each slot gets a present byte.
    NiStreamSaveBinary(kStream, uint32_t(m_kMaps.size()));
    for (const Map* pkMap : m_kMaps)
    {
        NiStreamSaveBinary(kStream, uint8_t(pkMap ? 1 : 0));
        if (pkMap)
            pkMap->SaveBinary(kStream);
    }
    NiStreamSaveBinary(kStream, uint32_t(m_kShaderMaps.size()));
    for (const ShaderMap* pkMap : m_kShaderMaps)
    {
        NiStreamSaveBinary(kStream, uint8_t(pkMap ? 1 : 0));
        if (pkMap)
            pkMap->SaveBinary(kStream);
    }
}

bool NiTexturingProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    const auto* pkOther = static_cast<NiTexturingProperty*>(pkObject);
    // The flags, including the decal count and multitexture bit, must match, as must both vector
    // sizes, so one extra trailing empty slot makes two properties unequal.
    if (m_usFlags != pkOther->m_usFlags || m_kMaps.size() != pkOther->m_kMaps.size() ||
        m_kShaderMaps.size() != pkOther->m_kShaderMaps.size())
        return false;
    for (size_t i = 0; i < m_kMaps.size(); ++i)
    {
        const Map* pkA = m_kMaps[i];
        const Map* pkB = pkOther->m_kMaps[i];
        // A map on only one side makes the properties unequal.
        if ((pkA == nullptr) != (pkB == nullptr) || (pkA && !pkA->IsEqual(pkB)))
            return false;
    }
    for (size_t i = 0; i < m_kShaderMaps.size(); ++i)
    {
        const ShaderMap* pkA = m_kShaderMaps[i];
        const ShaderMap* pkB = pkOther->m_kShaderMaps[i];
        if ((pkA == nullptr) != (pkB == nullptr) || (pkA && !pkA->IsEqual(pkB)))
            return false;
    }
    return true;
}

void NiTexturingProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    for (uint32_t i = 0; i < m_kMaps.size(); ++i)
    {
        const Map* pkMap = m_kMaps[i];
        if (!pkMap)
            continue;
        // Decals are numbered from 0, so the slot DECAL_BASE + 2 is labelled "MultiTexture Decal
        // Map 2".
        if (i < DECAL_BASE)
        {
            pkStrings->Add(MakeViewerStringUInt(s_apcMapLabels[i], i));
        }
        else
        {
            char acLabel[48];
            NiSprintf(acLabel, sizeof(acLabel), "MultiTexture Decal Map %d", int(i - DECAL_BASE));
            pkStrings->Add(MakeViewerStringUInt(acLabel, i));
        }
        // Bump and parallax maps add their own fields before the common ones.
        if (pkMap->GetClassID() == Map::CLASS_BUMP)
        {
            const auto* pkBump = static_cast<const BumpMap*>(pkMap);
            pkStrings->Add(MakeViewerStringFloat("m_fLumaScale", pkBump->m_fLumaScale));
            pkStrings->Add(MakeViewerStringFloat("m_fLumaOffset", pkBump->m_fLumaOffset));
            pkStrings->Add(MakeViewerStringFloat("m_fBumpMat00", pkBump->m_fBumpMat00));
            pkStrings->Add(MakeViewerStringFloat("m_fBumpMat01", pkBump->m_fBumpMat01));
            pkStrings->Add(MakeViewerStringFloat("m_fBumpMat10", pkBump->m_fBumpMat10));
            pkStrings->Add(MakeViewerStringFloat("m_fBumpMat11", pkBump->m_fBumpMat11));
        }
        else if (pkMap->GetClassID() == Map::CLASS_PARALLAX)
        {
            pkStrings->Add(MakeViewerStringFloat(
                "m_fParallaxOffset", static_cast<const ParallaxMap*>(pkMap)->m_fOffset));
        }
        pkMap->AddViewerStrings(pkStrings);
    }
    for (uint32_t i = 0; i < m_kShaderMaps.size(); ++i)
    {
        const ShaderMap* pkMap = m_kShaderMaps[i];
        if (!pkMap)
            continue;
        pkStrings->Add(MakeViewerStringUInt("Shader Map", i));
        pkStrings->Add(MakeViewerStringUInt("m_uiID", pkMap->m_uiID));
        pkMap->AddViewerStrings(pkStrings);
    }
}

/*
 * Reads the light data file into the manager's records and answers lookups on them. Load clears
 * the data and asks the file manager to load the file at once through the callback object made in
 * the constructor. That callback takes a buffer from SupplyBuffer, then reaches ParseBuffer
 * through OnParse, which parses the buffer and frees it. Parse reads the image in one fixed order
 * and keeps the result only when the reader reports no overrun at the end. One shared manager is
 * reached through the static instance.
 */
#include "world/lights/LightDataManager.h"

#include "engine/core/system/NiAllocator.h"
#include "sdk/crt/byte_order.h"

namespace
{

// Twelve bytes: red, green and blue as floats.
NiColor ReadLightColor(crt::LeReader& kIn)
{
    NiColor k;
    k.r = kIn.F32();
    k.g = kIn.F32();
    k.b = kIn.F32();
    return k;
}

// Weather set 0, then set 1; each set four bands of colour and value.
void ReadLightDataBandSets(crt::LeReader& kIn, LightDataBandSets& kBlock)
{
    // Eight colour-and-value pairs of 16 bytes each, or 128 bytes per block.
    for (int s = 0; s < 2; s++)
        for (int b = 0; b < 4; b++)
        {
            kBlock.akColour[s][b] = ReadLightColor(kIn);
            kBlock.afValue[s][b] = kIn.F32();
        }
}

// A count as the file stores it: a negative count means no records.
size_t ReadLightCount(crt::LeReader& kIn, size_t uiRecordSize)
{
    // Example: a count of 3 with 130-byte records needs 390 more bytes, and a count of -2 gives 0.
    const int16_t sCount = kIn.I16();
    if (sCount <= 0)
        return 0;
    // Every record must be in the file before any is kept.
    if (!kIn.Need(size_t(sCount) * uiRecordSize))
        return 0;
    return size_t(sCount);
}

} // namespace

CLightDataManager::CLightDataManager()
    : m_pkCallback(std::make_unique<CCallBackObject<CLightDataManager>>(
          this, &CLightDataManager::SupplyBuffer, &CLightDataManager::OnParse))
{
}

CLightDataManager::~CLightDataManager()
{
    Clear();
    // Unlinked from the loader before the records it would parse into go.
    m_pkCallback.reset();
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

CLightDataManager* CLightDataManager::Create()
{
    if (!s_pkInstance)
        s_pkInstance = new CLightDataManager;
    return s_pkInstance;
}

void CLightDataManager::Destroy()
{
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

void CLightDataManager::Clear()
{
    m_kMaps.clear();
    m_kAreas.clear();
    m_kSpeculars.clear();
    m_pkEffectAmbient.reset();
    m_pkMainLight.reset();
    for (int i = 0; i < 3; i++)
        m_akDayPositions[i] = m_akDayAngles[i] = m_akNightPositions[i] = m_akNightAngles[i] =
            NiPoint3(0, 0, 0);
    m_bLoaded = false;
}

bool CLightDataManager::Load()
{
    Clear();
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
        return false;
    // m_bLoaded is set only by a successful Parse inside the callback, so a failed load answers
    // false.
    pkLoader->LoadNow(kFileName, m_pkCallback.get(), 0);
    return m_bLoaded;
}

bool CLightDataManager::SupplyBuffer(CFileRequest& kRequest)
{
    if (kRequest.size == 0)
        return false;
    kRequest.buffer = NiAlloc(kRequest.size);
    return kRequest.buffer != nullptr;
}

void CLightDataManager::ParseBuffer(CFileRequest& kRequest)
{
    Parse(static_cast<const uint8_t*>(kRequest.buffer), kRequest.size);
    // The buffer is freed whatever Parse answers.
    NiFree(kRequest.buffer);
    kRequest.buffer = nullptr;
}

bool CLightDataManager::Parse(const uint8_t* pucData, size_t uiSize)
{
    Clear();
    crt::LeReader kIn(pucData, uiSize);

    // Each area record is 130 bytes: a 2-byte identifier and a 128-byte band block.
    m_kAreas.resize(ReadLightCount(kIn, 130));
    for (LightDataAreaRecord& k : m_kAreas)
    {
        k.sId = kIn.I16();
        ReadLightDataBandSets(kIn, k.kSets);
    }

    // Six key frames of 24 bytes: three for the day set, then three for the night set, each a
    // position followed by its angles.
    for (int iSet = 0; iSet < 2; iSet++)
    {
        NiPoint3* pkPositions = iSet == 0 ? m_akDayPositions : m_akNightPositions;
        NiPoint3* pkAngles = iSet == 0 ? m_akDayAngles : m_akNightAngles;
        for (int i = 0; i < 3; i++)
        {
            pkPositions[i].x = kIn.F32();
            pkPositions[i].y = kIn.F32();
            pkPositions[i].z = kIn.F32();
            pkAngles[i].x = kIn.F32();
            pkAngles[i].y = kIn.F32();
            pkAngles[i].z = kIn.F32();
        }
    }

    // Each map record is 114 bytes: identifier 2, four sun colours 48, four ambient colours 48 and
    // four dimmers 16.
    const size_t uiMaps = ReadLightCount(kIn, 114);
    for (size_t i = 0; i < uiMaps; i++)
    {
        LightDataMapRecord k;
        const int16_t sId = kIn.I16();
        for (NiColor& c : k.akSunDiffuse)
            c = ReadLightColor(kIn);
        for (NiColor& c : k.akAmbient)
            c = ReadLightColor(kIn);
        for (float& f : k.afDimmer)
            f = kIn.F32();
        // A repeated identifier keeps its first record.
        m_kMaps.emplace(sId, k);
    }

    // Band-major here, both weather sets per band.
    m_kSpeculars.resize(ReadLightCount(kIn, 98));
    // Each specular record is 98 bytes: a 2-byte identifier plus eight 12-byte colours.
    for (LightDataSpecularRecord& k : m_kSpeculars)
    {
        k.sId = kIn.I16();
        for (int b = 0; b < 4; b++)
            for (int s = 0; s < 2; s++)
                k.akColour[s][b] = ReadLightColor(kIn);
    }

    // The two blocks follow with no count before them. A short file still allocates them, but the
    // Ok check below clears them again.
    m_pkEffectAmbient = std::make_unique<LightDataBandSets>();
    ReadLightDataBandSets(kIn, *m_pkEffectAmbient);
    m_pkMainLight = std::make_unique<LightDataBandSets>();
    ReadLightDataBandSets(kIn, *m_pkMainLight);

    // Overruns are checked only here, so damage anywhere in the file leaves every record cleared
    // and the data not loaded.
    if (!kIn.Ok())
    {
        Clear();
        return false;
    }
    m_bLoaded = true;
    return true;
}

const LightDataAreaRecord* CLightDataManager::GetAreaRecord(int16_t sId) const
{
    // The search is linear in file order, so the first record with a repeated identifier wins.
    for (const LightDataAreaRecord& k : m_kAreas)
        if (k.sId == sId)
            return &k;
    return nullptr;
}

const LightDataSpecularRecord* CLightDataManager::GetSpecularRecord(int16_t sId) const
{
    for (const LightDataSpecularRecord& k : m_kSpeculars)
        if (k.sId == sId)
            return &k;
    return nullptr;
}

const NiPoint3* CLightDataManager::GetSunPositions(int32_t iBand) const
{
    // Any band other than 3, including values out of range, selects the day set.
    return iBand == 3 ? m_akNightPositions : m_akDayPositions;
}

const NiPoint3* CLightDataManager::GetSunAngles(int32_t iBand) const
{
    return iBand == 3 ? m_akNightAngles : m_akDayAngles;
}

const LightDataMapRecord* CLightDataManager::GetMapRecord(int32_t iMapId) const
{
    // Only the low 16 bits count, read as signed: map id 70000 finds record 4464, and 65535 finds
    // -1.
    auto it = m_kMaps.find(int16_t(uint16_t(uint32_t(iMapId) & 0xFFFF)));
    return it == m_kMaps.end() ? nullptr : &it->second;
}

const NiColor* CLightDataManager::GetMapAmbientColours(int32_t iMapId) const
{
    const LightDataMapRecord* pk = GetMapRecord(iMapId);
    return pk ? pk->akAmbient : nullptr;
}

const float* CLightDataManager::GetMapDimmers(int32_t iMapId) const
{
    const LightDataMapRecord* pk = GetMapRecord(iMapId);
    return pk ? pk->afDimmer : nullptr;
}

#pragma once
// The colours of the field world's lights, read from "Light/LightData": per
// lighting area an ambient colour and dimmer for each time band and weather
// set, the sun's key positions and angles for day and night, per map the
// sun's colour, the map lights' ambient colour and the dimmer for each band,
// specular colour sets, and the colour blocks of the light manager's effect
// ambient light and main directional light.
//
// Time bands are the world clock's: 0 morning, 1 day, 2 evening, 3 night.
// The weather set is 0 in fair weather and 1 while it rains.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiPoint3.h"
#include "platform/CFileManager.h"

// Colour and value (dimmer) by weather set and time band.
struct LightDataBandSets
{
    NiColor akColour[2][4];
    float afValue[2][4] = {};
};

// One lighting area's ambient light.
struct LightDataAreaRecord
{
    int16_t sId = 0;
    LightDataBandSets kSets;
};

// One map's sun colour, its ambient lights' colour and the dimmer of both,
// by time band.
struct LightDataMapRecord
{
    NiColor akSunDiffuse[4];
    NiColor akAmbient[4];
    float afDimmer[4] = {};
};

// Specular colours by weather set and time band.
struct LightDataSpecularRecord
{
    int16_t sId = 0;
    NiColor akColour[2][4];
};

class CLightDataManager
{
public:
    static constexpr const char* kFileName = "Light/LightData";

    CLightDataManager();
    virtual ~CLightDataManager();
    CLightDataManager(const CLightDataManager&) = delete;
    CLightDataManager& operator=(const CLightDataManager&) = delete;

    // The one manager of the game task (null until created).
    static CLightDataManager* GetInstance() { return s_pkInstance; }
    static CLightDataManager* Create();
    static void Destroy();
    // Makes another manager (a test's, or none) the one.
    static void SetInstance(CLightDataManager* pkManager) { s_pkInstance = pkManager; }

    // Clears, then reads the file through the loader and waits for it;
    // whether the data is there. A missing, empty or damaged file leaves
    // the data empty and answers false.
    bool Load();
    // Frees every record and block; the data counts as not loaded.
    void Clear();
    // The loader's two steps: a buffer of the file's size (declined for an
    // empty file), then the parse, which frees the buffer.
    bool SupplyBuffer(CFileRequest& kRequest);
    void ParseBuffer(CFileRequest& kRequest);
    // Reads a whole file image; false (and nothing kept) when a count or a
    // record runs past the end.
    bool Parse(const uint8_t* pucData, size_t uiSize);
    bool IsLoaded() const { return m_bLoaded; }
    CCallBackObjectBase* GetCallback() const { return m_pkCallback.get(); }

    // The first area record (file order) with the identifier, or null.
    const LightDataAreaRecord* GetAreaRecord(int16_t sId) const;
    int16_t GetAreaCount() const { return int16_t(m_kAreas.size()); }
    const LightDataSpecularRecord* GetSpecularRecord(int16_t sId) const;
    int16_t GetSpecularCount() const { return int16_t(m_kSpeculars.size()); }
    // The sun's three key positions and angles (radians) of the band's set:
    // the day set for bands 0 to 2, the night set for band 3.
    const NiPoint3* GetSunPositions(int32_t iBand) const;
    const NiPoint3* GetSunAngles(int32_t iBand) const;
    // The map record whose identifier is the low 16 bits of the map id
    // (the first such record of the file), or null.
    const LightDataMapRecord* GetMapRecord(int32_t iMapId) const;
    const NiColor* GetMapAmbientColours(int32_t iMapId) const;
    const float* GetMapDimmers(int32_t iMapId) const;
    // The effect ambient light's and the main directional light's colours
    // and dimmers; null while nothing is loaded.
    const LightDataBandSets* GetEffectAmbientBlock() const { return m_pkEffectAmbient.get(); }
    const LightDataBandSets* GetMainLightBlock() const { return m_pkMainLight.get(); }

    // Filling by hand (tools and tests), in file order: a map identifier
    // already present keeps its first record.
    void AddAreaRecord(const LightDataAreaRecord& k) { m_kAreas.push_back(k); }
    void AddMapRecord(int16_t sId, const LightDataMapRecord& k) { m_kMaps.emplace(sId, k); }
    void AddSpecularRecord(const LightDataSpecularRecord& k) { m_kSpeculars.push_back(k); }
    void SetEffectAmbientBlock(const LightDataBandSets& k)
    {
        m_pkEffectAmbient = std::make_unique<LightDataBandSets>(k);
    }
    void SetMainLightBlock(const LightDataBandSets& k)
    {
        m_pkMainLight = std::make_unique<LightDataBandSets>(k);
    }

private:
    void OnParse(CFileRequest& kRequest) { ParseBuffer(kRequest); }

    std::map<int16_t, LightDataMapRecord> m_kMaps;
    NiPoint3 m_akDayPositions[3];
    NiPoint3 m_akDayAngles[3];
    NiPoint3 m_akNightPositions[3];
    NiPoint3 m_akNightAngles[3];
    std::vector<LightDataAreaRecord> m_kAreas;
    std::vector<LightDataSpecularRecord> m_kSpeculars;
    std::unique_ptr<LightDataBandSets> m_pkEffectAmbient;
    std::unique_ptr<LightDataBandSets> m_pkMainLight;
    std::unique_ptr<CCallBackObject<CLightDataManager>> m_pkCallback;
    bool m_bLoaded = false;

    static inline CLightDataManager* s_pkInstance = nullptr;
};

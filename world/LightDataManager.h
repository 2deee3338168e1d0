#pragma once
// The light data of the field world: per lighting area an ambient colour and
// dimmer for each time band and weather set, per map the sun's diffuse
// colour, the map lights' ambient colour and the dimmer for each band,
// specular colour sets, and the colours and values of the light manager's
// effect ambient light and main directional light.
//
// This holds the records and answers the lookups the world clock makes; the
// light data file's loading fills them (Load, tools and tests add records).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/math/NiColor.h"

// Colours and values of two weather sets of four time bands.
struct LightDataBandSets
{
    NiColor akColour[2][4];
    float afValue[2][4] = {};
};

struct LightDataAreaRecord
{
    int16_t sId = 0;
    LightDataBandSets kSets;
};

struct LightDataMapRecord
{
    NiColor akSunDiffuse[4];
    NiColor akAmbient[4];
    float afDimmer[4] = {};
};

struct LightDataSpecularRecord
{
    int16_t sId = 0;
    NiColor akColour[2][4]; // weather set, band
};

class CLightDataManager
{
public:
    CLightDataManager() = default;
    virtual ~CLightDataManager() = default;
    CLightDataManager(const CLightDataManager&) = delete;
    CLightDataManager& operator=(const CLightDataManager&) = delete;

    static CLightDataManager* GetInstance() { return s_pkInstance; }
    static void SetInstance(CLightDataManager* pkManager) { s_pkInstance = pkManager; }

    // Frees every record and both blocks.
    void Clear()
    {
        m_kMaps.clear();
        m_kAreas.clear();
        m_kSpecular.clear();
        m_pkEffectAmbient.reset();
        m_pkMainLight.reset();
    }

    // Lookups: the first record with the identifier, or null.
    const LightDataAreaRecord* GetAreaRecord(int16_t sId) const
    {
        for (const LightDataAreaRecord& k : m_kAreas)
            if (k.sId == sId)
                return &k;
        return nullptr;
    }
    int16_t GetAreaCount() const { return static_cast<int16_t>(m_kAreas.size()); }
    const LightDataSpecularRecord* GetSpecularRecord(int16_t sId) const
    {
        for (const LightDataSpecularRecord& k : m_kSpecular)
            if (k.sId == sId)
                return &k;
        return nullptr;
    }
    // The map-light record of the low 16 bits of a map identifier.
    const LightDataMapRecord* GetMapRecord(int32_t iMapId) const
    {
        auto it = m_kMaps.find(static_cast<int16_t>(iMapId));
        return it == m_kMaps.end() ? nullptr : &it->second;
    }
    const NiColor* GetMapAmbientColours(int32_t iMapId) const
    {
        const LightDataMapRecord* pk = GetMapRecord(iMapId);
        return pk ? pk->akAmbient : nullptr;
    }
    const float* GetMapDimmers(int32_t iMapId) const
    {
        const LightDataMapRecord* pk = GetMapRecord(iMapId);
        return pk ? pk->afDimmer : nullptr;
    }
    const LightDataBandSets* GetEffectAmbientBlock() const { return m_pkEffectAmbient.get(); }
    const LightDataBandSets* GetMainLightBlock() const { return m_pkMainLight.get(); }

    // Filling, in file order: a map identifier already present keeps its
    // first record.
    void AddAreaRecord(const LightDataAreaRecord& k) { m_kAreas.push_back(k); }
    void AddMapRecord(int16_t sId, const LightDataMapRecord& k) { m_kMaps.emplace(sId, k); }
    void AddSpecularRecord(const LightDataSpecularRecord& k) { m_kSpecular.push_back(k); }
    void SetEffectAmbientBlock(const LightDataBandSets& k)
    {
        m_pkEffectAmbient = std::make_unique<LightDataBandSets>(k);
    }
    void SetMainLightBlock(const LightDataBandSets& k)
    {
        m_pkMainLight = std::make_unique<LightDataBandSets>(k);
    }

private:
    std::map<int16_t, LightDataMapRecord> m_kMaps;
    std::vector<LightDataAreaRecord> m_kAreas;
    std::vector<LightDataSpecularRecord> m_kSpecular;
    std::unique_ptr<LightDataBandSets> m_pkEffectAmbient;
    std::unique_ptr<LightDataBandSets> m_pkMainLight;

    static inline CLightDataManager* s_pkInstance = nullptr;
};

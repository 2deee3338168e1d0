#pragma once
// The static description of every field map, read once at game start from
// seven tables: which map a location shows by time of day, the model files,
// tree list, wind and collision file of each map, the far clip and fog of
// each time band, the entrances between maps and fixed placement points.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/CFileManager.h"
#include "sdk/speedtree/speed_wind.h"

struct MapLocationRecord
{
    uint16_t usLocationId = 0;
    int16_t sDayMapId = -1;
    int16_t sNightMapId = -1;
    int16_t sAlternateMapId = -1;
    int16_t sExtra = 0;
};

// One time band's far clip of the cameras, depth of the scene's fog and
// the renderer's maximum fog value.
struct MapClipFog
{
    float fFarClip = 0.0f;
    float fFogDepth = 0.0f;
    float fMaxFog = 0.0f;
};

struct MapRecord
{
    enum Word
    {
        WORD_MAIN_MODEL = 0,
        WORD_BACKGROUND_MODEL = 1,
        WORD_SKY_MODEL = 2,
        WORD_DISTANT_MODEL = 3,
        WORD_TREE_LIST = 4,
        WORD_WIND = 5,
        WORD_SHADOW_MODEL = 6,
        WORD_COLLISION = 7,
        WORD_SOUND = 8,
        WORD_SOUND_EMITTER_MODEL = 9,
        WORD_COUNT = 11
    };
    int16_t asWord[WORD_COUNT] = {};
    // Morning, day, evening, night.
    MapClipFog akBand[4];
};

struct MapModelListEntry
{
    int32_t iId = -1;
    std::string kName;
};

struct MapEntrance
{
    uint32_t uiEntranceId = 0;
    float fX = 0.0f, fY = 0.0f, fZ = 0.0f;
    // Turn about the vertical axis, radians.
    float fYaw = 0.0f;
};

struct MapConnectionRecord
{
    std::vector<MapEntrance> kEntrances;
    // Entrance id remaps: from, to.
    std::vector<std::pair<uint32_t, uint32_t>> kRemaps;
};

struct MapPosition
{
    float fX = 0.0f, fY = 0.0f, fZ = 0.0f, fYaw = 0.0f;
};

struct MapPoint
{
    float fX = 0.0f, fY = 0.0f, fZ = 0.0f;
};

class CMapDataManager
{
public:
    static constexpr int kTableCount = 7;
    static constexpr uint32_t kAllTables = (1u << kTableCount) - 1;
    static constexpr size_t kHdrRecordSize = 132;
    // The tables in the order they load.
    static const char* const kTableNames[kTableCount];

    CMapDataManager();
    virtual ~CMapDataManager();
    CMapDataManager(const CMapDataManager&) = delete;
    CMapDataManager& operator=(const CMapDataManager&) = delete;

    // The one manager of the game task (null until created).
    static CMapDataManager* GetInstance() { return s_pkInstance; }
    static CMapDataManager* Create();
    static void Destroy();

    // Clears, then loads the seven tables in order through the loader,
    // waiting for each; true when every table was there and read whole. A
    // missing or damaged table stays empty (its lookups answer null or -1).
    bool Load();
    void Clear();
    // Reads one table's file image; false (the table left empty) when a
    // count, length or index does not fit the file.
    bool ParseTable(int iTable, const uint8_t* pucData, size_t uiSize);
    uint32_t GetLoadedTables() const { return m_uiLoadedTables; }
    CCallBackObjectBase* GetCallback() const { return m_pkCallback.get(); }

    const MapLocationRecord* GetLocation(int32_t iLocationId) const;
    const MapRecord* GetMapRecord(int32_t iMapId) const;
    // The four bands' clip and fog values of a map, or null for a map
    // without a record (a test may stand in).
    virtual const MapClipFog* GetClipFogTable(int32_t iMapId) const
    {
        const MapRecord* pk = GetMapRecord(iMapId);
        return pk ? pk->akBand : nullptr;
    }
    // The map a location shows at an hour (the night map at night), -1
    // without a location record.
    int32_t GetLocationMapId(int32_t iLocationId, uint32_t uiHour) const;
    // The same at the game clock's hour.
    int32_t GetLocationMapIdNow(int32_t iLocationId) const;
    int32_t GetLocationAlternateMapId(int32_t iLocationId) const;
    const MapPosition* GetPosition(uint32_t uiIndex) const;
    const MapPoint* GetPoint(uint32_t uiIndex) const;
    const std::vector<MapPosition>* GetPositionGroup(int32_t iKey) const;
    // The entrance of a map by id, after the map's remaps.
    const MapEntrance* FindEntrance(int32_t iMapId, uint32_t uiEntranceId) const;
    // Model-list prefix + the entry's name; empty without the entry.
    std::string GetModelListFileName(int32_t iMapId, int32_t iIndex) const;
    // The map's collision model (prefix + collision name + suffix) and
    // tree list (prefix + tree-list name + suffix); empty without them.
    std::string GetModelFileName(int32_t iMapId) const;
    std::string GetTreeListFileName(int32_t iMapId) const;
    const CSpeedWind* GetWind(int32_t iKey) const;
    const uint8_t* GetHdrParam(uint32_t uiIndex) const;
    uint16_t GetHdrParamCount() const { return uint16_t(m_kHdrParams.size() / kHdrRecordSize); }
    const std::string& GetModelListPrefix() const { return m_kModelListPrefix; }

protected:
    static void SetInstance(CMapDataManager* pkManager) { s_pkInstance = pkManager; }

private:
    bool SupplyBuffer(CFileRequest& kRequest);
    void ParseBuffer(CFileRequest& kRequest);
    bool ParseInfo(const uint8_t* p, size_t n);
    bool ParseModelList(const uint8_t* p, size_t n);
    bool ParseCollisionList(const uint8_t* p, size_t n);
    bool ParseTreeList(const uint8_t* p, size_t n);
    bool ParseHdr(const uint8_t* p, size_t n);
    bool ParseConnections(const uint8_t* p, size_t n);
    bool ParsePositions(const uint8_t* p, size_t n);
    std::unique_ptr<CSpeedWind> LoadWind(const std::string& kName) const;

    std::map<uint16_t, MapLocationRecord> m_kLocations;
    std::map<uint16_t, MapRecord> m_kMapRecords;
    std::vector<std::unique_ptr<MapModelListEntry>> m_kModelList;
    std::map<int32_t, std::string> m_kCollisionNames;
    std::map<int32_t, std::string> m_kTreeListNames;
    std::map<uint16_t, std::unique_ptr<CSpeedWind>> m_kWinds;
    std::vector<uint8_t> m_kHdrParams;
    std::map<uint16_t, MapConnectionRecord> m_kConnections;
    std::vector<MapPosition> m_kPositions;
    std::map<uint16_t, std::vector<MapPosition>> m_kPositionGroups;
    std::vector<MapPoint> m_kPoints;
    std::string m_kModelListPrefix;
    std::string m_kCollisionSuffix;
    std::string m_kTreeListSuffix;
    std::unique_ptr<CCallBackObject<CMapDataManager>> m_pkCallback;
    int32_t m_iTableIndex = 0;
    uint32_t m_uiLoadedTables = 0;

    static inline CMapDataManager* s_pkInstance = nullptr;
};

#pragma once
// Turns model ids into character model sets. Model files load in the
// background; each is kept once under its model name and handed out as
// clones (counted), with one texture palette shared by every character
// model. A set whose files are not loaded yet starts their loads and fails;
// the caller asks again on a later frame. It owns the model tables.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "character/CharacterModelData.h"
#include "character/CharacterModelSet.h"
#include "engine/core/object/NiRefObject.h"

class CharacterStreamLoad;
class NiStream;
class NiTexturePalette;

// A loaded model and the number of its clones in use.
class CCharacterModel : public NiRefObject
{
public:
    explicit CCharacterModel(NiObject* pkObject);
    // A new clone (one use more); null without a scene object.
    NiAVObjectPtr Clone();
    // One use less; true when fewer than one remains.
    bool ReleaseUse();
    int32_t GetUseCount() const { return m_iUses; }
    NiAVObject* GetObject() const { return m_spObject; }

private:
    NiAVObjectPtr m_spObject;
    int32_t m_iUses = 0;
};

class CCharacterModelLoad
{
public:
    enum : int32_t
    {
        STATE_NOT_STARTED = 0,
        STATE_LOADING = 1,
        STATE_DONE = 2,
        STATE_FAILED = 3,
    };
    CCharacterModelLoad(const std::string& kFileName, bool bMultiPart, NiTexturePalette* pkPalette);
    ~CCharacterModelLoad();
    // True when done; starts a load not yet started.
    bool IsLoaded();
    bool HasFailed() const;
    int32_t GetState() const;
    NiStream* GetStream() const;
    const std::string& GetFileName() const { return m_kFileName; }
    bool IsMultiPart() const { return m_bMultiPart; }

private:
    std::string m_kFileName;
    bool m_bMultiPart;
    NiTexturePalette* m_pkPalette;
    std::unique_ptr<CharacterStreamLoad> m_spLoad;
};

class CCharacterModelManager
{
public:
    static constexpr const char* kPartSuffixes[5] = {"_Body", "_Right_Low", "_Left_Low",
                                                     "_Right_High", "_Left_High"};

    CCharacterModelManager();
    virtual ~CCharacterModelManager();

    static CCharacterModelManager* GetInstance() { return s_pkInstance; }

    // The model tables (kept only when both loaded) and the palette.
    bool Init();

    // The body record of a body id, the head record of a head id and the
    // model-set record of a model-set id; null when the table has none.
    virtual const ModelBodyRecord* GetModelListEntry(int32_t iBodyId) const;
    virtual const ModelHeadRecord* GetHeadEntry(int32_t iHeadId) const;
    virtual const ModelSetRecord* GetModelExtraEntry(int32_t iModelSetId) const;
    const std::vector<const ModelBodyRecord*>* GetBodyList() const;
    const std::vector<const ModelHeadRecord*>* GetHeadList() const;
    const std::vector<const ModelSetRecord*>* GetModelDataTable() const;
    bool IsBodyUnlocked(int32_t iBodyId) const;
    bool IsHeadUnlocked(int32_t iHeadId) const;
    CCharacterModelDataManager* GetDataManager() const { return m_spData.get(); }

    CCharacterModelSet* CreateModelSet(int32_t iHeadId, int32_t iBodyId, int32_t iShadowId);
    CCharacterModelSet* CreateModelSetById(int32_t iModelSetId);
    CCharacterModelSet* BuildModelSet(const std::string& kHead, const std::string& kBody,
                                      const std::string& kShadow);
    CCharacterModelLoad* RequestLoad(const std::string& kFileName, bool bMultiPart);
    // Turns finished loads into models; a failed load is dropped (logged).
    void Update();
    bool IsLoading() const { return !m_kLoads.empty(); }
    void CancelAllLoads();
    CCharacterModel* FindModel(const std::string& kName) const;
    CCharacterModelLoad* FindLoad(const std::string& kFileName) const;
    void ReleaseModel(std::unique_ptr<CNameModel> spModel);
    void PurgeUnusedTextures();
    NiTexturePalette* GetTexturePalette() const { return m_spPalette; }
    size_t GetModelCount() const { return m_kModels.size(); }

protected:
    static void SetInstance(CCharacterModelManager* pkManager) { s_pkInstance = pkManager; }

private:
    void AddSingleModel(CCharacterModelLoad& kLoad);
    void AddModelsFromLoad(CCharacterModelLoad& kLoad);
    void AddModel(const std::string& kName, NiObject* pkObject);
    std::unique_ptr<CNameModel> CloneModel(const std::string& kName);

    std::map<std::string, std::unique_ptr<CCharacterModelLoad>> m_kLoads;
    std::map<std::string, NiPointer<CCharacterModel>> m_kModels;
    std::unique_ptr<CCharacterModelDataManager> m_spData;
    NiPointer<NiTexturePalette> m_spPalette;
    static inline CCharacterModelManager* s_pkInstance = nullptr;
};

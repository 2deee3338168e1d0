/*
 * Caches character models by file name, streams in the ones not yet cached, and builds character
 * model sets from clones of them. When a set request finds a part missing, it starts a load for
 * that part through RequestLoad and returns null. Update turns finished loads into cached models
 * and drops failed ones, so a later request for the same set can succeed. Each clone raises its
 * model's use count and ReleaseModel lowers it, erasing the cached model once no use remains. All
 * loads share one texture palette, and PurgeUnusedTextures drops its unused textures.
 */
#include "character/CharacterModelManager.h"

#include <set>

#include "character/data/CharacterDataFile.h"
#include "character/data/CharacterStreamLoad.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiDefaultTexturePalette.h"

namespace
{
// The shared palette of the character models; it can drop the textures no
// model uses any more.
class CharacterTexturePalette : public NiDefaultTexturePalette
{
public:
    // Records every name handed to the palette so Purge can walk them; a null name reaches the
    // base but is not recorded.
    void SetTexture(const char* pcName, NiTexture* pkTexture) override
    {
        NiDefaultTexturePalette::SetTexture(pcName, pkTexture);
        if (pcName)
            m_kNames.insert(pcName);
    }
    // Removes each recorded texture that is gone or has a reference count of at most 1, taken as
    // no model holding it. erase returns the next iterator so the walk goes on.
    void Purge()
    {
        for (auto kIt = m_kNames.begin(); kIt != m_kNames.end();)
        {
            NiTexture* pkTexture = GetTexture(kIt->c_str(), nullptr);
            if (!pkTexture || pkTexture->GetRefCount() <= 1)
            {
                RemoveTexture(kIt->c_str());
                kIt = m_kNames.erase(kIt);
            }
            else
                ++kIt;
        }
    }

private:
    std::set<std::string> m_kNames;
};
} // namespace

// NiDynamicCast gives null for an object that is not an NiAVObject; such a model then clones to
// null.
CCharacterModel::CCharacterModel(NiObject* pkObject)
    : m_spObject(NiDynamicCast(NiAVObject, pkObject))
{
}

NiAVObjectPtr CCharacterModel::Clone()
{
    if (!m_spObject)
        return nullptr;
    // Counted before cloning; each clone handed out is expected back through ReleaseModel, which
    // lowers the count.
    ++m_iUses;
    // The characters find their bones by name: the clone keeps every name.
    NiCloningProcess kCloning;
    kCloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
    return static_cast<NiAVObject*>(m_spObject->Clone(kCloning));
}

// True once the count falls below 1. With two clones out, the first release leaves 1 and returns
// false; the second leaves 0 and returns true.
bool CCharacterModel::ReleaseUse()
{
    --m_iUses;
    return m_iUses < 1;
}

CCharacterModelLoad::CCharacterModelLoad(const std::string& kFileName, bool bMultiPart,
                                         NiTexturePalette* pkPalette)
    : m_kFileName(kFileName), m_bMultiPart(bMultiPart), m_pkPalette(pkPalette),
      m_spLoad(std::make_unique<CharacterStreamLoad>(kFileName))
{
}

CCharacterModelLoad::~CCharacterModelLoad() = default;

int32_t CCharacterModelLoad::GetState() const
{
    return m_spLoad->GetState();
}

// The first call only starts the stream with the shared palette and returns false; later calls
// report whether it is done. RequestLoad makes that first call, so the calls from Update only
// poll.
bool CCharacterModelLoad::IsLoaded()
{
    if (m_spLoad->GetState() == CharacterStreamLoad::STATE_NOT_STARTED)
    {
        m_spLoad->Start(m_pkPalette);
        return false;
    }
    return m_spLoad->GetState() == CharacterStreamLoad::STATE_DONE;
}

bool CCharacterModelLoad::HasFailed() const
{
    return m_spLoad->GetState() == CharacterStreamLoad::STATE_FAILED;
}

NiStream* CCharacterModelLoad::GetStream() const
{
    return m_spLoad->GetStream();
}

CCharacterModelManager::CCharacterModelManager() = default;

// Loads go before the models, and the static instance is cleared only when it points at this
// manager.
CCharacterModelManager::~CCharacterModelManager()
{
    CancelAllLoads();
    m_kModels.clear();
    m_spData.reset();
    m_spPalette = nullptr;
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

// The data are kept only when both tables load, and the palette is made either way. On false,
// every lookup below returns null and no set can be built.
bool CCharacterModelManager::Init()
{
    auto spData = std::make_unique<CCharacterModelDataManager>();
    if (spData->Load())
        m_spData = std::move(spData);
    m_spPalette = new CharacterTexturePalette;
    return m_spData != nullptr;
}

const ModelBodyRecord* CCharacterModelManager::GetModelListEntry(int32_t iBodyId) const
{
    return m_spData ? m_spData->FindBodyRecord(iBodyId) : nullptr;
}

const ModelHeadRecord* CCharacterModelManager::GetHeadEntry(int32_t iHeadId) const
{
    return m_spData ? m_spData->FindHeadRecord(iHeadId) : nullptr;
}

const ModelSetRecord* CCharacterModelManager::GetModelExtraEntry(int32_t iModelSetId) const
{
    return m_spData ? m_spData->FindModelSetRecord(iModelSetId) : nullptr;
}

const std::vector<const ModelBodyRecord*>* CCharacterModelManager::GetBodyList() const
{
    return m_spData ? &m_spData->GetBodyList() : nullptr;
}

const std::vector<const ModelHeadRecord*>* CCharacterModelManager::GetHeadList() const
{
    return m_spData ? &m_spData->GetHeadList() : nullptr;
}

const std::vector<const ModelSetRecord*>* CCharacterModelManager::GetModelDataTable() const
{
    return m_spData ? &m_spData->GetModelSetList() : nullptr;
}

bool CCharacterModelManager::IsBodyUnlocked(int32_t iBodyId) const
{
    return m_spData && m_spData->IsBodyUnlocked(iBodyId);
}

bool CCharacterModelManager::IsHeadUnlocked(int32_t iHeadId) const
{
    return m_spData && m_spData->IsHeadUnlocked(iHeadId);
}

CCharacterModelSet* CCharacterModelManager::CreateModelSet(int32_t iHeadId, int32_t iBodyId,
                                                           int32_t iShadowId)
{
    // The body is required. A head or shadow without a record becomes an empty name, which
    // BuildModelSet takes as no such part.
    if (!m_spData)
        return nullptr;
    const ModelBodyRecord* pkBody = m_spData->FindBodyRecord(iBodyId);
    if (!pkBody)
        return nullptr;
    const ModelHeadRecord* pkHead = m_spData->FindHeadRecord(iHeadId);
    const ModelShadowRecord* pkShadow = m_spData->FindShadowRecord(iShadowId);
    return BuildModelSet(pkHead ? m_spData->BuildModelFileName(pkHead->usFileNameId) : "",
                         m_spData->BuildModelFileName(pkBody->usFileNameId),
                         pkShadow ? m_spData->BuildModelFileName(pkShadow->usFileNameId) : "");
}

CCharacterModelSet* CCharacterModelManager::CreateModelSetById(int32_t iModelSetId)
{
    const ModelSetRecord* pkSet = GetModelExtraEntry(iModelSetId);
    // The record's 16-bit ids widen to int32. A head id of 0xFFFF becomes 65535, outside the int16
    // key range, so no head record is found and the set has no head.
    return pkSet ? CreateModelSet(pkSet->usHeadId, pkSet->usBodyId, pkSet->usShadowId) : nullptr;
}

CCharacterModelLoad* CCharacterModelManager::RequestLoad(const std::string& kFileName,
                                                         bool bMultiPart)
{
    // operator[] inserts an empty slot for a new name. Filling it only once means repeated
    // requests for a file share one load instead of starting another.
    auto& spLoad = m_kLoads[kFileName];
    if (!spLoad)
    {
        spLoad = std::make_unique<CCharacterModelLoad>(kFileName, bMultiPart, m_spPalette);
        spLoad->IsLoaded();
    }
    return spLoad.get();
}

void CCharacterModelManager::Update()
{
    for (auto kIt = m_kLoads.begin(); kIt != m_kLoads.end();)
    {
        CCharacterModelLoad& kLoad = *kIt->second;
        // erase returns the next entry, so finished and failed loads leave the map during the
        // walk.
        if (kLoad.IsLoaded())
        {
            if (kLoad.IsMultiPart())
                AddModelsFromLoad(kLoad);
            else
                AddSingleModel(kLoad);
            kIt = m_kLoads.erase(kIt);
        }
        else if (kLoad.HasFailed())
        {
            // The load's own log line names the file; dropping it ends every
            // wait on it (the next set request asks again).
            kIt = m_kLoads.erase(kIt);
        }
        else
            ++kIt;
    }
}

void CCharacterModelManager::AddModel(const std::string& kName, NiObject* pkObject)
{
    // The first model under a name stays; a later load of the same name replaces neither it nor
    // its use count.
    if (m_kModels.count(kName))
        return;
    m_kModels.emplace(kName, new CCharacterModel(pkObject));
}

void CCharacterModelManager::AddSingleModel(CCharacterModelLoad& kLoad)
{
    NiStream* pkStream = kLoad.GetStream();
    if (pkStream && pkStream->GetObjectCount() > 0)
        AddModel(kLoad.GetFileName(), pkStream->GetObjectAt(0));
}

// A multi-part file starts with an integer extra data holding its part count. For a count of 5,
// objects 1 to 5 are cached under the file name plus kPartSuffixes[0] to [4], which BuildModelSet
// reads as the body and four hands.
void CCharacterModelManager::AddModelsFromLoad(CCharacterModelLoad& kLoad)
{
    NiStream* pkStream = kLoad.GetStream();
    NiIntegerExtraData* pkCount = pkStream && pkStream->GetObjectCount() > 0
                                      ? NiDynamicCast(NiIntegerExtraData, pkStream->GetObjectAt(0))
                                      : nullptr;
    const int32_t iParts = pkCount ? pkCount->GetValue() : 0;
    if (iParts != 1 && iParts != 5)
    {
        chardata::DataLog(kLoad.GetFileName().c_str(), "no part count of 1 or 5; no model taken");
        return;
    }
    for (int32_t p = 0; p < iParts; ++p)
    {
        const uint32_t uiIndex = static_cast<uint32_t>(p + 1);
        // A part whose index lies past the stream's objects is skipped, so a short stream caches
        // fewer parts.
        if (uiIndex < pkStream->GetObjectCount())
            AddModel(kLoad.GetFileName() + kPartSuffixes[p], pkStream->GetObjectAt(uiIndex));
    }
}

void CCharacterModelManager::CancelAllLoads()
{
    m_kLoads.clear();
}

CCharacterModel* CCharacterModelManager::FindModel(const std::string& kName) const
{
    const auto kFound = m_kModels.find(kName);
    return kFound == m_kModels.end() ? nullptr : kFound->second.data();
}

CCharacterModelLoad* CCharacterModelManager::FindLoad(const std::string& kFileName) const
{
    const auto kFound = m_kLoads.find(kFileName);
    return kFound == m_kLoads.end() ? nullptr : kFound->second.get();
}

void CCharacterModelManager::ReleaseModel(std::unique_ptr<CNameModel> spModel)
{
    if (!spModel)
        return;
    // The name is copied before the clone is destroyed because the lookup after needs it.
    const std::string kName = spModel->GetName();
    spModel.reset();
    const auto kFound = m_kModels.find(kName);
    // The cached model is erased only when its last clone comes back.
    if (kFound != m_kModels.end() && kFound->second->ReleaseUse())
        m_kModels.erase(kFound);
}

void CCharacterModelManager::PurgeUnusedTextures()
{
    // m_spPalette is only made as a CharacterTexturePalette, in Init; the null test skips a
    // manager whose Init never ran.
    if (CharacterTexturePalette* pkPalette =
            static_cast<CharacterTexturePalette*>(m_spPalette.data()))
        pkPalette->Purge();
}

std::unique_ptr<CNameModel> CCharacterModelManager::CloneModel(const std::string& kName)
{
    CCharacterModel* pkModel = FindModel(kName);
    if (!pkModel)
        return nullptr;
    NiAVObjectPtr spClone = pkModel->Clone();
    return spClone ? std::make_unique<CNameModel>(kName, spClone) : nullptr;
}

CCharacterModelSet* CCharacterModelManager::BuildModelSet(const std::string& kHead,
                                                          const std::string& kBody,
                                                          const std::string& kShadow)
{
    // An empty head or shadow name counts as present; the body counts as loaded by its first part
    // alone.
    const bool bHead = kHead.empty() || FindModel(kHead);
    const bool bShadow = kShadow.empty() || FindModel(kShadow);
    const bool bBody = FindModel(kBody + kPartSuffixes[0]) != nullptr;
    // All or nothing: each missing part starts its load, the body as a multi-part file, and no set
    // is made. The caller asks again after Update has cached the parts.
    if (!bHead || !bShadow || !bBody)
    {
        if (!bHead)
            RequestLoad(kHead, false);
        if (!bShadow)
            RequestLoad(kShadow, false);
        if (!bBody)
            RequestLoad(kBody, true);
        return nullptr;
    }
    std::unique_ptr<CNameModel> aspHands[4];
    // Hands use part suffixes 1 to 4: parts 1 and 2 form the low pair, and parts 3 and 4 the high
    // pair.
    for (int32_t h = 0; h < 4; ++h)
        aspHands[h] = CloneModel(kBody + kPartSuffixes[h + 1]);
    std::unique_ptr<CCharacterModelHand> spLow, spHigh;
    if (aspHands[0] && aspHands[1])
        spLow = std::make_unique<CCharacterModelHand>(this, std::move(aspHands[0]),
                                                      std::move(aspHands[1]));
    if (aspHands[2] && aspHands[3])
        spHigh = std::make_unique<CCharacterModelHand>(this, std::move(aspHands[2]),
                                                       std::move(aspHands[3]));
    // A single hand without its partner is not used: its clone goes back.
    for (auto& spHand : aspHands)
        ReleaseModel(std::move(spHand));
    // The set gets the body clone, the head clone when a head is named, and each hand pair that is
    // complete.
    CCharacterModelSet* pkSet = new CCharacterModelSet(this, CloneModel(kBody + kPartSuffixes[0]),
                                                       kHead.empty() ? nullptr : CloneModel(kHead),
                                                       std::move(spLow), std::move(spHigh));
    // The shadow is attached after construction, and only when one was named.
    if (!kShadow.empty())
        pkSet->SetShadowModel(CloneModel(kShadow));
    return pkSet;
}

/*
 * Loads character animation sequences on request, one file at a time, and keeps them as three
 * layer maps per set (action and event), keyed by motion number. Requests are either single
 * motions, whose file name comes from the motion database, or packs built from the folder names
 * read in Init. Enqueue drops duplicates, and Update starts the next load once the previous one
 * has ended. OnLoadEnded parses the stream into the matching set. GetSequence and GetEventSequence
 * hand out clones and count users unless the entry is resident (-1). ReleaseMotion counts action
 * users down and drops entries whose count falls below 1. Motions that cannot be found and packs
 * that have ended are remembered so callers can poll them.
 */
#include "character/motion/SequenceManager.h"

#include "character/data/CharacterDataFile.h"
#include "character/data/CharacterStreamLoad.h"
#include "character/motion/MotionDatabase.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiStream.h"

namespace
{
constexpr int32_t kSequenceLayers = 3;

NiControllerSequence* SequenceAt(NiStream& kStream, uint32_t uiIndex)
{
    // Out-of-range indices and objects that are not sequences both give null.
    return uiIndex < kStream.GetObjectCount()
               ? NiDynamicCast(NiControllerSequence, kStream.GetObjectAt(uiIndex))
               : nullptr;
}

// A copy of a stored sequence with its names as they are.
NiControllerSequence* CloneSequence(NiControllerSequence* pkSequence)
{
    NiCloningProcess kCloning;
    // An exact copy keeps the sequence and track names unchanged, so name look-ups still work on
    // the clone.
    kCloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
    return static_cast<NiControllerSequence*>(pkSequence->Clone(kCloning));
}

// The file name part of a path (what the pack requests remember).
std::string SequencePackName(const std::string& kPath)
{
    const size_t uiSlash = kPath.find_last_of('/');
    // Without a slash the whole path is the name.
    return uiSlash == std::string::npos ? kPath : kPath.substr(uiSlash + 1);
}
} // namespace

CSequenceManager::CSequenceManager() = default;

CSequenceManager::~CSequenceManager()
{
    Clear();
}

bool CSequenceManager::Init()
{
    Clear();
    std::vector<uint8_t> kBytes;
    const chardata::LoadResult eResult = chardata::LoadWholeFile(kSeqPackPathName, kBytes);
    // A missing loader is the only failure. A file that is absent or unreadable leaves the folder
    // names empty but still counts as success.
    if (eResult == chardata::LoadResult::NoLoader)
        return false;
    if (eResult == chardata::LoadResult::Loaded)
        ParseSeqPackPath(kBytes.data(), kBytes.size());
    return true;
}

bool CSequenceManager::ParseSeqPackPath(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    std::vector<char> kText;
    // One short text is read per folder entry, in order. A table cut short keeps the folders read
    // so far and returns false after logging.
    for (std::string& kFolder : m_akFolders)
    {
        if (!chardata::ReadShortText(kReader, kText, false))
        {
            chardata::DataLog(kSeqPackPathName, "cut");
            return false;
        }
        kFolder = kText.data();
    }
    return true;
}

void CSequenceManager::RequestPack(const char* pcPackName, uint32_t uiKind)
{
    if (!pcPackName)
        return;
    // Pack requests carry motion -1. The path is folder 0, then folder 1 for action packs or
    // folder 2 otherwise, then the pack name.
    Enqueue(-1, uiKind,
            m_akFolders[0] + ((uiKind & KIND_ACTION) ? m_akFolders[1] : m_akFolders[2]) +
                pcPackName);
}

void CSequenceManager::RequestMotion(int32_t iMotion, uint32_t uiKind)
{
    const CMotionDatabase* pkDatabase = CMotionDatabase::GetInstance();
    const char* pcName = pkDatabase ? pkDatabase->GetMotionFileName(iMotion) : nullptr;
    if (!pcName)
    {
        // No file holds this motion: it is reported missing at once rather
        // than left pending.
        if (m_kMissingMotions.insert(iMotion).second)
            chardata::DataLog("Character/Sequence", "motion %d has no motion file", iMotion);
        return;
    }
    // Single motions load from Action/ or Event/ under Character/Sequence, with .kf appended to
    // the database's file name.
    Enqueue(iMotion, uiKind,
            std::string("Character/Sequence/") + ((uiKind & KIND_ACTION) ? "Action/" : "Event/") +
                pcName + ".kf");
}

void CSequenceManager::Enqueue(int32_t iMotion, uint32_t uiKind, const std::string& kPath)
{
    // A request is a duplicate only if motion, kind and path all match, whether it is queued or
    // currently loading.
    auto same = [&](const SequenceRequest& k)
    { return k.iMotion == iMotion && k.uiKind == uiKind && k.kPath == kPath; };
    for (const SequenceRequest& k : m_kQueue)
        if (same(k))
            return;
    if (m_bBusy && same(m_kCurrent))
        return;
    m_kQueue.push_back({iMotion, uiKind, kPath});
}

void CSequenceManager::Update()
{
    // Load objects retired by the previous completion are destroyed here, outside their own
    // callback.
    m_kRetired.clear();
    if (m_bBusy || m_kQueue.empty())
        return;
    // The request leaves the queue before the loader check, so with no usable loader it is
    // dropped, not retried.
    SequenceRequest kRequest = m_kQueue.front();
    m_kQueue.erase(m_kQueue.begin());
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader || !pkLoader->IsSetUp())
        return;
    m_kCurrent = kRequest;
    m_bBusy = true;
    m_spLoad = std::make_unique<CharacterStreamLoad>(kRequest.kPath);
    m_spLoad->SetCompletion([this](CharacterStreamLoad& kLoad) { OnLoadEnded(kLoad); });
    // When Start fails the request is already gone from the queue, and the manager becomes free
    // for the next one.
    if (!m_spLoad->Start(nullptr))
    {
        m_spLoad.reset();
        m_bBusy = false;
    }
}

void CSequenceManager::OnLoadEnded(CharacterStreamLoad& kLoad)
{
    // The request is copied because m_kCurrent can be replaced once the manager is free again.
    const SequenceRequest kRequest = m_kCurrent;
    if (NiStream* pkStream = kLoad.GetStream())
    {
        if (kRequest.iMotion < 0)
            ParsePackFile(*pkStream, kRequest);
        else
            ParseMotionFile(*pkStream, kRequest);
    }
    // A pack is marked ended whether or not its stream parsed. An action motion still not loaded
    // afterwards is marked missing; an event motion never is.
    if (kRequest.iMotion < 0)
        m_kEndedPacks.insert(SequencePackName(kRequest.kPath));
    else if (!IsMotionLoaded(kRequest.iMotion) && (kRequest.uiKind & KIND_ACTION))
        m_kMissingMotions.insert(kRequest.iMotion);
    m_bBusy = false;
    // The load object goes last: this runs inside its completion.
    m_kRetired.push_back(std::move(m_spLoad));
}

CSequenceManager::LayerMap* CSequenceManager::SetOf(uint32_t uiKind)
{
    if (uiKind & KIND_ACTION)
        return m_akActionSet;
    if (uiKind & KIND_EVENT)
        return m_akEventSet;
    return nullptr;
}

void CSequenceManager::ParseMotionFile(NiStream& kStream, const SequenceRequest& kRequest)
{
    LayerMap* pkSet = SetOf(kRequest.uiKind);
    // A motion already present in layer 0 of its set is left as loaded first.
    if (!pkSet || pkSet[0].count(kRequest.iMotion))
        return;
    // Resident requests store -1 users, which GetSequence and ReleaseMotion never change.
    const int32_t iUsers = (kRequest.uiKind & KIND_RESIDENT) ? -1 : 0;
    NiControllerSequence* pkPrevious = nullptr;
    // The stream's first three objects are layers 0 to 2. A layer whose object is not a sequence
    // is simply absent.
    for (int32_t i = 0; i < kSequenceLayers; ++i)
    {
        NiControllerSequence* pkSequence = SequenceAt(kStream, static_cast<uint32_t>(i));
        if (i >= 1 && pkSequence && pkSequence == pkPrevious)
            pkSequence = pkPrevious;
        pkPrevious = pkSequence;
        if (pkSequence)
            pkSet[i][kRequest.iMotion] = {iUsers, pkSequence};
    }
}

void CSequenceManager::ParsePackFile(NiStream& kStream, const SequenceRequest& kRequest)
{
    LayerMap* pkSet = SetOf(kRequest.uiKind);
    if (!pkSet)
        return;
    // A pack starts with an integer motion count at object 0 and a boolean at object 1 that marks
    // it as an action pack.
    NiIntegerExtraData* pkCount = kStream.GetObjectCount() > 0
                                      ? NiDynamicCast(NiIntegerExtraData, kStream.GetObjectAt(0))
                                      : nullptr;
    NiBooleanExtraData* pkFlag = kStream.GetObjectCount() > 1
                                     ? NiDynamicCast(NiBooleanExtraData, kStream.GetObjectAt(1))
                                     : nullptr;
    if (!pkCount || !pkFlag)
    {
        chardata::DataLog(kRequest.kPath.c_str(), "not a motion pack");
        return;
    }
    const bool bActionPack = pkFlag->GetValue();
    // A pack whose flag disagrees with the request's set is rejected as a whole.
    if (((kRequest.uiKind & KIND_ACTION) != 0) != bActionPack)
    {
        chardata::DataLog(kRequest.kPath.c_str(), "a pack of the other set; nothing taken");
        return;
    }
    const int32_t iUsers = (kRequest.uiKind & KIND_RESIDENT) ? -1 : 0;
    // After the header, each motion is an integer number, an integer layer count, then that many
    // sequences. Count 2 with [100][2][A][B][101][1][C] gives motion 100 layers 0 and 1, and
    // motion 101 layer 0.
    uint32_t uiIndex = 2;
    const uint32_t uiObjects = kStream.GetObjectCount();
    for (int32_t m = 0; m < pkCount->GetValue(); ++m)
    {
        NiIntegerExtraData* pkNumber =
            uiIndex < uiObjects ? NiDynamicCast(NiIntegerExtraData, kStream.GetObjectAt(uiIndex))
                                : nullptr;
        NiIntegerExtraData* pkLayers =
            uiIndex + 1 < uiObjects
                ? NiDynamicCast(NiIntegerExtraData, kStream.GetObjectAt(uiIndex + 1))
                : nullptr;
        // A malformed entry ends the walk; motions read before it stay.
        if (!pkNumber || !pkLayers)
            break;
        uiIndex += 2;
        const int32_t iMotion = pkNumber->GetValue();
        // A negative layer count is read as 0.
        const int32_t iLayers = pkLayers->GetValue() < 0 ? 0 : pkLayers->GetValue();
        // An already loaded motion keeps its layers; its sequences are skipped by advancing the
        // index past them.
        if (pkSet[0].count(iMotion))
        {
            uiIndex += static_cast<uint32_t>(iLayers);
            continue;
        }
        for (int32_t l = 0; l < iLayers; ++l, ++uiIndex)
        {
            // Layers beyond the third still advance the index but are not stored.
            if (l >= kSequenceLayers)
                continue;
            if (NiControllerSequence* pkSequence = SequenceAt(kStream, uiIndex))
                pkSet[l][iMotion] = {iUsers, pkSequence};
        }
    }
}

NiControllerSequencePtr CSequenceManager::GetSequence(int32_t iMotion, int32_t iLayer)
{
    if (iLayer < 0 || iLayer >= kSequenceLayers)
        return nullptr;
    auto kFound = m_akActionSet[iLayer].find(iMotion);
    if (kFound == m_akActionSet[iLayer].end())
        return nullptr;
    // Each call hands out a new clone and counts one more user, unless the entry is resident.
    if (kFound->second.iUsers != -1)
        ++kFound->second.iUsers;
    return CloneSequence(kFound->second.spSequence);
}

NiControllerSequencePtr CSequenceManager::GetEventSequence(int32_t iMotion, int32_t iLayer)
{
    if (iLayer < 0 || iLayer >= kSequenceLayers)
        return nullptr;
    auto kFound = m_akEventSet[iLayer].find(iMotion);
    if (kFound == m_akEventSet[iLayer].end())
        return nullptr;
    if (kFound->second.iUsers != -1)
        ++kFound->second.iUsers;
    return CloneSequence(kFound->second.spSequence);
}

bool CSequenceManager::IsMotionLoaded(int32_t iMotion) const
{
    // Loaded means present in layer 0 of the action set; event motions do not count.
    return m_akActionSet[0].count(iMotion) != 0;
}

bool CSequenceManager::IsMotionMissing(int32_t iMotion) const
{
    // A motion loaded after being marked missing no longer reads as missing.
    return !IsMotionLoaded(iMotion) && m_kMissingMotions.count(iMotion) != 0;
}

bool CSequenceManager::HasPackEnded(const std::string& kPackName) const
{
    return m_kEndedPacks.count(kPackName) != 0;
}

int32_t CSequenceManager::GetUserCount(int32_t iMotion, int32_t iLayer) const
{
    if (iLayer < 0 || iLayer >= kSequenceLayers)
        return 0;
    const auto kFound = m_akActionSet[iLayer].find(iMotion);
    // 0 when absent; resident entries report -1.
    return kFound == m_akActionSet[iLayer].end() ? 0 : kFound->second.iUsers;
}

void CSequenceManager::ReleaseMotion(int32_t iMotion)
{
    for (LayerMap& kLayer : m_akActionSet)
    {
        auto kFound = kLayer.find(iMotion);
        if (kFound == kLayer.end() || kFound->second.iUsers == -1)
            continue;
        // Entries counted down below 1 are erased, so the next GetSequence needs a new load.
        if (--kFound->second.iUsers < 1)
            kLayer.erase(kFound);
    }
}

void CSequenceManager::ReleaseAll()
{
    // Only the event set is emptied; action entries and their counts stay.
    for (LayerMap& kLayer : m_akEventSet)
        kLayer.clear();
}

void CSequenceManager::Clear()
{
    // Any load in flight is dropped along with the queue, the folders and both remembered sets.
    m_spLoad.reset();
    m_kRetired.clear();
    m_bBusy = false;
    for (LayerMap& kLayer : m_akActionSet)
        kLayer.clear();
    for (LayerMap& kLayer : m_akEventSet)
        kLayer.clear();
    m_kQueue.clear();
    for (std::string& kFolder : m_akFolders)
        kFolder.clear();
    m_kMissingMotions.clear();
    m_kEndedPacks.clear();
}

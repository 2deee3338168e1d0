/*
 * Turns chosen bones of a model by the rotation of other bones through keyed curves.
 * CCharacterDrivenKeyData loads the table once into one record per model id, each holding driven
 * items and their drivers; CreateDrivenKeySet matches a model id, finds each allowed driven bone
 * under the model root and gives it a CCharacterDrivenKey. Setup finds each driver's "<name>_Base"
 * node and keeps the rest rotations; Update measures each driver's turn from its rest, maps it
 * through the driver's curve, scales it by the weight and turns the driven bone from its own rest.
 * DrivenKeySet owns the keys and updates, enables or weights them together.
 */
#include "character/joints/DrivenKeys.h"

#include <cmath>
#include <cstring>

#include "character/data/CharacterDataFile.h"
#include "character/object/CharacterUtil.h"
#include "engine/core/scene/NiNode.h"

namespace
{
// Key angles are stored in degrees and turned into radians in Setup.
constexpr float kDrivenDegreesToRadians = 3.1415927f / 180.0f;
// One item: a 32-byte name, a 4-byte driver count and 12 skipped bytes.
constexpr size_t kDrivenItemBytes = 48;
// One driver entry: a 32-byte name, four 16-bit modes, a 16-bit pair count, 6 skipped bytes and
// eight pairs of floats (32 + 8 + 2 + 6 + 64).
constexpr size_t kDrivenEntryBytes = 112;
constexpr size_t kDrivenMaxKeyPairs = 8;

// Reads the fixed 32-byte field and copies up to its first zero; a name filling all 32 bytes still
// ends with a terminator in the 33-byte buffer.
void CopyDrivenName(crt::LeReader& kReader, char (&acOut)[33])
{
    char acRaw[32] = {};
    kReader.Bytes(acRaw, sizeof(acRaw));
    size_t uiLength = 0;
    while (uiLength < sizeof(acRaw) && acRaw[uiLength] != 0)
        ++uiLength;
    std::memcpy(acOut, acRaw, uiLength);
    acOut[uiLength] = 0;
}
} // namespace

// A key index out of range, or a key at angle 0, gives 0. For i above 1 the value grows linearly
// over the segment from key i-1: keys (0.5, 2) and (1.0, 4) with v 0.75 give 2 * 0.25 / 0.5 = 1.
// For i of 0 or 1 it is proportional from angle 0: key (0.5, 2) with v 0.25 gives 1.
float EvaluateDriverSegment(const DrivenKeyDriver& kDriver, int32_t i, float v)
{
    if (i < 0 || static_cast<size_t>(i) >= kDriver.kKeys.size())
        return 0.0f;
    const DrivenCurveKey& kKey = kDriver.kKeys[i];
    if (kKey.fAngle == 0.0f)
        return 0.0f;
    if (i > 1)
    {
        const DrivenCurveKey& kPrev = kDriver.kKeys[i - 1];
        const float fSpan = kKey.fAngle - kPrev.fAngle;
        if (fSpan == 0.0f)
            return 0.0f;
        return (kKey.fValue - kPrev.fValue) * (v - kPrev.fAngle) / fSpan;
    }
    return kKey.fValue * v / kKey.fAngle;
}

// Gives 0 with fewer than two keys. Below the first key, the segment value counts only in before
// mode 1. Above the last, after mode 1 extends the last segment, after mode 0 holds the last key's
// value, and other modes give 0. Inside, the search uses strict bounds, so an angle exactly on a
// key finds no segment and gives 0. The segment's key with the larger magnitude is taken, and its
// part is added to the value of the neighbour nearer zero. For example, keys (-1, -3), (0, 0), (1,
// 2) at a = 0.5 take i = 2, part 1 and base 0, which gives 1.
float EvaluateDrivenCurve(const DrivenKeyDriver& kDriver, float a)
{
    const std::vector<DrivenCurveKey>& k = kDriver.kKeys;
    const int32_t n = static_cast<int32_t>(k.size());
    if (n < 2)
        return 0.0f;
    int32_t i = 0;
    float fPart = 0.0f;
    if (a < k[0].fAngle)
    {
        // Takes whichever of the first two keys lies farther from zero.
        i = std::fabs(k[0].fAngle) < std::fabs(k[1].fAngle) ? 1 : 0;
        fPart = kDriver.iBeforeMode == 1 ? EvaluateDriverSegment(kDriver, i, a) : 0.0f;
    }
    else if (a > k[n - 1].fAngle)
    {
        if (kDriver.iAfterMode == 1)
        {
            i = n - 1;
            fPart = EvaluateDriverSegment(kDriver, i, a);
        }
        else if (kDriver.iAfterMode == 0)
        {
            // Index n makes j clamp to n-1 below, so the base is the last key's value and the part
            // is 0.
            i = n;
            fPart = 0.0f;
        }
        else
            return 0.0f;
    }
    else
    {
        int32_t iFound = -1;
        for (int32_t kk = 0; kk + 1 < n; ++kk)
        {
            if (k[kk].fAngle < a && a < k[kk + 1].fAngle)
            {
                iFound = kk;
                break;
            }
        }
        if (iFound < 0)
            return 0.0f;
        // Ties go to the lower key.
        i = std::fabs(k[iFound + 1].fAngle) <= std::fabs(k[iFound].fAngle) ? iFound : iFound + 1;
        fPart = EvaluateDriverSegment(kDriver, i, a);
    }
    if (i == 0)
        return fPart;
    // j is i+1 kept within the last key; the base below is the value of whichever of keys i-1 and
    // j lies nearer zero, j on ties.
    int32_t j = i + 1 < n ? i + 1 : i;
    if (j > n - 1)
        j = n - 1;
    const float fBase =
        std::fabs(k[j].fAngle) <= std::fabs(k[i - 1].fAngle) ? k[j].fValue : k[i - 1].fValue;
    return fPart + fBase;
}

void FreeDriverKeys(DrivenKeyDriver& kDriver)
{
    kDriver.kKeys.clear();
    // Also asks the vector to give back its memory.
    kDriver.kKeys.shrink_to_fit();
}

// Reads the angle of the matrix's first column in the XY plane. The column is normalised, acos
// gives 0 to pi, and the sign is flipped when y is positive. The result is then scaled by 1.05.
// Column (0, 1) gives -pi/2 * 1.05, about -1.649. A zero-length column stays unnormalised and
// gives pi/2 * 1.05.
float DrivenZAngle(const NiMatrix3& kMatrix)
{
    float fX = kMatrix.GetEntry(0, 0);
    float fY = kMatrix.GetEntry(1, 0);
    const float fLength = std::sqrt(fX * fX + fY * fY);
    if (fLength > 0.0f)
    {
        fX /= fLength;
        fY /= fLength;
    }
    // Clamps values just outside [-1, 1] so acos is never out of its domain.
    float fAngle = fX <= -1.0f ? 3.1415927f : (fX >= 1.0f ? 0.0f : std::acos(fX));
    if (fY > 0.0f)
        fAngle = -fAngle;
    return fAngle * 1.05f;
}

// Searches depth first with the node before its children and returns the first match. The search
// only goes down into children that are nodes, so a leaf that is not a node can match only when
// passed in as the root.
NiAVObject* FindNodeByName(NiAVObject* pkNode, const char* pcName)
{
    if (!pkNode || !pcName)
        return nullptr;
    const char* pcOwn = pkNode->GetName();
    if (pcOwn && std::strcmp(pcOwn, pcName) == 0)
        return pkNode;
    NiNode* pkParent = NiDynamicCast(NiNode, pkNode);
    if (!pkParent)
        return nullptr;
    for (unsigned int c = 0; c < pkParent->GetArrayCount(); ++c)
    {
        NiNode* pkChild = NiDynamicCast(NiNode, pkParent->GetAt(c));
        if (NiAVObject* pkFound = FindNodeByName(pkChild, pcName))
            return pkFound;
    }
    return nullptr;
}

void CCharacterDrivenKey::Setup(NiAVObject* pkDriven, NiAVObject* pkModelRoot,
                                const DrivenKeyItem& kItem)
{
    m_pkDriven = pkDriven;
    // The rest rotation is taken at setup, so later changes to the bone's own rotation are
    // overwritten by Update.
    m_kRest = pkDriven ? pkDriven->GetRotate() : NiMatrix3::IDENTITY;
    m_kDrivers.clear();
    m_kDrivers.reserve(kItem.kDrivers.size());
    for (const DrivenKeyDriverEntry& kEntry : kItem.kDrivers)
    {
        DrivenKeyDriver kDriver;
        char acBase[48];
        // A name of up to 32 characters plus "_Base" and the terminator fits in 48 bytes.
        std::snprintf(acBase, sizeof(acBase), "%s_Base", kEntry.acName);
        kDriver.pkNode = FindNodeByName(pkModelRoot, acBase);
        if (kDriver.pkNode)
        {
            kDriver.kRest = kDriver.pkNode->GetRotate();
            // A rest that cannot be inverted gives a zero inverse, so the relative rotation reads
            // as zero.
            if (!kDriver.kRest.Inverse(kDriver.kInverseRest))
                kDriver.kInverseRest = NiMatrix3::ZERO;
        }
        kDriver.iSourceMode = kEntry.sSourceMode;
        kDriver.iTargetAxis = kEntry.sTargetAxis;
        kDriver.iBeforeMode = kEntry.sBeforeMode;
        kDriver.iAfterMode = kEntry.sAfterMode;
        // At most eight pairs are kept, angles converted to radians and values unchanged.
        const size_t uiKeys =
            kEntry.usKeyCount < kDrivenMaxKeyPairs ? kEntry.usKeyCount : kDrivenMaxKeyPairs;
        for (size_t k = 0; k < uiKeys; ++k)
            kDriver.kKeys.push_back(
                {kEntry.afKeys[k][0] * kDrivenDegreesToRadians, kEntry.afKeys[k][1]});
        // A driver whose base node was not found is still kept, and Update skips it.
        m_kDrivers.push_back(std::move(kDriver));
    }
}

void CCharacterDrivenKey::Update(float)
{
    if (!m_pkDriven)
        return;
    // The angles are rebuilt from zero each call, so drivers never add up across frames.
    m_afAngle[0] = m_afAngle[1] = m_afAngle[2] = 0.0f;
    for (const DrivenKeyDriver& kDriver : m_kDrivers)
    {
        if (!kDriver.pkNode)
            continue;
        const NiMatrix3 kRelative = kDriver.kInverseRest * kDriver.pkNode->GetRotate();
        if (kDriver.iSourceMode == 1)
        {
            // Source mode 1 drives only axis 1, from -asin of the relative matrix's entry (2, 0).
            // Source modes other than 1 and 2 are ignored.
            if (kDriver.iTargetAxis != 1)
                continue;
            const float a = -SafeAsin(kRelative.GetEntry(2, 0));
            m_afAngle[1] -= EvaluateDrivenCurve(kDriver, a) * m_fWeight;
        }
        else if (kDriver.iSourceMode == 2)
        {
            const float a = -DrivenZAngle(kRelative);
            const float v = EvaluateDrivenCurve(kDriver, a) * m_fWeight;
            // A target axis outside 0 to 2 drops that driver's value.
            if (kDriver.iTargetAxis >= 0 && kDriver.iTargetAxis <= 2)
                m_afAngle[kDriver.iTargetAxis] -= v;
        }
    }
    // With no turn the bone is put back exactly on its rest.
    if (m_afAngle[0] == 0.0f && m_afAngle[1] == 0.0f && m_afAngle[2] == 0.0f)
        m_pkDriven->SetRotate(m_kRest);
    else
    {
        // Turns are composed X, then Y, then Z, and applied after the rest rotation.
        NiMatrix3 kTurn = NiMatrix3::IDENTITY;
        NiMatrix3 kAxis;
        if (m_afAngle[0] != 0.0f)
        {
            kAxis.MakeXRotation(m_afAngle[0]);
            kTurn = kTurn * kAxis;
        }
        if (m_afAngle[1] != 0.0f)
        {
            kAxis.MakeYRotation(m_afAngle[1]);
            kTurn = kTurn * kAxis;
        }
        if (m_afAngle[2] != 0.0f)
        {
            kAxis.MakeZRotation(m_afAngle[2]);
            kTurn = kTurn * kAxis;
        }
        m_pkDriven->SetRotate(m_kRest * kTurn);
    }
    // Refreshes world data so the bone's children follow within the same frame.
    m_pkDriven->UpdateWorldData();
}

void CCharacterDrivenKey::RestoreRest()
{
    if (!m_pkDriven)
        return;
    m_pkDriven->SetRotate(m_kRest);
    m_pkDriven->UpdateWorldData();
}

void DrivenKeySet::Update(float fTime)
{
    // A disabled set leaves its bones where SetDrivenKeysEnabled put them.
    if (!m_bEnabled)
        return;
    for (CCharacterDrivenKey* pkKey : m_apkKeys)
        if (pkKey)
            pkKey->Update(fTime);
}

void DrivenKeySet::SetDrivenKeysEnabled(bool bEnabled)
{
    m_bEnabled = bEnabled;
    // Enabling changes nothing until the next Update; disabling puts every bone back on its rest
    // at once.
    if (bEnabled)
        return;
    for (CCharacterDrivenKey* pkKey : m_apkKeys)
        if (pkKey)
            pkKey->RestoreRest();
}

void DrivenKeySet::SetAllWeights(float fWeight)
{
    for (CCharacterDrivenKey* pkKey : m_apkKeys)
        if (pkKey)
            pkKey->SetWeight(fWeight);
}

void DrivenKeySet::SetWeight(int32_t iIndex, float fWeight)
{
    // The index is checked against the set's count, and slots left empty are skipped.
    if (iIndex < 0 || static_cast<uint32_t>(iIndex) >= m_uiCount)
        return;
    if (CCharacterDrivenKey* pkKey = m_apkKeys[iIndex])
        pkKey->SetWeight(fWeight);
}

// The set owns its keys: each is deleted and its slot emptied.
void DrivenKeySet::Clear()
{
    for (CCharacterDrivenKey*& pkKey : m_apkKeys)
    {
        delete pkKey;
        pkKey = nullptr;
    }
    m_uiCount = 0;
}

void DrivenKeySet::SetKey(uint32_t uiSlot, CCharacterDrivenKey* pkKey)
{
    // The set takes ownership even when the slot is out of range, deleting the key there. A slot
    // already holding a key has that key deleted first.
    if (uiSlot >= kMaxKeys)
    {
        delete pkKey;
        return;
    }
    delete m_apkKeys[uiSlot];
    m_apkKeys[uiSlot] = pkKey;
}

bool IsDrivenBoneAllowed(const char* pcName)
{
    // A null name, or one containing "sholderFan", "crotch" or "forearm", gets no driven key.
    return pcName && !std::strstr(pcName, "sholderFan") && !std::strstr(pcName, "crotch") &&
           !std::strstr(pcName, "forearm");
}

CCharacterDrivenKeyData::CCharacterDrivenKeyData()
{
    // The last constructed table becomes the instance; the destructor clears it only while it is
    // still this one.
    s_pkInstance = this;
}

CCharacterDrivenKeyData::~CCharacterDrivenKeyData()
{
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

// Without a loader this returns false and the old records stay. A missing file empties the records
// and still returns true. A parse that stops part way keeps the records read before it, and Load
// still returns true.
bool CCharacterDrivenKeyData::Load()
{
    std::vector<uint8_t> kBytes;
    const chardata::LoadResult eResult = chardata::LoadWholeFile(kDataName, kBytes);
    if (eResult == chardata::LoadResult::NoLoader)
        return false;
    m_kRecords.clear();
    if (eResult == chardata::LoadResult::Loaded)
        Parse(kBytes.data(), kBytes.size());
    return true;
}

// Layout: a 32-bit record count and 12 skipped bytes. Each record then has a 32-bit model id, a
// 32-bit item count, 8 skipped bytes, all its items, and then each item's drivers in item order. A
// negative record count reads no records.
bool CCharacterDrivenKeyData::Parse(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    const int32_t iCount = kReader.I32();
    kReader.Skip(12);
    if (!kReader.Ok())
    {
        chardata::DataLog(kDataName, "no header");
        return false;
    }
    for (int32_t r = 0; r < iCount; ++r)
    {
        DrivenKeyModelRecord kRecord;
        kRecord.uiModelId = kReader.U32();
        const int32_t iItems = kReader.I32();
        kReader.Skip(8);
        // Each item's 48 bytes must be there before anything is reserved.
        if (!kReader.Ok() || iItems < 0 ||
            static_cast<size_t>(iItems) > kReader.Remaining() / kDrivenItemBytes)
        {
            chardata::DataLog(kDataName, "record %d of %d cut or with a bad item count", r, iCount);
            return false;
        }
        std::vector<int32_t> kDriverCounts;
        kRecord.kItems.resize(static_cast<size_t>(iItems));
        for (DrivenKeyItem& kItem : kRecord.kItems)
        {
            CopyDrivenName(kReader, kItem.acName);
            kDriverCounts.push_back(kReader.I32());
            kReader.Skip(12);
        }
        for (size_t i = 0; i < kRecord.kItems.size() && kReader.Ok(); ++i)
        {
            const int32_t iDrivers = kDriverCounts[i];
            if (iDrivers < 0 ||
                static_cast<size_t>(iDrivers) > kReader.Remaining() / kDrivenEntryBytes)
            {
                // Skipping beyond the remaining bytes makes the record count as cut below.
                kReader.Skip(kReader.Remaining() + 1);
                break;
            }
            kRecord.kItems[i].kDrivers.resize(static_cast<size_t>(iDrivers));
            for (DrivenKeyDriverEntry& kEntry : kRecord.kItems[i].kDrivers)
            {
                CopyDrivenName(kReader, kEntry.acName);
                kEntry.sTargetAxis = kReader.I16();
                kEntry.sSourceMode = kReader.I16();
                kEntry.sBeforeMode = kReader.I16();
                kEntry.sAfterMode = kReader.I16();
                const uint16_t usPairs = kReader.U16();
                // The count is capped at eight, but all eight pairs are always read, since each
                // entry is a fixed 112 bytes.
                kEntry.usKeyCount = usPairs < kDrivenMaxKeyPairs ? usPairs : kDrivenMaxKeyPairs;
                kReader.Skip(6);
                for (auto& afPair : kEntry.afKeys)
                {
                    afPair[0] = kReader.F32();
                    afPair[1] = kReader.F32();
                }
            }
        }
        if (!kReader.Ok())
        {
            chardata::DataLog(kDataName, "record %d of %d cut", r, iCount);
            return false;
        }
        // Only a record read to its end is kept.
        m_kRecords.push_back(std::move(kRecord));
    }
    return true;
}

DrivenKeySet* CCharacterDrivenKeyData::CreateDrivenKeySet(NiAVObject* pkModelRoot,
                                                          uint32_t uiModelId) const
{
    // The first record with the model id is used.
    const DrivenKeyModelRecord* pkRecord = nullptr;
    for (const DrivenKeyModelRecord& kRecord : m_kRecords)
    {
        if (kRecord.uiModelId == uiModelId)
        {
            pkRecord = &kRecord;
            break;
        }
    }
    if (!pkRecord)
        return nullptr;
    DrivenKeySet* pkSet = new DrivenKeySet;
    // Slot i matches item i. Items filtered out or not found leave null slots but still count, up
    // to kMaxKeys.
    const uint32_t uiCount = static_cast<uint32_t>(pkRecord->kItems.size() < DrivenKeySet::kMaxKeys
                                                       ? pkRecord->kItems.size()
                                                       : DrivenKeySet::kMaxKeys);
    pkSet->SetCount(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        const DrivenKeyItem& kItem = pkRecord->kItems[i];
        if (!IsDrivenBoneAllowed(kItem.acName))
            continue;
        NiAVObject* pkNode = FindNodeByName(pkModelRoot, kItem.acName);
        if (!pkNode)
            continue;
        CCharacterDrivenKey* pkKey = new CCharacterDrivenKey;
        pkKey->Setup(pkNode, pkModelRoot, kItem);
        pkSet->SetKey(i, pkKey);
    }
    // The caller owns the returned set.
    return pkSet;
}

/*
 * Holds a fixed-capacity array of weighted, prioritised source slots and turns their raw weights
 * into normalised blend weights. AddInterpItem and RemoveInterpItem fill and clear slots, keep the
 * top two priorities and the interpolator count current, and track the one-source case through
 * m_ucSingleIdx, m_pkSingleInterp and m_fSingleTime. Any change to weights marks them dirty, and
 * NormalizeWeights recomputes them lazily: only the top two priority levels share weight, split by
 * the top level's largest ease spinner, before threshold and highest-only rules apply. Cloning,
 * streaming and post-link checks keep the slot array, the count and the single-item state
 * consistent with one another. NiTransformBlend accumulates weighted translation, rotation and
 * scale for subclasses.
 */
#include "engine/anim/NiBlendInterpolator.h"

#include <unordered_set>

NiImplementRTTI(NiBlendInterpolator, NiInterpolator);

namespace
{
const NiBlendInterpolator::InterpItem s_kEmptyItem;
} // namespace

NiBlendInterpolator::NiBlendInterpolator() = default;

NiBlendInterpolator::NiBlendInterpolator(bool bManagerControlled, float fWeightThreshold,
                                         uint8_t ucArraySize)
    : m_ucFlags(bManagerControlled ? MANAGER_CONTROLLED_MASK : 0),
      m_ucArraySize(ucArraySize > MAX_ARRAY_SIZE ? MAX_ARRAY_SIZE : ucArraySize),
      m_fWeightThreshold(fWeightThreshold)
{
    if (m_ucArraySize > 0)
        m_pkItems = new InterpItem[m_ucArraySize];
}

NiBlendInterpolator::~NiBlendInterpolator()
{
    // Slot interpolators are released in reverse index order before the array itself is freed.
    for (int i = int(m_ucArraySize) - 1; i >= 0; i--)
        m_pkItems[i].m_spInterpolator = nullptr;
    delete[] m_pkItems;
}

const NiBlendInterpolator::InterpItem& NiBlendInterpolator::Item(uint8_t ucIndex) const
{
    // An out-of-range index returns a shared empty item, so callers can read fields without
    // checking the index.
    return ucIndex < m_ucArraySize ? m_pkItems[ucIndex] : s_kEmptyItem;
}

void NiBlendInterpolator::SetPriorities(int8_t cPriority)
{
    // Keeps the two highest distinct priorities. With a top of 5 and a second of 2, adding 7 gives
    // 7 and 5, adding 3 gives 5 and 3, and adding 5 or 1 changes nothing.
    if (cPriority > m_cSecondPriority)
    {
        if (cPriority > m_cTopPriority)
        {
            m_cSecondPriority = m_cTopPriority;
            m_cTopPriority = cPriority;
        }
        else if (cPriority != m_cTopPriority)
        {
            m_cSecondPriority = cPriority;
        }
    }
}

void NiBlendInterpolator::ComputePriorities()
{
    // Recomputes both priorities from scratch over the occupied slots; SetPriorities alone can
    // only raise them.
    m_cTopPriority = NO_PRIORITY;
    m_cSecondPriority = NO_PRIORITY;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        if (m_pkItems[i].m_spInterpolator)
            SetPriorities(m_pkItems[i].m_cPriority);
}

uint8_t NiBlendInterpolator::AddInterpItem(NiInterpolator* pkInterpolator, float fWeight,
                                           int8_t cPriority, float fEaseSpinner)
{
    uint8_t ucIndex = 0;
    // Takes the first empty slot; if every slot is full, the array grows and the new item goes
    // into the first new slot.
    while (ucIndex < m_ucArraySize && m_pkItems[ucIndex].m_spInterpolator)
        ucIndex++;
    if (ucIndex == m_ucArraySize)
    {
        if (!GrowItemArray())
            return INVALID_INDEX;
    }
    InterpItem& k = m_pkItems[ucIndex];
    k.m_spInterpolator = pkInterpolator;
    k.m_fWeight = fWeight;
    k.m_cPriority = cPriority;
    k.m_fEaseSpinner = fEaseSpinner;
    SetPriorities(cPriority);

    m_ucInterpCount++;
    // With exactly one item, it becomes the single item; a second item ends single mode and its
    // cached time.
    if (m_ucInterpCount == 1)
    {
        m_ucSingleIdx = ucIndex;
        m_pkSingleInterp = pkInterpolator;
    }
    else
    {
        m_ucSingleIdx = INVALID_INDEX;
        m_pkSingleInterp = nullptr;
        m_fSingleTime = INVALID_TIME;
    }
    SetFlag(WEIGHTS_DIRTY_MASK, true);
    InvalidateCaches();
    return ucIndex;
}

NiInterpolatorPtr NiBlendInterpolator::RemoveInterpItem(uint8_t ucIndex)
{
    if (ucIndex >= m_ucArraySize || !m_pkItems[ucIndex].m_spInterpolator)
        return nullptr;
    InterpItem& k = m_pkItems[ucIndex];
    NiInterpolatorPtr spRemoved = k.m_spInterpolator;
    int8_t cPriority = k.m_cPriority;
    k.ClearValues();
    // Priorities are recomputed only when the removed item held one of the two kept levels.
    if (cPriority == m_cTopPriority || cPriority == m_cSecondPriority)
        ComputePriorities();

    m_ucInterpCount--;
    if (m_ucInterpCount == 1)
    {
        uint8_t ucSingle = INVALID_INDEX;
        // With two slots, the survivor must be the other index; otherwise, the occupied slot is
        // searched for.
        if (m_ucArraySize == 2)
        {
            ucSingle = ucIndex == 0 ? 1 : 0;
        }
        else
        {
            for (uint8_t i = 0; i < m_ucArraySize; i++)
                if (m_pkItems[i].m_spInterpolator)
                    ucSingle = i;
        }
        m_ucSingleIdx = ucSingle;
        m_pkSingleInterp = m_pkItems[ucSingle].m_spInterpolator;
        m_fSingleTime = m_pkItems[ucSingle].m_fUpdateTime;
    }
    else if (m_ucInterpCount == 0)
    {
        m_ucSingleIdx = INVALID_INDEX;
        m_pkSingleInterp = nullptr;
        m_fSingleTime = INVALID_TIME;
    }
    SetFlag(WEIGHTS_DIRTY_MASK, true);
    InvalidateCaches();
    return spRemoved;
}

bool NiBlendInterpolator::GrowItemArray()
{
    // Returns false when growth is disabled or the array is already at MAX_ARRAY_SIZE.
    if (ms_ucArrayGrowBy == 0 || m_ucArraySize >= MAX_ARRAY_SIZE)
        return false;
    // The sum is kept in unsigned int, so a total above 255 is clamped to MAX_ARRAY_SIZE instead
    // of wrapping as a uint8_t would.
    unsigned int uiNewSize = m_ucArraySize + ms_ucArrayGrowBy;
    if (uiNewSize > MAX_ARRAY_SIZE)
        uiNewSize = MAX_ARRAY_SIZE;
    InterpItem* pkNew = new InterpItem[uiNewSize];
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        pkNew[i] = std::move(m_pkItems[i]);
    delete[] m_pkItems;
    m_pkItems = pkNew;
    m_ucArraySize = static_cast<uint8_t>(uiNewSize);
    return true;
}

void NiBlendInterpolator::NormalizeWeights()
{
    // Does nothing unless weights are dirty; the flag is cleared before the work so a later change
    // re-marks it.
    if (!GetWeightsDirty())
        return;
    SetFlag(WEIGHTS_DIRTY_MASK, false);
    if (m_ucInterpCount == 1)
    {
        if (m_ucSingleIdx < m_ucArraySize)
            m_pkItems[m_ucSingleIdx].m_fNormalizedWeight = 1.0f;
        return;
    }
    if (m_ucInterpCount == 2)
    {
        NormalizeTwoWeights();
        return;
    }

    // Per-level sums are recomputed only while m_fTopWeightSum holds the INVALID_TIME sentinel;
    // otherwise, the cached sums are reused.
    if (m_fTopWeightSum == INVALID_TIME)
    {
        m_fTopWeightSum = m_fSecondWeightSum = m_fTopEaseSpinner = 0.0f;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            const InterpItem& k = m_pkItems[i];
            if (!k.m_spInterpolator)
                continue;
            float w = k.m_fWeight * k.m_fEaseSpinner;
            if (k.m_cPriority == m_cTopPriority)
            {
                m_fTopWeightSum += w;
                if (k.m_fEaseSpinner > m_fTopEaseSpinner)
                    m_fTopEaseSpinner = k.m_fEaseSpinner;
            }
            else if (k.m_cPriority == m_cSecondPriority)
            {
                m_fSecondWeightSum += w;
            }
        }
    }
    // The top level gets a share equal to its largest ease spinner and the second level gets the
    // rest. With top items A (weight 1, ease 1) and B (weight 1, ease 0.5) and second item C
    // (weight 2, ease 1), the total is 1.5, so A gets 0.667, B gets 0.333 and C gets 0.
    float fTotal =
        m_fTopWeightSum * m_fTopEaseSpinner + m_fSecondWeightSum * (1.0f - m_fTopEaseSpinner);
    // A zero total gives every item a normalised weight of zero instead of dividing by zero.
    float fInv = fTotal > 0.0f ? 1.0f / fTotal : 0.0f;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        InterpItem& k = m_pkItems[i];
        if (!k.m_spInterpolator)
            continue;
        float w = k.m_fWeight * k.m_fEaseSpinner;
        if (k.m_cPriority == m_cTopPriority)
            k.m_fNormalizedWeight = w * m_fTopEaseSpinner * fInv;
        else if (k.m_cPriority == m_cSecondPriority)
            k.m_fNormalizedWeight = w * (1.0f - m_fTopEaseSpinner) * fInv;
        else
            k.m_fNormalizedWeight = 0.0f;
    }

    // Weights below the threshold are zeroed and the remaining weights are rescaled to sum to 1;
    // if all are dropped, all stay zero.
    if (m_fWeightThreshold > 0.0f)
    {
        float fSum = 0.0f;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            InterpItem& k = m_pkItems[i];
            if (!k.m_spInterpolator)
                continue;
            if (k.m_fNormalizedWeight != 0.0f && k.m_fNormalizedWeight < m_fWeightThreshold)
                k.m_fNormalizedWeight = 0.0f;
            fSum += k.m_fNormalizedWeight;
        }
        if (fSum != 1.0f)
        {
            float fFactor = fSum > 0.0f ? 1.0f / fSum : 0.0f;
            for (uint8_t i = 0; i < m_ucArraySize; i++)
                if (m_pkItems[i].m_fNormalizedWeight != 0.0f)
                    m_pkItems[i].m_fNormalizedWeight *= fFactor;
        }
    }

    // Highest-only mode gives the single largest weight 1 and every other slot 0; ties go to the
    // lowest index, because the comparison is strict.
    if (GetOnlyUseHighestWeight() && m_ucArraySize > 0)
    {
        float fHighest = -1.0f;
        uint8_t ucHighest = 0;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            if (m_pkItems[i].m_fNormalizedWeight > fHighest)
            {
                fHighest = m_pkItems[i].m_fNormalizedWeight;
                ucHighest = i;
            }
            m_pkItems[i].m_fNormalizedWeight = 0.0f;
        }
        m_pkItems[ucHighest].m_fNormalizedWeight = 1.0f;
    }
}

void NiBlendInterpolator::NormalizeTwoWeights()
{
    InterpItem* pkA = nullptr;
    InterpItem* pkB = nullptr;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (!m_pkItems[i].m_spInterpolator)
            continue;
        if (!pkA)
            pkA = &m_pkItems[i];
        else if (!pkB)
            pkB = &m_pkItems[i];
    }
    if (!pkA || !pkB)
        return;
    InterpItem& a = *pkA;
    InterpItem& b = *pkB;
    float wA = a.m_fWeight * a.m_fEaseSpinner;
    float wB = b.m_fWeight * b.m_fEaseSpinner;
    // Both effective weights being zero leaves both items with no weight.
    if (wA == 0.0f && wB == 0.0f)
    {
        a.m_fNormalizedWeight = b.m_fNormalizedWeight = 0.0f;
        return;
    }
    if (a.m_cPriority != b.m_cPriority)
    {
        InterpItem& hi = a.m_cPriority > b.m_cPriority ? a : b;
        InterpItem& lo = a.m_cPriority > b.m_cPriority ? b : a;
        float wHi = hi.m_fWeight * hi.m_fEaseSpinner;
        float wLo = lo.m_fWeight * lo.m_fEaseSpinner;
        // A higher-priority item with a full ease spinner takes all the weight.
        if (hi.m_fEaseSpinner == 1.0f)
        {
            hi.m_fNormalizedWeight = 1.0f;
            lo.m_fNormalizedWeight = 0.0f;
            return;
        }
        float e = hi.m_fEaseSpinner;
        // The levels are split by the higher item's ease spinner. With the high item at weight 1
        // and ease 0.5 (effective 0.5) and the low item at weight 1 and ease 1, s is 1/0.75,
        // giving 0.333 and 0.667.
        float s = 1.0f / (e * wHi + (1.0f - e) * wLo);
        hi.m_fNormalizedWeight = e * wHi * s;
        lo.m_fNormalizedWeight = (1.0f - e) * wLo * s;
    }
    else
    {
        // At equal priority, the split is proportional to the effective weights: 1 and 3 give 0.25
        // and 0.75.
        float s = 1.0f / (wA + wB);
        a.m_fNormalizedWeight = wA * s;
        b.m_fNormalizedWeight = wB * s;
    }

    if (GetOnlyUseHighestWeight())
    {
        bool bA = a.m_fNormalizedWeight >= b.m_fNormalizedWeight;
        a.m_fNormalizedWeight = bA ? 1.0f : 0.0f;
        b.m_fNormalizedWeight = bA ? 0.0f : 1.0f;
        return;
    }
    // If exactly one item falls below the threshold, the other gets all the weight; if both fall
    // below it, both are left at zero.
    if (m_fWeightThreshold > 0.0f)
    {
        bool bDropA = a.m_fNormalizedWeight < m_fWeightThreshold;
        bool bDropB = b.m_fNormalizedWeight < m_fWeightThreshold;
        if (bDropA)
            a.m_fNormalizedWeight = 0.0f;
        if (bDropB)
            b.m_fNormalizedWeight = 0.0f;
        if (bDropA && !bDropB)
            b.m_fNormalizedWeight = 1.0f;
        else if (bDropB && !bDropA)
            a.m_fNormalizedWeight = 1.0f;
    }
}

uint8_t NiBlendInterpolator::FindHighestWeightIndex() const
{
    // Returns INVALID_INDEX when no slot has a positive normalised weight.
    if (m_ucInterpCount == 1)
        return m_ucSingleIdx;
    uint8_t ucHighest = INVALID_INDEX;
    float fHighest = 0.0f;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkItems[i].m_fNormalizedWeight > fHighest)
        {
            fHighest = m_pkItems[i].m_fNormalizedWeight;
            ucHighest = i;
        }
    }
    return ucHighest;
}

void NiBlendInterpolator::SetItemWeight(uint8_t ucIndex, float fWeight)
{
    // The single item's weight is not changed here; only an actual change marks the weights dirty.
    if (ucIndex >= m_ucArraySize || IsSingle(ucIndex))
        return;
    InterpItem& k = m_pkItems[ucIndex];
    if (k.m_fWeight != fWeight)
    {
        k.m_fWeight = fWeight;
        SetFlag(WEIGHTS_DIRTY_MASK, true);
        InvalidateCaches();
    }
}

void NiBlendInterpolator::SetItemEaseSpinner(uint8_t ucIndex, float fEaseSpinner)
{
    if (ucIndex >= m_ucArraySize || IsSingle(ucIndex))
        return;
    InterpItem& k = m_pkItems[ucIndex];
    if (k.m_fEaseSpinner != fEaseSpinner)
    {
        k.m_fEaseSpinner = fEaseSpinner;
        SetFlag(WEIGHTS_DIRTY_MASK, true);
        InvalidateCaches();
    }
}

void NiBlendInterpolator::SetItemTime(uint8_t ucIndex, float fTime)
{
    // The single item's time lives in m_fSingleTime, not in its slot.
    if (IsSingle(ucIndex))
        m_fSingleTime = fTime;
    else if (ucIndex < m_ucArraySize)
        m_pkItems[ucIndex].m_fUpdateTime = fTime;
}

float NiBlendInterpolator::GetItemTime(uint8_t ucIndex) const
{
    if (IsSingle(ucIndex))
        return m_fSingleTime;
    return Item(ucIndex).m_fUpdateTime;
}

void NiBlendInterpolator::Collapse()
{
    // In single mode, only the single interpolator is touched.
    if (m_ucInterpCount == 1 && m_pkSingleInterp)
    {
        m_pkSingleInterp->Collapse();
        return;
    }
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        if (m_pkItems[i].m_spInterpolator)
            m_pkItems[i].m_spInterpolator->Collapse();
}

void NiBlendInterpolator::GuaranteeTimeRange(float fStart, float fEnd)
{
    if (m_ucInterpCount == 1 && m_pkSingleInterp)
    {
        m_pkSingleInterp->GuaranteeTimeRange(fStart, fEnd);
        return;
    }
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        if (m_pkItems[i].m_spInterpolator)
            m_pkItems[i].m_spInterpolator->GuaranteeTimeRange(fStart, fEnd);
}

void NiBlendInterpolator::CopyMembers(NiBlendInterpolator* pkDest, NiCloningProcess& kCloning)
{
    NiInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_ucFlags = m_ucFlags;
    delete[] pkDest->m_pkItems;
    pkDest->m_pkItems = m_ucArraySize ? new InterpItem[m_ucArraySize] : nullptr;
    pkDest->m_ucArraySize = m_ucArraySize;
    pkDest->m_fWeightThreshold = m_fWeightThreshold;
    // A manager-controlled clone keeps flags, size and threshold but gets empty slots, with no
    // cloned sources and no counts.
    if (GetManagerControlled())
        return;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const InterpItem& k = m_pkItems[i];
        InterpItem& d = pkDest->m_pkItems[i];
        if (k.m_spInterpolator)
            d.m_spInterpolator =
                static_cast<NiInterpolator*>(k.m_spInterpolator->CreateClone(kCloning));
        d.m_fWeight = k.m_fWeight;
        d.m_fNormalizedWeight = k.m_fNormalizedWeight;
        d.m_cPriority = k.m_cPriority;
        d.m_fEaseSpinner = k.m_fEaseSpinner;
        d.m_fUpdateTime = k.m_fUpdateTime;
    }
    pkDest->m_ucInterpCount = m_ucInterpCount;
    pkDest->m_ucSingleIdx = m_ucSingleIdx;
    pkDest->m_fSingleTime = m_fSingleTime;
    pkDest->m_cTopPriority = m_cTopPriority;
    pkDest->m_cSecondPriority = m_cSecondPriority;
}

void NiBlendInterpolator::ProcessClone(NiCloningProcess& kCloning)
{
    NiInterpolator::ProcessClone(kCloning);
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        if (m_pkItems[i].m_spInterpolator)
            m_pkItems[i].m_spInterpolator->ProcessClone(kCloning);
    // After the sources are processed, the clone's single pointer is redirected to the clone of
    // the single source when one exists; otherwise, the original pointer is kept.
    NiObject* pkClone = nullptr;
    if (!kCloning.m_pkCloneMap->GetAt(this, pkClone) || !pkClone)
        return;
    auto* pkDest = static_cast<NiBlendInterpolator*>(pkClone);
    NiObject* pkSingleClone = nullptr;
    if (m_pkSingleInterp && kCloning.m_pkCloneMap->GetAt(m_pkSingleInterp, pkSingleClone))
        pkDest->m_pkSingleInterp = static_cast<NiInterpolator*>(pkSingleClone);
    else
        pkDest->m_pkSingleInterp = m_pkSingleInterp;
    // A manager-controlled clone has empty slots: no single item either.
    if (GetManagerControlled())
        pkDest->m_pkSingleInterp = nullptr;
}

namespace
{
// True when the source reaches the blend interpolator through blend slots,
// or nests blends too deeply.
bool LeadsBack(NiInterpolator* pkSource, const NiBlendInterpolator* pkRoot, unsigned int uiDepth,
               std::unordered_set<const NiInterpolator*>& kDone)
{
    // Reaching the root means a cycle. Nesting at MAX_NESTING or deeper is also reported as
    // leading back, which stops the search there.
    if (pkSource == pkRoot)
        return true;
    auto* pkBlend = NiDynamicCast(NiBlendInterpolator, pkSource);
    if (!pkBlend || kDone.count(pkBlend))
        return false;
    if (uiDepth >= NiBlendInterpolator::MAX_NESTING)
        return true;
    for (unsigned int i = 0; i < pkBlend->GetArraySize(); i++)
        if (LeadsBack(pkBlend->GetInterpolator(uint8_t(i)), pkRoot, uiDepth + 1, kDone))
            return true;
    // A blend found not to lead back is remembered, so shared sub-blends are searched only once.
    kDone.insert(pkBlend);
    return false;
}
} // namespace

void NiBlendInterpolator::PostLinkObject(NiStream& kStream)
{
    NiInterpolator::PostLinkObject(kStream);
    bool bCleared = false;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        // Each slot gets its own set of visited blends; any slot that leads back is emptied.
        std::unordered_set<const NiInterpolator*> kDone;
        if (m_pkItems[i].m_spInterpolator &&
            LeadsBack(m_pkItems[i].m_spInterpolator, this, 0, kDone))
        {
            m_pkItems[i].ClearValues();
            bCleared = true;
        }
    }
    if (bCleared)
    {
        ComputePriorities();
        // After slots are cleared, the count and the single item are rebuilt and the weights are
        // recomputed.
        RepairAfterLoad();
        SetFlag(WEIGHTS_DIRTY_MASK, true);
        InvalidateCaches();
    }
}

void NiBlendInterpolator::RepairAfterLoad()
{
    // Recounts the occupied slots and re-derives the single index and pointer from them;
    // m_fSingleTime is left as loaded.
    uint8_t ucCount = 0;
    uint8_t ucLast = INVALID_INDEX;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkItems[i].m_spInterpolator)
        {
            ucCount++;
            ucLast = i;
        }
    }
    // The stored normalised weights only hold for the slots the file
    // described; otherwise they are recomputed.
    if (ucCount != m_ucInterpCount)
        SetFlag(WEIGHTS_DIRTY_MASK, true);
    m_ucInterpCount = ucCount;
    if (ucCount == 1)
    {
        m_ucSingleIdx = ucLast;
        m_pkSingleInterp = m_pkItems[ucLast].m_spInterpolator;
    }
    else
    {
        m_ucSingleIdx = INVALID_INDEX;
        m_pkSingleInterp = nullptr;
    }
}

namespace
{
int8_t PriorityFromWord(int32_t i)
{
    // The sentinel word maps to NO_PRIORITY; any other value keeps only its low byte.
    return i == int32_t(0x80000000) ? NiBlendInterpolator::NO_PRIORITY
                                    : static_cast<int8_t>(i & 0xFF);
}
} // namespace

bool NiBlendInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiInterpolator::LoadBinary(kStream))
        return false;
    const uint32_t v = kStream.GetFileVersion();
    const bool bBefore110 = v < NiStream::GetVersion(10, 1, 0, 110);
    auto LoadItems = [&]()
    {
        if (m_ucArraySize && !kStream.CanReadCount(m_ucArraySize, bBefore110 ? 16 : 13))
        {
            // The slot count read from the file no longer matches the array
            // held: drop both, so nothing reads past the array.
            delete[] m_pkItems;
            m_pkItems = nullptr;
            m_ucArraySize = 0;
            return false;
        }
        delete[] m_pkItems;
        m_pkItems = m_ucArraySize ? new InterpItem[m_ucArraySize] : nullptr;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            InterpItem& k = m_pkItems[i];
            k.m_spInterpolator = NiDynamicCast(NiInterpolator, kStream.ReadObjectLink());
            NiStreamLoadBinary(kStream, k.m_fWeight, k.m_fNormalizedWeight);
            if (bBefore110)
            {
                int32_t iPriority = 0;
                NiStreamLoadBinary(kStream, iPriority);
                k.m_cPriority = PriorityFromWord(iPriority);
            }
            else
            {
                NiStreamLoadBinary(kStream, k.m_cPriority);
            }
            NiStreamLoadBinary(kStream, k.m_fEaseSpinner);
        }
        return true;
    };

    // Three layouts are read. From this version, the flags come first and manager-controlled
    // records carry no counts or slots. Earlier versions store the slots before the flags as
    // separate booleans, and those before 110 use 16-bit sizes and 32-bit priorities.
    if (v >= NiStream::GetVersion(10, 1, 0, 112))
    {
        NiStreamLoadBinary(kStream, m_ucFlags);
        // The weights-dirty bit is kept: a record written before its weights
        // were normalised stores stale normalised weights.
        m_ucFlags &=
            uint8_t(MANAGER_CONTROLLED_MASK | ONLY_USE_HIGHEST_WEIGHT_MASK | WEIGHTS_DIRTY_MASK);
        // The stored size is clamped to MAX_ARRAY_SIZE, as in the constructor.
        NiStreamLoadBinary(kStream, m_ucArraySize);
        if (m_ucArraySize > MAX_ARRAY_SIZE)
            m_ucArraySize = MAX_ARRAY_SIZE;
        NiStreamLoadBinary(kStream, m_fWeightThreshold);
        if (!GetManagerControlled())
        {
            NiStreamLoadBinary(kStream, m_ucInterpCount);
            NiStreamLoadBinary(kStream, m_ucSingleIdx);
            NiStreamLoadBinary(kStream, m_cTopPriority);
            NiStreamLoadBinary(kStream, m_cSecondPriority);
            NiStreamLoadBinary(kStream, m_fSingleTime);
            NiStreamLoadBinary(kStream, m_fTopWeightSum, m_fSecondWeightSum);
            NiStreamLoadBinary(kStream, m_fTopEaseSpinner);
            if (!LoadItems())
                return false;
            kStream.ReadObjectLink(); // the single item follows the slots
        }
        else
        {
            // A manager-controlled record has no slot data, so the slots are allocated empty.
            delete[] m_pkItems;
            m_pkItems = m_ucArraySize ? new InterpItem[m_ucArraySize] : nullptr;
        }
    }
    else
    {
        if (bBefore110)
        {
            // Only the low byte of the 16-bit size is kept; the grow-by value is read and
            // discarded.
            uint16_t usSize = 0, usGrowBy = 0;
            NiStreamLoadBinary(kStream, usSize);
            NiStreamLoadBinary(kStream, usGrowBy);
            m_ucArraySize = static_cast<uint8_t>(usSize & 0xFF);
        }
        else
        {
            NiStreamLoadBinary(kStream, m_ucArraySize);
        }
        if (m_ucArraySize > MAX_ARRAY_SIZE)
            m_ucArraySize = MAX_ARRAY_SIZE;
        if (!LoadItems())
            return false;
        bool bManager = false, bHighest = false;
        NiStreamLoadBinary(kStream, bManager);
        NiStreamLoadBinary(kStream, m_fWeightThreshold);
        NiStreamLoadBinary(kStream, bHighest);
        m_ucFlags = uint8_t((bManager ? MANAGER_CONTROLLED_MASK : 0) |
                            (bHighest ? ONLY_USE_HIGHEST_WEIGHT_MASK : 0));
        if (bBefore110)
        {
            uint16_t usCount = 0, usSingle = 0;
            NiStreamLoadBinary(kStream, usCount);
            NiStreamLoadBinary(kStream, usSingle);
            m_ucInterpCount = static_cast<uint8_t>(usCount & 0xFF);
            m_ucSingleIdx = static_cast<uint8_t>(usSingle & 0xFF);
        }
        else
        {
            NiStreamLoadBinary(kStream, m_ucInterpCount);
            NiStreamLoadBinary(kStream, m_ucSingleIdx);
        }
        if (v >= NiStream::GetVersion(10, 1, 0, 108))
        {
            // The stored single-item link is read and discarded; RepairAfterLoad derives the
            // single item from the slots.
            kStream.ReadObjectLink();
            NiStreamLoadBinary(kStream, m_fSingleTime);
        }
        if (bBefore110)
        {
            int32_t iTop = 0, iSecond = 0;
            NiStreamLoadBinary(kStream, iTop);
            NiStreamLoadBinary(kStream, iSecond);
            m_cTopPriority = PriorityFromWord(iTop);
            m_cSecondPriority = PriorityFromWord(iSecond);
        }
        else
        {
            NiStreamLoadBinary(kStream, m_cTopPriority);
            NiStreamLoadBinary(kStream, m_cSecondPriority);
        }
        InvalidateCaches();
    }
    // The count and single item are re-derived from the loaded slots whatever the layout.
    RepairAfterLoad();
    return !kStream.GetLoadFailed();
}

void NiBlendInterpolator::LinkObject(NiStream& kStream)
{
    NiInterpolator::LinkObject(kStream);
}

bool NiBlendInterpolator::RegisterStreamables(NiStream& kStream)
{
    if (!NiInterpolator::RegisterStreamables(kStream))
        return false;
    // Manager-controlled slots are not registered, matching SaveBinary, which writes no slots for
    // them.
    if (!GetManagerControlled())
        for (uint8_t i = 0; i < m_ucArraySize; i++)
            if (m_pkItems[i].m_spInterpolator)
                m_pkItems[i].m_spInterpolator->RegisterStreamables(kStream);
    return true;
}

void NiBlendInterpolator::SaveBinary(NiStream& kStream)
{
    NiInterpolator::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_ucFlags);
    NiStreamSaveBinary(kStream, m_ucArraySize);
    NiStreamSaveBinary(kStream, m_fWeightThreshold);
    // Manager-controlled records stop after the flags, size and threshold.
    if (GetManagerControlled())
        return;
    NiStreamSaveBinary(kStream, m_ucInterpCount);
    NiStreamSaveBinary(kStream, m_ucSingleIdx);
    NiStreamSaveBinary(kStream, m_cTopPriority);
    NiStreamSaveBinary(kStream, m_cSecondPriority);
    NiStreamSaveBinary(kStream, m_fSingleTime);
    NiStreamSaveBinary(kStream, m_fTopWeightSum, m_fSecondWeightSum);
    NiStreamSaveBinary(kStream, m_fTopEaseSpinner);
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const InterpItem& k = m_pkItems[i];
        kStream.SaveLinkID(k.m_spInterpolator);
        NiStreamSaveBinary(kStream, k.m_fWeight, k.m_fNormalizedWeight);
        NiStreamSaveBinary(kStream, k.m_cPriority);
        NiStreamSaveBinary(kStream, k.m_fEaseSpinner);
    }
    kStream.SaveLinkID(m_pkSingleInterp);
}

bool NiBlendInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiInterpolator::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiBlendInterpolator*>(pkObject);
    if (m_ucArraySize != pkOther->m_ucArraySize)
        return false;
    // Two slots match when both are empty or both sources compare equal; the cached weight sums
    // are not compared.
    auto Same = [](NiObject* a, NiObject* b) { return (!a && !b) || (a && b && a->IsEqual(b)); };
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const InterpItem& a = m_pkItems[i];
        const InterpItem& b = pkOther->m_pkItems[i];
        if (!Same(a.m_spInterpolator, b.m_spInterpolator) || a.m_fWeight != b.m_fWeight ||
            a.m_fNormalizedWeight != b.m_fNormalizedWeight || a.m_cPriority != b.m_cPriority ||
            a.m_fEaseSpinner != b.m_fEaseSpinner)
            return false;
    }
    return m_ucFlags == pkOther->m_ucFlags && m_fWeightThreshold == pkOther->m_fWeightThreshold &&
           m_ucInterpCount == pkOther->m_ucInterpCount && m_ucSingleIdx == pkOther->m_ucSingleIdx &&
           Same(m_pkSingleInterp, pkOther->m_pkSingleInterp) &&
           m_fSingleTime == pkOther->m_fSingleTime && m_cTopPriority == pkOther->m_cTopPriority &&
           m_cSecondPriority == pkOther->m_cSecondPriority;
}

void NiBlendInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiBlendInterpolator::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_ucArraySize", m_ucArraySize));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("ms_ucArrayGrowBy", ms_ucArrayGrowBy));
    NiAddViewerString(pkStrings, MakeViewerStringBool("ManagerControlled", GetManagerControlled()));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fWeightThreshold", m_fWeightThreshold));
    NiAddViewerString(pkStrings,
                      MakeViewerStringBool("m_bOnlyUseHighestWeight", GetOnlyUseHighestWeight()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_ucInterpCount", m_ucInterpCount));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_ucSingleIdx", m_ucSingleIdx));
}

// ---------------------------------------------------------------------------

void NiTransformBlend::Add(float n, const NiQuatTransform& k)
{
    if (k.IsTranslateValid())
    {
        m_kTrans += k.m_kTranslate * n;
        m_bTrans = true;
    }
    else
    {
        // A sample without a translation takes its weight out of the divisor used by Result.
        m_fTransTotal -= n;
    }
    if (k.IsRotateValid())
    {
        NiQuaternion q = k.m_kRotate;
        // A quaternion on the opposite side of the running sum is negated before adding, so q and
        // -q, which are the same rotation, do not cancel.
        if (m_bRot && NiQuaternion::Dot(m_kRot, q) < 0.0f)
            q = -q;
        m_kRot = m_kRot + q * n;
        m_bRot = true;
    }
    if (k.IsScaleValid())
    {
        m_fScale += k.m_fScale * n;
        m_bScale = true;
    }
    else
    {
        m_fScaleTotal -= n;
    }
}

NiQuatTransform NiTransformBlend::Result() const
{
    NiQuatTransform k;
    // Each channel is output only if at least one sample supplied it.
    if (m_bTrans)
        k.m_kTranslate = m_kTrans * (1.0f / m_fTransTotal);
    if (m_bRot)
    {
        // Rotation needs no weight total: the weighted sum is normalised instead.
        k.m_kRotate = m_kRot;
        k.m_kRotate.Normalize();
    }
    if (m_bScale)
        k.m_fScale = m_fScale / m_fScaleTotal;
    return k;
}

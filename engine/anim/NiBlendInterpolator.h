#pragma once

// Base of the interpolators that blend the values of several source
// interpolators. Each source occupies a slot with a weight, a priority and an
// ease spinner; only the two highest priorities present take part, the
// highest fading over the second by its ease spinner. A blend interpolator
// driven by sequences is manager-controlled: its slots are filled at run time
// and never streamed or cloned.

#include "engine/anim/NiInterpolator.h"

class NiBlendInterpolator : public NiInterpolator
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    static constexpr uint8_t INVALID_INDEX = 255;
    static constexpr int8_t NO_PRIORITY = -128;
    // Slots are 8-bit indices and 255 means "no slot", so 255 slots at most.
    static constexpr unsigned int MAX_ARRAY_SIZE = 255;
    // Deepest nesting of blend interpolators a file may build.
    static constexpr unsigned int MAX_NESTING = 64;

    class InterpItem
    {
    public:
        NiInterpolatorPtr m_spInterpolator;
        float m_fWeight = 0.0f;
        float m_fNormalizedWeight = 0.0f;
        int8_t m_cPriority = 0;
        float m_fEaseSpinner = 0.0f;
        float m_fUpdateTime = INVALID_TIME;

        void ClearValues()
        {
            m_spInterpolator = nullptr;
            m_fWeight = m_fNormalizedWeight = m_fEaseSpinner = 0.0f;
            m_cPriority = 0;
            m_fUpdateTime = INVALID_TIME;
        }
    };

    enum : uint8_t
    {
        MANAGER_CONTROLLED_MASK = 0x01,
        ONLY_USE_HIGHEST_WEIGHT_MASK = 0x02,
        WEIGHTS_DIRTY_MASK = 0x04
    };

    ~NiBlendInterpolator() override;

    // Puts the source into the first free slot (growing the array when
    // full) and answers the slot, 255 when there is no room.
    virtual uint8_t AddInterpItem(NiInterpolator* pkInterpolator, float fWeight, int8_t cPriority,
                                  float fEaseSpinner = 1.0f);
    // Takes the source out of an occupied slot and hands it back; an empty
    // or out-of-range slot answers null and changes nothing.
    virtual NiInterpolatorPtr RemoveInterpItem(uint8_t ucIndex);
    virtual bool AcceptsInterpolator(NiInterpolator* pkInterpolator) = 0;
    virtual bool GrowItemArray();

    // Recomputes the normalised weights after a change.
    void NormalizeWeights();
    // The first slot whose normalised weight is strictly the largest and
    // above 0 (the single item's slot with one item); 255 when none.
    uint8_t FindHighestWeightIndex() const;

    void SetItemWeight(uint8_t ucIndex, float fWeight);
    void SetItemEaseSpinner(uint8_t ucIndex, float fEaseSpinner);
    void SetItemTime(uint8_t ucIndex, float fTime);
    float GetItemTime(uint8_t ucIndex) const;
    float GetWeight(uint8_t ucIndex) const { return Item(ucIndex).m_fWeight; }
    float GetNormalizedWeight(uint8_t ucIndex) const { return Item(ucIndex).m_fNormalizedWeight; }
    int8_t GetPriority(uint8_t ucIndex) const { return Item(ucIndex).m_cPriority; }
    float GetEaseSpinner(uint8_t ucIndex) const { return Item(ucIndex).m_fEaseSpinner; }
    NiInterpolator* GetInterpolator(uint8_t ucIndex) const
    {
        return Item(ucIndex).m_spInterpolator;
    }

    bool GetManagerControlled() const { return (m_ucFlags & MANAGER_CONTROLLED_MASK) != 0; }
    void SetManagerControlled(bool b) { SetFlag(MANAGER_CONTROLLED_MASK, b); }
    bool GetOnlyUseHighestWeight() const { return (m_ucFlags & ONLY_USE_HIGHEST_WEIGHT_MASK) != 0; }
    void SetOnlyUseHighestWeight(bool b)
    {
        SetFlag(ONLY_USE_HIGHEST_WEIGHT_MASK, b);
        SetFlag(WEIGHTS_DIRTY_MASK, true);
    }
    bool GetWeightsDirty() const { return (m_ucFlags & WEIGHTS_DIRTY_MASK) != 0; }
    uint8_t GetFlags() const { return m_ucFlags; }
    float GetWeightThreshold() const { return m_fWeightThreshold; }
    void SetWeightThreshold(float f)
    {
        m_fWeightThreshold = f;
        SetFlag(WEIGHTS_DIRTY_MASK, true);
    }
    uint8_t GetArraySize() const { return m_ucArraySize; }
    uint8_t GetInterpCount() const { return m_ucInterpCount; }
    uint8_t GetSingleIdx() const { return m_ucSingleIdx; }
    NiInterpolator* GetSingleInterpolator() const { return m_pkSingleInterp; }
    float GetSingleTime() const { return m_fSingleTime; }
    int8_t GetHighestPriority() const { return m_cTopPriority; }
    int8_t GetNextHighestPriority() const { return m_cSecondPriority; }

    static uint8_t GetArrayGrowBy() { return ms_ucArrayGrowBy; }
    static void SetArrayGrowBy(uint8_t uc) { ms_ucArrayGrowBy = uc; }

    void Collapse() override;
    void GuaranteeTimeRange(float fStart, float fEnd) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    // Empties every slot whose source leads back to this interpolator (or
    // nests blends deeper than MAX_NESTING): an update would never end.
    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiBlendInterpolator();
    NiBlendInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    const InterpItem& Item(uint8_t ucIndex) const;
    bool IsSingle(uint8_t ucIndex) const
    {
        return m_ucInterpCount == 1 && ucIndex == m_ucSingleIdx;
    }
    void SetFlag(uint8_t ucMask, bool b)
    {
        m_ucFlags = b ? uint8_t(m_ucFlags | ucMask) : uint8_t(m_ucFlags & ~ucMask);
    }
    void InvalidateCaches()
    {
        m_fTopWeightSum = m_fSecondWeightSum = m_fTopEaseSpinner = INVALID_TIME;
    }
    void SetPriorities(int8_t cPriority);
    void ComputePriorities();
    void NormalizeTwoWeights();
    // The sample time of the single item or of a slot (-FLT_MAX: none).
    float SingleSampleTime(float fTime) const
    {
        return GetManagerControlled() ? m_fSingleTime : fTime;
    }
    float SlotSampleTime(const InterpItem& k, float fTime) const
    {
        return GetManagerControlled() ? k.m_fUpdateTime : fTime;
    }
    // Recounts the occupied slots after a load and makes the single item
    // follow them.
    void RepairAfterLoad();
    void CopyMembers(NiBlendInterpolator* pkDest, NiCloningProcess& kCloning);

    uint8_t m_ucFlags = 0;
    uint8_t m_ucArraySize = 0;
    uint8_t m_ucInterpCount = 0;
    uint8_t m_ucSingleIdx = INVALID_INDEX;
    int8_t m_cTopPriority = NO_PRIORITY;
    int8_t m_cSecondPriority = NO_PRIORITY;
    InterpItem* m_pkItems = nullptr;
    NiInterpolator* m_pkSingleInterp = nullptr;
    float m_fWeightThreshold = 0.0f;
    float m_fSingleTime = INVALID_TIME;
    float m_fTopWeightSum = INVALID_TIME;
    float m_fSecondWeightSum = INVALID_TIME;
    float m_fTopEaseSpinner = INVALID_TIME;

    static inline uint8_t ms_ucArrayGrowBy = 2;
};
NiSmartPointer(NiBlendInterpolator);

// Running sums of a transform blend: each of translation, rotation and scale
// blends only its valid contributions; the translation and scale totals
// lose the weight of every contribution that lacks them.
class NiTransformBlend
{
public:
    void Add(float fWeight, const NiQuatTransform& kValue);
    // A source that gave nothing: its weight leaves both totals.
    void Drop(float fWeight)
    {
        m_fTransTotal -= fWeight;
        m_fScaleTotal -= fWeight;
    }
    bool Any() const { return m_bTrans || m_bRot || m_bScale; }
    NiQuatTransform Result() const;

private:
    NiPoint3 m_kTrans{0.0f, 0.0f, 0.0f};
    NiQuaternion m_kRot{0.0f, 0.0f, 0.0f, 0.0f};
    float m_fScale = 0.0f;
    float m_fTransTotal = 1.0f;
    float m_fScaleTotal = 1.0f;
    bool m_bTrans = false;
    bool m_bRot = false;
    bool m_bScale = false;
};

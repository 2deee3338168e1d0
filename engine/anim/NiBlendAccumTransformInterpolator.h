#pragma once

// Drives an accumulation root: its output is the sum of the frame-to-frame
// movements of its sources rather than their absolute poses, so that a
// looping walk keeps travelling and a character keeps its place when one
// animation hands over to another.

#include "engine/anim/NiBlendInterpolator.h"

class NiBlendAccumTransformInterpolator : public NiBlendInterpolator
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiBlendAccumTransformInterpolator);

public:
    using NiInterpolator::Update;

    class AccumItem
    {
    public:
        float m_fLastTime = INVALID_TIME;
        NiQuatTransform m_kLastValue;
        // With several sources the movement of the last frame in the
        // accumulated frame; with one, the movement of a whole cycle.
        NiQuatTransform m_kDeltaValue;
        NiMatrix3 m_kRefFrame = NiMatrix3::IDENTITY;

        void ClearValues() { *this = AccumItem(); }
    };

    NiBlendAccumTransformInterpolator();
    NiBlendAccumTransformInterpolator(bool bManagerControlled, float fWeightThreshold,
                                      uint8_t ucArraySize);
    ~NiBlendAccumTransformInterpolator() override;

    uint8_t AddInterpItem(NiInterpolator* pkInterpolator, float fWeight, int8_t cPriority,
                          float fEaseSpinner = 1.0f) override;
    NiInterpolatorPtr RemoveInterpItem(uint8_t ucIndex) override;
    bool GrowItemArray() override;
    bool AcceptsInterpolator(NiInterpolator* pk) override
    {
        return pk && pk->IsTransformValueSupported();
    }
    // The accumulated transform (with one source, composed with its pose);
    // false while there is none.
    virtual bool GetAccumulatedTransform(NiQuatTransform& kValue) const;

    bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValueSupported() const override { return true; }

    const NiQuatTransform& GetAccumValue() const { return m_kAccumValue; }
    const AccumItem& GetAccumItem(uint8_t ucIndex) const { return m_pkAccumItems[ucIndex]; }
    bool GetRebase() const { return m_bRebase; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void SampleSingle(float fTime, NiObjectNET* pkTarget);
    void SampleItem(uint8_t ucIndex, float fTime, NiObjectNET* pkTarget);
    bool BlendValues(NiQuatTransform& kValue);
    static NiQuatTransform Sample(NiInterpolator* pkSource, float fTime, NiObjectNET* pkTarget);
    // The rotation taking a source's own frame into the accumulated one.
    NiMatrix3 RefFrame(const NiQuatTransform& kSample) const;

    NiQuatTransform m_kAccumValue;
    AccumItem* m_pkAccumItems = nullptr;
    bool m_bRebase = false;
};
NiSmartPointer(NiBlendAccumTransformInterpolator);

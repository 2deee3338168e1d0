/*
 * Declares an interpolator that holds a pose value, a shared reference-counted pointer to
 * NiTransformData, and one cached key-search index per channel. Constructors set either the data
 * or the pose, never both, and the other stays at its default. The channel queries from
 * NiKeyBasedInterpolator are answered through Channel and the three-value channel enum.
 */
#pragma once

// Samples transform data into a NiQuatTransform; channels without keys
// give the constant pose value instead. Channels: 0 position, 1 rotation,
// 2 scale.

#include "engine/anim/NiInterpolator.h"
#include "engine/anim/NiTransformData.h"

class NiTransformInterpolator : public NiKeyBasedInterpolator
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiTransformInterpolator);

public:
    using NiInterpolator::Update;

    NiTransformInterpolator() = default;
    // The pose keeps its default value here, so channels without keys fall back to that default.
    explicit NiTransformInterpolator(NiTransformData* pkData) : m_spData(pkData) {}
    explicit NiTransformInterpolator(const NiQuatTransform& kPose) : m_kTransformValue(kPose) {}
    // The quaternion is built w first, then x, y and z.
    NiTransformInterpolator(float fTx, float fTy, float fTz, float fRw, float fRx, float fRy,
                            float fRz, float fScale)
        : m_kTransformValue(NiPoint3(fTx, fTy, fTz), NiQuaternion(fRw, fRx, fRy, fRz), fScale)
    {
    }

    NiTransformData* GetTransformData() const { return m_spData; }
    // Replaces the data and restarts the three searches.
    void SetTransformData(NiTransformData* pkData);
    // The pose: the value of channels without keys. Users write its parts
    // directly.
    NiQuatTransform& GetPoseValue() { return m_kTransformValue; }
    const NiQuatTransform& GetPoseValue() const { return m_kTransformValue; }
    void SetPoseValue(const NiQuatTransform& k) { m_kTransformValue = k; }
    AnimationKey* GetPosData(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const;
    AnimationKey* GetRotData(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const;
    AnimationKey* GetScaleData(unsigned int& uiNumKeys, KeyType& eType,
                               unsigned char& ucSize) const;

    bool Update(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    // Returns true, since Update fills a NiQuatTransform.
    bool IsTransformValueSupported() const override { return true; }
    void Collapse() override;
    void GetActiveTimeRange(float& fBegin, float& fEnd) const override;
    void GuaranteeTimeRange(float fStart, float fEnd) override;
    NiInterpolator* GetSequenceInterpolator(float fStart, float fEnd) override;

    // Always 3 channels, numbered by the enum below.
    unsigned short GetChannelCount() const override { return 3; }
    unsigned int GetChannelKeyCount(unsigned short usChannel) const override;
    KeyType GetChannelKeyType(unsigned short usChannel) const override;
    KeyContent GetChannelKeyContent(unsigned short usChannel) const override;
    AnimationKey* GetChannelKeys(unsigned short usChannel) const override;
    unsigned char GetChannelKeySize(unsigned short usChannel) const override;
    bool IsChannelConstant(unsigned short usChannel) const override;

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    enum : unsigned short
    {
        POSITION = 0,
        ROTATION = 1,
        SCALE = 2
    };

protected:
    // Returns null when there is no data or the number is outside 0 to 2.
    const NiKeyChannel* Channel(unsigned short usChannel) const;

    NiQuatTransform m_kTransformValue;
    NiTransformDataPtr m_spData;
    // One search index each for position, rotation and scale, passed to GenInterp so each search
    // can continue from where the last one ended.
    unsigned int m_uiLastTransIdx = 0;
    unsigned int m_uiLastRotIdx = 0;
    unsigned int m_uiLastScaleIdx = 0;
};
NiSmartPointer(NiTransformInterpolator);

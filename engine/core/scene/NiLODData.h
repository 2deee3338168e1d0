/*
 * Level-of-detail data owned by a NiLODNode. The node calls UpdateWorldData after its own world
 * transform is set, which turns the model-space center, ranges or bound into world values. At cull
 * time the node calls GetLODLevel with the camera to get a child index; when the global level is 0
 * or above, GetLODIndex maps that level to an index instead. Duplicate copies only model-space
 * values, so a copy has usable world values after its next UpdateWorldData.
 */
#pragma once

// How a level-of-detail node picks its active child from the camera:
// by depth against distance ranges, or by projected size against screen
// proportions.

#include <cstdint>
#include <vector>

#include "engine/core/math/NiBound.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiCamera;
class NiLODNode;

class NiLODData : public NiObject
{
    NiDeclareRTTI;

public:
    // Range data returns -1 when no range holds the depth; screen data returns the proportion
    // count when the size is below every proportion.
    virtual int GetLODLevel(const NiCamera* pkCamera, NiLODNode* pkLOD) const = 0;
    virtual void UpdateWorldData(NiLODNode* pkLOD) = 0;
    virtual NiLODData* Duplicate() = 0;
    virtual int GetLODIndex(int iLODLevel) const = 0;

    bool IsEqual(NiObject* pkObject) override;

    // Level override for every level-of-detail node; -1 when off.
    static int GetGlobalLOD() { return ms_iGlobalLOD; }
    static void SetGlobalLOD(int iLOD) { ms_iGlobalLOD = iLOD; }

private:
    // Shared by all nodes. Any value of 0 or above makes SelectLOD use GetLODIndex instead of the
    // camera.
    static inline int ms_iGlobalLOD = -1;
};

using NiLODDataPtr = NiPointer<NiLODData>;

class NiRangeLODData : public NiLODData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    struct Range
    {
        // Model-space distances as set or loaded; the world pair is these times the node's world
        // scale.
        float m_fNear = 0.0f;
        float m_fFar = 0.0f;
        float m_fWorldNear = 0.0f;
        float m_fWorldFar = 0.0f;
    };

    int GetLODLevel(const NiCamera* pkCamera, NiLODNode* pkLOD) const override;
    void UpdateWorldData(NiLODNode* pkLOD) override;
    NiLODData* Duplicate() override;
    int GetLODIndex(int iLODLevel) const override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // A count of zero frees the storage; a larger count keeps the existing ranges and adds zeroed
    // ones.
    void SetNumRanges(unsigned int uiNumRanges);
    unsigned int GetNumRanges() const { return (unsigned int)m_kRanges.size(); }
    void SetRange(unsigned int uiIndex, float fNear, float fFar);
    const Range& GetRange(unsigned int uiIndex) const { return m_kRanges[uiIndex]; }
    const NiPoint3& GetCenter() const { return m_kCenter; }
    void SetCenter(const NiPoint3& kCenter) { m_kCenter = kCenter; }
    const NiPoint3& GetWorldCenter() const { return m_kWorldCenter; }

protected:
    NiPoint3 m_kCenter = NiPoint3(0.0f, 0.0f, 0.0f);
    NiPoint3 m_kWorldCenter = NiPoint3(0.0f, 0.0f, 0.0f);
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::vector<Range> m_kRanges;
};

class NiScreenLODData : public NiLODData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    int GetLODLevel(const NiCamera* pkCamera, NiLODNode* pkLOD) const override;
    void UpdateWorldData(NiLODNode* pkLOD) override;
    NiLODData* Duplicate() override;
    int GetLODIndex(int iLODLevel) const override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // New proportions start at 0, which any non-negative size meets.
    void SetNumProportions(unsigned int uiCount) { m_kProportions.resize(uiCount, 0.0f); }
    unsigned int GetNumProportions() const { return (unsigned int)m_kProportions.size(); }
    void SetProportion(unsigned int uiIndex, float fProportion)
    {
        if (uiIndex < m_kProportions.size())
            m_kProportions[uiIndex] = fProportion;
    }
    float GetProportion(unsigned int uiIndex) const { return m_kProportions[uiIndex]; }
    const NiBound& GetBound() const { return m_kBound; }
    void SetBound(const NiBound& kBound) { m_kBound = kBound; }
    const NiBound& GetWorldBound() const { return m_kWorldBound; }

protected:
    // A zero radius makes UpdateWorldData derive this bound from the node's children.
    NiBound m_kBound;
    NiBound m_kWorldBound;
    // A standard container: file counts are 32-bit, a 16-bit array would cut them.
    std::vector<float> m_kProportions;
};

using NiRangeLODDataPtr = NiPointer<NiRangeLODData>;
using NiScreenLODDataPtr = NiPointer<NiScreenLODData>;

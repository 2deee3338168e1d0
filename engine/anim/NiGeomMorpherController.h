#pragma once

// Morph animation: a geometry's vertex positions are recomputed before each
// display as a weighted sum of morph targets (whole vertex sets of equal
// length), each weight driven by its own float interpolator. With relative
// targets, target 0 is the base shape (always weight 1) and the others are
// offsets added to it. Sequences address the targets by name.

#include "engine/anim/NiInterpController.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/object/NiTask.h"
#include "engine/core/system/NiFixedString.h"

#include <vector>

class NiMorphData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    class MorphTarget
    {
    public:
        std::vector<NiPoint3> m_kVerts;
        NiFixedString m_kName;
        // Stored by files between interpolators and per-item weights; read
        // once when the controller links.
        float m_fLegacyWeight = 0.0f;
        // Made from the weight keys of files older than interpolators.
        NiInterpolatorPtr m_spLegacyInterpolator;
    };

    NiMorphData() = default;

    unsigned int GetNumTargets() const { return unsigned(m_kTargets.size()); }
    unsigned int GetNumVertsPerTarget() const { return m_uiNumVertsPerTarget; }
    // Makes the targets with zeroed vertices and no names.
    void SetTargets(unsigned int uiNumTargets, unsigned int uiNumVertsPerTarget);
    NiPoint3* GetTargetVerts(unsigned int uiTarget)
    {
        return uiTarget < m_kTargets.size() ? m_kTargets[uiTarget].m_kVerts.data() : nullptr;
    }
    const NiPoint3* GetTargetVerts(unsigned int uiTarget) const
    {
        return uiTarget < m_kTargets.size() ? m_kTargets[uiTarget].m_kVerts.data() : nullptr;
    }
    const NiFixedString& GetTargetName(unsigned int uiTarget) const;
    void SetTargetName(unsigned int uiTarget, const NiFixedString& kName);
    MorphTarget* GetTarget(unsigned int uiTarget)
    {
        return uiTarget < m_kTargets.size() ? &m_kTargets[uiTarget] : nullptr;
    }
    bool GetRelativeTargets() const { return m_bRelativeTargets; }
    void SetRelativeTargets(bool bRelative) { m_bRelativeTargets = bRelative; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    std::vector<MorphTarget> m_kTargets;
    unsigned int m_uiNumVertsPerTarget = 0;
    bool m_bRelativeTargets = false;
};
NiSmartPointer(NiMorphData);

class NiGeomMorpherController : public NiInterpController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiGeomMorpherController);

public:
    enum : uint16_t
    {
        UPDATE_NORMALS = 0x0001
    };
    struct InterpItem
    {
        NiInterpolatorPtr m_spInterpolator;
        float m_fWeight = 0.0f;
    };

    NiGeomMorpherController() = default;
    explicit NiGeomMorpherController(NiMorphData* pkData);
    ~NiGeomMorpherController() override;

    NiMorphData* GetMorphData() const { return m_spMorphData; }
    // Makes one item per target (no interpolator, weight 0) and, when asked,
    // renews the model bound of the target.
    void SetMorphData(NiMorphData* pkData, bool bUpdateBound = true);
    bool GetUpdateNormals() const { return (m_usFlags & UPDATE_NORMALS) != 0; }
    void SetUpdateNormals(bool b)
    {
        m_usFlags = uint16_t(b ? (m_usFlags | UPDATE_NORMALS) : (m_usFlags & ~UPDATE_NORMALS));
    }
    bool GetAlwaysUpdate() const { return m_bAlwaysUpdate; }
    void SetAlwaysUpdate(bool b) { m_bAlwaysUpdate = b; }
    bool GetNeedsUpdate() const { return m_bNeedsUpdate; }
    float GetWeight(unsigned int uiIndex) const
    {
        return uiIndex < m_kItems.size() ? m_kItems[uiIndex].m_fWeight : 0.0f;
    }
    void SetWeight(unsigned int uiIndex, float fWeight)
    {
        if (uiIndex < m_kItems.size())
            m_kItems[uiIndex].m_fWeight = fWeight;
    }

    // Marks the blend as needed (and may hand it to a task manager).
    void Update(float fTime) override;
    // Only geometry can be the target; any other object clears it.
    void SetTarget(NiObjectNET* pkTarget) override;
    bool IsVertexController() const override { return true; }
    // Blends the targets into the geometry's vertices when needed.
    void PrepareForDraw() override;
    bool TargetIsRequiredType() const override;

    unsigned short GetInterpolatorCount() const override;
    const char* GetInterpolatorID(unsigned short usIndex = 0) override;
    unsigned short GetInterpolatorIndex(const char* pcID) const override;
    NiInterpolator* GetInterpolator(unsigned short usIndex = 0) const override;
    void SetInterpolator(NiInterpolator* pkInterpolator, unsigned short usIndex = 0) override;
    void ResetTimeExtrema() override;
    NiInterpolator* CreatePoseInterpolator(unsigned short usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterp, unsigned short usIndex = 0) override;
    NiBlendInterpolator* CreateBlendInterpolator(unsigned short usIndex = 0,
                                                 bool bManagerControlled = false,
                                                 bool bAccumulateAnimations = false,
                                                 float fWeightThreshold = 0.0f,
                                                 uint8_t ucArraySize = 2) const override;
    void GuaranteeTimeRange(float fStartTime, float fEndTime) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                   unsigned short usIndex) const override;

    // The target geometry's vertices, null without a target.
    NiPoint3* GetVertexArray() const;
    // The model bound of the target encloses every target shape.
    void UpdateModelBound();

    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // Whether blends may be handed to a task manager (off by default).
    static bool GetMorphTasksEnabled() { return ms_bMorphTasks; }
    static void SetMorphTasksEnabled(bool b) { ms_bMorphTasks = b; }
    // The pool of update tasks, made and destroyed by the library start-up
    // and shut-down.
    static void CreateTaskPool();
    static void DestroyTaskPool();

protected:
    NiGeometryData* GetTargetData() const;
    // The blend at the stored scaled time.
    void Blend(NiGeometryData* pkData);
    void ResizeItems(unsigned int uiCount);

    uint16_t m_usFlags = 0;
    NiMorphDataPtr m_spMorphData;
    std::vector<InterpItem> m_kItems;
    bool m_bNeedsUpdate = false;
    bool m_bAlwaysUpdate = false;

    static inline bool ms_bMorphTasks = false;
};
NiSmartPointer(NiGeomMorpherController);

// The deferred blend: holds the controller and the geometry it morphs until
// a task manager ran it.
class NiGeomMorpherUpdateTask : public NiTask
{
    NiDeclareRTTI;

public:
    void SetController(NiGeomMorpherController* pkController, NiGeometry* pkGeometry);
    NiGeomMorpherController* GetController() const { return m_spController; }
    void DoTask() override;
    bool Release() override;

    // Null when the library is not started.
    static NiGeomMorpherUpdateTask* TakeUpdateTask();
    static void ReturnUpdateTask(NiGeomMorpherUpdateTask* pkTask);
    // Tasks made and free in the pool (0 and 0 without a pool).
    static size_t GetPoolTaskCount();
    static size_t GetPoolFreeCount();

protected:
    NiGeomMorpherControllerPtr m_spController;
    NiPointer<NiGeometry> m_spGeometry;
};

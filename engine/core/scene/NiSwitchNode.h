#pragma once

// A node that shows exactly one child, the active one. In update-only-active
// mode only that child is updated; other children are brought up to date
// lazily, when they become active and the culler reaches them, by comparing
// per-child update stamps.

#include <cstdint>
#include <vector>

#include "engine/core/scene/NiNode.h"

class NiSwitchNode : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    enum : uint16_t
    {
        UPDATE_ONLY_ACTIVE_CHILD = 0x0001,
        UPDATE_CONTROLLERS = 0x0002
    };

    NiSwitchNode();

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void AttachChild(NiAVObject* pkChild, bool bFirstAvail = false) override;
    NiAVObjectPtr DetachChild(NiAVObject* pkChild) override;
    NiAVObjectPtr DetachChildAt(unsigned int uiIndex) override;
    NiAVObjectPtr SetAt(unsigned int uiIndex, NiAVObject* pkChild) override;

    void UpdateControllers(float fTime) override;
    void UpdateDownwardPass(float fTime, bool bUpdateControllers) override;
    void UpdateSelectedDownwardPass(float fTime) override;
    void UpdateRigidDownwardPass(float fTime) override;
    void UpdateWorldBound() override;
    void UpdateModelBound() override;
    void OnVisible(NiCullingProcess& kCuller) override;

    int GetIndex() const { return m_iIndex; }
    void SetIndex(int iIndex) { m_iIndex = iIndex; }
    NiAVObject* GetActiveChild() const
    {
        return m_iIndex >= 0 ? GetAt((unsigned int)m_iIndex) : nullptr;
    }
    bool GetUpdateOnlyActiveChild() const
    {
        return (m_usSwitchFlags & UPDATE_ONLY_ACTIVE_CHILD) != 0;
    }
    void UpdateOnlyActiveChild(bool bOnly)
    {
        m_usSwitchFlags = bOnly ? (uint16_t)(m_usSwitchFlags | UPDATE_ONLY_ACTIVE_CHILD)
                                : (uint16_t)(m_usSwitchFlags & ~UPDATE_ONLY_ACTIVE_CHILD);
    }
    uint16_t GetSwitchFlags() const { return m_usSwitchFlags; }
    float GetLastUpdateTime() const { return m_fSavedTime; }
    bool GetUpdateControllersFlag() const { return (m_usSwitchFlags & UPDATE_CONTROLLERS) != 0; }
    unsigned int GetUpdateStamp() const { return m_uiRevID; }
    unsigned int GetChildStamp(unsigned int uiIndex) const
    {
        return uiIndex < m_kChildRevID.size() ? m_kChildRevID[uiIndex] : 0;
    }

    // Brings every non-null child whose stamp is behind the node's up to
    // date with the remembered time and controller flag.
    void UpdateStaleChildren();

protected:
    void CopyMembers(NiSwitchNode* pkDest, NiCloningProcess& kCloning);
    void SetUpdateControllersFlag(bool b)
    {
        m_usSwitchFlags = b ? (uint16_t)(m_usSwitchFlags | UPDATE_CONTROLLERS)
                            : (uint16_t)(m_usSwitchFlags & ~UPDATE_CONTROLLERS);
    }
    void ClearChildStamp(unsigned int uiIndex);
    void UpdateActiveChildSelected(float fTime, bool bRigid);
    // After a removal: an index that no longer names a child becomes -1.
    void ValidateIndex();

    uint16_t m_usSwitchFlags = UPDATE_ONLY_ACTIVE_CHILD | UPDATE_CONTROLLERS;
    int m_iIndex = -1;
    float m_fSavedTime = 0.0f;
    unsigned int m_uiRevID = 1;
    std::vector<unsigned int> m_kChildRevID;
};

using NiSwitchNodePtr = NiPointer<NiSwitchNode>;

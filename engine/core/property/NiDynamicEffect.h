#pragma once

// Base of lights and texture effects: a scene object that changes how the
// geometry below the nodes it affects is drawn. Each effect keeps the nodes
// it is attached to (in step with the nodes' own effect lists) and the nodes
// excluded from it.

#include <atomic>
#include <cstdint>
#include <list>

#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiAVObject.h"

class NiNode;
class NiShadowGenerator;

// The unaffected nodes are registered links (the node does not know of the
// effect), dropped from the list when the node goes.
class NiDynamicEffect : public NiAVObject, public NiObjectLinkHolder
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    enum EffectType : uint8_t
    {
        AMBIENT_LIGHT = 0,
        POINT_LIGHT = 2,
        DIR_LIGHT = 3,
        SPOT_LIGHT = 4,
        SHADOWPOINT_LIGHT = 5,
        SHADOWDIR_LIGHT = 6,
        SHADOWSPOT_LIGHT = 7,
        TEXTURE_EFFECT = 8,
        MAX_TYPES = 9,
        LIGHT_MAX = 8,
        UNSET = 0xFF
    };

    ~NiDynamicEffect() override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    // An abstract effect is shared, not copied, by cloning.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    bool GetSwitch() const { return m_bOn; }
    void SetSwitch(bool bOn, bool bPassToGenerator = true);
    uint8_t GetEffectType() const { return m_ucEffectType; }
    bool IsLight() const { return m_ucEffectType < TEXTURE_EFFECT; }
    int GetIndex() const { return m_iIndex; }
    unsigned int GetRevisionID() const { return m_uiRevID; }
    void IncRevisionID() { m_uiRevID++; }

    NiShadowGenerator* GetShadowGenerator() const { return m_pkShadowGenerator; }
    void SetShadowGenerator(NiShadowGenerator* pkGenerator);

    void AttachAffectedNode(NiNode* pkNode);
    void DetachAffectedNode(NiNode* pkNode);
    void DetachAllAffectedNodes();
    const std::list<NiNode*>& GetAffectedNodeList() const { return m_kAffectedNodeList; }

    void AttachUnaffectedNode(NiNode* pkNode);
    void DetachUnaffectedNode(NiNode* pkNode);
    void DetachAllUnaffectedNodes();
    bool IsUnaffectedNode(NiNode* pkNode) const;
    const std::list<NiNode*>& GetUnaffectedNodeList() const { return m_kUnaffectedNodeList; }

protected:
    NiDynamicEffect();
    void CopyMembers(NiDynamicEffect* pkDest, NiCloningProcess& kCloning);

    bool m_bOn = true;
    uint8_t m_ucEffectType = UNSET;
    int m_iIndex;
    unsigned int m_uiPushCount = 0;
    unsigned int m_uiRevID = 1;
    NiShadowGenerator* m_pkShadowGenerator = nullptr;
    // Head (most recently attached) first.
    std::list<NiNode*> m_kAffectedNodeList;
    std::list<NiNode*> m_kUnaffectedNodeList;

    static std::atomic<int> ms_iNextIndex;
};

using NiDynamicEffectPtr = NiPointer<NiDynamicEffect>;

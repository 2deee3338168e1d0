#pragma once
// The visual models of the level's objects in numbered entries: models read
// from scene files by the physics data loader and clones the object manager
// makes of them.  An entry hangs its model under the level node (drawn) or
// keeps it detached as a template for cloning.  The model id is the entry's
// index.
#include <cstdint>

#include "engine/core/scene/NiNode.h"

class NiStream;

class CPhysXModelManager
{
public:
    struct Entry
    {
        NiAVObjectPtr m_spModel;
        float m_fValue = 0.0f;
        int32_t m_iAttached = 0;
        int32_t m_iMode = 0;
    };

    CPhysXModelManager() = default;
    ~CPhysXModelManager();
    CPhysXModelManager(const CPhysXModelManager&) = delete;
    CPhysXModelManager& operator=(const CPhysXModelManager&) = delete;

    static CPhysXModelManager* GetInstance() { return ms_pkInstance; }
    static CPhysXModelManager* Create();
    static void Destroy();

    bool Initialize(NiNode* pkParent, int32_t iCapacity);
    int32_t AddModelFromStream(NiStream* pkStream, int32_t iAttach);
    int32_t CloneModel(int32_t iId, int32_t iAttach);
    void ReleaseModel(int32_t iId);
    // The entry of an id; null for an id this registry never gave (an
    // unchecked id would read outside the table).
    Entry* GetModel(int32_t iId);
    int32_t GetCapacity() const { return m_iCapacity; }

private:
    int32_t Store(NiAVObject* pkModel, int32_t iAttach);

    static inline CPhysXModelManager* ms_pkInstance = nullptr;
    int32_t m_iCapacity = 0;
    Entry* m_pkEntries = nullptr;
    NiNode* m_pkParent = nullptr;
};

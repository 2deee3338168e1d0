/*
 * A fixed table of model entries in which each id is an index. Initialize sizes the table under
 * the given parent node. Store fills the first free entry, either from a stream's first object or
 * from a clone, and ReleaseModel empties an entry, detaching its model from the parent. One
 * instance is shared through Create, GetInstance and Destroy.
 */
#include "physics/level/PhysXModelManager.h"

#include "engine/core/object/NiStream.h"

CPhysXModelManager::~CPhysXModelManager()
{
    for (int32_t i = 0; i < m_iCapacity; ++i)
        ReleaseModel(i);
    delete[] m_pkEntries;
    m_pkEntries = nullptr;
    m_iCapacity = 0;
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

CPhysXModelManager* CPhysXModelManager::Create()
{
    if (!ms_pkInstance)
        ms_pkInstance = new CPhysXModelManager;
    return ms_pkInstance;
}

void CPhysXModelManager::Destroy()
{
    delete ms_pkInstance;
    ms_pkInstance = nullptr;
}

bool CPhysXModelManager::Initialize(NiNode* pkParent, int32_t iCapacity)
{
    // Re-initialising releases the earlier models, so their ids stop naming anything.
    for (int32_t i = 0; i < m_iCapacity; ++i)
        ReleaseModel(i);
    delete[] m_pkEntries;
    m_pkEntries = nullptr;
    m_pkParent = pkParent;
    m_iCapacity = iCapacity > 0 ? iCapacity : 0;
    if (m_iCapacity > 0)
        m_pkEntries = new Entry[m_iCapacity];
    // False for a null parent even though the table was made, and false for a capacity of 0 or
    // less.
    return m_pkEntries && m_pkParent;
}

int32_t CPhysXModelManager::Store(NiAVObject* pkModel, int32_t iAttach)
{
    if (!pkModel)
        return -1;
    for (int32_t i = 0; i < m_iCapacity; ++i)
    {
        Entry& kEntry = m_pkEntries[i];
        // Released entries are reused, so a freed id can be handed out again.
        if (kEntry.m_spModel)
            continue;
        kEntry.m_spModel = pkModel;
        kEntry.m_iMode = iAttach;
        kEntry.m_fValue = 0.0f;
        // Only mode 1 with a parent attaches; m_iMode is kept either way and decides the detaching
        // in ReleaseModel.
        if (iAttach == 1 && m_pkParent)
        {
            m_pkParent->AttachChild(pkModel, true);
            kEntry.m_iAttached = 1;
            m_pkParent->UpdateProperties();
            m_pkParent->UpdateEffects();
        }
        else
        {
            kEntry.m_iAttached = 0;
        }
        return i;
    }
    return -1;
}

int32_t CPhysXModelManager::AddModelFromStream(NiStream* pkStream, int32_t iAttach)
{
    if (!m_pkEntries || m_iCapacity < 1 || !pkStream)
        return -1;
    NiAVObjectPtr spModel;
    if (pkStream->GetObjectCount() > 0)
        spModel = NiDynamicCast(NiAVObject, pkStream->GetObjectAt(0));
    // Only object 0 is taken; the stream's list is cleared while spModel keeps the model alive.
    pkStream->RemoveAllObjects();
    return Store(spModel, iAttach);
}

int32_t CPhysXModelManager::CloneModel(int32_t iId, int32_t iAttach)
{
    Entry* pkSource = GetModel(iId);
    if (!pkSource || !pkSource->m_spModel)
        return -1;
    NiAVObjectPtr spClone = NiDynamicCast(NiAVObject, pkSource->m_spModel->Clone());
    return Store(spClone, iAttach);
}

void CPhysXModelManager::ReleaseModel(int32_t iId)
{
    if (iId < 0 || iId >= m_iCapacity || !m_pkEntries || !m_pkEntries[iId].m_spModel)
        return;
    Entry& kEntry = m_pkEntries[iId];
    // Detaching happens only while the model still hangs under the level node.
    if (kEntry.m_iMode == 1 && m_pkParent && kEntry.m_spModel->GetParent() == m_pkParent)
        m_pkParent->DetachChild(kEntry.m_spModel);
    kEntry.m_spModel = nullptr;
    kEntry.m_iAttached = 0;
}

CPhysXModelManager::Entry* CPhysXModelManager::GetModel(int32_t iId)
{
    if (!m_pkEntries || iId < 0 || iId >= m_iCapacity)
        return nullptr;
    // A free entry is still returned, so callers test m_spModel, as CloneModel does.
    return &m_pkEntries[iId];
}

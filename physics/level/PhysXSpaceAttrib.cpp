/*
 * Collects marked volumes from a slot's actor names into a table of up to 128 entries and answers
 * which of them enclose a point. A query casts two vertical rays that end at the point, one down
 * from 10000 above and one up from 10000 below, with groups mask 0x20, which is shape group 5.
 * onHit marks the volumes the downward ray hits; on the upward ray it acts only on marked ones. A
 * volume therefore counts when it has a surface both above and below the point. m_iMode carries
 * the query stage between the casts and onHit.
 */
#include "physics/level/PhysXSpaceAttrib.h"

#include "physics/level/PhysX.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
// Keywords are lower case because names are lowered before the search; a keyword's index is its
// kind.
const char* const kSpaceKeywords[CPhysXSpaceAttrib::KIND_COUNT] = {
    "_samapchange_", "_samapload_", "_saindoor_", "_saevent_", "_sawater_", "_sahome_",
};
// Query modes.
enum : int32_t
{
    SPACE_IDLE = 0,
    SPACE_COLLECT = 1,
    SPACE_REPORT = 2,
    SPACE_TEST = 3,
    // Set by onHit in the test stage, to stop the cast and tell Contains.
    SPACE_FOUND = -1,
};
} // namespace

// The facade may still be null here; Register looks it up again.
CPhysXSpaceAttrib::CPhysXSpaceAttrib() : m_pkFacade(CPhysX::GetInstance()) {}

CPhysXSpaceAttrib::~CPhysXSpaceAttrib()
{
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

CPhysXSpaceAttrib* CPhysXSpaceAttrib::Create()
{
    if (!ms_pkInstance)
        ms_pkInstance = new CPhysXSpaceAttrib;
    return ms_pkInstance;
}

void CPhysXSpaceAttrib::Destroy()
{
    delete ms_pkInstance;
    ms_pkInstance = nullptr;
}

const char* CPhysXSpaceAttrib::GetKeyword(int32_t iKind)
{
    return iKind >= 0 && iKind < KIND_COUNT ? kSpaceKeywords[iKind] : nullptr;
}

void CPhysXSpaceAttrib::Register(int32_t iSlot)
{
    if (!m_pkFacade)
        m_pkFacade = CPhysX::GetInstance();
    CPhysXSlot* pkSlot = m_pkFacade ? m_pkFacade->GetSlot(iSlot) : nullptr;
    NiPhysXPropDesc* pkDesc =
        pkSlot && pkSlot->m_spProp ? pkSlot->m_spProp->GetSnapshot() : nullptr;
    if (!pkDesc)
        return;
    // Once the table holds 128 entries, further marked actors are skipped and stay in the
    // simulation.
    for (uint32_t i = 0; i < pkDesc->GetActorCount() && m_iCount < kCapacity; ++i)
    {
        NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i);
        NxActor* pkActor = pkActorDesc ? pkActorDesc->GetActor() : nullptr;
        const char* pcName = pkActor ? pkActor->getName() : nullptr;
        if (!pcName)
            continue;
        // Names are examined in 127 characters; a longer name is cut short.
        char acLower[128];
        size_t uiLength = std::strlen(pcName);
        if (uiLength > sizeof(acLower) - 1)
            uiLength = sizeof(acLower) - 1;
        for (size_t c = 0; c < uiLength; ++c)
            acLower[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(pcName[c])));
        acLower[uiLength] = '\0';
        int32_t iKind = -1;
        const char* pcFound = nullptr;
        // The first keyword in table order wins, not the first one in the name:
        // "a_sawater_3_saindoor_1" gives kind 2 (indoor) with value 1.
        for (int32_t k = 0; k < KIND_COUNT && iKind < 0; ++k)
            if ((pcFound = std::strstr(acLower, kSpaceKeywords[k])) != nullptr)
                iKind = k;
        if (iKind < 0)
            continue;
        char acNumber[128];
        // The number runs to the next '_' or to the end, and it fits because the name is at most
        // 127 characters. atoi gives 0 when there are no digits. Example: "box_saevent_12_a" gives
        // kind 3, value 12.
        const char* pcNumber = pcFound + std::strlen(kSpaceKeywords[iKind]);
        size_t n = 0;
        while (pcNumber[n] && pcNumber[n] != '_')
        {
            acNumber[n] = pcNumber[n];
            ++n;
        }
        acNumber[n] = '\0';
        SpaceAttributeEntry& kEntry = m_akEntries[m_iCount++];
        kEntry.m_iSlot = iSlot;
        kEntry.m_iActorIndex = static_cast<int32_t>(i);
        kEntry.m_pkActor = pkActor;
        kEntry.m_iKind = iKind;
        kEntry.m_iValue = std::atoi(acNumber);
        // The volume no longer collides, falls or moves, and its shapes join group 5, the group
        // the query casts test.
        pkActor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
        pkActor->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        pkActor->raiseBodyFlag(NX_BF_FROZEN);
        for (NxU32 s = 0; s < pkActor->getNbShapes(); ++s)
        {
            pkActor->getShapes()[s]->setGroup(5);
            pkActor->getShapes()[s]->setMaterial(50);
        }
    }
}

void CPhysXSpaceAttrib::Unregister(int32_t iSlot)
{
    // Kept entries close up in their order, so entry indexes change.
    int32_t iKept = 0;
    for (int32_t i = 0; i < m_iCount; ++i)
        if (m_akEntries[i].m_iSlot != iSlot)
            m_akEntries[iKept++] = m_akEntries[i];
    // Vacated places get m_iSlot -1, which the lookups skip.
    for (int32_t i = iKept; i < m_iCount; ++i)
        m_akEntries[i] = SpaceAttributeEntry();
    m_iCount = iKept;
}

void CPhysXSpaceAttrib::CastPair(float fX, float fY, float fZ, int32_t iUpMode)
{
    NxScene* pkScene = m_pkFacade ? m_pkFacade->GetPhysXScene() : nullptr;
    if (!pkScene)
        return;
    // Marks belong to one query and are cleared before each downward cast.
    for (int32_t i = 0; i < m_iCount; ++i)
        m_auiMarks[i] = 0;
    m_iMode = SPACE_COLLECT;
    pkScene->raycastAllShapes(NxRay(NxVec3(fX, fY + 10000.0f, fZ), NxVec3(0, -1, 0)), *this,
                              NX_ALL_SHAPES, 0x20, 10000.0f, NX_RAYCAST_SHAPE);
    m_iMode = iUpMode;
    pkScene->raycastAllShapes(NxRay(NxVec3(fX, fY - 10000.0f, fZ), NxVec3(0, 1, 0)), *this,
                              NX_ALL_SHAPES, 0x20, 10000.0f, NX_RAYCAST_SHAPE);
}

// A filter of -1 reports every kind.
void CPhysXSpaceAttrib::Check(float fX, float fY, float fZ, CheckCallbackObject* pkCallback,
                              int32_t iFilter)
{
    m_pkCallback = pkCallback;
    m_iFilter = iFilter;
    CastPair(fX, fY, fZ, SPACE_REPORT);
    m_iMode = SPACE_IDLE;
}

bool CPhysXSpaceAttrib::Contains(float fX, float fY, float fZ, int32_t iKind)
{
    m_iFilter = iKind;
    CastPair(fX, fY, fZ, SPACE_TEST);
    const bool bFound = m_iMode == SPACE_FOUND;
    m_iMode = SPACE_IDLE;
    return bFound;
}

int32_t CPhysXSpaceAttrib::GetAttribute(const NxActor* pkActor, int32_t* piValue) const
{
    // The actor's first entry gives its kind and, if asked, its value; the result is -1 when the
    // actor is not registered.
    for (int32_t i = 0; i < m_iCount; ++i)
        if (m_akEntries[i].m_iSlot >= 0 && m_akEntries[i].m_pkActor == pkActor)
        {
            if (piValue)
                *piValue = m_akEntries[i].m_iValue;
            return m_akEntries[i].m_iKind;
        }
    return -1;
}

bool CPhysXSpaceAttrib::IsSpaceActor(const NxActor* pkActor) const
{
    return pkActor && GetAttribute(pkActor, nullptr) >= 0;
}

int32_t CPhysXSpaceAttrib::FindEntryByShape(const NxShape* pkShape) const
{
    if (!pkShape)
        return -1;
    const NxActor* pkActor = &pkShape->getActor();
    for (int32_t i = 0; i < m_iCount; ++i)
        if (m_akEntries[i].m_iSlot >= 0 && m_akEntries[i].m_pkActor == pkActor)
            return i;
    return -1;
}

bool CPhysXSpaceAttrib::onHit(const NxRaycastHit& kHit)
{
    const int32_t iEntry = FindEntryByShape(kHit.shape);
    // Unregistered shapes are passed over; returning true keeps the cast going.
    if (iEntry < 0)
        return true;
    const SpaceAttributeEntry& kEntry = m_akEntries[iEntry];
    switch (m_iMode)
    {
    case SPACE_COLLECT: m_auiMarks[iEntry] = 1; return true;
    case SPACE_REPORT:
        // Each hit shape is reported, so a volume whose actor has several shapes hit can be
        // reported more than once.
        if (!m_auiMarks[iEntry] || (m_iFilter != -1 && m_iFilter != kEntry.m_iKind))
            return true;
        // An answer of 1 returns false, which ends the upward cast; without a callback every hit
        // is passed over.
        return !(m_pkCallback &&
                 m_pkCallback->OnSpaceAttribute(kEntry.m_iKind, kEntry.m_iValue) == 1);
    case SPACE_TEST:
        // The first marked entry of the asked kind ends the test.
        if (m_auiMarks[iEntry] && kEntry.m_iKind == m_iFilter)
        {
            m_iMode = SPACE_FOUND;
            return false;
        }
        return true;
    default: return true;
    }
}

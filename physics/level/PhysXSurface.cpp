// Surface attributes of level geometry: tags in the actor names of a level
// piece give each actor a surface-flag word, a material and, for a few
// tags, narrower collision filtering.
#include "physics/level/PhysX.h"
#include "physics/level/PhysXMath.h"

// Each row holds tag, flag, friction and restitution, and row i sets material i + 1. Row 0 has no
// tag and gives the material of untagged actors. Rows 1 to 10 carry surface values; the rest carry
// only flags.
const PhysXSurface::Row PhysXSurface::kTable[PhysXSurface::kRows] = {
    {nullptr, 0x2, 0.0f, 0.0f},           {"_Tuchi_", 0x4, 0.4f, 0.4f},
    {"_Kusa_", 0x8, 0.5f, 0.3f},          {"_Jari_", 0x10, 0.6f, 0.5f},
    {"_Ki_", 0x20, 0.3f, 0.6f},           {"_Ishi_", 0x40, 0.2f, 0.8f},
    {"_Mizu_", 0x80, 0.5f, 0.2f},         {"_Doro_", 0x100, 0.7f, 0.1f},
    {"_Kusamura_", 0x200, 0.6f, 0.2f},    {"_Tatami_", 0x400, 0.4f, 0.4f},
    {"_Kawara_", 0x800, 0.2f, 0.7f},      {"_NoLanding_", 0x1000, 0.0f, 0.0f},
    {"_Landing_", 0x2000, 0.0f, 0.0f},    {"_ExcCam_", 0x4000, 0.0f, 0.0f},
    {"_OnlyPlayer_", 0x8000, 0.0f, 0.0f}, {"_OnlyChara_", 0x10000, 0.0f, 0.0f},
    {"_AI_", 0x20000, 0.0f, 0.0f},
};

void CPhysX::TuneSurfaceMaterials()
{
    if (!m_pkPhysXScene)
        return;
    // Only rows 0 to 10 tune materials 1 to 11; material 0 and the flag-only rows are left as they
    // are.
    for (int iRow = 0; iRow <= 10; ++iRow)
        if (NxMaterial* pkMaterial =
                m_pkPhysXScene->getMaterialFromIndex(static_cast<NxMaterialIndex>(iRow + 1)))
        {
            pkMaterial->setStaticFriction(PhysXSurface::kTable[iRow].fFriction);
            pkMaterial->setDynamicFriction(PhysXSurface::kTable[iRow].fFriction);
            pkMaterial->setRestitution(PhysXSurface::kTable[iRow].fRestitution);
        }
}

bool CPhysX::AssignSurfaceAttributes(int32_t iSlot)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot)
        return false;
    // Only a level slot owns an earlier word array; freeing it first lets a slot be assigned
    // twice.
    if (pkSlot->m_iRole == CPhysXSlot::ROLE_LEVEL)
        delete[] static_cast<uint32_t*>(pkSlot->m_pvSurfaceFlags);
    pkSlot->m_pvSurfaceFlags = nullptr;
    pkSlot->m_iRole = CPhysXSlot::ROLE_LEVEL;
    NiPhysXPropDesc* pkDesc = pkSlot->m_spProp ? pkSlot->m_spProp->GetSnapshot() : nullptr;
    const uint32_t uiCount = pkDesc ? pkDesc->GetActorCount() : 0;
    // The words start at zero, one per actor, and there is at least one, so the slot never holds
    // null after this.
    uint32_t* puiWords = new uint32_t[uiCount > 0 ? uiCount : 1]();
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i);
        NxActor* pkActor = pkActorDesc ? pkActorDesc->GetActor() : nullptr;
        const char* pcName =
            pkActorDesc ? static_cast<const char*>(pkActorDesc->GetName()) : nullptr;
        uint32_t& uiWord = puiWords[i];
        uiWord = 0;
        // Each matching tag adds its flag and sets its material, so the last match's material
        // stays: "wall_Kusa_Ishi_" gives 0x8 | 0x40 = 0x48 and material 6.
        for (int iRow = 1; iRow < PhysXSurface::kRows; ++iRow)
        {
            if (ContainsIgnoreCase(pcName, PhysXSurface::kTable[iRow].pcTag))
            {
                uiWord |= PhysXSurface::kTable[iRow].uiFlag;
                SetActorShapesMaterial(pkActor, static_cast<NxMaterialIndex>(iRow + 1));
            }
            // This is tested once all surface rows are done. No surface tag, or no name, gives
            // DEFAULT and material 1, and the flag-only rows after it add to that.
            if (iRow == 10 && uiWord == 0)
            {
                uiWord = PhysXSurface::DEFAULT;
                SetActorShapesMaterial(pkActor, 1);
            }
        }
        if (!pkActor)
            continue;
        if (pkActor->getNbShapes() > 0)
            pkActor->getShapes()[0]->userData = &uiWord;
        NxGroupsMask kMask;
        // With several of these tags the later mask wins, so AI_ONLY goes over ONLY_PLAYER, which
        // goes over ONLY_CHARACTER.
        if (uiWord & PhysXSurface::ONLY_CHARACTER)
        {
            kMask.bits0 = 3;
            SetActorShapesGroupsMask(pkActor, kMask);
        }
        if (uiWord & PhysXSurface::ONLY_PLAYER)
        {
            kMask.bits0 = 5;
            SetActorShapesGroupsMask(pkActor, kMask);
        }
        if (uiWord & PhysXSurface::AI_ONLY)
        {
            kMask.bits0 = 9;
            SetActorShapesGroupsMask(pkActor, kMask);
            SetActorShapesGroup(pkActor, 6);
        }
    }
    pkSlot->m_pvSurfaceFlags = puiWords;
    return true;
}

void CPhysX::ClearSurfaceAttributes(int32_t iSlot)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot)
        return;
    if (pkSlot->m_iRole == CPhysXSlot::ROLE_LEVEL)
    {
        // The shapes point at the words: take that away before they go.
        NiPhysXPropDesc* pkDesc = pkSlot->m_spProp ? pkSlot->m_spProp->GetSnapshot() : nullptr;
        for (uint32_t i = 0; pkDesc && i < pkDesc->GetActorCount(); ++i)
            if (NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i))
                if (NxActor* pkActor = pkActorDesc->GetActor(); pkActor && pkActor->getNbShapes())
                    pkActor->getShapes()[0]->userData = nullptr;
        delete[] static_cast<uint32_t*>(pkSlot->m_pvSurfaceFlags);
        pkSlot->m_pvSurfaceFlags = nullptr;
    }
    // ROLE_NONE keeps a later AssignSurfaceAttributes from freeing the array again.
    pkSlot->m_iRole = CPhysXSlot::ROLE_NONE;
}

uint32_t CPhysX::GetActorSurfaceFlags(const NxActor* pkActor)
{
    if (!pkActor)
        return PhysXSurface::DEFAULT;
    // The slot is found from the actor's userData. Any actor that is not a level actor with shapes
    // gives DEFAULT, as does a word pointer already cleared.
    CPhysXSlot* pkSlot = SlotOfUserData(pkActor->userData);
    if (!pkSlot || pkSlot->m_iRole != CPhysXSlot::ROLE_LEVEL || pkActor->getNbShapes() == 0)
        return PhysXSurface::DEFAULT;
    const auto* puiWord = static_cast<const uint32_t*>(pkActor->getShapes()[0]->userData);
    return puiWord ? *puiWord : PhysXSurface::DEFAULT;
}

#include "physics/bridge/NiPhysXSceneDesc.h"

#include "physics/bridge/NiPhysXLinks.h"
#include "physics/bridge/NiPhysXSDKManager.h"

NiImplementRTTI(NiPhysXSceneDesc, NiObject);
NiImplementCreateObject(NiPhysXSceneDesc);
NiImplementCreateClone(NiPhysXSceneDesc);

namespace
{
constexpr uint32_t V20208 = NiStream::GetVersion(20, 2, 0, 8);
constexpr uint32_t V20300 = NiStream::GetVersion(20, 3, 0, 0);
constexpr uint32_t V20301 = NiStream::GetVersion(20, 3, 0, 1);
constexpr uint32_t V20302 = NiStream::GetVersion(20, 3, 0, 2);
constexpr uint32_t V20306 = NiStream::GetVersion(20, 3, 0, 6);

void LoadMask(NiStream& s, NxGroupsMask& m)
{
    NiStreamLoadBinary(s, m.bits0);
    NiStreamLoadBinary(s, m.bits1);
    NiStreamLoadBinary(s, m.bits2);
    NiStreamLoadBinary(s, m.bits3);
}
void SaveMask(NiStream& s, const NxGroupsMask& m)
{
    NiStreamSaveBinary(s, m.bits0);
    NiStreamSaveBinary(s, m.bits1);
    NiStreamSaveBinary(s, m.bits2);
    NiStreamSaveBinary(s, m.bits3);
}

} // namespace

NiPhysXSceneDesc::NiPhysXSceneDesc()
{
    for (auto& row : m_abGroupCollision)
        for (bool& b : row)
            b = true;
}

NiPhysXSceneDesc::~NiPhysXSceneDesc() = default;

void NiPhysXSceneDesc::FreeOwned()
{
    m_spBounds.reset();
    m_spLimits.reset();
    m_kDesc.maxBounds = nullptr;
    m_kDesc.limits = nullptr;
}

void NiPhysXSceneDesc::SetNxSceneDesc(const NxSceneDesc& desc)
{
    FreeOwned();
    m_kDesc = desc;
    m_kDesc.maxBounds = nullptr;
    m_kDesc.limits = nullptr;
    if (desc.maxBounds)
    {
        m_spBounds = std::make_unique<NxBounds3>(*desc.maxBounds);
        m_kDesc.maxBounds = m_spBounds.get();
    }
    if (desc.limits)
    {
        m_spLimits = std::make_unique<NxSceneLimits>(*desc.limits);
        m_kDesc.limits = m_spLimits.get();
    }
}

NxScene* NiPhysXSceneDesc::CreateScene()
{
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    if (!manager || !manager->GetSDK())
        return nullptr;
    return manager->GetSDK()->createScene(m_kDesc);
}

void NiPhysXSceneDesc::ClearLegacy()
{
    m_kLegacyActors.RemoveAll();
    m_kLegacyJoints.RemoveAll();
    m_kLegacyMaterials.clear();
}

void NiPhysXSceneDesc::CopyMembers(NiPhysXSceneDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->SetNxSceneDesc(m_kDesc);
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            dest->m_abGroupCollision[a][b] = m_abGroupCollision[a][b];
    for (int i = 0; i < 3; ++i)
        dest->m_auiFilterOps[i] = m_auiFilterOps[i];
    dest->m_bFilterBool = m_bFilterBool;
    dest->m_akFilterConstants[0] = m_akFilterConstants[0];
    dest->m_akFilterConstants[1] = m_akFilterConstants[1];
    dest->m_kCompartments = m_kCompartments;
}

bool NiPhysXSceneDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    const uint32_t version = kStream.GetFileVersion();
    if (version < V20208)
    {
        uint32_t ignored = 0;
        NiStreamLoadBinary(kStream, ignored);
    }
    NiPhysXStream::LoadVector(kStream, m_kDesc.gravity);
    NiStreamLoadBinary(kStream, m_kDesc.maxTimestep);
    NiStreamLoadBinary(kStream, m_kDesc.maxIter);
    uint32_t method = 0;
    NiStreamLoadBinary(kStream, method);
    m_kDesc.timeStepMethod = NxTimeStepMethod(method);
    bool hasBounds = false;
    NiStreamLoadBinary(kStream, hasBounds);
    FreeOwned();
    if (hasBounds)
    {
        m_spBounds = std::make_unique<NxBounds3>();
        NiPhysXStream::LoadVector(kStream, m_spBounds->min);
        NiPhysXStream::LoadVector(kStream, m_spBounds->max);
        m_kDesc.maxBounds = m_spBounds.get();
    }
    bool hasLimits = false;
    NiStreamLoadBinary(kStream, hasLimits);
    if (hasLimits)
    {
        m_spLimits = std::make_unique<NxSceneLimits>();
        NiStreamLoadBinary(kStream, m_spLimits->maxNbActors);
        NiStreamLoadBinary(kStream, m_spLimits->maxNbBodies);
        NiStreamLoadBinary(kStream, m_spLimits->maxNbStaticShapes);
        NiStreamLoadBinary(kStream, m_spLimits->maxNbDynamicShapes);
        NiStreamLoadBinary(kStream, m_spLimits->maxNbJoints);
        m_kDesc.limits = m_spLimits.get();
    }
    uint32_t simType = 0;
    NiStreamLoadBinary(kStream, simType);
    m_kDesc.simType = NxSimulationType(simType);
    if (version < V20300)
    {
        uint32_t ignored[2] = {};
        NiStreamLoadBinary(kStream, ignored, 2);
    }
    NiStreamLoadBinary(kStream, m_kDesc.groundPlane);
    NiStreamLoadBinary(kStream, m_kDesc.boundsPlanes);

    // The thread block.
    if (version < V20208)
    {
        uint8_t ignored = 0;
        NiStreamLoadBinary(kStream, ignored);
    }
    else
    {
        NiStreamLoadBinary(kStream, m_kDesc.flags);
        NiStreamLoadBinary(kStream, m_kDesc.internalThreadCount);
        NiStreamLoadBinary(kStream, m_kDesc.backgroundThreadCount);
        NiStreamLoadBinary(kStream, m_kDesc.threadMask);
        NiStreamLoadBinary(kStream, m_kDesc.backgroundThreadMask);
        if (version >= V20300 && version < V20306)
        {
            uint32_t count = 0;
            NiStreamLoadBinary(kStream, count);
            // Each made description must be backed by the bytes left, so a
            // huge count cannot make a huge table.
            if (!kStream.CanReadCount(count, 1))
                return false;
            m_kCompartments.clear();
            for (uint32_t i = 1; i <= count; ++i)
                m_kCompartments[i] = NxCompartmentDesc{};
            if (version >= V20301)
            {
                NiStreamLoadBinary(kStream, m_kDesc.simThreadStackSize);
                NiStreamLoadBinary(kStream, m_kDesc.simThreadPriority);
                NiStreamLoadBinary(kStream, m_kDesc.workerThreadStackSize);
                NiStreamLoadBinary(kStream, m_kDesc.workerThreadPriority);
            }
        }
        else if (version >= V20306)
        {
            NiStreamLoadBinary(kStream, m_kDesc.simThreadStackSize);
            NiStreamLoadBinary(kStream, m_kDesc.simThreadPriority);
            NiStreamLoadBinary(kStream, m_kDesc.workerThreadStackSize);
            NiStreamLoadBinary(kStream, m_kDesc.workerThreadPriority);
            NiStreamLoadBinary(kStream, m_kDesc.upAxis);
            NiStreamLoadBinary(kStream, m_kDesc.subdivisionLevel);
            NiStreamLoadBinary(kStream, m_kDesc.staticStructure);
            NiStreamLoadBinary(kStream, m_kDesc.dynamicStructure);
        }
    }

    if (version < V20302)
    {
        if (!NiPhysXLinks::Load<NiPhysXActorDesc>(kStream, m_kLegacyActors) ||
            !NiPhysXLinks::Load<NiPhysXJointDesc>(kStream, m_kLegacyJoints))
            return false;
        uint32_t count = 0;
        NiStreamLoadBinary(kStream, count);
        if (!kStream.CanReadCount(count, 6))
            return false;
        m_kLegacyMaterials.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            uint16_t index = 0;
            NiStreamLoadBinary(kStream, index);
            m_kLegacyMaterials[index] =
                NiDynamicCast(NiPhysXMaterialDesc, kStream.ReadObjectLink());
        }
    }

    for (auto& row : m_abGroupCollision)
        for (bool& b : row)
            NiStreamLoadBinary(kStream, b);
    NiStreamLoadBinary(kStream, m_auiFilterOps, 3);
    LoadMask(kStream, m_akFilterConstants[0]);
    LoadMask(kStream, m_akFilterConstants[1]);
    NiStreamLoadBinary(kStream, m_bFilterBool);
    if (version < V20302)
        NiStreamLoadBinary(kStream, m_uiLegacyStateCount);
    if (version >= V20306)
    {
        uint32_t count = 0;
        NiStreamLoadBinary(kStream, count);
        if (!kStream.CanReadCount(count, 20))
            return false;
        m_kCompartments.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t id = 0;
            NxCompartmentDesc c;
            NiStreamLoadBinary(kStream, id);
            NiStreamLoadBinary(kStream, c.type);
            NiStreamLoadBinary(kStream, c.deviceCode);
            NiStreamLoadBinary(kStream, c.gridHashCellSize);
            NiStreamLoadBinary(kStream, c.gridHashTablePower);
            m_kCompartments[id] = c;
        }
    }
    return !kStream.GetLoadFailed();
}

void NiPhysXSceneDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXSceneDesc::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiPhysXSceneDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiPhysXStream::SaveVector(kStream, m_kDesc.gravity);
    NiStreamSaveBinary(kStream, m_kDesc.maxTimestep);
    NiStreamSaveBinary(kStream, m_kDesc.maxIter);
    NiStreamSaveBinary(kStream, uint32_t(m_kDesc.timeStepMethod));
    NiStreamSaveBinary(kStream, m_kDesc.maxBounds != nullptr);
    if (m_kDesc.maxBounds)
    {
        NiPhysXStream::SaveVector(kStream, m_kDesc.maxBounds->min);
        NiPhysXStream::SaveVector(kStream, m_kDesc.maxBounds->max);
    }
    NiStreamSaveBinary(kStream, m_kDesc.limits != nullptr);
    if (m_kDesc.limits)
    {
        NiStreamSaveBinary(kStream, m_kDesc.limits->maxNbActors);
        NiStreamSaveBinary(kStream, m_kDesc.limits->maxNbBodies);
        NiStreamSaveBinary(kStream, m_kDesc.limits->maxNbStaticShapes);
        NiStreamSaveBinary(kStream, m_kDesc.limits->maxNbDynamicShapes);
        NiStreamSaveBinary(kStream, m_kDesc.limits->maxNbJoints);
    }
    NiStreamSaveBinary(kStream, uint32_t(m_kDesc.simType));
    NiStreamSaveBinary(kStream, m_kDesc.groundPlane);
    NiStreamSaveBinary(kStream, m_kDesc.boundsPlanes);
    const uint32_t threads[] = {m_kDesc.flags,
                                m_kDesc.internalThreadCount,
                                m_kDesc.backgroundThreadCount,
                                m_kDesc.threadMask,
                                m_kDesc.backgroundThreadMask,
                                m_kDesc.simThreadStackSize,
                                m_kDesc.simThreadPriority,
                                m_kDesc.workerThreadStackSize,
                                m_kDesc.workerThreadPriority,
                                m_kDesc.upAxis,
                                m_kDesc.subdivisionLevel,
                                m_kDesc.staticStructure,
                                m_kDesc.dynamicStructure};
    NiStreamSaveBinary(kStream, threads, 13);
    for (const auto& row : m_abGroupCollision)
        for (const bool& b : row)
            NiStreamSaveBinary(kStream, b);
    NiStreamSaveBinary(kStream, m_auiFilterOps, 3);
    SaveMask(kStream, m_akFilterConstants[0]);
    SaveMask(kStream, m_akFilterConstants[1]);
    NiStreamSaveBinary(kStream, m_bFilterBool);
    NiStreamSaveBinary(kStream, uint32_t(m_kCompartments.size()));
    for (const auto& [id, c] : m_kCompartments)
    {
        NiStreamSaveBinary(kStream, id);
        NiStreamSaveBinary(kStream, c.type);
        NiStreamSaveBinary(kStream, c.deviceCode);
        NiStreamSaveBinary(kStream, c.gridHashCellSize);
        NiStreamSaveBinary(kStream, c.gridHashTablePower);
    }
}

bool NiPhysXSceneDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXSceneDesc*>(pkObject);
    const NxSceneDesc& a = m_kDesc;
    const NxSceneDesc& b = o->m_kDesc;
    if (a.maxTimestep != b.maxTimestep || a.maxIter != b.maxIter ||
        a.timeStepMethod != b.timeStepMethod || a.simType != b.simType ||
        a.groundPlane != b.groundPlane || a.boundsPlanes != b.boundsPlanes || a.flags != b.flags ||
        a.internalThreadCount != b.internalThreadCount ||
        a.backgroundThreadCount != b.backgroundThreadCount || a.threadMask != b.threadMask ||
        a.backgroundThreadMask != b.backgroundThreadMask ||
        a.simThreadStackSize != b.simThreadStackSize ||
        a.simThreadPriority != b.simThreadPriority ||
        a.workerThreadStackSize != b.workerThreadStackSize ||
        a.workerThreadPriority != b.workerThreadPriority || a.upAxis != b.upAxis ||
        a.subdivisionLevel != b.subdivisionLevel || a.staticStructure != b.staticStructure ||
        a.dynamicStructure != b.dynamicStructure || a.gravity != b.gravity)
        return false;
    if ((a.maxBounds == nullptr) != (b.maxBounds == nullptr) ||
        (a.maxBounds &&
         (a.maxBounds->min != b.maxBounds->min || a.maxBounds->max != b.maxBounds->max)))
        return false;
    if ((a.limits == nullptr) != (b.limits == nullptr) ||
        (a.limits && (a.limits->maxNbActors != b.limits->maxNbActors ||
                      a.limits->maxNbBodies != b.limits->maxNbBodies ||
                      a.limits->maxNbStaticShapes != b.limits->maxNbStaticShapes ||
                      a.limits->maxNbDynamicShapes != b.limits->maxNbDynamicShapes ||
                      a.limits->maxNbJoints != b.limits->maxNbJoints)))
        return false;
    for (int i = 0; i < 3; ++i)
        if (m_auiFilterOps[i] != o->m_auiFilterOps[i])
            return false;
    if (!(m_akFilterConstants[0] == o->m_akFilterConstants[0]) ||
        !(m_akFilterConstants[1] == o->m_akFilterConstants[1]) || m_bFilterBool != o->m_bFilterBool)
        return false;
    if (m_kCompartments.size() != o->m_kCompartments.size())
        return false;
    for (const auto& [id, c] : m_kCompartments)
    {
        auto it = o->m_kCompartments.find(id);
        if (it == o->m_kCompartments.end() || it->second.type != c.type ||
            it->second.deviceCode != c.deviceCode ||
            it->second.gridHashCellSize != c.gridHashCellSize ||
            it->second.gridHashTablePower != c.gridHashTablePower)
            return false;
    }
    return true;
}

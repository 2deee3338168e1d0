/*
 * Holds an SDK scene description together with the settings a scene keeps beside it, and moves
 * them to and from the stream. The optional bounds and limits are owned copies that the
 * description's pointers aim at, so every path that replaces the description goes through
 * FreeOwned or SetNxSceneDesc to keep those pointers on this object's own storage. Load, save and
 * equality share four walkers (time step, planes, threads, filters) that visit fields in file
 * order. Bounds, limits, compartments and the legacy object lists are read or written inline
 * between them. Loading branches on the file version.
 */
#include "physics/bridge/NiPhysXSceneDesc.h"

#include "physics/bridge/NiPhysXFields.h"
#include "physics/bridge/NiPhysXLinks.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXVersions.h"

NiImplementRTTI(NiPhysXSceneDesc, NiObject);
NiImplementCreateObject(NiPhysXSceneDesc);
NiImplementCreateClone(NiPhysXSceneDesc);

namespace
{
using namespace NiPhysXVersions;

} // namespace

NiPhysXSceneDesc::NiPhysXSceneDesc()
{
    // The table has no initializer in its declaration, so here every group pair starts out
    // colliding.
    for (auto& row : m_abGroupCollision)
        for (bool& b : row)
            b = true;
}

NiPhysXSceneDesc::~NiPhysXSceneDesc() = default;

// The description's pointers are cleared along with the storage, so m_kDesc never points at freed
// memory.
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
    // The plain copy brought along the caller's pointers; clearing them first means this object
    // only ever points at bounds and limits it owns.
    m_kDesc.maxBounds = nullptr;
    m_kDesc.limits = nullptr;
    if (desc.maxBounds)
    {
        // A deep copy, so the caller may free its bounds or limits after this call.
        m_spBounds = std::make_unique<NxBounds3>(*desc.maxBounds);
        m_kDesc.maxBounds = m_spBounds.get();
    }
    if (desc.limits)
    {
        m_spLimits = std::make_unique<NxSceneLimits>(*desc.limits);
        m_kDesc.limits = m_spLimits.get();
    }
}

// Yields null when there is no manager or SDK; otherwise the SDK builds the scene from m_kDesc,
// whose bounds and limits point into this object.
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
    // Going through SetNxSceneDesc gives the clone its own bounds and limits instead of pointers
    // into this object.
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

template <class W>
void NiPhysXSceneDesc::WalkTimeStep(W& w, const NiPhysXSceneDesc& o)
{
    // Files older than V20208 hold one extra 32-bit value ahead of gravity, which is stepped over.
    if (w.Before(V20208))
        w.template Skip<uint32_t>();
    w.Vector(m_kDesc.gravity, o.m_kDesc.gravity);
    w.Value(m_kDesc.maxTimestep, o.m_kDesc.maxTimestep);
    w.Value(m_kDesc.maxIter, o.m_kDesc.maxIter);
    w.Enum(m_kDesc.timeStepMethod, o.m_kDesc.timeStepMethod);
}

template <class W>
void NiPhysXSceneDesc::WalkPlanes(W& w, const NiPhysXSceneDesc& o)
{
    w.Enum(m_kDesc.simType, o.m_kDesc.simType);
    // Files older than V20300 hold two 32-bit values between the simulation type and the planes,
    // which are stepped over.
    if (w.Before(V20300))
    {
        w.template Skip<uint32_t>();
        w.template Skip<uint32_t>();
    }
    w.Value(m_kDesc.groundPlane, o.m_kDesc.groundPlane);
    w.Value(m_kDesc.boundsPlanes, o.m_kDesc.boundsPlanes);
}

template <class W, class Fn>
bool NiPhysXSceneDesc::WalkThreads(W& w, const NiPhysXSceneDesc& o, Fn fnOldCompartments)
{
    NxSceneDesc& a = m_kDesc;
    const NxSceneDesc& b = o.m_kDesc;
    // Files older than V20208 hold a single byte in place of all thread settings, so nothing else
    // is read here.
    if (w.Before(V20208))
    {
        w.template Skip<uint8_t>();
        return true;
    }
    w.Value(a.flags, b.flags);
    w.Value(a.internalThreadCount, b.internalThreadCount);
    w.Value(a.backgroundThreadCount, b.backgroundThreadCount);
    w.Value(a.threadMask, b.threadMask);
    w.Value(a.backgroundThreadMask, b.backgroundThreadMask);
    // Files from V20300 up to, but not including, V20306 hold a compartment count here. A false
    // result from the callback ends the walk, and loading fails.
    const bool bOldCompartments = w.Since(V20300) && w.Before(V20306);
    if (bOldCompartments && !fnOldCompartments())
        return false;
    // Worked cases: a V20300 file reads the old count but no stack or priority fields; V20301 to
    // V20305 read both; V20306 and later read these fields and then the axis and structure fields
    // below. Files from V20208 up to V20300 stop after the thread masks.
    if (bOldCompartments ? w.Since(V20301) : w.Since(V20306))
    {
        w.Value(a.simThreadStackSize, b.simThreadStackSize);
        w.Value(a.simThreadPriority, b.simThreadPriority);
        w.Value(a.workerThreadStackSize, b.workerThreadStackSize);
        w.Value(a.workerThreadPriority, b.workerThreadPriority);
    }
    if (!bOldCompartments && w.Since(V20306))
    {
        w.Value(a.upAxis, b.upAxis);
        w.Value(a.subdivisionLevel, b.subdivisionLevel);
        w.Value(a.staticStructure, b.staticStructure);
        w.Value(a.dynamicStructure, b.dynamicStructure);
    }
    return true;
}

template <class W>
void NiPhysXSceneDesc::WalkFilters(W& w, const NiPhysXSceneDesc& o)
{
    // The collision-group table takes no part in equality.
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            w.StoredOnly(m_abGroupCollision[i][j], o.m_abGroupCollision[i][j]);
    for (int i = 0; i < 3; ++i)
        w.Value(m_auiFilterOps[i], o.m_auiFilterOps[i]);
    for (int i = 0; i < 2; ++i)
    {
        w.Value(m_akFilterConstants[i].bits0, o.m_akFilterConstants[i].bits0);
        w.Value(m_akFilterConstants[i].bits1, o.m_akFilterConstants[i].bits1);
        w.Value(m_akFilterConstants[i].bits2, o.m_akFilterConstants[i].bits2);
        w.Value(m_akFilterConstants[i].bits3, o.m_akFilterConstants[i].bits3);
    }
    w.Value(m_bFilterBool, o.m_bFilterBool);
    // Only files older than V20302 hold this count, and it takes no part in equality.
    if (w.Before(V20302))
        w.StoredOnly(m_uiLegacyStateCount, o.m_uiLegacyStateCount);
}

bool NiPhysXSceneDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    // The version is kept because the legacy lists and the full compartment list are chosen by it
    // below, outside the walkers.
    const uint32_t version = kStream.GetFileVersion();
    NiPhysXFields::Loader kLoader(kStream);
    WalkTimeStep(kLoader, *this);
    bool hasBounds = false;
    NiStreamLoadBinary(kStream, hasBounds);
    // Any bounds and limits from before are dropped first, so a file without them leaves both
    // pointers null.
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
    WalkPlanes(kLoader, *this);
    const bool bThreads = WalkThreads(kLoader, *this,
                                      [&]
                                      {
                                          // Old files give only a count, with no contents.
                                          uint32_t count = 0;
                                          NiStreamLoadBinary(kStream, count);
                                          // Each made description must be backed by
                                          // the bytes left, so a huge count cannot
                                          // make a huge table.
                                          if (!kStream.CanReadCount(count, 1))
                                              return false;
                                          m_kCompartments.clear();
                                          // Identifiers run from 1 to count, each with a default
                                          // description; for example, a count of 3 gives
                                          // identifiers 1, 2 and 3.
                                          for (uint32_t i = 1; i <= count; ++i)
                                              m_kCompartments[i] = NxCompartmentDesc{};
                                          return true;
                                      });
    if (!bThreads)
        return false;

    // Actors, joints and materials of the scene are stored in the description only in files older
    // than V20302; they are kept in the legacy lists.
    if (version < V20302)
    {
        if (!NiPhysXLinks::Load<NiPhysXActorDesc>(kStream, m_kLegacyActors) ||
            !NiPhysXLinks::Load<NiPhysXJointDesc>(kStream, m_kLegacyJoints))
            return false;
        uint32_t count = 0;
        NiStreamLoadBinary(kStream, count);
        // The check requires 6 bytes left per entry before any entry is read. A repeated index
        // overwrites the earlier entry.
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

    WalkFilters(kLoader, *this);
    // The full compartment list follows the filters from V20306 on. It replaces any table built
    // from an old count, though the version ranges keep the two from meeting in one file.
    if (version >= V20306)
    {
        uint32_t count = 0;
        NiStreamLoadBinary(kStream, count);
        // Each entry must be backed by 20 bytes left, so a huge count fails instead of looping. A
        // repeated identifier keeps the last description read.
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
    // Reads that ran short only mark the stream, so the result is checked once at the end.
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
    NiPhysXFields::Saver kSaver(kStream);
    WalkTimeStep(kSaver, *this);
    // A presence flag comes before each optional block, matching what LoadBinary reads.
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
    WalkPlanes(kSaver, *this);
    // The callback only reads data when loading; here it just reports success.
    WalkThreads(kSaver, *this, [] { return true; });
    WalkFilters(kSaver, *this);
    // The compartment list is always written after the filters, as LoadBinary reads it for V20306
    // and later files.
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
    // The walkers feed the comparer field by field; fields marked stored-only are skipped.
    NiPhysXFields::Comparer kComparer;
    WalkTimeStep(kComparer, *o);
    WalkPlanes(kComparer, *o);
    WalkThreads(kComparer, *o, [] { return true; });
    WalkFilters(kComparer, *o);
    if (!kComparer.Equal())
        return false;
    const NxSceneDesc& a = m_kDesc;
    const NxSceneDesc& b = o->m_kDesc;
    // Both absent counts as equal; one present and one absent differ. The contents are compared
    // only when both exist.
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
    // Equal sizes plus every identifier found with matching contents means the two maps hold the
    // same set.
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

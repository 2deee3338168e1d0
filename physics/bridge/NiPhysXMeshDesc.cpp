/*
 * Holds one cooked mesh as the scene file stores it and turns it into an SDK mesh on demand. Each
 * To*Desc call first looks the name up in the SDK manager's registry of its kind. Only on a miss
 * does it check MayCreate, then build the mesh through Make from the held bytes, or from the named
 * file when none are held, register it, and optionally free the bytes. The destructor clears the
 * registered mesh's owner when that owner is this descriptor, so the mesh does not keep pointing
 * at it. LoadBinary reads fields according to the file version, while SaveBinary always writes the
 * newest layout.
 */
#include "physics/bridge/NiPhysXMeshDesc.h"

#include "engine/core/system/NiAllocator.h"
#include "physics/bridge/NiPhysXMesh.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXStreamAdapters.h"
#include "physics/bridge/NiPhysXVersions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

NiImplementRTTI(NiPhysXMeshDesc, NiObject);
NiImplementCreateObject(NiPhysXMeshDesc);

namespace
{
// The refusals' messages stand in for the engine's debug output. Each thread
// keeps its own last one: descriptors are made on loader threads too, and a
// message read on one thread is never one another thread is writing.
thread_local std::string s_kLastMessage;
using namespace NiPhysXVersions;
} // namespace

NiPhysXMeshDesc::NiPhysXMeshDesc() = default;

// The registry searched follows the same flag tests as IsConvex and IsCloth, so a descriptor with
// neither flag is looked up as a triangle mesh. A mesh whose owner is another descriptor of the
// same name keeps that owner.
NiPhysXMeshDesc::~NiPhysXMeshDesc()
{
    NiFree(m_pucData);
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    if (manager && m_kName.c_str())
    {
        // The shared mesh stays registered; it only forgets who made it.
        if (IsConvex())
        {
            if (NiPhysXConvexMeshPtr mesh = manager->GetConvexMesh(m_kName.c_str()))
                if (mesh->GetMeshDesc() == this)
                    mesh->SetMeshDesc(nullptr);
        }
        else if (IsCloth())
        {
            if (NiPhysXClothMeshPtr mesh = manager->GetClothMesh(m_kName.c_str()))
                if (mesh->GetMeshDesc() == this)
                    mesh->SetMeshDesc(nullptr);
        }
        else if (NiPhysXTriangleMeshPtr mesh = manager->GetTriangleMesh(m_kName.c_str()))
        {
            if (mesh->GetMeshDesc() == this)
                mesh->SetMeshDesc(nullptr);
        }
    }
    NiFree(m_pusTable);
}

// The pointer stays usable only until the calling thread's next refusal assigns a new message.
const char* NiPhysXMeshDesc::GetLastMessage()
{
    return s_kLastMessage.c_str();
}

// Any previous bytes are freed first, so a null pointer or zero size leaves none held. A size of 0
// is what later makes the To*Desc calls open the named file instead.
void NiPhysXMeshDesc::SetData(const void* data, uint32_t size)
{
    NiFree(m_pucData);
    m_pucData = nullptr;
    m_uiDataSize = 0;
    if (!data || !size)
        return;
    m_pucData = static_cast<unsigned char*>(NiAlloc(size));
    std::memcpy(m_pucData, data, size);
    m_uiDataSize = size;
}

// Same replace-then-copy rule as SetData; count is capped at 65535 by its type, and a null or zero
// count leaves no table.
void NiPhysXMeshDesc::SetTable(const uint16_t* values, uint16_t count)
{
    NiFree(m_pusTable);
    m_pusTable = nullptr;
    m_usTableSize = 0;
    if (!values || !count)
        return;
    m_pusTable = static_cast<uint16_t*>(NiAlloc(sizeof(uint16_t) * count));
    std::memcpy(m_pusTable, values, sizeof(uint16_t) * count);
    m_usTableSize = count;
}

// Checks run in order, and the first failure sets the message and returns: empty name, then
// length, then platform. The platform refusal needs FLAG_THIS_PLATFORM clear and at least one
// other-platform bit set. So flags 0x00 pass, 0x10 is refused, and 0x18 passes because this
// platform's bit is set.
bool NiPhysXMeshDesc::MayCreate(const char* operation, const char* kind, bool checkPlatform) const
{
    const char* name = m_kName.c_str();
    char buffer[512];
    if (!name || !*name)
    {
        std::snprintf(buffer, sizeof buffer,
                      "NiPhysXMeshDesc::%s: PhysX %s mesh without a name is not created\n",
                      operation, kind);
        s_kLastMessage = buffer;
        return false;
    }
    // The 259 limit matches the 260-byte buffer NormalizedName copies into, so a name accepted
    // here is accepted there as well.
    if (std::strlen(name) > 259)
    {
        std::snprintf(buffer, sizeof buffer,
                      "NiPhysXMeshDesc::%s: PhysX %s mesh name longer than 259 characters\n",
                      operation, kind);
        s_kLastMessage = buffer;
        return false;
    }
    if (checkPlatform && !(m_ucFlags & FLAG_THIS_PLATFORM) &&
        (m_ucFlags & (FLAG_OTHER_PLATFORM_A | FLAG_OTHER_PLATFORM_B)))
    {
        std::string text = std::string("NiPhysXMeshDesc::") + operation + ": PhysX " + kind +
                           " mesh " + name + " was cooked for a different platform\n";
        s_kLastMessage = text;
        return false;
    }
    return true;
}

// The To*Desc calls use this only after a mesh was built from the held bytes. Later calls find
// that mesh by name and no longer need the bytes.
void NiPhysXMeshDesc::DropDataUnlessKept(bool keepData)
{
    if (keepData)
        return;
    NiFree(m_pucData);
    m_pucData = nullptr;
    m_uiDataSize = 0;
}

namespace
{
// Makes the mesh (from the cooked bytes, or the file of the descriptor's
// name) and registers it; the SDK mesh, or null.
template <class TObject, class TSet>
auto Make(NiPhysXMeshDesc& desc, const unsigned char* data, uint32_t size, bool& created, TSet set)
    -> decltype(std::declval<TObject&>().GetMesh())
{
    // created reports separately from the return whether a wrapper was built and registered. set
    // is the manager's registry setter for the matching kind, passed as a member pointer.
    created = false;
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    if (!manager)
        return nullptr;
    NiPointer<TObject> made;
    // Held bytes take priority. With size 0, data is ignored and the file named like the
    // descriptor is opened instead.
    if (size > 0)
    {
        NiPhysXMemoryAdapter adapter(data, size);
        made = TObject::Create(&desc, adapter, desc.GetName());
    }
    else
        made = TObject::CreateFromFile(&desc, desc.GetName());
    // Registering happens only after success, so a failed build leaves the registry untouched and
    // a later call tries again.
    if (!made)
        return nullptr;
    created = true;
    (manager->*set)(made);
    return made->GetMesh();
}
} // namespace

// A registered mesh is reused without checking the bytes or the platform; only a miss goes through
// MayCreate. Mesh flags are copied in both of those cases but are left as they are on a refusal.
void NiPhysXMeshDesc::ToConvexDesc(NxConvexShapeDesc& desc, bool keepData, bool checkPlatform)
{
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    NiPhysXConvexMeshPtr found =
        manager && m_kName.c_str() ? manager->GetConvexMesh(m_kName.c_str()) : nullptr;
    if (found)
        desc.meshData = found->GetMesh();
    else
    {
        if (!MayCreate("ToConvexDesc", "Convex", checkPlatform))
        {
            desc.meshData = nullptr;
            return;
        }
        bool created = false;
        desc.meshData = Make<NiPhysXConvexMesh>(*this, m_pucData, m_uiDataSize, created,
                                                &NiPhysXSDKManager::SetConvexMesh);
        // Bytes are dropped only when a mesh was made from them. A file-based creation has none to
        // drop, and a failed build keeps them.
        if (created && m_uiDataSize > 0)
            DropDataUnlessKept(keepData);
    }
    desc.meshFlags = m_uiMeshFlags;
}

// Same lookup-then-create order as ToConvexDesc; the paging mode is also copied, converted by a
// plain cast from the stored integer.
void NiPhysXMeshDesc::ToTriMeshDesc(NxTriangleMeshShapeDesc& desc, bool keepData,
                                    bool checkPlatform)
{
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    NiPhysXTriangleMeshPtr found =
        manager && m_kName.c_str() ? manager->GetTriangleMesh(m_kName.c_str()) : nullptr;
    if (found)
        desc.meshData = found->GetMesh();
    else
    {
        if (!MayCreate("ToTriMeshDesc", "Triangle", checkPlatform))
        {
            desc.meshData = nullptr;
            return;
        }
        bool created = false;
        desc.meshData = Make<NiPhysXTriangleMesh>(*this, m_pucData, m_uiDataSize, created,
                                                  &NiPhysXSDKManager::SetTriangleMesh);
        if (created && m_uiDataSize > 0)
            DropDataUnlessKept(keepData);
    }
    desc.meshFlags = m_uiMeshFlags;
    desc.meshPagingMode = NxMeshPagingMode(m_uiPagingMode);
}

// Writes only the mesh pointer. A found mesh returns at once, a refusal sets it to null, and there
// are no flags to copy.
void NiPhysXMeshDesc::ToClothDesc(NxClothMesh*& mesh, bool keepData, bool checkPlatform)
{
    NiPhysXSDKManager* manager = NiPhysXSDKManager::GetManager();
    NiPhysXClothMeshPtr found =
        manager && m_kName.c_str() ? manager->GetClothMesh(m_kName.c_str()) : nullptr;
    if (found)
    {
        mesh = found->GetMesh();
        return;
    }
    if (!MayCreate("ToClothDesc", "Cloth", checkPlatform))
    {
        mesh = nullptr;
        return;
    }
    bool created = false;
    mesh = Make<NiPhysXClothMesh>(*this, m_pucData, m_uiDataSize, created,
                                  &NiPhysXSDKManager::SetClothMesh);
    if (created && m_uiDataSize > 0)
        DropDataUnlessKept(keepData);
}

// ---------------------------------------------------------------- streaming

bool NiPhysXMeshDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    const uint32_t version = kStream.GetFileVersion();
    // Files older than V20305 store a bool here instead of the flag byte. True sets convex and
    // clears cloth, while false clears both, so such files yield only convex or triangle meshes.
    if (version < V20305)
    {
        bool convex = false;
        NiStreamLoadBinary(kStream, convex);
        m_ucFlags = convex ? uint8_t((m_ucFlags | FLAG_CONVEX) & ~FLAG_CLOTH)
                           : uint8_t(m_ucFlags & ~(FLAG_CONVEX | FLAG_CLOTH));
    }
    kStream.LoadFixedString(m_kName);
    uint32_t size = 0;
    NiStreamLoadBinary(kStream, size);
    // The declared size is checked against what the stream can still supply before the old bytes
    // are freed. A bad size therefore fails the load and keeps the previous data.
    if (!kStream.CanRead(size))
        return false;
    NiFree(m_pucData);
    m_pucData = nullptr;
    m_uiDataSize = 0;
    if (size > 0)
    {
        m_pucData = static_cast<unsigned char*>(NiAlloc(size));
        kStream.ReadRaw(m_pucData, size);
        m_uiDataSize = size;
    }
    if (version >= V20305)
    {
        uint16_t count = 0;
        NiStreamLoadBinary(kStream, count);
        // Two bytes per entry are checked before the old table is freed; files before V20305 have
        // no table and keep the current one.
        if (!kStream.CanReadCount(count, 2))
            return false;
        NiFree(m_pusTable);
        m_pusTable = nullptr;
        m_usTableSize = 0;
        if (count > 0)
        {
            m_pusTable = static_cast<uint16_t*>(NiAlloc(sizeof(uint16_t) * count));
            NiStreamLoadBinary(kStream, m_pusTable, count);
            m_usTableSize = count;
        }
    }
    NiStreamLoadBinary(kStream, m_uiMeshFlags);
    // From V20305 the read byte replaces every flag, including the convex bit set by default.
    // Between V20302 and V20305 only FLAG_OLDER comes from a bool. Before that the flags keep what
    // the older branch set.
    if (version >= V20301)
        NiStreamLoadBinary(kStream, m_uiPagingMode);
    if (version >= V20305)
        NiStreamLoadBinary(kStream, m_ucFlags);
    else if (version >= V20302)
    {
        bool older = false;
        NiStreamLoadBinary(kStream, older);
        m_ucFlags = older ? uint8_t(m_ucFlags | FLAG_OLDER) : uint8_t(m_ucFlags & ~FLAG_OLDER);
    }
    return !kStream.GetLoadFailed();
}

void NiPhysXMeshDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXMeshDesc::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    kStream.RegisterFixedString(m_kName);
    return true;
}

// Every field is written unconditionally, in the order LoadBinary reads for V20305 and later.
void NiPhysXMeshDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    kStream.SaveFixedString(m_kName);
    NiStreamSaveBinary(kStream, m_uiDataSize);
    if (m_uiDataSize)
        kStream.WriteRaw(m_pucData, m_uiDataSize);
    NiStreamSaveBinary(kStream, m_usTableSize);
    if (m_usTableSize)
        NiStreamSaveBinary(kStream, m_pusTable, m_usTableSize);
    NiStreamSaveBinary(kStream, m_uiMeshFlags);
    NiStreamSaveBinary(kStream, m_uiPagingMode);
    NiStreamSaveBinary(kStream, m_ucFlags);
}

// Cooked bytes are compared by size only, not by content, while the table is compared element by
// element. For example, two descriptors holding 100 different bytes each are equal when all other
// fields match.
bool NiPhysXMeshDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* other = static_cast<NiPhysXMeshDesc*>(pkObject);
    if (m_kName != other->m_kName || m_uiDataSize != other->m_uiDataSize ||
        m_uiMeshFlags != other->m_uiMeshFlags || m_uiPagingMode != other->m_uiPagingMode ||
        m_ucFlags != other->m_ucFlags || m_usTableSize != other->m_usTableSize)
        return false;
    return m_usTableSize == 0 ||
           std::memcmp(m_pusTable, other->m_pusTable, sizeof(uint16_t) * m_usTableSize) == 0;
}

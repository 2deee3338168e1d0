/*
 * Keeps one SDK material's index and a list of material descriptions, one for each recorded state,
 * and moves them between live materials, files and clones. A state that has no record reads as
 * Defaults, and a state set past the end fills the gap with Defaults. A stored record never keeps
 * a spring pointer. WalkMaterial lists each record's fields once for load, save and equality.
 * Files older than V20231 carry extra bytes after each record, which the loader skips.
 */
#include "physics/bridge/NiPhysXMaterialDesc.h"

#include "physics/bridge/NiPhysXFields.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXVersions.h"

NiImplementRTTI(NiPhysXMaterialDesc, NiObject);
NiImplementCreateObject(NiPhysXMaterialDesc);

namespace
{
using namespace NiPhysXVersions;
// Bytes of one record on file: 11 four-byte values, and in files before
// 20.2.3.1 one byte and three more values after each.
constexpr uint32_t RECORD_BYTES = 44;
// The size is 44 + 1 + 3 × 4 = 57.
constexpr uint32_t OLD_RECORD_BYTES = 57;

// One record's fields, as load, save and equality walk them.
template <class W>
void WalkMaterial(W& w, NxMaterialDesc& a, const NxMaterialDesc& b)
{
    // The spring pointer is not a stored field, so a loaded record keeps the null spring from
    // Defaults.
    w.Value(a.dynamicFriction, b.dynamicFriction);
    w.Value(a.staticFriction, b.staticFriction);
    w.Value(a.restitution, b.restitution);
    w.Value(a.dynamicFrictionV, b.dynamicFrictionV);
    w.Value(a.staticFrictionV, b.staticFrictionV);
    w.Vector(a.dirOfAnisotropy, b.dirOfAnisotropy);
    w.Value(a.flags, b.flags);
    // Only the four combine modes exist; any other value is a damaged file.
    const char* pcBadMode = "a material combine mode is out of range";
    // A value above NX_CM_MAX fails the load and leaves the field at its default value.
    w.Enum(a.frictionCombineMode, b.frictionCombineMode, NX_CM_MAX, pcBadMode);
    w.Enum(a.restitutionCombineMode, b.restitutionCombineMode, NX_CM_MAX, pcBadMode);
    // The Saver's Before is always false, so new files never hold these bytes, and the Comparer
    // ignores them.
    if (w.Before(V20231))
    {
        w.template Skip<uint8_t>();
        for (int i = 0; i < 3; ++i)
            w.template Skip<uint32_t>();
    }
}
} // namespace

NiPhysXMaterialDesc::NiPhysXMaterialDesc(uint16_t index) : m_usIndex(index) {}
NiPhysXMaterialDesc::~NiPhysXMaterialDesc() = default;

NxMaterialDesc NiPhysXMaterialDesc::Defaults()
{
    NxMaterialDesc desc;
    desc.dirOfAnisotropy = NxVec3(1, 0, 0);
    desc.spring = nullptr;
    return desc;
}

void NiPhysXMaterialDesc::GetMaterialDesc(NxMaterialDesc& desc, uint32_t state) const
{
    // The caller's spring pointer is kept because stored records never hold one.
    NxSpringDesc* keep = desc.spring;
    desc = state < m_kStates.size() ? m_kStates[state] : Defaults();
    desc.spring = keep;
}

void NiPhysXMaterialDesc::ToMaterial(NxMaterial* material, uint32_t state) const
{
    if (!material)
        return;
    material->loadFromDesc(state < m_kStates.size() ? m_kStates[state] : Defaults());
}

void NiPhysXMaterialDesc::SetMaterialDesc(const NxMaterialDesc& desc, uint32_t state)
{
    // For example, setting state 3 on an empty list makes four entries, with states 0 to 2 set to
    // Defaults.
    if (state >= m_kStates.size())
        m_kStates.resize(size_t(state) + 1, Defaults());
    m_kStates[state] = desc;
    m_kStates[state].spring = nullptr;
}

void NiPhysXMaterialDesc::FromMaterial(NxMaterial* material, uint32_t state)
{
    if (!material)
        return;
    NxMaterialDesc desc = Defaults();
    material->saveToDesc(desc);
    SetMaterialDesc(desc, state);
}

NiObject* NiPhysXMaterialDesc::CreateClone(NiCloningProcess& cloning)
{
    // The index is passed to the constructor and copied again by CopyMembers.
    auto* clone = new NiPhysXMaterialDesc(m_usIndex);
    CopyMembers(clone, cloning);
    return clone;
}

void NiPhysXMaterialDesc::CopyMembers(NiPhysXMaterialDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->m_usIndex = m_usIndex;
    dest->m_kStates = m_kStates;
}

bool NiPhysXMaterialDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usIndex);
    uint32_t count = 0;
    NiStreamLoadBinary(kStream, count);
    const bool old = kStream.GetFileVersion() < V20231;
    // Older files use the larger record size for this check.
    if (!kStream.CanReadCount(count, old ? OLD_RECORD_BYTES : RECORD_BYTES))
        return false;
    // Records start from Defaults so that fields not on file keep the default values.
    m_kStates.assign(count, Defaults());
    NiPhysXFields::Loader kLoader(kStream);
    for (NxMaterialDesc& d : m_kStates)
    {
        WalkMaterial(kLoader, d, d);
        // Loading stops at the first record with an out-of-range combine mode.
        if (kStream.GetLoadFailed())
            return false;
    }
    return !kStream.GetLoadFailed();
}

void NiPhysXMaterialDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXMaterialDesc::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiPhysXMaterialDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usIndex);
    // The count is written as a u32 to match the read in LoadBinary.
    NiStreamSaveBinary(kStream, GetStateCount());
    NiPhysXFields::Saver kSaver(kStream);
    for (NxMaterialDesc& d : m_kStates)
        WalkMaterial(kSaver, d, d);
}

bool NiPhysXMaterialDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXMaterialDesc*>(pkObject);
    // The material index takes no part.
    if (m_kStates.size() != o->m_kStates.size())
        return false;
    NiPhysXFields::Comparer kComparer;
    for (size_t i = 0; i < m_kStates.size(); ++i)
        WalkMaterial(kComparer, m_kStates[i], o->m_kStates[i]);
    return kComparer.Equal();
}

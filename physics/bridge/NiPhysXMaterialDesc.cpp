#include "physics/bridge/NiPhysXMaterialDesc.h"

#include "physics/bridge/NiPhysXSDKManager.h"

NiImplementRTTI(NiPhysXMaterialDesc, NiObject);
NiImplementCreateObject(NiPhysXMaterialDesc);

namespace
{
constexpr uint32_t V20231 = NiStream::GetVersion(20, 2, 3, 1);
// Bytes of one record on file: 11 four-byte values, and in files before
// 20.2.3.1 one byte and three more values after each.
constexpr uint32_t RECORD_BYTES = 44;
constexpr uint32_t OLD_RECORD_BYTES = 57;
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
    if (!kStream.CanReadCount(count, old ? OLD_RECORD_BYTES : RECORD_BYTES))
        return false;
    m_kStates.assign(count, Defaults());
    for (NxMaterialDesc& d : m_kStates)
    {
        NiStreamLoadBinary(kStream, d.dynamicFriction);
        NiStreamLoadBinary(kStream, d.staticFriction);
        NiStreamLoadBinary(kStream, d.restitution);
        NiStreamLoadBinary(kStream, d.dynamicFrictionV);
        NiStreamLoadBinary(kStream, d.staticFrictionV);
        NiPhysXStream::LoadVector(kStream, d.dirOfAnisotropy);
        NiStreamLoadBinary(kStream, d.flags);
        uint32_t friction = 0, restitution = 0;
        NiStreamLoadBinary(kStream, friction);
        NiStreamLoadBinary(kStream, restitution);
        // Only the four combine modes exist; any other value is a damaged file.
        if (friction > NX_CM_MAX || restitution > NX_CM_MAX)
        {
            kStream.SetLoadFailed("a material combine mode is out of range");
            return false;
        }
        d.frictionCombineMode = NxCombineMode(friction);
        d.restitutionCombineMode = NxCombineMode(restitution);
        if (old)
        {
            uint8_t skipByte = 0;
            uint32_t skip[3] = {};
            NiStreamLoadBinary(kStream, skipByte);
            NiStreamLoadBinary(kStream, skip, 3);
        }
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
    NiStreamSaveBinary(kStream, GetStateCount());
    for (const NxMaterialDesc& d : m_kStates)
    {
        NiStreamSaveBinary(kStream, d.dynamicFriction);
        NiStreamSaveBinary(kStream, d.staticFriction);
        NiStreamSaveBinary(kStream, d.restitution);
        NiStreamSaveBinary(kStream, d.dynamicFrictionV);
        NiStreamSaveBinary(kStream, d.staticFrictionV);
        NiPhysXStream::SaveVector(kStream, d.dirOfAnisotropy);
        NiStreamSaveBinary(kStream, d.flags);
        NiStreamSaveBinary(kStream, uint32_t(d.frictionCombineMode));
        NiStreamSaveBinary(kStream, uint32_t(d.restitutionCombineMode));
    }
}

bool NiPhysXMaterialDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXMaterialDesc*>(pkObject);
    if (m_kStates.size() != o->m_kStates.size())
        return false;
    for (size_t i = 0; i < m_kStates.size(); ++i)
    {
        const NxMaterialDesc& a = m_kStates[i];
        const NxMaterialDesc& b = o->m_kStates[i];
        if (a.dynamicFriction != b.dynamicFriction || a.staticFriction != b.staticFriction ||
            a.restitution != b.restitution || a.dynamicFrictionV != b.dynamicFrictionV ||
            a.staticFrictionV != b.staticFrictionV || a.dirOfAnisotropy != b.dirOfAnisotropy ||
            a.flags != b.flags || a.frictionCombineMode != b.frictionCombineMode ||
            a.restitutionCombineMode != b.restitutionCombineMode)
            return false;
    }
    return true;
}

/*
 * Streams, clones, compares and lists a material's four colours, shininess and alpha. Each
 * material draws its index from a shared atomic counter when it is constructed. Its destructor
 * asks the renderer to purge what it holds for the material.
 */
#include "engine/core/property/NiMaterialProperty.h"

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiMaterialProperty, NiProperty);
NiImplementCreateObject(NiMaterialProperty);
NiImplementCreateClone(NiMaterialProperty);

// Starts at 1; the first material takes 2.
std::atomic<int32_t> NiMaterialProperty::ms_iNextIndex{1};

// Pre-increment on the atomic counter gives each construction a distinct index, even across
// threads. With the counter at 1, the first material gets 2 and the next gets 3.
NiMaterialProperty::NiMaterialProperty() : m_iIndex(++ms_iNextIndex) {}

NiMaterialProperty::~NiMaterialProperty()
{
    // The renderer is told before the material goes, so it can release the data it keeps for it.
    NiRenderer::PurgeMaterialStatic(this);
}

// Index, revision and renderer data are not copied, so the clone keeps whatever its own
// construction gave it.
void NiMaterialProperty::CopyMembers(NiMaterialProperty* pkDest, NiCloningProcess& kCloning)
{
    NiProperty::CopyMembers(pkDest, kCloning);
    pkDest->m_kAmb = m_kAmb;
    pkDest->m_kDiff = m_kDiff;
    pkDest->m_kSpec = m_kSpec;
    pkDest->m_kEmit = m_kEmit;
    pkDest->m_fShine = m_fShine;
    pkDest->m_fAlpha = m_fAlpha;
}

bool NiMaterialProperty::LoadBinary(NiStream& kStream)
{
    if (!NiProperty::LoadBinary(kStream))
        return false;
    // The colours come in the order ambient, diffuse, specular, emissive, followed by shininess
    // and alpha, matching SaveBinary.
    m_kAmb.LoadBinary(kStream);
    m_kDiff.LoadBinary(kStream);
    m_kSpec.LoadBinary(kStream);
    m_kEmit.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_fShine);
    NiStreamLoadBinary(kStream, m_fAlpha);
    return !kStream.GetLoadFailed();
}

void NiMaterialProperty::LinkObject(NiStream& kStream)
{
    NiProperty::LinkObject(kStream);
}

bool NiMaterialProperty::RegisterStreamables(NiStream& kStream)
{
    return NiProperty::RegisterStreamables(kStream);
}

void NiMaterialProperty::SaveBinary(NiStream& kStream)
{
    NiProperty::SaveBinary(kStream);
    m_kAmb.SaveBinary(kStream);
    m_kDiff.SaveBinary(kStream);
    m_kSpec.SaveBinary(kStream);
    m_kEmit.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fShine);
    NiStreamSaveBinary(kStream, m_fAlpha);
}

bool NiMaterialProperty::IsEqual(NiObject* pkObject)
{
    if (!NiProperty::IsEqual(pkObject))
        return false;
    const auto* pkOther = static_cast<NiMaterialProperty*>(pkObject);
    // Index, revision and renderer data are left out, so two materials built separately can still
    // compare equal.
    return m_kAmb == pkOther->m_kAmb && m_kDiff == pkOther->m_kDiff &&
           m_kSpec == pkOther->m_kSpec && m_kEmit == pkOther->m_kEmit &&
           m_fShine == pkOther->m_fShine && m_fAlpha == pkOther->m_fAlpha;
}

void NiMaterialProperty::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiProperty::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kAmb.GetViewerString("m_amb"));
    pkStrings->Add(m_kDiff.GetViewerString("m_diff"));
    pkStrings->Add(m_kSpec.GetViewerString("m_spec"));
    pkStrings->Add(m_kEmit.GetViewerString("m_emit"));
    pkStrings->Add(MakeViewerStringFloat("m_fShine", m_fShine));
    pkStrings->Add(MakeViewerStringFloat("m_fAlpha", m_fAlpha));
}

/*
 * Implements controllers that let an interpolator drive one value of a material, scene object,
 * texturing property or light. Each SetTarget*Value casts m_pkTarget to the expected class on
 * every call and writes nothing when the cast fails. Each GetTarget*Value reads the current value
 * back the same way. Streaming runs in order: LoadBinary reads the base data, then this class's
 * fields, then (for most classes) a legacy data link. LinkObject then resolves that link,
 * RegisterStreamables collects referenced objects, and SaveBinary writes the base data and fields
 * only. The texture-transform and flip-book controllers store maps as numbers and look them up
 * again on each use, and the flip-book loader turns old per-page timing into step keys.
 */
#include "engine/anim/NiPropertyControllers.h"

#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiKeyData.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/scene/NiAVObject.h"

#include <algorithm>
#include <cstdio>

NiImplementRTTI(NiAlphaController, NiFloatInterpController);
NiImplementRTTI(NiVisController, NiBoolInterpController);
NiImplementRTTI(NiTextureTransformController, NiFloatInterpController);
NiImplementRTTI(NiFlipController, NiFloatInterpController);
NiImplementRTTI(NiMaterialColorController, NiPoint3InterpController);
NiImplementRTTI(NiLightColorController, NiPoint3InterpController);
NiImplementRTTI(NiLightDimmerController, NiFloatInterpController);
NiImplementCreateObject(NiAlphaController);
NiImplementCreateObject(NiVisController);
NiImplementCreateObject(NiTextureTransformController);
NiImplementCreateObject(NiFlipController);
NiImplementCreateObject(NiMaterialColorController);
NiImplementCreateObject(NiLightColorController);
NiImplementCreateObject(NiLightDimmerController);
NiImplementCreateClone(NiAlphaController);
NiImplementCreateClone(NiVisController);
NiImplementCreateClone(NiTextureTransformController);
NiImplementCreateClone(NiFlipController);
NiImplementCreateClone(NiMaterialColorController);
NiImplementCreateClone(NiLightColorController);
NiImplementCreateClone(NiLightDimmerController);

namespace
{
// Limits one colour component to [0, 1]: -0.2 gives 0, 1.5 gives 1, and 0.3 stays 0.3.
float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Appends a title built from the class's RTTI name; every GetViewerStrings here calls it after its
// base, so the title follows the base's lines.
void AddTitle(NiViewerStringsArray* pkStrings, const NiRTTI& kRTTI)
{
    NiAddViewerString(pkStrings, MakeViewerTitle(kRTTI.GetName()));
}
} // namespace

// ---------------------------------------------------------------------------
// Alpha

void NiAlphaController::GetTargetFloatValue(float& fValue)
{
    // When the target is not a material property, fValue keeps whatever the caller put in it.
    if (auto* pkMaterial = NiDynamicCast(NiMaterialProperty, m_pkTarget))
        fValue = pkMaterial->GetAlpha();
}

void NiAlphaController::SetTargetFloatValue(const float& fValue)
{
    // A target of any other class is skipped without error, so the sampled value is simply
    // dropped.
    if (auto* pkMaterial = NiDynamicCast(NiMaterialProperty, m_pkTarget))
        pkMaterial->SetAlpha(fValue);
}

bool NiAlphaController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    // Accepts NiMaterialProperty and its subclasses, which is the same test the get and set casts
    // apply.
    return NiIsKindOf(NiMaterialProperty, pkTarget);
}

void NiAlphaController::CopyMembers(NiAlphaController* pkDest, NiCloningProcess& kCloning)
{
    // This class adds no fields, so a clone is the base copy alone.
    NiFloatInterpController::CopyMembers(pkDest, kCloning);
}

bool NiAlphaController::LoadBinary(NiStream& kStream)
{
    // A base failure returns at once, before the legacy link is read.
    if (!NiFloatInterpController::LoadBinary(kStream))
        return false;
    // Reads a link that LinkObject resolves later; nothing is built from it until then.
    LoadLegacyDataLink(kStream);
    // Reports any failure the stream recorded during the link read, not only the base result.
    return !kStream.GetLoadFailed();
}

void NiAlphaController::LinkObject(NiStream& kStream)
{
    NiFloatInterpController::LinkObject(kStream);
    // Runs after the base link step, in the same order that LoadBinary read the base's data and
    // then this link; it is given float interpolator and float data as the types to resolve
    // against.
    LinkLegacyData<NiFloatInterpolator, NiFloatData>(kStream);
}

bool NiAlphaController::RegisterStreamables(NiStream& kStream)
{
    return NiFloatInterpController::RegisterStreamables(kStream);
}

void NiAlphaController::SaveBinary(NiStream& kStream)
{
    // Only the base data is written; the legacy link read in LoadBinary is never saved by this
    // class.
    NiFloatInterpController::SaveBinary(kStream);
}

bool NiAlphaController::IsEqual(NiObject* pkObject)
{
    // There are no own fields to compare, so equality is the base comparison.
    return NiFloatInterpController::IsEqual(pkObject);
}

void NiAlphaController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiFloatInterpController::GetViewerStrings(pkStrings);
    AddTitle(pkStrings, ms_RTTI);
}

// ---------------------------------------------------------------------------
// Visibility

void NiVisController::GetTargetBoolValue(bool& bValue)
{
    // Visible means not app-culled, so the bool is the inverse of the cull flag: a culled object
    // reads false.
    if (auto* pkObject = NiDynamicCast(NiAVObject, m_pkTarget))
        bValue = !pkObject->GetAppCulled();
}

void NiVisController::SetTargetBoolValue(const bool& bValue)
{
    // true clears the cull flag and false sets it.
    if (auto* pkObject = NiDynamicCast(NiAVObject, m_pkTarget))
        pkObject->SetAppCulled(!bValue);
}

bool NiVisController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    // Any NiAVObject may be driven, not a property.
    return NiIsKindOf(NiAVObject, pkTarget);
}

void NiVisController::CopyMembers(NiVisController* pkDest, NiCloningProcess& kCloning)
{
    NiBoolInterpController::CopyMembers(pkDest, kCloning);
}

bool NiVisController::LoadBinary(NiStream& kStream)
{
    if (!NiBoolInterpController::LoadBinary(kStream))
        return false;
    // Same load order as the alpha controller; only the legacy data type differs (bool data,
    // resolved in LinkObject).
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiVisController::LinkObject(NiStream& kStream)
{
    NiBoolInterpController::LinkObject(kStream);
    // The legacy link is resolved as bool data for a bool interpolator, after the base links.
    LinkLegacyData<NiBoolInterpolator, NiBoolData>(kStream);
}

bool NiVisController::RegisterStreamables(NiStream& kStream)
{
    return NiBoolInterpController::RegisterStreamables(kStream);
}

void NiVisController::SaveBinary(NiStream& kStream)
{
    NiBoolInterpController::SaveBinary(kStream);
}

bool NiVisController::IsEqual(NiObject* pkObject)
{
    return NiBoolInterpController::IsEqual(pkObject);
}

void NiVisController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBoolInterpController::GetViewerStrings(pkStrings);
    AddTitle(pkStrings, ms_RTTI);
}

// ---------------------------------------------------------------------------
// Texture transform

NiTextureTransformController::NiTextureTransformController(NiTexturingProperty* pkTarget,
                                                           NiTexturingProperty::Map* pkMap,
                                                           TransformMember eOperation)
    : m_eOperation(eOperation)
{
    // The target is set even when pkMap is null or not found, and the index then keeps its default
    // of slot 0 in the map array.
    SetTarget(pkTarget);
    if (!pkTarget || !pkMap)
        return;
    // Map-array slots are searched first, so a map present in both lists is recorded as a slot.
    for (uint32_t i = 0; i < pkTarget->GetMapCount(); i++)
    {
        if (pkTarget->GetMapAt(i) == pkMap)
        {
            SetMapIndex(false, i);
            return;
        }
    }
    // Reached only when no slot matched; a map found in neither list leaves the default index.
    for (uint32_t i = 0; i < pkTarget->GetShaderArrayCount(); i++)
    {
        if (pkTarget->GetShaderMap(i) == pkMap)
        {
            SetMapIndex(true, i);
            return;
        }
    }
}

// The map is looked up on every use: a property may replace or delete its
// maps at any time, so a remembered map pointer could outlive its map.
NiTexturingProperty::Map* NiTextureTransformController::GetMap() const
{
    // Resolved from the current target on each call, so a retarget or a changed map array is seen
    // at once.
    auto* pkProperty = NiDynamicCast(NiTexturingProperty, m_pkTarget);
    if (!pkProperty)
        return nullptr;
    if (m_bShaderMap)
        return pkProperty->GetShaderMap(m_uiMapIndex);
    return pkProperty->GetMapAt(m_uiMapIndex);
}

void NiTextureTransformController::GetTargetFloatValue(float& fValue)
{
    NiTexturingProperty::Map* pkMap = GetMap();
    // With no map, fValue is left as it was.
    if (!pkMap)
        return;
    const NiTextureTransform* pkTransform = pkMap->GetTextureTransform();
    // A map without a transform reports 0 for every member, scale included, although the transform
    // a write installs has scale 1.
    if (!pkTransform)
    {
        fValue = 0.0f;
        return;
    }
    // An operation outside TT_TRANSLATE_U to TT_SCALE_V leaves fValue unchanged.
    switch (m_eOperation)
    {
    case TT_TRANSLATE_U: fValue = pkTransform->GetTranslate().x; break;
    case TT_TRANSLATE_V: fValue = pkTransform->GetTranslate().y; break;
    case TT_ROTATE: fValue = pkTransform->GetRotate(); break;
    case TT_SCALE_U: fValue = pkTransform->GetScale().x; break;
    case TT_SCALE_V: fValue = pkTransform->GetScale().y; break;
    default: break;
    }
}

void NiTextureTransformController::SetTargetFloatValue(const float& fValue)
{
    NiTexturingProperty::Map* pkMap = GetMap();
    if (!pkMap)
        return;
    // The first write to a map without a transform installs one with translation (0, 0), rotation
    // 0, scale (1, 1), a (0.5, 0.5) point and METHOD_FLIP_V, so the members this controller does
    // not drive start neutral.
    if (!pkMap->GetTextureTransform())
    {
        const NiTextureTransform kDefault(NiPoint2(0.0f, 0.0f), 0.0f, NiPoint2(1.0f, 1.0f),
                                          NiPoint2(0.5f, 0.5f), NiTextureTransform::METHOD_FLIP_V);
        pkMap->SetTextureTransform(&kDefault);
    }
    // The transform is fetched from the map again instead of using kDefault, so later writes go to
    // the map's transform.
    NiTextureTransform* pkTransform = pkMap->GetTextureTransform();
    // Both points are read before the switch so that writing U keeps the current V and the
    // reverse; for example scale (2, 3) with TT_SCALE_U and value 5 becomes (5, 3).
    const NiPoint2 kTranslate = pkTransform->GetTranslate();
    const NiPoint2 kScale = pkTransform->GetScale();
    switch (m_eOperation)
    {
    case TT_TRANSLATE_U: pkTransform->SetTranslate(NiPoint2(fValue, kTranslate.y)); break;
    case TT_TRANSLATE_V: pkTransform->SetTranslate(NiPoint2(kTranslate.x, fValue)); break;
    case TT_ROTATE: pkTransform->SetRotate(fValue); break;
    case TT_SCALE_U: pkTransform->SetScale(NiPoint2(fValue, kScale.y)); break;
    case TT_SCALE_V: pkTransform->SetScale(NiPoint2(kScale.x, fValue)); break;
    default: break;
    }
}

bool NiTextureTransformController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    // Both GetMap and the flip controller need a texturing property, and this is the class they
    // cast to.
    return NiIsKindOf(NiTexturingProperty, pkTarget);
}

const char* NiTextureTransformController::GetCtlrID()
{
    // Names in enum order, indexed by m_eOperation.
    static const char* const s_apcMembers[] = {"TT_TRANSLATE_U", "TT_TRANSLATE_V", "TT_ROTATE",
                                               "TT_SCALE_U", "TT_SCALE_V"};
    // m_eOperation is unsigned, so this single upper check keeps the table index in range;
    // out-of-range operations have no ID.
    if (m_eOperation > TT_SCALE_V)
        return nullptr;
    char acID[64];
    // The ID is shader flag, map index and member: shader map 2 rotating gives "1-2-TT_ROTATE",
    // and slot 0 translating U gives "0-0-TT_TRANSLATE_U".
    std::snprintf(acID, sizeof(acID), "%d-%d-%s", m_bShaderMap ? 1 : 0, int(m_uiMapIndex),
                  s_apcMembers[m_eOperation]);
    // Kept in a member so that the returned pointer stays valid after acID goes out of scope,
    // until the next call rebuilds it.
    m_kCtlrID = acID;
    return m_kCtlrID.c_str();
}

void NiTextureTransformController::CopyMembers(NiTextureTransformController* pkDest,
                                               NiCloningProcess& kCloning)
{
    NiFloatInterpController::CopyMembers(pkDest, kCloning);
    // The map is copied as a flag and an index, not a pointer, so the clone finds the same slot on
    // whatever target it is given.
    pkDest->m_bShaderMap = m_bShaderMap;
    pkDest->m_uiMapIndex = m_uiMapIndex;
    pkDest->m_eOperation = m_eOperation;
}

bool NiTextureTransformController::LoadBinary(NiStream& kStream)
{
    if (!NiFloatInterpController::LoadBinary(kStream))
        return false;
    // Fields come in SaveBinary's order. In files older than OBJECT_SIZES_VERSION a stored index
    // of 6 becomes 8, while 5 stays 5.
    NiStreamLoadBinary(kStream, m_bShaderMap);
    NiStreamLoadBinary(kStream, m_uiMapIndex);
    NiStreamLoadBinary(kStream, m_eOperation);
    // Two map slots were inserted before slot 6 in later files.
    if (kStream.GetFileVersion() < NiStream::OBJECT_SIZES_VERSION && m_uiMapIndex >= 6)
        m_uiMapIndex += 2;
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiTextureTransformController::LinkObject(NiStream& kStream)
{
    NiFloatInterpController::LinkObject(kStream);
    // Resolves the link LoadBinary read, after the base's own links, as float data for a float
    // interpolator.
    LinkLegacyData<NiFloatInterpolator, NiFloatData>(kStream);
}

bool NiTextureTransformController::RegisterStreamables(NiStream& kStream)
{
    return NiFloatInterpController::RegisterStreamables(kStream);
}

void NiTextureTransformController::SaveBinary(NiStream& kStream)
{
    NiFloatInterpController::SaveBinary(kStream);
    // The index is written as it now stands, so the slot shift on load applies only to files older
    // than OBJECT_SIZES_VERSION and never twice.
    NiStreamSaveBinary(kStream, m_bShaderMap);
    NiStreamSaveBinary(kStream, m_uiMapIndex);
    NiStreamSaveBinary(kStream, m_eOperation);
}

bool NiTextureTransformController::IsEqual(NiObject* pkObject)
{
    if (!NiFloatInterpController::IsEqual(pkObject))
        return false;
    // This cast is reached only after the base comparison has succeeded.
    auto* pkOther = static_cast<NiTextureTransformController*>(pkObject);
    return m_bShaderMap == pkOther->m_bShaderMap && m_uiMapIndex == pkOther->m_uiMapIndex &&
           m_eOperation == pkOther->m_eOperation;
}

void NiTextureTransformController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiFloatInterpController::GetViewerStrings(pkStrings);
    AddTitle(pkStrings, ms_RTTI);
}

// ---------------------------------------------------------------------------
// Flip book

void NiFlipController::SetTexture(NiTexture* pkTexture, uint32_t uiIndex)
{
    // Growing fills the new slots with empty pointers: size 2 and index 4 gives size 5, with slots
    // 2 and 3 empty.
    if (uiIndex >= m_kTextures.size())
        m_kTextures.resize(size_t(uiIndex) + 1);
    m_kTextures[uiIndex] = pkTexture;
}

void NiFlipController::GetTargetFloatValue(float& fValue)
{
    // Reports the last index chosen by a write, not a value read back from the property.
    fValue = float(m_uiIndex);
}

void NiFlipController::SetTargetFloatValue(const float& fValue)
{
    // With no textures, the index and the map are both left unchanged.
    if (m_kTextures.empty())
        return;
    // A small bias makes a value just below a whole number show that
    // texture; the cast truncates (a negative value gives index 0).
    const float fIndex = fValue + 0.01f;
    // For example 2.995 becomes 3.005 and picks texture 3, 2.98 picks 2, and -0.5 picks 0; very
    // large values saturate to UINT32_MAX and are then clamped below.
    uint32_t uiIndex = fIndex > 0.0f ? (fIndex < 4294967040.0f ? uint32_t(fIndex) : UINT32_MAX) : 0;
    // Indices past the end clamp to the last texture, so with 4 textures a value of 7 picks 3.
    if (uiIndex >= m_kTextures.size())
        uiIndex = uint32_t(m_kTextures.size()) - 1;
    // Stored before the target check, so GetTargetFloatValue reports it even when no texturing
    // property is attached.
    m_uiIndex = uiIndex;
    auto* pkProperty = NiDynamicCast(NiTexturingProperty, m_pkTarget);
    if (!pkProperty)
        return;
    NiTexture* pkTexture = m_kTextures[uiIndex];
    // A map-array slot is tried first; only when it yields no map does the same number minus
    // SHADER_MAP_BASE address a shader map, so 1026 gives shader map 2.
    if (NiTexturingProperty::Map* pkMap = pkProperty->GetMapAt(m_uiAffectedMap))
    {
        pkMap->SetTexture(pkTexture);
        return;
    }
    if (NiTexturingProperty::ShaderMap* pkShader =
            pkProperty->GetShaderMap(m_uiAffectedMap - SHADER_MAP_BASE))
        pkShader->SetTexture(pkTexture);
}

bool NiFlipController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return NiIsKindOf(NiTexturingProperty, pkTarget);
}

NiBlendInterpolator* NiFlipController::CreateBlendInterpolator(unsigned short usIndex,
                                                               bool bManagerControlled,
                                                               bool bAccumulateAnimations,
                                                               float fWeightThreshold,
                                                               uint8_t ucArraySize) const
{
    NiBlendInterpolator* pkBlend = NiFloatInterpController::CreateBlendInterpolator(
        usIndex, bManagerControlled, bAccumulateAnimations, fWeightThreshold, ucArraySize);
    // A null result from the base is passed on unchanged.
    if (pkBlend)
        pkBlend->SetOnlyUseHighestWeight(true);
    return pkBlend;
}

const char* NiFlipController::GetCtlrID()
{
    char acID[16];
    // The ID is just the affected map number, for example "1025" for shader map 1.
    std::snprintf(acID, sizeof(acID), "%d", int(m_uiAffectedMap));
    m_kCtlrID = acID;
    return m_kCtlrID.c_str();
}

void NiFlipController::CopyMembers(NiFlipController* pkDest, NiCloningProcess& kCloning)
{
    NiFloatInterpController::CopyMembers(pkDest, kCloning);
    pkDest->m_uiAffectedMap = m_uiAffectedMap;
    // The vector of smart pointers is copied, so the original and the clone share the same
    // textures; m_uiIndex is not copied, so the clone reports 0 until its first write.
    pkDest->m_kTextures = m_kTextures;
}

bool NiFlipController::LoadBinary(NiStream& kStream)
{
    if (!NiFloatInterpController::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_uiAffectedMap);
    // Newer files store only the texture links after the map number, and LinkObject resolves them.
    if (!IsLegacyFile(kStream))
    {
        // The count returned here is not needed; LinkObject asks the stream for it again.
        kStream.ReadMultipleLinkIDs();
        return !kStream.GetLoadFailed();
    }
    // Old files time the pages themselves: one step key per texture, and a
    // closing key that holds the last page to the end of the last period.
    float fStartTime = 0.0f;
    float fDelta = 0.0f;
    NiStreamLoadBinary(kStream, fStartTime);
    NiStreamLoadBinary(kStream, fDelta);
    // Old files put the texture links after the two timing fields.
    const uint32_t uiCount = kStream.ReadMultipleLinkIDs();
    if (kStream.GetLoadFailed())
        return false;
    // An empty data object still backs the interpolator when there are no textures, and the key
    // times are then left untouched.
    NiFloatDataPtr spData = new NiFloatData;
    if (uiCount > 0)
    {
        const unsigned char ucSize =
            AnimationKey::GetKeySize(AnimationKey::FLOATKEY, AnimationKey::STEPKEY);
        AnimationKey* pkKeys = AnimationKey::GetCreateFunction(AnimationKey::FLOATKEY,
                                                               AnimationKey::STEPKEY)(uiCount + 1);
        float fTime = fStartTime;
        // Writes uiCount + 1 keys. With 3 textures, start 1 and delta 0.5, the keys fall at 1,
        // 1.5, 2 and 2.5 with values 0, 1, 2 and 2, giving a key range of 1 to 2.5.
        for (uint32_t i = 0; i <= uiCount; i++)
        {
            auto* pkKey = static_cast<FloatKey*>(pkKeys->GetKeyAt(i, ucSize));
            pkKey->m_fTime = fTime;
            pkKey->m_fValue = float(i < uiCount ? i : uiCount - 1);
            if (i < uiCount)
                fTime += fDelta;
        }
        m_fLoKeyTime = fStartTime;
        m_fHiKeyTime = fTime;
        spData->ReplaceAnim(pkKeys, uiCount + 1, AnimationKey::STEPKEY);
    }
    NiPointer<NiFloatInterpolator> spInterp = new NiFloatInterpolator(spData);
    spInterp->Collapse();
    // Replaces any interpolator the base load set, so old files are driven only by these generated
    // keys.
    m_spInterpolator = spInterp;
    // The stream's failure state was already checked after the link read, so success is returned
    // directly.
    return true;
}

void NiFlipController::LinkObject(NiStream& kStream)
{
    NiFloatInterpController::LinkObject(kStream);
    // Both file layouts end with the texture links, so one resolution serves old and new files;
    // the array is rebuilt at exactly that size.
    const uint32_t uiCount = kStream.GetNumberOfLinkIDs();
    m_kTextures.assign(uiCount, nullptr);
    for (uint32_t i = 0; i < uiCount; i++)
        m_kTextures[i] = kStream.GetObjectFromLinkIDAs<NiTexture>();
}

bool NiFlipController::RegisterStreamables(NiStream& kStream)
{
    if (!NiFloatInterpController::RegisterStreamables(kStream))
        return false;
    // Empty slots, such as gaps left by SetTexture, are skipped.
    for (NiTexture* pkTexture : m_kTextures)
        if (pkTexture)
            pkTexture->RegisterStreamables(kStream);
    return true;
}

void NiFlipController::SaveBinary(NiStream& kStream)
{
    NiFloatInterpController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uiAffectedMap);
    // Always saves the newer layout: the map number followed by the texture links, with no timing
    // fields.
    NiStreamSaveLinkList(kStream, m_kTextures);
}

bool NiFlipController::IsEqual(NiObject* pkObject)
{
    // Only the map number is compared; the textures are not.
    return NiFloatInterpController::IsEqual(pkObject) &&
           m_uiAffectedMap == static_cast<NiFlipController*>(pkObject)->m_uiAffectedMap;
}

// ---------------------------------------------------------------------------
// Material colour

void NiMaterialColorController::GetTargetPoint3Value(NiPoint3& kValue)
{
    // With no material, kValue is left as the caller set it.
    auto* pkMaterial = NiDynamicCast(NiMaterialProperty, m_pkTarget);
    if (!pkMaterial)
        return;
    // Starts black, so flag values 4 to 7 in the low three bits read as (0, 0, 0) instead of
    // leaving kValue unchanged.
    NiColor kColor(0.0f, 0.0f, 0.0f);
    switch (GetType())
    {
    case AMB: kColor = pkMaterial->GetAmbientColor(); break;
    case DIFF: kColor = pkMaterial->GetDiffuseColor(); break;
    case SPEC: kColor = pkMaterial->GetSpecularColor(); break;
    case SELF_ILLUM: kColor = pkMaterial->GetEmittance(); break;
    default: break;
    }
    kValue = NiPoint3(kColor.r, kColor.g, kColor.b);
}

void NiMaterialColorController::SetTargetPoint3Value(const NiPoint3& kValue)
{
    auto* pkMaterial = NiDynamicCast(NiMaterialProperty, m_pkTarget);
    if (!pkMaterial)
        return;
    // For example (1.2, 0.5, -0.1) is stored as (1, 0.5, 0).
    const NiColor kColor(Clamp01(kValue.x), Clamp01(kValue.y), Clamp01(kValue.z));
    switch (GetType())
    {
    case AMB: pkMaterial->SetAmbientColor(kColor); break;
    case DIFF: pkMaterial->SetDiffuseColor(kColor); break;
    case SPEC: pkMaterial->SetSpecularColor(kColor); break;
    case SELF_ILLUM: pkMaterial->SetEmittance(kColor); break;
    default: break;
    }
}

bool NiMaterialColorController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return NiIsKindOf(NiMaterialProperty, pkTarget);
}

const char* NiMaterialColorController::GetCtlrID()
{
    static const char* const s_apcNames[] = {"AMB", "DIFF", "SPEC", "SELF_ILLUM"};
    const uint16_t usType = GetType();
    // The low three bits can hold 4 to 7, which have no name and give null.
    return usType <= SELF_ILLUM ? s_apcNames[usType] : nullptr;
}

void NiMaterialColorController::CopyMembers(NiMaterialColorController* pkDest,
                                            NiCloningProcess& kCloning)
{
    NiPoint3InterpController::CopyMembers(pkDest, kCloning);
    // All flag bits are copied, not just the colour type.
    pkDest->m_usFlags = m_usFlags;
}

bool NiMaterialColorController::LoadBinary(NiStream& kStream)
{
    if (!NiPoint3InterpController::LoadBinary(kStream))
        return false;
    // The flags are read after the base data, matching SaveBinary.
    NiStreamLoadBinary(kStream, m_usFlags);
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiMaterialColorController::LinkObject(NiStream& kStream)
{
    NiPoint3InterpController::LinkObject(kStream);
    // Resolves the legacy link as position data for a point interpolator, after the base links.
    LinkLegacyData<NiPoint3Interpolator, NiPosData>(kStream);
}

bool NiMaterialColorController::RegisterStreamables(NiStream& kStream)
{
    return NiPoint3InterpController::RegisterStreamables(kStream);
}

void NiMaterialColorController::SaveBinary(NiStream& kStream)
{
    NiPoint3InterpController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
}

bool NiMaterialColorController::IsEqual(NiObject* pkObject)
{
    // Only the colour-type bits are compared, so other flag bits do not affect equality.
    return NiPoint3InterpController::IsEqual(pkObject) &&
           GetType() == static_cast<NiMaterialColorController*>(pkObject)->GetType();
}

void NiMaterialColorController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiPoint3InterpController::GetViewerStrings(pkStrings);
    AddTitle(pkStrings, ms_RTTI);
}

// ---------------------------------------------------------------------------
// Light colour

void NiLightColorController::GetTargetPoint3Value(NiPoint3& kValue)
{
    auto* pkLight = NiDynamicCast(NiLight, m_pkTarget);
    if (!pkLight)
        return;
    // Ambient mode reads the ambient colour, otherwise the diffuse one; specular is never read
    // because writes keep it equal to diffuse.
    const NiColor& kColor = GetAmbient() ? pkLight->GetAmbientColor() : pkLight->GetDiffuseColor();
    kValue = NiPoint3(kColor.r, kColor.g, kColor.b);
}

void NiLightColorController::SetTargetPoint3Value(const NiPoint3& kValue)
{
    auto* pkLight = NiDynamicCast(NiLight, m_pkTarget);
    if (!pkLight)
        return;
    const NiColor kColor(Clamp01(kValue.x), Clamp01(kValue.y), Clamp01(kValue.z));
    const NiColor kBlack(0.0f, 0.0f, 0.0f);
    // Every write sets all three colours, so the unselected ones are forced black each time,
    // whatever they held before.
    if (GetAmbient())
    {
        pkLight->SetAmbientColor(kColor);
        pkLight->SetDiffuseColor(kBlack);
        pkLight->SetSpecularColor(kBlack);
    }
    else
    {
        pkLight->SetAmbientColor(kBlack);
        pkLight->SetDiffuseColor(kColor);
        pkLight->SetSpecularColor(kColor);
    }
}

bool NiLightColorController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return NiIsKindOf(NiLight, pkTarget);
}

const char* NiLightColorController::GetCtlrID()
{
    // Returns string literals, so unlike the other controllers no member buffer is needed to keep
    // the pointer valid.
    return GetAmbient() ? "Ambient" : "Diffuse";
}

void NiLightColorController::CopyMembers(NiLightColorController* pkDest, NiCloningProcess& kCloning)
{
    NiPoint3InterpController::CopyMembers(pkDest, kCloning);
    // All flag bits are copied, including bits beyond the ambient bit.
    pkDest->m_usFlags = m_usFlags;
}

bool NiLightColorController::LoadBinary(NiStream& kStream)
{
    if (!NiPoint3InterpController::LoadBinary(kStream))
        return false;
    // The flags are read after the base data, matching SaveBinary.
    NiStreamLoadBinary(kStream, m_usFlags);
    LoadLegacyDataLink(kStream);
    return !kStream.GetLoadFailed();
}

void NiLightColorController::LinkObject(NiStream& kStream)
{
    NiPoint3InterpController::LinkObject(kStream);
    LinkLegacyData<NiPoint3Interpolator, NiPosData>(kStream);
}

bool NiLightColorController::RegisterStreamables(NiStream& kStream)
{
    return NiPoint3InterpController::RegisterStreamables(kStream);
}

void NiLightColorController::SaveBinary(NiStream& kStream)
{
    NiPoint3InterpController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usFlags);
}

bool NiLightColorController::IsEqual(NiObject* pkObject)
{
    // Only the ambient bit is compared.
    return NiPoint3InterpController::IsEqual(pkObject) &&
           GetAmbient() == static_cast<NiLightColorController*>(pkObject)->GetAmbient();
}

void NiLightColorController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiPoint3InterpController::GetViewerStrings(pkStrings);
    AddTitle(pkStrings, ms_RTTI);
}

// ---------------------------------------------------------------------------
// Light dimmer

void NiLightDimmerController::GetTargetFloatValue(float& fValue)
{
    // With no light, fValue keeps the caller's value.
    if (auto* pkLight = NiDynamicCast(NiLight, m_pkTarget))
        fValue = pkLight->GetDimmer();
}

void NiLightDimmerController::SetTargetFloatValue(const float& fValue)
{
    auto* pkLight = NiDynamicCast(NiLight, m_pkTarget);
    if (!pkLight)
        return;
    // The dimmer is written without clamping, unlike the colour controllers.
    pkLight->SetDimmer(fValue);
    // The revision count is raised on every write, even when the dimmer value is unchanged.
    pkLight->IncRevisionID();
}

bool NiLightDimmerController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return NiIsKindOf(NiLight, pkTarget);
}

void NiLightDimmerController::CopyMembers(NiLightDimmerController* pkDest,
                                          NiCloningProcess& kCloning)
{
    NiFloatInterpController::CopyMembers(pkDest, kCloning);
}

bool NiLightDimmerController::LoadBinary(NiStream& kStream)
{
    // Unlike the other controllers here, no legacy data link is read, and LinkObject resolves
    // none.
    return NiFloatInterpController::LoadBinary(kStream);
}

void NiLightDimmerController::LinkObject(NiStream& kStream)
{
    NiFloatInterpController::LinkObject(kStream);
}

bool NiLightDimmerController::RegisterStreamables(NiStream& kStream)
{
    return NiFloatInterpController::RegisterStreamables(kStream);
}

void NiLightDimmerController::SaveBinary(NiStream& kStream)
{
    NiFloatInterpController::SaveBinary(kStream);
}

bool NiLightDimmerController::IsEqual(NiObject* pkObject)
{
    return NiFloatInterpController::IsEqual(pkObject);
}

void NiLightDimmerController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiFloatInterpController::GetViewerStrings(pkStrings);
    AddTitle(pkStrings, ms_RTTI);
}

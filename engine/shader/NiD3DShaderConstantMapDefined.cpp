// The predefined per-draw values of defined entries: transforms, texture
// transforms, material colours, eye, time, fog, bump, alpha test and
// texture sizes.

#include <cmath>
#include <cstring>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTextureTransform.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "engine/shader/NiD3DShaderConstantMapMath.h"
#include "engine/shader/NiD3DShaderProgram.h"

namespace
{
using DefEntry = NiShaderConstantMapEntry;

// Shared by every entry that names them; the second sine value is
// -0.161616161 and the second cosine value negative, as the programs expect.
alignas(16) const float g_afTaylorSin[4] = {1.0f, -0.161616161f, 0.00833330024f, -0.000198409994f};
// SetupDefinedEntry hands this table, like the sine table above it, to Taylor-cosine entries as
// their data: 16 bytes with a 16-byte stride and the copy flag false.
alignas(16) const
    float g_afTaylorCos[4] = {-0.5f, -0.0416666642f, -0.00138888892f, 0.0000248015876f};

// (x, y, z) failure flags of each alpha-test function: above, below, equal.
const float g_aafAlphaTestFlags[8][3] = {
    {0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 0, 0}, {0, 1, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 1},
};

// Returns null when the draw has no property state. Otherwise it returns the state's texturing
// slot cast without a type check.
const NiTexturingProperty* DefTexturing(const NiPropertyState* pkState)
{
    return pkState ? static_cast<const NiTexturingProperty*>(
                         pkState->GetProperty(NiProperty::TEXTURING))
                   : nullptr;
}

// The map a texture transform or size id means: 0-7 the first eight maps,
// 8 the decal map and 9 the shader map of the extra word.
NiTexturingProperty::Map* DefMap(const NiTexturingProperty* pkTexturing, uint32_t uiFamily,
                                 uint32_t uiExtra)
{
    // A null texturing property gives a null map, so texture-transform callers fall back to
    // identity and size callers fail.
    if (!pkTexturing)
        return nullptr;
    if (uiFamily < 8)
        return pkTexturing->GetMapAt(uiFamily);
    if (uiFamily == 8)
        return pkTexturing->GetDecalMap(uiExtra);
    // Every family above 8 lands here, with the extra word picking which shader map.
    return pkTexturing->GetShaderMap(uiExtra);
}

// Texture-transform ids: the map family (as DefMap) and the variant (0
// plain, 1 inverse, 2 transpose, 3 both); false for other ids.
bool DefTextureTransformId(uint32_t uiId, uint32_t& uiFamily, uint32_t& uiVariant)
{
    // Ids 37-68 form eight groups of four, one group per family in this table. Example: id 58
    // gives (58 - 37) / 4 = 5, so family 5, and (58 - 37) % 4 = 1, the inverse variant. Ids 61-64
    // reach the decal map and 65-68 a shader map.
    static constexpr uint32_t s_auiFamilies[8] = {0, 1, 2, 3, 4, 5, 8, 9};
    if (uiId >= 37 && uiId <= 68)
    {
        uiFamily = s_auiFamilies[(uiId - 37) / 4];
        uiVariant = (uiId - 37) % 4;
        return true;
    }
    if (uiId >= 88 && uiId <= 95)
    {
        // Ids 88-95 cover families 6 and 7, which the table above skips. Example: id 93 gives
        // family 7, variant (93 - 88) % 4 = 1.
        uiFamily = uiId < 92 ? 6 : 7;
        uiVariant = (uiId - 88) % 4;
        return true;
    }
    return false;
}

bool DefTime(const NiGeometry* pkGeometry, const NiFixedString& kName, float& fTime)
{
    // Reads the geometry's extra data of that name. It succeeds only when that data is a float
    // extra data. No geometry, no entry and another class all give false.
    const auto* pkTime =
        pkGeometry ? NiDynamicCastObject<NiFloatExtraData>(pkGeometry->GetExtraData(kName))
                   : nullptr;
    if (!pkTime)
        return false;
    fTime = pkTime->GetValue();
    return true;
}
} // namespace

uint32_t NiD3DShaderConstantMap::SetupDefinedEntry(NiShaderConstantMapEntry* pkEntry)
{
    uint32_t uiId = 0;
    uint32_t uiCount = 4;
    // A null entry or a key with no predefined mapping fails here, before the entry is changed.
    if (!pkEntry || !LookUpPredefinedMapping(pkEntry->GetKey(), uiId, uiCount))
        return SCMERR_INVALID_MAPPING;
    // The attribute type is stored before the invalid-id check, so an entry rejected below still
    // carries the type of its mapping.
    pkEntry->SetAttributeType(GetPredefinedMappingType(uiId, uiCount));
    if (uiId == SCM_DEF_INVALID)
        return SCMERR_INVALID_MAPPING;
    // The high 16 bits of the extra word give the bone count. Example: extra 0x00140000 gives 20
    // bones, so id 33 gets 60 registers and id 34 gets 80. Ids outside every branch below keep the
    // register count they were created with.
    const uint32_t uiBones = pkEntry->GetExtra() >> 16;
    if (uiId == 33 || uiId == 35)
        pkEntry->SetRegisterCount(3 * uiBones);
    else if (uiId == 34 || uiId == 36)
        pkEntry->SetRegisterCount(4 * uiBones);
    else if ((uiId >= 25 && uiId <= 32) || (uiId >= 96 && uiId <= 99))
        pkEntry->SetRegisterCount(4);
    else if ((uiId >= 1 && uiId <= 24) || (uiId >= 37 && uiId <= 68) || (uiId >= 88 && uiId <= 95))
        pkEntry->SetRegisterCount(uiCount);
    // The id is stored as the entry's internal value; SetDefinedConstant and
    // EvaluateDefinedOperand read it on every draw instead of looking up the key again.
    pkEntry->SetInternal(uiId);
    if (uiId == SCM_DEF_TAYLOR_SIN || uiId == SCM_DEF_TAYLOR_COS)
        pkEntry->SetData(16, 16, uiId == SCM_DEF_TAYLOR_SIN ? g_afTaylorSin : g_afTaylorCos, false);
    return SCMERR_OK;
}

bool NiD3DShaderConstantMap::ComputeDefined(uint32_t uiId, const NiShaderConstantMapEntry* pkEntry,
                                            const DrawState& kDraw, bool bOperand, float afOut[16],
                                            bool& bMatrix, uint32_t& uiResult)
{
    // The result and all 16 output floats are reset first, so any false return leaves zeros
    // behind. The result stays OK unless a case below sets it.
    uiResult = SCMERR_OK;
    bMatrix = false;
    std::memset(afOut, 0, 16 * sizeof(float));
    // Without a renderer nothing is computed and the result stays OK, so SetDefinedConstant
    // reports success without sending anything.
    if (!m_pkD3DRenderer)
        return false;

    // Transforms of world, view and projection.
    if (uiId >= 1 && uiId <= 24)
    {
        // Ids 1-24 are two runs of twelve sharing one layout. Half the offset picks the matrix, an
        // odd offset sets Finish's first flag, and ids from 13 on set its second. Example: id 20
        // gives offset 7, so world times view with both flags set.
        const uint32_t uiBase = (uiId - 1) % 12;
        const d3d9::D3DXMATRIX kWorld = NiSCMMath::ToX(m_pkD3DRenderer->GetWorldMatrix());
        const d3d9::D3DXMATRIX kView = NiSCMMath::ToX(m_pkD3DRenderer->GetViewMatrix());
        const d3d9::D3DXMATRIX kProj = NiSCMMath::ToX(m_pkD3DRenderer->GetProjectionMatrix());
        d3d9::D3DXMATRIX kM;
        // Each pair of ids picks, in order: projection, view, world, world-view, view-projection
        // and world-view-projection.
        switch (uiBase / 2)
        {
        case 0: kM = kProj; break;
        case 1: kM = kView; break;
        case 2: kM = kWorld; break;
        case 3: kM = NiSCMMath::Multiply(kWorld, kView); break;
        case 4: kM = NiSCMMath::Multiply(kView, kProj); break;
        default: kM = NiSCMMath::Multiply(NiSCMMath::Multiply(kWorld, kView), kProj); break;
        }
        NiSCMMath::Finish(kM, uiBase % 2 == 1, uiId >= 13);
        NiSCMMath::Store(kM, afOut);
        bMatrix = true;
        return true;
    }
    // Skinned transforms: skin-to-world (with view and projection).
    if ((uiId >= 25 && uiId <= 32) || (uiId >= 96 && uiId <= 99))
    {
        // A draw without a skin, or a skin without a skin-to-world block, yields nothing and an OK
        // result, so the entry is silently left unset.
        if (!kDraw.m_pkSkin || !kDraw.m_pkSkin->m_pfSkinToWorld)
            return false;
        d3d9::D3DXMATRIX kM;
        // Reads the skin's block as 16 floats (64 bytes) straight into the matrix.
        std::memcpy(&kM, kDraw.m_pkSkin->m_pfSkinToWorld, 64);
        uint32_t uiVariant;
        // Ids 96-99 use skin-to-world alone, with variant id - 96. Ids 25-28 multiply by view, and
        // 29-32 by view and then projection. Example: id 30 is skin-world-view-projection, variant
        // 1.
        if (uiId >= 96)
        {
            uiVariant = uiId - 96;
        }
        else
        {
            kM = NiSCMMath::Multiply(kM, NiSCMMath::ToX(m_pkD3DRenderer->GetViewMatrix()));
            if (uiId >= 29)
                kM =
                    NiSCMMath::Multiply(kM, NiSCMMath::ToX(m_pkD3DRenderer->GetProjectionMatrix()));
            uiVariant = (uiId - 25) % 4;
        }
        NiSCMMath::Finish(kM, uiVariant == 1 || uiVariant == 3, uiVariant >= 2);
        NiSCMMath::Store(kM, afOut);
        bMatrix = true;
        return true;
    }

    uint32_t uiFamily = 0;
    uint32_t uiVariant = 0;
    if (DefTextureTransformId(uiId, uiFamily, uiVariant))
    {
        // Texture transforms of families 6 and 7 (ids 88-95) are refused as operator operands.
        if (bOperand && uiId >= 88)
            return false;
        bMatrix = true;
        NiTexturingProperty::Map* pkMap =
            DefMap(DefTexturing(kDraw.m_pkState), uiFamily, pkEntry->GetExtra());
        NiTextureTransform* pkTransform = pkMap ? pkMap->GetTextureTransform() : nullptr;
        // A missing map or transform still counts as a matrix result: the identity.
        if (!pkTransform)
        {
            NiSCMMath::Store(NiSCMMath::Identity(), afOut);
            return true;
        }
        const NiMatrix3& kT = pkTransform->GetMatrix();
        d3d9::D3DXMATRIX kM;
        std::memset(&kM, 0, sizeof(kM));
        // The 3 x 3 texture transform is placed as a 2D affine matrix. Its upper 2 x 2 goes in
        // transposed, its third column goes into row 3 as translation, and every other element
        // keeps the memset zero.
        kM(0, 0) = kT.GetEntry(0, 0);
        kM(0, 1) = kT.GetEntry(1, 0);
        kM(1, 0) = kT.GetEntry(0, 1);
        kM(1, 1) = kT.GetEntry(1, 1);
        kM(3, 0) = kT.GetEntry(0, 2);
        kM(3, 1) = kT.GetEntry(1, 2);
        NiSCMMath::Finish(kM, uiVariant == 1 || uiVariant == 3, uiVariant >= 2);
        NiSCMMath::Store(kM, afOut);
        return true;
    }

    const NiPropertyState* pkState = kDraw.m_pkState;
    switch (uiId)
    {
    case 73:
    case 74:
    case 75:
    case 76:
    case 77:
    {
        const auto* pkMaterial =
            pkState
                ? static_cast<const NiMaterialProperty*>(pkState->GetProperty(NiProperty::MATERIAL))
                : nullptr;
        if (!pkMaterial)
            return false;
        // Id 77 splats shininess into all four lanes. Ids 73-76 give diffuse, ambient, specular or
        // emittance colour, with the material alpha in w.
        if (uiId == 77)
        {
            afOut[0] = afOut[1] = afOut[2] = afOut[3] = pkMaterial->GetShineness();
            return true;
        }
        const NiColor& kColor = uiId == 73   ? pkMaterial->GetDiffuseColor()
                                : uiId == 74 ? pkMaterial->GetAmbientColor()
                                : uiId == 75 ? pkMaterial->GetSpecularColor()
                                             : pkMaterial->GetEmittance();
        NiSCMMath::SetVector(afOut, kColor.r, kColor.g, kColor.b, pkMaterial->GetAlpha());
        return true;
    }
    case 78:
    case 79:
    {
        const d3d9::D3DMATRIX& kInvView = m_pkD3DRenderer->GetInvViewMatrix();
        // Id 78 takes the inverse view's row 3 with w 1. Id 79 takes row 2 with w 0.
        const int iRow = uiId == 78 ? 3 : 2;
        NiSCMMath::SetVector(afOut, kInvView.m[iRow][0], kInvView.m[iRow][1], kInvView.m[iRow][2],
                             uiId == 78 ? 1.0f : 0.0f);
        return true;
    }
    case 80:
    case 81:
        // Ids 80 and 81 copy the first 16 bytes of the entry's own data. An operand, a missing
        // source or under 16 bytes gives nothing.
        if (bOperand || !pkEntry->GetDataSource() || pkEntry->GetDataSize() < 16)
            return false;
        std::memcpy(afOut, pkEntry->GetDataSource(), 16);
        return true;
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    {
        float fTime = 0.0f;
        if (!DefTime(kDraw.m_pkGeometry, m_kUpdateTimeName, fTime))
        {
            // With no time extra data, an entry reports SCMERR_UNKNOWN_ENTRY. An operand fails
            // with an OK result.
            uiResult = bOperand ? SCMERR_OK : SCMERR_UNKNOWN_ENTRY;
            return false;
        }
        const float fSin = float(std::sin(double(fTime)));
        const float fCos = float(std::cos(double(fTime)));
        const float fTan = float(std::tan(double(fTime)));
        // Id 82 splats the time, 83 its sine, 84 its cosine and 85 its tangent. Id 86 packs all
        // four as (time, sin, cos, tan).
        const float fValue = uiId == 82 ? fTime : uiId == 83 ? fSin : uiId == 84 ? fCos : fTan;
        if (uiId == 86)
            NiSCMMath::SetVector(afOut, fTime, fSin, fCos, fTan);
        else
            NiSCMMath::SetVector(afOut, fValue, fValue, fValue, fValue);
        return true;
    }
    case 87:
    {
        // Starts from (0, 0, 0, 1) and adds colour times dimmer for each ambient light in the
        // list, skipping other light kinds. Example: ambient red 0.2 at dimmer 0.5 plus red 0.4 at
        // dimmer 1 gives x = 0.5.
        NiSCMMath::SetVector(afOut, 0.0f, 0.0f, 0.0f, 1.0f);
        if (kDraw.m_pkEffects)
        {
            for (NiDynamicEffect* pkLight : kDraw.m_pkEffects->GetLightList())
            {
                const auto* pkAmbient = NiDynamicCastObject<NiAmbientLight>(pkLight);
                if (!pkAmbient)
                    continue;
                const NiColor& kColor = pkAmbient->GetAmbientColor();
                afOut[0] += kColor.r * pkAmbient->GetDimmer();
                afOut[1] += kColor.g * pkAmbient->GetDimmer();
                afOut[2] += kColor.b * pkAmbient->GetDimmer();
            }
        }
        return true;
    }
    case 100:
    case 101:
    case 102:
    {
        const auto* pkFog =
            pkState ? static_cast<const NiFogProperty*>(pkState->GetProperty(NiProperty::FOG))
                    : nullptr;
        // Camera near and far come from the render-state object and are zero without one.
        const float fNear = m_pkRenderState ? m_pkRenderState->GetCameraNear() : 0.0f;
        const float fFar = m_pkRenderState ? m_pkRenderState->GetCameraFar() : 0.0f;
        // As an operand, id 101 yields (near, far, 0, 0) even when the draw has no fog property.
        if (uiId == 101 && bOperand)
        {
            NiSCMMath::SetVector(afOut, fNear, fFar, 0.0f, 0.0f);
            return true;
        }
        if (!pkFog)
            return false;
        if (uiId == 102)
        {
            const NiColor& kColor = pkFog->GetFogColor();
            NiSCMMath::SetVector(afOut, kColor.r, kColor.g, kColor.b, 1.0f);
            return true;
        }
        // The fog span is the camera range scaled by the fog depth. Example: near 1, far 101 and
        // depth 0.5 give 50. Id 100 then splats 0.02, and id 101 gives (51, 101 + 50 x max fog
        // factor, 0, 0).
        const float fDepth = (fFar - fNear) * pkFog->GetDepth();
        if (uiId == 100)
        {
            const float fDensity = 1.0f / fDepth;
            NiSCMMath::SetVector(afOut, fDensity, fDensity, fDensity, fDensity);
        }
        else
        {
            const float fFactor = m_pkRenderState ? m_pkRenderState->GetMaxFogFactor() : 0.0f;
            NiSCMMath::SetVector(afOut, fFar - fDepth, fFar + fDepth * fFactor, 0.0f, 0.0f);
        }
        return true;
    }
    case 103:
    case 104:
    case 105:
    {
        // Bump, luma and parallax values are refused as operands.
        if (bOperand)
            return false;
        const NiTexturingProperty* pkTexturing = DefTexturing(pkState);
        if (uiId == 103)
        {
            const NiTexturingProperty::BumpMap* pkBump =
                pkTexturing ? pkTexturing->GetBumpMap() : nullptr;
            // Without a bump map the matrix lanes default to 1. Id 104 defaults to offset 0 and
            // scale 1, and id 105 to offset 0.
            if (pkBump)
                NiSCMMath::SetVector(afOut, pkBump->m_fBumpMat00, pkBump->m_fBumpMat01,
                                     pkBump->m_fBumpMat10, pkBump->m_fBumpMat11);
            else
                NiSCMMath::SetVector(afOut, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        else if (uiId == 104)
        {
            const NiTexturingProperty::BumpMap* pkBump =
                pkTexturing ? pkTexturing->GetBumpMap() : nullptr;
            NiSCMMath::SetVector(afOut, pkBump ? pkBump->m_fLumaOffset : 0.0f,
                                 pkBump ? pkBump->m_fLumaScale : 1.0f, 0.0f, 0.0f);
        }
        else
        {
            const NiTexturingProperty::ParallaxMap* pkParallax =
                pkTexturing ? pkTexturing->GetParallaxMap() : nullptr;
            const float fOffset = pkParallax ? pkParallax->m_fOffset : 0.0f;
            NiSCMMath::SetVector(afOut, fOffset, fOffset, fOffset, fOffset);
        }
        return true;
    }
    case 116:
    case 117:
    {
        const auto* pkAlpha =
            pkState ? static_cast<const NiAlphaProperty*>(pkState->GetProperty(NiProperty::ALPHA))
                    : nullptr;
        if (uiId == 116)
        {
            // The test mode, masked to three bits, picks a row of the flag table; no alpha
            // property gives row 0. The w lane is 1 only when evaluated as an operand.
            const float* pfFlags =
                g_aafAlphaTestFlags[pkAlpha ? uint32_t(pkAlpha->GetTestMode()) & 7 : 0];
            NiSCMMath::SetVector(afOut, pfFlags[0], pfFlags[1], pfFlags[2], bOperand ? 1.0f : 0.0f);
        }
        else
        {
            // The 0-255 reference becomes 0-1; for example, 128 gives about 0.502. Entries get it
            // in x only, while operands get it in all four lanes.
            const float fRef = pkAlpha ? float(pkAlpha->GetTestRef()) / 255.0f : 0.0f;
            NiSCMMath::SetVector(afOut, fRef, bOperand ? fRef : 0.0f, bOperand ? fRef : 0.0f,
                                 bOperand ? fRef : 0.0f);
        }
        return true;
    }
    default: break;
    }

    // Ids 106-115 give a map's width and height, with id - 106 as the family (as in DefMap). A map
    // with no texture still returns true with zeros.
    if (uiId >= 106 && uiId <= 115)
    {
        if (bOperand)
            return false;
        const NiTexturingProperty* pkTexturing = DefTexturing(pkState);
        if (!pkTexturing)
            return false;
        static constexpr uint32_t s_auiSizeFamilies[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        NiTexturingProperty::Map* pkMap =
            DefMap(pkTexturing, s_auiSizeFamilies[uiId - 106], pkEntry->GetExtra());
        const NiTexture* pkTexture = pkMap ? pkMap->GetTexture() : nullptr;
        if (pkTexture)
            NiSCMMath::SetVector(afOut, float(pkTexture->GetWidth()), float(pkTexture->GetHeight()),
                                 0.0f, 0.0f);
        return true;
    }
    // 0, 69-72, bones (sent as arrays) and ids past the table: nothing.
    return false;
}

uint32_t NiD3DShaderConstantMap::SetDefinedConstant(NiD3DShaderProgram* pkProgram,
                                                    NiShaderConstantMapEntry* pkEntry,
                                                    const DrawState& kDraw)
{
    const uint32_t uiId = pkEntry->GetInternal();
    if (uiId >= SCM_DEF_BONE_MATRIX_3 && uiId <= SCM_DEF_SKINBONE_MATRIX_4)
    {
        const NiSkinInstance* pkSkin = kDraw.m_pkSkin;
        const NiSkinPartition::Partition* pkPartition = kDraw.m_pkPartition;
        // An undrawn skin or missing partition is not an error: the entry is skipped with OK.
        if (!pkSkin || !pkPartition)
            return SCMERR_OK;
        const uint32_t uiPerBone = pkSkin->m_uiRegisterCount;
        if (!pkSkin->m_pvBoneMatrices || uiPerBone == 0 || !pkPartition->m_pusBones)
            return SCMERR_FAILED;
        // Every bone the partition names must lie inside the matrix block.
        const uint32_t uiBlockBones = pkSkin->m_uiBoneMatrixBytes / (uiPerBone * 16);
        for (uint32_t i = 0; i < pkPartition->m_usBones; i++)
            if (pkPartition->m_pusBones[i] >= uiBlockBones)
                return SCMERR_FAILED;
        // Sends one element per partition bone, each of uiPerBone registers, picked from the
        // matrix block through the partition's bone index list.
        return pkProgram->SetShaderConstantArray(pkEntry, pkSkin->m_pvBoneMatrices,
                                                 pkPartition->m_usBones, uiPerBone,
                                                 pkPartition->m_pusBones)
                   ? SCMERR_OK
                   : SCMERR_NOT_SET;
    }

    bool bMatrix = false;
    uint32_t uiResult = SCMERR_OK;
    // Values are built in the map's image block and sent from there. On false the computed result
    // is returned (OK for most ids, SCMERR_UNKNOWN_ENTRY for missing time).
    if (!ComputeDefined(uiId, pkEntry, kDraw, false, m_afImage, bMatrix, uiResult))
        return uiResult;
    return pkProgram->SetShaderConstant(pkEntry, m_afImage, 0) ? SCMERR_OK : SCMERR_NOT_SET;
}

bool NiD3DShaderConstantMap::EvaluateDefinedOperand(Operand& kSlot,
                                                    const NiShaderConstantMapEntry* pkEntry,
                                                    const DrawState& kDraw)
{
    float afValue[16];
    bool bMatrix = false;
    uint32_t uiResult = SCMERR_OK;
    // Computes into a local buffer, so the map's image block is left untouched. A matrix result
    // fills only the slot's matrix and a vector result only its vector, leaving the other half as
    // it was.
    if (!ComputeDefined(pkEntry->GetInternal(), pkEntry, kDraw, true, afValue, bMatrix, uiResult))
        return false;
    if (bMatrix)
        std::memcpy(kSlot.m_afMatrix, afValue, sizeof(kSlot.m_afMatrix));
    else
        std::memcpy(kSlot.m_afVector, afValue, sizeof(kSlot.m_afVector));
    return true;
}

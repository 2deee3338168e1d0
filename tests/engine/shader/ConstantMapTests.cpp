// Constant maps: adding and removing entries, the register images of each
// kind, predefined values, dynamic-effect properties, operators and the
// attribute cache, written through programs into the constant registers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "engine/shader/NiSCMExtraData.h"
#include "tests/engine/shader/ProgramFixture.h"

using Attr = NiShaderAttributeDesc;
using Entry = NiShaderConstantMapEntry;
using Map = NiD3DShaderConstantMap;
using Shadow = NiD3DShaderConstantShadow;

namespace
{
class ConstantMapTest : public vytest::ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        m_spProgram = new NiD3DVertexShader(m_spRenderer);
        m_spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
        m_spGeometry = new NiTriShape;
        m_spState = new NiPropertyState;
        m_spEffects = new NiDynamicEffectState;
    }
    void TearDown() override
    {
        // The test's objects are dropped before ProgramTest::TearDown runs.
        m_spMap = nullptr;
        m_spProgram = nullptr;
        m_spGeometry = nullptr;
        m_spState = nullptr;
        m_spEffects = nullptr;
        ProgramTest::TearDown();
    }

    // This sends the map's constants through pkProgram, or the fixture's program when none is
    // given, with the fixture's geometry, skin, partition, state, effects, world and bound. It
    // returns the map's error code.
    uint32_t Set(NiD3DShaderProgram* pkProgram = nullptr)
    {
        return m_spMap->SetShaderConstants(pkProgram ? pkProgram : m_spProgram.data(), m_spGeometry,
                                           m_pkSkin, m_pkPartition, nullptr, m_spState, m_spEffects,
                                           m_kWorld, m_kBound, 0, false);
    }
    // Each register is 4 floats, so register r starts at float 4r; for example, register 5 covers
    // floats 20 to 23.
    const float* F(uint32_t uiRegister) const
    {
        return static_cast<const float*>(ConstantShadow()->GetRegisters(Shadow::VERTEX_FLOAT)) +
               uiRegister * 4;
    }
    // These are the integer registers, 4 lanes each, laid out like the float ones.
    const int32_t* I(uint32_t uiRegister) const
    {
        return static_cast<const int32_t*>(ConstantShadow()->GetRegisters(Shadow::VERTEX_INT)) +
               uiRegister * 4;
    }
    // This copies n floats into a vector, so whole registers can be compared with EXPECT_EQ.
    static std::vector<float> V(const float* pf, size_t n = 4) { return {pf, pf + n}; }
    // A defined entry at a register; its result.
    uint32_t Defined(const char* pcKey, uint32_t uiRegister, uint32_t uiExtra = 0)
    {
        // This adds a predefined entry under pcKey, with uiExtra, at uiRegister.
        return m_spMap->AddDefinedEntry(pcKey, uiExtra, uiRegister, nullptr);
    }

    NiD3DVertexShaderPtr m_spProgram;
    NiD3DShaderConstantMapPtr m_spMap;
    NiPointer<NiTriShape> m_spGeometry;
    NiPointer<NiPropertyState> m_spState;
    NiPointer<NiDynamicEffectState> m_spEffects;
    // The skin and partition stay null in every test here and are passed through by Set.
    const NiSkinInstance* m_pkSkin = nullptr;
    const NiSkinPartition::Partition* m_pkPartition = nullptr;
    NiTransform m_kWorld;
    NiBound m_kBound;
};

// The sizes must match before any lane is compared; each failing lane is named by its index.
void ExpectNear(const std::vector<float>& kActual, const std::vector<float>& kExpected,
                float fTolerance = 1e-5f)
{
    ASSERT_EQ(kActual.size(), kExpected.size());
    for (size_t i = 0; i < kActual.size(); i++)
        EXPECT_NEAR(kActual[i], kExpected[i], fTolerance) << "lane " << i;
}
} // namespace

// AddConstantEntry derives the attribute type from the data size: 36 bytes gives a matrix3, 48 a
// matrix4, and 20 bytes no type. A colour given in the flags keeps its type.
TEST_F(ConstantMapTest, EntriesAreAddedFoundAndRemovedByKey)
{
    const float afNine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float afTwelve[12] = {};
    const float afFive[5] = {};
    const float afColor[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    struct TypeCase
    {
        const char* m_pcKey;
        uint32_t m_uiFlags;
        const void* m_pvData;
        uint32_t m_uiSize;
        uint32_t m_uiType;
    } akTypes[] = {
        {"M3", 0, afNine, 36, Attr::ATTRIB_TYPE_MATRIX3},
        {"M4", 0, afTwelve, 48, Attr::ATTRIB_TYPE_MATRIX4},
        {"Odd", 0, afFive, 20, 0},
        // A colour keeps its type although 16 bytes would make a point4.
        {"Colour", Attr::ATTRIB_TYPE_COLOR, afColor, 16, Attr::ATTRIB_TYPE_COLOR},
    };
    for (const TypeCase& k : akTypes)
    {
        EXPECT_EQ(m_spMap->AddConstantEntry(k.m_pcKey, k.m_uiFlags, 0, 0, 0, nullptr, k.m_uiSize, 4,
                                            k.m_pvData, true),
                  Map::SCMERR_OK);
        // GetEntry finds the entry just added by its key.
        EXPECT_EQ(m_spMap->GetEntry(k.m_pcKey)->GetAttributeType(), k.m_uiType) << k.m_pcKey;
    }

    // The kind bits and type bits are combined into one flags word.
    const uint32_t uiFlags = Entry::SCM_KIND_CONSTANT | Attr::ATTRIB_TYPE_POINT4;
    EXPECT_EQ(m_spMap->AddEntry("Tint", uiFlags, 0, 3, 1, nullptr, 16, 4, afColor, true),
              Map::SCMERR_OK);
    // Keys are compared without case, so "TINT" clashes with "Tint".
    EXPECT_EQ(m_spMap->AddEntry("TINT", uiFlags, 0, 3, 1, nullptr, 16, 4, afColor, true),
              Map::SCMERR_ENTRY_EXISTS);
    // The same key with a different third argument and register is accepted.
    EXPECT_EQ(m_spMap->AddEntry("Tint", uiFlags, 1, 4, 1, nullptr, 16, 4, afColor, true),
              Map::SCMERR_OK);
    // 0x70000000 sets kind bits that name no kind, so the mapping is refused.
    EXPECT_EQ(m_spMap->AddEntry("Odd kind", 0x70000000, 0, 0, 0, nullptr, 0, 0, nullptr, false),
              Map::SCMERR_INVALID_MAPPING);
    // Names that are not predefined values are refused, and so are unknown object names.
    EXPECT_EQ(m_spMap->AddDefinedEntry("NoSuchValue", 0, 0, nullptr), Map::SCMERR_INVALID_MAPPING);
    EXPECT_EQ(m_spMap->AddDefinedEntry("Invalid", 0, 0, nullptr), Map::SCMERR_INVALID_MAPPING);
    EXPECT_EQ(m_spMap->AddObjectEntry("Brightness", 0, nullptr, 0, 1), Map::SCMERR_INVALID_MAPPING);
    EXPECT_EQ(m_spMap->GetEntry("NoSuchValue"), nullptr);

    // Removing leaves the slot empty; indices of the others stay.
    const int32_t iM4 = m_spMap->GetEntryIndex("M4");
    // Removing answers the last result: 0 after a successful add.
    EXPECT_EQ(m_spMap->AddDefinedEntry("View", 0, 30, nullptr), Map::SCMERR_OK);
    // Removing is also case-insensitive: "m3" removes "M3".
    EXPECT_EQ(m_spMap->RemoveEntry("m3"), Map::SCMERR_OK);
    // A second removal of the same key reports an unknown entry.
    EXPECT_EQ(m_spMap->RemoveEntry("m3"), Map::SCMERR_UNKNOWN_ENTRY);
    // Other entries keep their indices after a removal.
    EXPECT_EQ(m_spMap->GetEntryIndex("M4"), iM4);
    // M3 was added first, so its emptied slot is index 0.
    EXPECT_EQ(m_spMap->GetEntryAtIndex(0), nullptr);
    // A new entry takes the first empty slot, which is why "World" lands at index 0.
    EXPECT_EQ(m_spMap->AddDefinedEntry("World", 0, 20, nullptr), Map::SCMERR_OK);
    EXPECT_EQ(m_spMap->GetEntryIndex("World"), 0);
    // An index past the end gives null.
    EXPECT_EQ(m_spMap->GetEntryAtIndex(1000), nullptr);
}

// Each entry's data is spread over whole registers, and lanes with no data are filled: 0 for
// matrix rows and array elements, 1 for the w lane of a point3 and for lane 3 of the integer
// register.
TEST_F(ConstantMapTest, OwnDataBecomesWholeRegisters)
{
    const float afNine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint32_t auiThree[3] = {7, 8, 9};
    const float afThree[3] = {0.5f, 1.5f, 2.5f};
    const float afArray[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine floats at register 0, count 4, become three rows of three with 0 in w, and register 3
    // stays zero.
    m_spMap->AddConstantEntry("M3", 0, 0, 0, 4, nullptr, 36, 4, afNine, true);
    // Three integers at integer register 2 fill lanes 0 to 2, and lane 3 reads 1.
    m_spMap->AddConstantEntry("Ints", Attr::ATTRIB_TYPE_UNSIGNEDINT, 0, 2, 1, nullptr, 12, 4,
                              auiThree, true);
    // A point3 at float register 5 gets 1.0 in its w lane.
    m_spMap->AddConstantEntry("P3", 0, 0, 5, 1, nullptr, 12, 4, afThree, true);
    // Three 12-byte elements from register 6 take one register each, padded with 0: register 6
    // holds 1,2,3,0 and register 8 holds 7,8,9,0.
    m_spMap->AddConstantEntry("Arr", Attr::ATTRIB_TYPE_ARRAY, 0, 6, 3, nullptr, 36, 12, afArray,
                              true);
    // An entry without a register or variable is skipped, an empty slot too.
    m_spMap->AddConstantEntry("Nowhere", 0, 0, 0xFFFFFFFFu, 1, nullptr, 12, 4, afThree, true);
    // The entry is added and then removed, leaving an empty slot that Set must skip; register 30
    // is never read back.
    m_spMap->AddConstantEntry("Gone", 0, 0, 30, 1, nullptr, 12, 4, afThree, true);
    m_spMap->RemoveEntry("Gone");

    ASSERT_EQ(Set(), Map::SCMERR_OK);
    EXPECT_EQ(V(F(0)), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(V(F(1)), (std::vector<float>{4, 5, 6, 0}));
    EXPECT_EQ(V(F(2)), (std::vector<float>{7, 8, 9, 0}));
    EXPECT_EQ(V(F(3)), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(I(2)[0], 7);
    EXPECT_EQ(I(2)[3], 1);
    EXPECT_EQ(V(F(5)), (std::vector<float>{0.5f, 1.5f, 2.5f, 1.0f}));
    EXPECT_EQ(V(F(6)), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(V(F(8)), (std::vector<float>{7, 8, 9, 0}));
}

// An attribute entry takes its value from the geometry's extra data of the same name, converted to
// the entry's type, and fails when the types do not fit unless a default was given.
TEST_F(ConstantMapTest, AttributeEntriesReadTheGeometrysExtraData)
{
    NiColorExtraData* pkColour = new NiColorExtraData(0.25f, 0.5f, 0.75f, 1.0f);
    pkColour->SetName("Glow");
    m_spGeometry->AddExtraData(pkColour);
    NiFloatExtraData* pkFloat = new NiFloatExtraData(3.0f);
    pkFloat->SetName("Scale");
    m_spGeometry->AddExtraData(pkFloat);
    // A plain item under the cache's name is not taken for the cache.
    m_spGeometry->AddExtraData(new NiExtraData(NiFixedString("__NI_SCMData")));

    const uint32_t uiPoint4 = Attr::ATTRIB_TYPE_POINT4;
    // The colour extra data "Glow" is read as a point4 into register 0.
    m_spMap->AddAttributeEntry("Glow", uiPoint4, 0, 0, 1, nullptr, 0, 0, nullptr, false);
    EXPECT_EQ(Set(), Map::SCMERR_OK);
    EXPECT_EQ(V(F(0)), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));

    // A float extra data is no point4; no extra data and no default: unknown.
    NiD3DShaderConstantMapPtr spOther = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
    // A new map replaces the old one, so the "Glow" entry is not sent again.
    m_spMap = spOther;
    m_spMap->AddAttributeEntry("Scale", uiPoint4, 0, 1, 1, nullptr, 0, 0, nullptr, false);
    // A float extra data read as a point4 makes Set fail.
    EXPECT_EQ(Set(), Map::SCMERR_FAILED);
    // The log is created after the first failure, so Contains only sees messages from the calls
    // below.
    vytest::DebugLog kLog;
    m_spMap->RemoveEntry("Scale");
    m_spMap->AddAttributeEntry("Absent", uiPoint4, 0, 1, 1, nullptr, 0, 0, nullptr, false);
    EXPECT_EQ(Set(), Map::SCMERR_FAILED);
    EXPECT_TRUE(kLog.Contains("Constant Absent has unknown entry"));
    // With a default the default is sent.
    const float afDefault[4] = {9, 8, 7, 6};
    // This entry has a 16-byte default, which is sent when no extra data named "Absent2" exists.
    m_spMap->AddAttributeEntry("Absent2", uiPoint4, 0, 2, 1, nullptr, 16, 4, afDefault, true);
    // "Absent" is removed so that the next Set holds only entries that succeed.
    m_spMap->RemoveEntry("Absent");
    EXPECT_EQ(Set(), Map::SCMERR_OK);
    EXPECT_EQ(V(F(2)), (std::vector<float>{9, 8, 7, 6}));
    // Without a geometry an attribute entry fails.
    EXPECT_EQ(m_spMap->SetShaderConstants(m_spProgram, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, m_kWorld, m_kBound, 0, false),
              Map::SCMERR_FAILED);
}

// The cache names the extra data to use for each register, so Set reads "Offset" through the cache
// entry for register 7.
TEST_F(ConstantMapTest, TheAttributeCacheIsReadInTheOrderItWasFilled)
{
    NiFloatsExtraData* pkOffset = new NiFloatsExtraData;
    const float afOffset[4] = {1, 2, 3, 4};
    pkOffset->SetArray(4, afOffset);
    pkOffset->SetName("Offset");
    m_spGeometry->AddExtraData(pkOffset);
    // The capacities are given in vertex, geometry and pixel order: two vertex slots and no
    // others.
    NiSCMExtraData* pkCache = new NiSCMExtraData(NiFixedString("__NI_SCMData"), 2, 0, 0);
    // This records register 7 in the vertex list, pointing at the "Offset" extra data.
    ASSERT_TRUE(pkCache->AddEntry(NiSCMExtraData::LIST_VERTEX, 7, 0, pkOffset, false));
    m_spGeometry->AddExtraData(pkCache);
    m_spMap->AddAttributeEntry("Offset", Attr::ATTRIB_TYPE_POINT4, 0, 7, 1, nullptr, 0, 0, nullptr,
                               false);
    // Positions are reset before Set, so reading starts at the first cached entry.
    pkCache->ResetPositions();
    EXPECT_EQ(Set(), Map::SCMERR_OK);
    // Reading does not add entries; the vertex list still holds one.
    EXPECT_EQ(pkCache->GetCount(NiSCMExtraData::LIST_VERTEX), 1u);
    EXPECT_EQ(V(F(7)), (std::vector<float>{1, 2, 3, 4}));

    // Capacities in vertex, geometry, pixel order; empty lists own nothing.
    NiPointer<NiSCMExtraData> spEmpty = new NiSCMExtraData(NiFixedString("x"), 0, 0, 0);
    EXPECT_EQ(spEmpty->GetSlots(NiSCMExtraData::LIST_VERTEX), nullptr);
    NiPointer<NiSCMExtraData> spSized = new NiSCMExtraData(NiFixedString("x"), 3, 0, 2);
    EXPECT_EQ(spSized->GetCapacity(NiSCMExtraData::LIST_VERTEX), 3u);
    EXPECT_EQ(spSized->GetCapacity(NiSCMExtraData::LIST_GEOMETRY), 0u);
    EXPECT_EQ(spSized->GetCapacity(NiSCMExtraData::LIST_PIXEL), 2u);
    // The geometry list has capacity 0, so adding to it fails.
    EXPECT_FALSE(spSized->AddEntry(NiSCMExtraData::LIST_GEOMETRY, 0, 0, nullptr, false));
    EXPECT_FALSE(spSized->IsStreamable());
    EXPECT_FALSE(spSized->IsCloneable());
}

// Predefined names are matched without case, and aliases share an id; "worldviewprojection" and
// "WorldViewProj" both give 11. A "_3" suffix gives a matrix3 over 3 registers. For bone arrays
// the register count comes from the extra value's upper half: 0x14 is 20 bones times 3 registers,
// giving 60, and 0x2 times 4 gives 8. Point types report 0 registers.
TEST_F(ConstantMapTest, PredefinedNamesResolveToIdsTypesAndRegisterCounts)
{
    struct Case
    {
        const char* m_pcKey;
        uint32_t m_uiId;
        uint32_t m_uiType;
        uint32_t m_uiRegisters;
        uint32_t m_uiExtra;
    } akCases[] = {
        {"worldviewprojection", 11, Attr::ATTRIB_TYPE_MATRIX4, 4, 0},
        {"WorldViewProj", 11, Attr::ATTRIB_TYPE_MATRIX4, 4, 0},
        {"WorldViewProj_3", 11, Attr::ATTRIB_TYPE_MATRIX3, 3, 0},
        {"sin_time", 83, Attr::ATTRIB_TYPE_POINT4, 0, 0},
        {"BoneMatrix3", 33, Attr::ATTRIB_TYPE_MATRIX3, 60, 0x00140000},
        {"SkinBoneMatrix4", 36, Attr::ATTRIB_TYPE_MATRIX4, 8, 0x00020000},
        {"InvSkinWorldViewProjTranspose", 32, Attr::ATTRIB_TYPE_MATRIX4, 4, 0},
        {"TexTransformParallax", 92, Attr::ATTRIB_TYPE_MATRIX4, 4, 0},
        {"InvTexTransformNormalTranspose", 91, Attr::ATTRIB_TYPE_MATRIX4, 4, 0},
        {"TexSizeShader", 115, Attr::ATTRIB_TYPE_POINT2, 0, 0},
        {"AlphaTestFunction", 116, Attr::ATTRIB_TYPE_POINT3, 0, 0},
        {"AlphaTestRef", 117, Attr::ATTRIB_TYPE_FLOAT, 0, 0},
        {"LightPosWS", 69, Attr::ATTRIB_TYPE_POINT4, 0, 0},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.m_pcKey);
        ASSERT_EQ(Defined(k.m_pcKey, 0, k.m_uiExtra), Map::SCMERR_OK);
        const Entry* pkEntry = m_spMap->GetEntry(k.m_pcKey);
        EXPECT_EQ(pkEntry->GetInternal(), k.m_uiId);
        EXPECT_EQ(pkEntry->GetAttributeType(), k.m_uiType);
        EXPECT_EQ(pkEntry->GetRegisterCount(), k.m_uiRegisters);
    }
    uint32_t uiId = 0;
    uint32_t uiCount = 4;
    // "_12" is not a valid suffix, so the lookup fails.
    EXPECT_FALSE(NiShaderConstantMap::LookUpPredefinedMapping("WorldViewProj_12", uiId, uiCount));
    NiFixedString kName;
    // This is the reverse lookup from an id to its name.
    ASSERT_TRUE(NiShaderConstantMap::LookUpPredefinedMappingName(1, kName));
    EXPECT_STREQ(kName, "Proj");
    ASSERT_TRUE(NiShaderConstantMap::LookUpPredefinedMappingName(73, kName));
    EXPECT_STREQ(kName, "MaterialDiffuse");
}

// Each case reads one register row of one predefined value. For example, InvWorld row 3 is minus
// (1,2,3) divided by the scale 2, giving (-0.5,-1,-1.5). WorldView row 3 is (1,2,3) minus the eye
// (5,6,7), giving (-4,-4,-4). AmbientLight is (0.5,0.5,1) times the dimmer 0.5.
TEST_F(ConstantMapTest, PredefinedValuesOfAFixedScene)
{
    // World: translated by (1, 2, 3), scaled by 2. Camera at (5, 6, 7)
    // looking down +z (right +x, up +y).
    NiTransform kWorld;
    kWorld.m_Translate = NiPoint3(1, 2, 3);
    kWorld.m_fScale = 2.0f;
    m_spRenderer->SetModelTransform(kWorld, false);
    // A symmetric perspective frustum with near 1 and far 101.
    const NiFrustum kFrustum(-1, 1, 1, -1, 1, 101, false);
    m_spRenderer->Do_SetCameraData(NiPoint3(5, 6, 7), NiPoint3(0, 0, 1), NiPoint3(0, 1, 0),
                                   NiPoint3(1, 0, 0), kFrustum, NiRect());
    NiD3DRenderStateCache* pkRenderState = m_spRenderer->GetRenderState();
    // Near, far and maximum fog are also set on the render state cache.
    pkRenderState->SetCameraNearAndFar(1.0f, 101.0f);
    pkRenderState->SetMaxFogValue(0.5f);

    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetDiffuseColor(NiColor(0.1f, 0.2f, 0.3f));
    pkMaterial->SetAlpha(0.5f);
    pkMaterial->SetShineness(12.0f);
    m_spState->SetProperty(pkMaterial);
    NiFogProperty* pkFog = new NiFogProperty;
    pkFog->SetDepth(0.5f);
    pkFog->SetFogColor(NiColor(0.25f, 0.5f, 0.75f));
    m_spState->SetProperty(pkFog);
    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetTestMode(NiAlphaProperty::TEST_GREATEREQUAL);
    // AlphaTestRef is expected as 128 / 255.
    pkAlpha->SetTestRef(128);
    m_spState->SetProperty(pkAlpha);
    m_spState->SetProperty(new NiTexturingProperty);
    NiFloatExtraData* pkTime = new NiFloatExtraData(0.0f);
    pkTime->SetName("NI_UpdateTime");
    // An update time of 0 gives sin 0, cos 1 and tan 0 in the time values.
    m_spGeometry->AddExtraData(pkTime);
    NiAmbientLight* pkAmbient = new NiAmbientLight;
    pkAmbient->SetAmbientColor(NiColor(0.5f, 0.5f, 1.0f));
    pkAmbient->SetDimmer(0.5f);
    // This smart pointer keeps the light referenced for the whole test.
    NiPointer<NiAmbientLight> spAmbient = pkAmbient;
    m_spEffects->AddEffect(pkAmbient);

    struct Case
    {
        const char* m_pcKey;
        uint32_t m_uiRow;
        std::vector<float> m_kExpected;
        uint32_t m_uiExtra;
    } akCases[] = {
        {"World", 3, {1, 2, 3, 1}, 0},
        {"World", 0, {2, 0, 0, 0}, 0},
        {"InvWorld", 3, {-0.5f, -1, -1.5f, 1}, 0},
        {"WorldTranspose", 0, {2, 0, 0, 1}, 0},
        {"View", 3, {-5, -6, -7, 1}, 0},
        {"WorldView", 3, {-4, -4, -4, 1}, 0},
        {"InvWorldViewTranspose", 0, {0.5f, 0, 0, 2}, 0},
        {"EyePos", 0, {5, 6, 7, 1}, 0},
        {"EyeDir", 0, {0, 0, 1, 0}, 0},
        {"MaterialDiffuse", 0, {0.1f, 0.2f, 0.3f, 0.5f}, 0},
        {"SpecularPower", 0, {12, 12, 12, 12}, 0},
        {"FogDensity", 0, {0.02f, 0.02f, 0.02f, 0.02f}, 0},
        {"FogNearFar", 0, {51, 151, 0, 0}, 0},
        {"FogColor", 0, {0.25f, 0.5f, 0.75f, 1}, 0},
        {"AlphaTestFunction", 0, {0, 1, 0, 0}, 0},
        {"AlphaTestRef", 0, {128.0f / 255.0f, 0, 0, 0}, 0},
        {"time_sin_cos_tan", 0, {0, 0, 1, 0}, 0},
        {"TaylorSin", 0, {1.0f, -0.161616161f, 0.00833330024f, -0.000198409994f}, 0},
        {"TaylorCos", 0, {-0.5f, -0.0416666642f, -0.00138888892f, 0.0000248015876f}, 0},
        {"AmbientLight", 0, {0.25f, 0.25f, 0.5f, 1}, 0},
        {"TexTransformDecal", 1, {0, 1, 0, 0}, 2},
        {"BumpMatrix", 0, {1, 1, 1, 1}, 0},
        {"BumpLumaAndScale", 0, {0, 1, 0, 0}, 0},
        {"TexSizeBase", 0, {0, 0, 0, 0}, 0},
    };
    // The register stays 0, and each case gets its own map holding a single entry.
    uint32_t uiRegister = 0;
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.m_pcKey);
        NiD3DShaderConstantMapPtr spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
        m_spMap = spMap;
        // Each case's extra value is passed through; "TexTransformDecal" uses 2.
        ASSERT_EQ(m_spMap->AddDefinedEntry(k.m_pcKey, k.m_uiExtra, uiRegister, nullptr),
                  Map::SCMERR_OK);
        // Every value lands on zeros of its own.
        std::memset(const_cast<void*>(ConstantShadow()->GetRegisters(Shadow::VERTEX_FLOAT)), 0,
                    16 * 64);
        // Set must succeed before the row is read back.
        ASSERT_EQ(Set(), Map::SCMERR_OK);
        // m_uiRow picks the matrix row, for example row 3 for the World translation (1,2,3,1).
        ExpectNear(V(F(uiRegister + k.m_uiRow)), k.m_kExpected);
    }

    // "LightPosWS" resolves but sends nothing; time without its extra data
    // is an unknown entry.
    std::memset(const_cast<void*>(ConstantShadow()->GetRegisters(Shadow::VERTEX_FLOAT)), 0, 64);
    // A new map holds only the entries added below.
    m_spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
    m_spMap->AddDefinedEntry("LightPosWS", 0, 0, nullptr);
    // The count is set to 1 so the entry owns a register, which still reads 0 after Set.
    m_spMap->GetEntry("LightPosWS")->SetRegisterCount(1);
    EXPECT_EQ(Set(), Map::SCMERR_OK);
    EXPECT_EQ(F(0)[0], 0.0f);
    // Without NI_UpdateTime, the "time" entry cannot be resolved and Set fails.
    m_spGeometry->RemoveExtraData(NiFixedString("NI_UpdateTime"));
    m_spMap->AddDefinedEntry("time", 0, 1, nullptr);
    EXPECT_EQ(Set(), Map::SCMERR_FAILED);
}

// Lights are numbered per type among the effects that are switched on, in the order they were
// added. With A off, spot light 0 is B, with attenuation (2,3,4). General light 2 is the point
// light at (10,0,0). The directional light's world position is minus its first rotation column
// times 1048576. A missing effect reports SCMERR_EFFECT_MISSING and still writes the expected
// default.
TEST_F(ConstantMapTest, ObjectEntriesFindTheirEffectOrSendDefaults)
{
    NiPointer<NiSpotLight> spA = new NiSpotLight;
    NiPointer<NiSpotLight> spB = new NiSpotLight;
    spA->SetSwitch(false);
    spA->SetConstantAttenuation(1.0f);
    spB->SetConstantAttenuation(2.0f);
    spB->SetLinearAttenuation(3.0f);
    spB->SetQuadraticAttenuation(4.0f);
    NiPointer<NiDirectionalLight> spSun = new NiDirectionalLight;
    NiMatrix3 kRotate;
    kRotate.SetCol(0, NiPoint3(0, 0, 1));
    kRotate.SetCol(1, NiPoint3(0, 1, 0));
    kRotate.SetCol(2, NiPoint3(-1, 0, 0));
    spSun->SetRotate(kRotate);
    spSun->UpdateWorldData();
    NiPointer<NiPointLight> spPoint = new NiPointLight;
    spPoint->SetTranslate(NiPoint3(10, 0, 0));
    spPoint->UpdateWorldData();
    for (NiDynamicEffect* pkEffect :
         std::initializer_list<NiDynamicEffect*>{spA, spB, spSun, spPoint})
        m_spEffects->AddEffect(pkEffect);
    // ModelPosition is the light position relative to this world translation, so the point light
    // at (10,0,0) gives the origin.
    m_kWorld.m_Translate = NiPoint3(10, 0, 0);

    struct Case
    {
        const char* m_pcKey;
        uint32_t m_uiType;
        uint32_t m_uiIndex;
        std::vector<float> m_kExpected;
        uint32_t m_uiResult;
    } akCases[] = {
        {"Attenuation", Map::SCM_OBJ_SPOTLIGHT, 0, {2, 3, 4, 0}, Map::SCMERR_OK},
        {"Attenuation", Map::SCM_OBJ_DIRECTIONALLIGHT, 0, {1, 0, 0, 0}, Map::SCMERR_OK},
        {"SpotAttenuation", Map::SCM_OBJ_POINTLIGHT, 0, {-1, -1, 0, 0}, Map::SCMERR_OK},
        {"WorldPosition", Map::SCM_OBJ_DIRECTIONALLIGHT, 0, {0, 0, -1048576, 1}, Map::SCMERR_OK},
        {"ModelPosition", Map::SCM_OBJ_POINTLIGHT, 0, {0, 0, 0, 1}, Map::SCMERR_OK},
        {"WorldPosition", Map::SCM_OBJ_GENERALLIGHT, 2, {10, 0, 0, 1}, Map::SCMERR_OK},
        {"ShadowBias", Map::SCM_OBJ_SPOTLIGHT, 0, {0, 0, 0, 0}, Map::SCMERR_EFFECT_MISSING},
        {"Diffuse", Map::SCM_OBJ_SHADOWPOINTLIGHT, 0, {0, 0, 0, 1}, Map::SCMERR_EFFECT_MISSING},
        {"WorldClippingPlane",
         Map::SCM_OBJ_PROJECTEDLIGHTMAP,
         0,
         {1, 0, 0, 0},
         Map::SCMERR_EFFECT_MISSING},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(std::string(k.m_pcKey) + " " + std::to_string(k.m_uiType));
        m_spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
        ASSERT_EQ(m_spMap->AddObjectEntry(k.m_pcKey, 0, nullptr, k.m_uiIndex, k.m_uiType),
                  Map::SCMERR_OK);
        Entry* pkEntry = m_spMap->GetEntry(k.m_pcKey);
        // SetObjectConstant is called directly so the test can check its own result even when the
        // effect is missing.
        const uint32_t uiResult = m_spMap->SetObjectConstant(
            m_spProgram, pkEntry,
            Map::DrawState{m_spGeometry, nullptr, nullptr, nullptr, m_spState, m_spEffects,
                           &m_kWorld, &m_kBound});
        EXPECT_EQ(uiResult, k.m_uiResult);
        ExpectNear(V(F(0)), k.m_kExpected);
    }

    // Switching A on renumbers: spot light 0 is A now.
    spA->SetSwitch(true);
    m_spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
    m_spMap->AddObjectEntry("Attenuation", 0, nullptr, 0, Map::SCM_OBJ_SPOTLIGHT);
    EXPECT_EQ(Set(), Map::SCMERR_OK);
    EXPECT_EQ(F(0)[0], 1.0f);

    // A shadowed point light is found as a point light by the second walk.
    EXPECT_EQ(NiShaderConstantMap::GetDynamicEffectForObject(m_spEffects,
                                                             Map::SCM_OBJ_SHADOWPOINTLIGHT, 0),
              nullptr);
    NiPointer<NiTextureEffect> spEnvironment = new NiTextureEffect;
    // An environment map with specular cube map coordinate generation; its "TexCoordGen" value is
    // 3.
    spEnvironment->SetTextureType(NiTextureEffect::ENVIRONMENT_MAP);
    spEnvironment->SetTextureCoordGen(NiTextureEffect::SPECULAR_CUBE_MAP);
    m_spEffects->AddEffect(spEnvironment);
    m_spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
    m_spMap->AddObjectEntry("TexCoordGen", 0, nullptr, 0, Map::SCM_OBJ_ENVIRONMENTMAP);
    EXPECT_EQ(Set(), Map::SCMERR_OK);
    EXPECT_EQ(F(0)[0], 3.0f);
}

// The Operator lambda packs the operation into bits 28 and up, operand B at bit 12, operand A in
// the low bits, and flags at bits 24 and 25; for example, Operator(3,0,1) is 0x30001000. Vec times
// Mat gives x = 1*2 + 4*1 = 6, y = 4, z = 6, w = 8.
TEST_F(ConstantMapTest, OperatorsCombineTwoEntries)
{
    const float afTwo = 2.0f;
    const float afVector[4] = {1, 2, 3, 4};
    const uint32_t uiThree = 3;
    const float afZero = 0.0f;
    float afMatrix[16] = {};
    for (int i = 0; i < 4; i++)
        afMatrix[i * 5] = 2.0f;
    // Element 12 is row 3, column 0 of the row-major matrix, which is where the 1 is added to x in
    // the product.
    afMatrix[12] = 1.0f; // translation x
    // Every operand is given register 0xFFFFFFFF, so none is written on its own; the trailing
    // numbers are the entry indices that the operators name.
    m_spMap->AddConstantEntry("Two", Attr::ATTRIB_TYPE_FLOAT, 0, 0xFFFFFFFF, 0, nullptr, 4, 4,
                              &afTwo, true);                                               // 0
    m_spMap->AddConstantEntry("Vec", 0, 0, 0xFFFFFFFF, 0, nullptr, 16, 4, afVector, true); // 1
    m_spMap->AddConstantEntry("Three", Attr::ATTRIB_TYPE_UNSIGNEDINT, 0, 0xFFFFFFFF, 0, nullptr, 4,
                              4, &uiThree, true);                                          // 2
    m_spMap->AddConstantEntry("Mat", 0, 0, 0xFFFFFFFF, 0, nullptr, 64, 4, afMatrix, true); // 3
    m_spMap->AddConstantEntry("Zero", Attr::ATTRIB_TYPE_FLOAT, 0, 0xFFFFFFFF, 0, nullptr, 4, 4,
                              &afZero, true);                       // 4
    m_spMap->AddDefinedEntry("LightPosWS", 0, 0xFFFFFFFF, nullptr); // 5

    auto Operator = [](uint32_t uiOp, uint32_t uiA, uint32_t uiB, uint32_t uiFlags = 0)
    { return (uiOp << 28) | uiFlags | (uiB << 12) | uiA; };
    struct Case
    {
        const char* m_pcName;
        uint32_t m_uiExtra;
        uint32_t m_uiType;
        uint32_t m_uiResult;
        std::vector<float> m_kExpected;
    } akCases[] = {
        {"add scalar vector", Operator(3, 0, 1), Attr::ATTRIB_TYPE_POINT4, 0, {3, 4, 5, 6}},
        {"multiply vector scalar", Operator(1, 1, 2), Attr::ATTRIB_TYPE_POINT4, 0, {3, 6, 9, 12}},
        {"vector times matrix", Operator(1, 1, 3), Attr::ATTRIB_TYPE_POINT4, 0, {6, 4, 6, 8}},
        // A matrix times a vector is the vector times the matrix; the
        // transpose bit changes no vector.
        {"matrix times vector",
         Operator(1, 3, 1, 1u << 25),
         Attr::ATTRIB_TYPE_POINT4,
         0,
         {6, 4, 6, 8}},
        {"subtract vector vector", Operator(4, 1, 1), Attr::ATTRIB_TYPE_POINT4, 0, {0, 0, 0, 0}},
        {"divide vector scalar",
         Operator(2, 1, 0),
         Attr::ATTRIB_TYPE_POINT4,
         0,
         {0.5f, 1, 1.5f, 2}},
        {"matrix inverted",
         Operator(1, 3, 0, 1u << 24),
         Attr::ATTRIB_TYPE_MATRIX4,
         0,
         {0.25f, 0, 0, 0}},
        {"operation 5", Operator(5, 1, 0), Attr::ATTRIB_TYPE_POINT4, 1, {0, 0, 0, 0}},
        {"scalar first in multiply", Operator(1, 0, 1), Attr::ATTRIB_TYPE_POINT4, 1, {0, 0, 0, 0}},
        {"empty operand", Operator(3, 0, 40), Attr::ATTRIB_TYPE_POINT4, 1, {0, 0, 0, 0}},
        // An operand with no value fails instead of reusing an old one.
        {"unfetchable operand", Operator(3, 5, 1), Attr::ATTRIB_TYPE_POINT4, 1, {0, 0, 0, 0}},
    };
    uint32_t uiRegister = 10;
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.m_pcName);
        // Errors are cleared for each case, so HasError sees only this case's messages.
        Errors().clear();
        // Keys Op10, Op11 and so on follow the register, so no two cases clash.
        const std::string kKey = std::string("Op") + std::to_string(uiRegister);
        ASSERT_EQ(m_spMap->AddOperatorEntry(kKey.c_str(), k.m_uiType, k.m_uiExtra, uiRegister, 0,
                                            nullptr),
                  Map::SCMERR_OK);
        const uint32_t uiResult = m_spMap->SetOperatorConstant(
            m_spProgram, m_spMap->GetEntry(kKey.c_str()),
            Map::DrawState{m_spGeometry, nullptr, nullptr, nullptr, m_spState, m_spEffects,
                           &m_kWorld, &m_kBound},
            0);
        EXPECT_EQ(uiResult, k.m_uiResult);
        ExpectNear(V(F(uiRegister)), k.m_kExpected);
        if (std::string(k.m_pcName) == "empty operand")
            EXPECT_TRUE(HasError("Invalid entries in OperatorConstant\n"));
        uiRegister++;
    }
    // A matrix divided by 0 is infinite.
    m_spMap->AddOperatorEntry("Inf", Attr::ATTRIB_TYPE_MATRIX4, Operator(2, 3, 4), 40, 1, nullptr);
    m_spMap->SetOperatorConstant(m_spProgram, m_spMap->GetEntry("Inf"),
                                 Map::DrawState{m_spGeometry, nullptr, nullptr, nullptr, m_spState,
                                                m_spEffects, &m_kWorld, &m_kBound},
                                 0);
    EXPECT_TRUE(std::isinf(F(40)[0]));
}

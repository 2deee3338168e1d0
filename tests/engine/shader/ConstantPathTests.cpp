// The constant path end to end: an HLSL program compiled through the
// shader stand-in, its constant table, a constant map of predefined, bone
// and light entries, one draw's constants, and the device's register file
// after the commit, against values worked out by hand.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "engine/shader/NSBShader.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "tests/engine/shader/ProgramFixture.h"

using vytest::ProgramTest;
using Map = NiD3DShaderConstantMap;

namespace
{
// Main reads every global, so each one is in use. The expected registers below put WVP in 0 to 3,
// the four three-register Bones in 4 to 15, LightA in 16 and LightB in 17.
const char* const g_pcSkinnedSource =
    "float4x4 WVP;\n"
    "float4x3 Bones[4];\n"
    "float4 LightA;\n"
    "float4 LightB;\n"
    "float4 UseBone(float4x3 v) { return v[0].xyzz; }\n"
    "float4 Main(float4 p : POSITION) : POSITION\n"
    "{ return p + WVP[0] + UseBone(Bones[1]) + LightA + LightB; }\n";

// Copies the four floats of one register so that whole registers can be compared with vectors.
std::vector<float> Row(const float (*pfRegisters)[4], uint32_t uiRegister)
{
    return {pfRegisters[uiRegister], pfRegisters[uiRegister] + 4};
}
} // namespace

// Runs one SetShaderConstants and then one commit, and checks the device's float registers.
TEST_F(ProgramTest, ConstantsReachTheDeviceRegistersAsWorkedOutByHand)
{
    NiD3DVertexShaderPtr spProgram =
        NiD3DProgramCreator::GetHLSLCreator()->CreateVertexShaderFromBuffer(
            g_pcSkinnedSource, uint32_t(std::strlen(g_pcSkinnedSource)), "Skinned", "Main",
            "vs_2_0", nullptr, 0, false, false);
    ASSERT_NE(spProgram, nullptr);

    // World: moved by (1, 2, 3). Camera at the origin looking down +z;
    // frustum [-1, 1] x [-1, 1], near 1, far 101.
    NiTransform kWorld;
    kWorld.m_Translate = NiPoint3(1, 2, 3);
    m_spRenderer->SetModelTransform(kWorld, false);
    // With near 1 and far 101 the depth scale is 101/100 = 1.01 with offset -1.01, so the world's
    // z of 3 becomes 3 × 1.01 − 1.01 = 2.02 and w becomes 3, which gives the product's last row
    // (1, 2, 2.02, 3).
    m_spRenderer->Do_SetCameraData(NiPoint3(0, 0, 0), NiPoint3(0, 0, 1), NiPoint3(0, 1, 0),
                                   NiPoint3(1, 0, 0), NiFrustum(-1, 1, 1, -1, 1, 101, false),
                                   NiRect());

    // Four bones of three registers; the partition draws them in the order
    // 2, 0, 3, 1.
    NiPointer<NiSkinInstance> spSkin = new NiSkinInstance;
    // Each float holds its own index (0 to 47), so any register's contents show which bone and row
    // it came from.
    std::vector<float> kBones(4 * 3 * 4);
    for (size_t i = 0; i < kBones.size(); i++)
        kBones[i] = float(i);
    spSkin->m_pvBoneMatrices = kBones.data();
    spSkin->m_uiBoneMatrixBytes = uint32_t(kBones.size() * sizeof(float));
    spSkin->m_uiRegisterCount = 3;
    NiSkinPartition::Partition kPartition;
    kPartition.m_usBones = 4;
    kPartition.m_pusBones = static_cast<uint16_t*>(NiAlloc(4 * sizeof(uint16_t)));
    const uint16_t ausOrder[4] = {2, 0, 3, 1};
    std::memcpy(kPartition.m_pusBones, ausOrder, sizeof(ausOrder));

    // Two lights seen as point lights 0 and 1.
    NiPointer<NiDynamicEffectState> spEffects = new NiDynamicEffectState;
    NiPointer<NiPointLight> spRed = new NiPointLight;
    spRed->SetDiffuseColor(NiColor(1, 0, 0));
    // The dimmer scales the red diffuse, so register 16 is expected to read (0.5, 0, 0, 1).
    spRed->SetDimmer(0.5f);
    NiPointer<NiPointLight> spGreen = new NiPointLight;
    spGreen->SetDiffuseColor(NiColor(0, 1, 0));
    spEffects->AddEffect(spRed);
    spEffects->AddEffect(spGreen);

    NiD3DShaderConstantMapPtr spMap = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
    ASSERT_EQ(spMap->AddDefinedEntry("WorldViewProj", 0, 0xFFFFFFFF, "WVP"), Map::SCMERR_OK);
    ASSERT_EQ(spMap->AddDefinedEntry("BoneMatrix3", 4u << 16, 0xFFFFFFFF, "Bones"), Map::SCMERR_OK);
    // Indices 0 and 1 select the first and second point light in the order they were added, which
    // is red and then green.
    ASSERT_EQ(spMap->AddObjectEntry("Diffuse", 0xFFFFFFFF, "LightA", 0, Map::SCM_OBJ_POINTLIGHT),
              Map::SCMERR_OK);
    ASSERT_EQ(spMap->AddObjectEntry("Diffuse", 0xFFFFFFFF, "LightB", 1, Map::SCM_OBJ_POINTLIGHT),
              Map::SCMERR_OK);

    NiPointer<NiTriShape> spGeometry = new NiTriShape;
    NiPointer<NiPropertyState> spState = new NiPropertyState;
    // Zeroes the call counts, so the check after the commit counts only this draw's uploads.
    d3d9::test::ResetCounters(Device());
    ASSERT_EQ(spMap->SetShaderConstants(spProgram, spGeometry, spSkin, &kPartition, nullptr,
                                        spState, spEffects, kWorld, NiBound(), 0, false),
              Map::SCMERR_OK);
    // The map writes into the constant shadow. Only this commit sends the values to the device,
    // and all 18 registers go in a single call.
    m_spRenderer->GetRenderState()->GetShaderConstantShadow()->CommitShaderConstants();
    // One call for the whole float file.
    EXPECT_EQ(d3d9::test::Calls(Device(), d3d9::test::Call::SetVertexShaderConstantF), 1u);

    const auto& kRegisters = d3d9::test::State(Device()).vertexConstF;
    // (world x view x projection) transposed: its columns. The product has
    // rows (1,0,0,0), (0,1,0,0), (0,0,1.01,1), (1,2,2.02,3).
    const std::vector<std::vector<float>> kWVP = {
        {1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1.01f, 2.02f}, {0, 0, 1, 3}};
    for (uint32_t r = 0; r < 4; r++)
    {
        const std::vector<float> kRow = Row(kRegisters, r);
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(kRow[c], kWVP[r][c], 1e-5f) << "WVP register " << r;
    }
    // Bones: the partition's order, three rows each, not transposed.
    for (uint32_t b = 0; b < 4; b++)
        for (uint32_t r = 0; r < 3; r++)
        {
            // For example, with b = 0 the partition names bone 2, and for r = 0 the first float is
            // (2 × 3 + 0) × 4 = 24, so register 4 holds 24 to 27.
            const float fFirst = float((ausOrder[b] * 3 + r) * 4);
            EXPECT_EQ(Row(kRegisters, 4 + b * 3 + r),
                      (std::vector<float>{fFirst, fFirst + 1, fFirst + 2, fFirst + 3}))
                << "bone " << b << " row " << r;
        }
    EXPECT_EQ(Row(kRegisters, 16), (std::vector<float>{0.5f, 0, 0, 1}));
    EXPECT_EQ(Row(kRegisters, 17), (std::vector<float>{0, 1, 0, 1}));

    // kBones is a local vector, so clearing the pointer stops the skin from holding onto its
    // storage when both go out of scope.
    spSkin->m_pvBoneMatrices = nullptr;
}

// The default callback returns null for an empty name, a null name and a real name. It logs only
// for the non-empty name.
TEST(NSBShaderTest, TheDefaultClassCreateCallbackMakesNothing)
{
    vytest::DebugLog kLog;
    EXPECT_EQ(NSBShader::DefaultCreateNiBinaryShader(""), nullptr);
    EXPECT_EQ(NSBShader::DefaultCreateNiBinaryShader(nullptr), nullptr);
    // The empty and null names have left no log lines by this point.
    EXPECT_TRUE(vytest::DebugLog::Lines().empty());
    EXPECT_EQ(NSBShader::DefaultCreateNiBinaryShader("MyShader"), nullptr);
    EXPECT_TRUE(kLog.Contains("DefaultCreateNiBinaryShader called for class name MyShader"));
}

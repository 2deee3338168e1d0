// The multi-pass Direct3D shader and its passes: the pass pool, texture
// stages within the device's limits, the pass sequence with the render
// states each pass puts back, one object drawn through two passes on the
// stand-in device, the attribute-constant cache, vertex inputs, device
// data and what a shader leaves behind when it goes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9ShaderDeclaration.h"
#include "engine/render/NiDX9VertexBufferPacker.h"
#include "engine/shader/NiD3DObjectPool.h"
#include "engine/shader/NiD3DPass.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DShader.h"
#include "engine/shader/NiD3DTextureStage.h"
#include "engine/shader/NiSCMExtraData.h"
#include "tests/engine/shader/ProgramFixture.h"
#include "tests/support/TriangleData.h"

using namespace d3d9;
using vytest::ProgramTest;

namespace
{

// Vertex program that passes the position through, compiled as vs_2_0 by VertexProgram.
const char* const g_pcPipelineVertex =
    "float4 Main(float4 p : POSITION) : POSITION { return p; }\n";
// Pixel program that outputs one constant colour, compiled as ps_2_0 by PixelProgram.
const char* const g_pcPipelinePixel = "float4 Main() : COLOR { return float4(1, 0, 0, 1); }\n";

// TearDown releases the test shapes first, then shuts down the pass pool and the texture-stage
// pool, then runs the base fixture's teardown.
class PipelineTest : public ProgramTest
{
protected:
    void TearDown() override
    {
        m_kShapes.clear();
        NiD3DPass::DestroyPassPool();
        NiD3DTextureStage::ShutdownPool();
        ProgramTest::TearDown();
    }

    // Returns null if the HLSL creator fails, which is why callers assert the result.
    NiD3DVertexShader* VertexProgram()
    {
        return NiD3DProgramCreator::GetHLSLCreator()->CreateVertexShaderFromBuffer(
            g_pcPipelineVertex, uint32_t(std::strlen(g_pcPipelineVertex)), "PipelineV", "Main",
            "vs_2_0", nullptr, 0, false, false);
    }
    NiD3DPixelShader* PixelProgram()
    {
        return NiD3DProgramCreator::GetHLSLCreator()->CreatePixelShaderFromBuffer(
            g_pcPipelinePixel, uint32_t(std::strlen(g_pcPipelinePixel)), "PipelineP", "Main",
            "ps_2_0", false);
    }
    // A list that sets the state (saved, so the pass puts it back).
    static NiD3DRenderStateList* Group(D3DRENDERSTATETYPE eState, uint32_t uiValue)
    {
        // Taken from the list pool; the true argument saves the state, so the pass restores it
        // when it ends.
        NiD3DRenderStateList* pkList = NiD3DRenderStateList::GetFreeRenderStateList();
        pkList->SetRenderState(eState, uiValue, true);
        return pkList;
    }
    uint32_t DeviceState(D3DRENDERSTATETYPE eState) const
    {
        return d3d9::test::State(Device()).renderStates[eState];
    }
    // Each shape is kept in m_kShapes, so it lives until TearDown.
    NiTriShape* Shape()
    {
        NiTriShape* pkShape = new NiTriShape(vytest::TriangleData());
        m_kShapes.push_back(pkShape);
        return pkShape;
    }

    std::vector<NiPointer<NiTriShape>> m_kShapes;
};

TEST_F(PipelineTest, ReleasedPassesGoBackToThePoolEmptied)
{
    std::vector<NiD3DPass*> kPasses;
    // The first pool block holds 8 passes, so the ninth request adds a second block of 16, giving
    // sizes {8, 16}.
    for (int i = 0; i < 9; i++)
        kPasses.push_back(NiD3DPass::GetPass());
    EXPECT_EQ(NiD3DPass::GetPoolBlockSizes(), (std::vector<uint32_t>{8, 16}));
    EXPECT_TRUE(kPasses[0]->IsFromPool());

    NiD3DPass* pkPass = kPasses[0];
    NiD3DVertexShaderPtr spVertex = VertexProgram();
    NiPointer<NiD3DShaderConstantMap> spMap =
        new NiD3DShaderConstantMap(m_spRenderer, NiShaderConstantMap::SCM_PROGRAM_VERTEX);
    pkPass->SetVertexShader(spVertex);
    pkPass->SetVertexConstantMap(spMap);
    pkPass->SetRenderStateGroup(Group(D3DRS_ZENABLE, 0));
    pkPass->GetVertexProgramSource().m_kFile = "v.hlsl";
    NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
    ASSERT_TRUE(pkPass->AppendStage(pkStage));
    pkStage->DecRefCount(); // the pass holds it
    EXPECT_EQ(pkStage->GetRefCount(), 1u);
    // Free counts taken before the pass goes back, so the stage and list it returns can be
    // counted.
    const uint32_t uiListsFree = NiD3DRenderStateList::GetListPool().GetFreeCount();
    const uint32_t uiStagesFree = NiD3DTextureStage::GetPool().GetFreeCount();

    pkPass->IncRefCount();
    pkPass->DecRefCount(); // still held
    // 24 slots minus 9 handed out leaves 15 free; the last release of pkPass brings it to 16.
    EXPECT_EQ(NiD3DPass::GetPoolFreeCount(), 15u);
    pkPass->DecRefCount();
    EXPECT_EQ(NiD3DPass::GetPoolFreeCount(), 16u);
    // Returning the pass dropped its references to the program and the map, leaving only the
    // test's.
    EXPECT_EQ(spVertex->GetRefCount(), 1u);
    EXPECT_EQ(spMap->GetRefCount(), 1u);
    EXPECT_EQ(NiD3DRenderStateList::GetListPool().GetFreeCount(), uiListsFree + 1);
    EXPECT_EQ(NiD3DTextureStage::GetPool().GetFreeCount(), uiStagesFree + 1);
    // The pass comes back with no state group, no stages and no program file name.
    EXPECT_EQ(pkPass->GetRenderStateGroup(), nullptr);
    EXPECT_EQ(pkPass->GetActiveStageCount(), 0u);
    EXPECT_TRUE(pkPass->GetVertexProgramSource().m_kFile.empty());

    // The pool hands the emptied pass out again before making a block.
    NiD3DPass* pkAgain = NiD3DPass::GetPass();
    // Still two blocks: the emptied pass was reused.
    EXPECT_EQ(NiD3DPass::GetPoolBlockSizes().size(), 2u);
    pkAgain->DecRefCount();
    // Releases the remaining eight pool passes.
    for (size_t i = 1; i < kPasses.size(); i++)
        kPasses[i]->DecRefCount();

    // A pass made with new is deleted by its last release (the leak check
    // would see it otherwise).
    NiD3DPass* pkOwn = new NiD3DPass;
    pkOwn->IncRefCount();
    EXPECT_FALSE(pkOwn->IsFromPool());
    pkOwn->DecRefCount();
}

TEST_F(PipelineTest, StagesRunFromZeroWithoutGapsWithinTheDeviceLimits)
{
    // The smart pointer takes a reference, and the DecRefCount below drops the one from GetPass,
    // so the pointer alone owns the pass.
    NiD3DPassPtr spPass = NiD3DPass::GetPass();
    spPass->DecRefCount();
    const uint32_t uiMaxStages = NiDX9Renderer::GetMaxTextureBlendStages();
    ASSERT_GE(uiMaxStages, 2u);

    // Each stage's creation reference is dropped at once, so after a successful append only the
    // pass holds it.
    auto Stage = []
    {
        NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
        pkStage->DecRefCount(); // kept alive by the pass
        return pkStage;
    };
    // Slot 1 before slot 0: the run starts only once slot 0 is filled.
    NiD3DTextureStage* pkSecond = NiD3DTextureStage::GetFreeTextureStage();
    // SetStage returns 0 when it stores the stage and 1 when it refuses it (see the sampler-limit
    // case).
    EXPECT_EQ(spPass->SetStage(1, pkSecond), 0u);
    pkSecond->DecRefCount();
    EXPECT_EQ(spPass->GetActiveStageCount(), 0u);
    // A stage records the slot it was put in.
    EXPECT_EQ(pkSecond->GetStage(), 1u);
    NiD3DTextureStage* pkFirst = NiD3DTextureStage::GetFreeTextureStage();
    EXPECT_EQ(spPass->SetStage(0, pkFirst), 0u);
    pkFirst->DecRefCount();
    // The active count is the contiguous run from slot 0: with slots 0 and 1 filled it is 2.
    EXPECT_EQ(spPass->GetActiveStageCount(), 2u);

    // Past the sampler count nothing is stored.
    NiD3DTextureStage* pkOutside = NiD3DTextureStage::GetFreeTextureStage();
    // Slot index equal to the sampler count is out of range and refused. The stage gains no
    // reference, so its count stays 1.
    EXPECT_EQ(spPass->SetStage(NiDX9Renderer::GetMaxSamplers(), pkOutside), 1u);
    EXPECT_EQ(pkOutside->GetRefCount(), 1u);
    pkOutside->DecRefCount();

    // Appending stops at the blend-stage limit.
    while (spPass->GetActiveStageCount() < uiMaxStages)
        ASSERT_TRUE(spPass->AppendStage(Stage()));
    // Once the run reaches the blend-stage limit, no more stages can be added.
    EXPECT_FALSE(spPass->CanAddStages(1, 0));
    NiD3DTextureStage* pkRefused = NiD3DTextureStage::GetFreeTextureStage();
    EXPECT_FALSE(spPass->AppendStage(pkRefused));
    pkRefused->DecRefCount();

    // Emptying a slot ends the run there.
    EXPECT_EQ(spPass->SetStage(1, nullptr), 0u);
    // Only slot 0 is left in the run.
    EXPECT_EQ(spPass->GetActiveStageCount(), 1u);
    EXPECT_EQ(spPass->GetStage(1), nullptr);
}

TEST_F(PipelineTest, PassesRunInOrderAndEachPutsBackItsStates)
{
    NiD3DShaderPtr spShader = new NiD3DShader;
    // No passes: nothing to run.
    EXPECT_EQ(spShader->FirstPass(), 0u);
    EXPECT_EQ(spShader->NextPass(), 0u);

    // The current device values are recorded so each group can set the opposite and its restore
    // can be checked.
    const uint32_t uiZWrite = DeviceState(D3DRS_ZWRITEENABLE);
    const uint32_t uiFog = DeviceState(D3DRS_FOGENABLE);
    uint32_t uiIndex = 0;
    // AppendPassFromPool writes the new pass's index to uiIndex: 0 for the first pass and 2 for
    // the third.
    spShader->AppendPassFromPool(uiIndex)->SetRenderStateGroup(
        Group(D3DRS_ZWRITEENABLE, !uiZWrite));
    EXPECT_EQ(uiIndex, 0u);
    spShader->AppendPassFromPool(uiIndex)->SetRenderStateGroup(Group(D3DRS_FOGENABLE, !uiFog));
    spShader->AppendPassFromPool(uiIndex);
    EXPECT_EQ(uiIndex, 2u);
    // The shader holds the only reference to a pass it took from the pool.
    EXPECT_EQ(spShader->GetPass(0)->GetRefCount(), 1u);

    NiTransform kWorld;
    NiBound kBound;
    auto Setup = [&]
    { spShader->SetupRenderingPass(nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound); };

    // FirstPass returns how many passes remain, counting the current one. Three passes give 3,
    // then NextPass gives 2, 1 and 0.
    EXPECT_EQ(spShader->FirstPass(), 3u);
    EXPECT_EQ(spShader->GetCurrentPass(), spShader->GetPass(0));
    Setup();
    EXPECT_EQ(DeviceState(D3DRS_ZWRITEENABLE), uint32_t(!uiZWrite));
    EXPECT_EQ(spShader->NextPass(), 2u);
    EXPECT_EQ(DeviceState(D3DRS_ZWRITEENABLE), uiZWrite); // put back
    Setup();
    EXPECT_EQ(DeviceState(D3DRS_FOGENABLE), uint32_t(!uiFog));
    EXPECT_EQ(spShader->NextPass(), 1u);
    EXPECT_EQ(DeviceState(D3DRS_FOGENABLE), uiFog);
    Setup();
    // After the last pass: 0, and the last pass stays current.
    EXPECT_EQ(spShader->NextPass(), 0u);
    EXPECT_EQ(spShader->GetCurrentPass(), spShader->GetPass(2));
    // FirstPass restarts the sequence, returning 3 again and resetting the current index to 0.
    EXPECT_EQ(spShader->FirstPass(), 3u);
    EXPECT_EQ(spShader->GetCurrentPassIndex(), 0u);

    spShader->ResetPasses();
    EXPECT_EQ(spShader->GetPassCount(), 0u);
    EXPECT_EQ(spShader->GetCurrentPass(), nullptr);
}

TEST_F(PipelineTest, AnUninitialisedShaderRefusesAndTheShaderGroupWrapsTheObject)
{
    NiD3DShaderPtr spShader = new NiD3DShader;
    const uint32_t uiDither = DeviceState(D3DRS_DITHERENABLE);
    // A shader-wide group that flips dithering.
    spShader->SetRenderStateGroup(Group(D3DRS_DITHERENABLE, !uiDither));
    NiTransform kWorld;
    NiBound kBound;
    // Before Initialize, the pre-process step returns 0xFFFFFFFF and leaves the device state
    // untouched.
    EXPECT_EQ(
        spShader->PreProcessPipeline(nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound),
        0xFFFFFFFFu);
    EXPECT_EQ(DeviceState(D3DRS_DITHERENABLE), uiDither);

    // Initialize binds the shader to the fixture's renderer.
    ASSERT_TRUE(spShader->Initialize());
    EXPECT_EQ(spShader->GetD3DRenderer(), m_spRenderer);
    // Once initialised, the pre-process step returns 0 and applies the shader group; the
    // post-process step puts the saved state back.
    EXPECT_EQ(
        spShader->PreProcessPipeline(nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound),
        0u);
    EXPECT_EQ(DeviceState(D3DRS_DITHERENABLE), uint32_t(!uiDither));
    EXPECT_EQ(
        spShader->PostProcessPipeline(nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound),
        0u);
    EXPECT_EQ(DeviceState(D3DRS_DITHERENABLE), uiDither);
}

TEST_F(PipelineTest, AnObjectDrawnThroughTwoPassesIsPackedOnceAndBindsEachPassesPrograms)
{
    NiD3DShaderPtr spShader = new NiD3DShader;
    uint32_t uiIndex = 0;
    NiD3DPass* pkFirst = spShader->AppendPassFromPool(uiIndex);
    NiD3DVertexShaderPtr spVertex = VertexProgram();
    NiD3DPixelShaderPtr spPixel = PixelProgram();
    ASSERT_NE(spVertex, nullptr);
    ASSERT_NE(spPixel, nullptr);
    pkFirst->SetVertexShader(spVertex);
    pkFirst->SetPixelShader(spPixel);
    // The second pass draws fixed-function with one untextured stage.
    NiD3DPass* pkSecond = spShader->AppendPassFromPool(uiIndex);
    NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
    ASSERT_TRUE(pkSecond->AppendStage(pkStage));
    pkStage->DecRefCount();
    // Initialize binds the renderer; the pipeline calls below need it.
    ASSERT_TRUE(spShader->Initialize());

    NiTriShape* pkShape = Shape();
    NiPointer<NiPropertyState> spState = new NiPropertyState;
    NiTransform kWorld;
    kWorld.m_Translate = NiPoint3(1, 2, 3);
    NiBound kBound;
    const test::DeviceState& kDevice = test::State(Device());

    // The renderer's order for one object without skin partitions.
    ASSERT_EQ(
        spShader->PreProcessPipeline(pkShape, nullptr, nullptr, spState, nullptr, kWorld, kBound),
        0u);
    // Two passes to run.
    ASSERT_EQ(spShader->FirstPass(), 2u);
    uint32_t uiLocksAfterFirstPass = 0;
    // Each pass makes the renderer's calls in order: set up the pass, the transforms, the geometry
    // and the programs, then PostRender and NextPass.
    for (uint32_t uiPass = 0; uiPass < 2; uiPass++)
    {
        spShader->SetupRenderingPass(pkShape, nullptr, nullptr, spState, nullptr, kWorld, kBound);
        spShader->SetupTransformations(pkShape, nullptr, nullptr, nullptr, spState, nullptr, kWorld,
                                       kBound);
        NiGeometryRendererData* pkDrawn =
            spShader->PrepareGeometryForRendering(pkShape, nullptr, nullptr, spState);
        ASSERT_NE(pkDrawn, nullptr);
        // The geometry record handed back is the one stored on the model data.
        EXPECT_EQ(pkDrawn, pkShape->GetModelData()->GetRendererData());
        spShader->SetupShaderPrograms(pkShape, nullptr, nullptr, pkDrawn, spState, nullptr, kWorld,
                                      kBound);

        // Cast to the DX9 stream record so its buffers, stride and FVF can be compared with the
        // device's bindings.
        const auto* pkRecord = static_cast<const NiDX9GeometryStreamData*>(pkDrawn);
        EXPECT_EQ(kDevice.streams[0].buffer, pkRecord->GetStream(0)->m_pkVB);
        EXPECT_EQ(kDevice.streams[0].stride, pkRecord->GetStride(0));
        EXPECT_EQ(kDevice.indices, pkRecord->GetIndexBuffer());
        EXPECT_EQ(kDevice.world[0].m[3][0], 1.0f); // the model transform of pass 0
        if (uiPass == 0)
        {
            // Lock count after the first pass packed the geometry; the second pass must not lock
            // again.
            uiLocksAfterFirstPass = m_spRenderer->GetVBManager()->GetLockCount();
            EXPECT_EQ(kDevice.vertexShader, spVertex->GetShaderHandle());
            EXPECT_EQ(kDevice.pixelShader, spPixel->GetShaderHandle());
            // The next pass must not set the transform again.
            kWorld.m_Translate.x = 9.0f;
        }
        else
        {
            // No new locks, so the geometry was packed only once.
            EXPECT_EQ(m_spRenderer->GetVBManager()->GetLockCount(), uiLocksAfterFirstPass);
            // The fixed-function pass unbinds both programs and sets the record's FVF. Stage 1 is
            // disabled because the pass has only one stage.
            EXPECT_EQ(kDevice.vertexShader, nullptr);
            EXPECT_EQ(kDevice.pixelShader, nullptr);
            EXPECT_EQ(kDevice.fvf, pkRecord->GetFVF());
            EXPECT_EQ(kDevice.stageStates[1][D3DTSS_COLOROP], uint32_t(D3DTOP_DISABLE));
        }
        spShader->PostRender(pkShape, nullptr, nullptr, pkDrawn, spState, nullptr, kWorld, kBound);
        // Remaining pass count: 1 after the first pass and 0 after the second.
        EXPECT_EQ(spShader->NextPass(), 1u - uiPass);
    }
    spShader->PostProcessPipeline(pkShape, nullptr, nullptr, spState, nullptr, kWorld, kBound);

    // With per-pass transforms the second pass sets its own.
    m_spRenderer->SetPerPassTransforms(true);
    // Moves to the second pass so the per-pass transform path can be checked.
    spShader->FirstPass();
    spShader->NextPass();
    spShader->SetupTransformations(pkShape, nullptr, nullptr, nullptr, spState, nullptr, kWorld,
                                   kBound);
    // The second pass now wrote the moved translation of 9.
    EXPECT_EQ(kDevice.world[0].m[3][0], 9.0f);
    m_spRenderer->SetPerPassTransforms(false);
}

TEST_F(PipelineTest, TheAttributeCacheHoldsWhatEveryMapNamesInPassOrder)
{
    NiD3DShaderPtr spShader = new NiD3DShader;
    uint32_t uiIndex = 0;
    NiD3DPass* pkPass0 = spShader->AppendPassFromPool(uiIndex);
    spShader->AppendPassFromPool(uiIndex);
    using Map = NiD3DShaderConstantMap;
    // One shader-wide vertex map and one pixel map for pass 0 only.
    NiPointer<Map> spWide = new Map(m_spRenderer, Map::SCM_PROGRAM_VERTEX);
    NiPointer<Map> spPassPixel = new Map(m_spRenderer, Map::SCM_PROGRAM_PIXEL);
    const float afValue[4] = {1, 2, 3, 4};
    // "Tint" and "Missing" are attribute entries; only "Tint" has matching extra data on the
    // shape.
    ASSERT_EQ(spWide->AddAttributeEntry("Tint", 0, 0, 5, 1, "", 16, 16, afValue, true),
              Map::SCMERR_OK);
    ASSERT_EQ(spWide->AddAttributeEntry("Missing", 0, 0, 6, 1, "", 16, 16, afValue, true),
              Map::SCMERR_OK);
    ASSERT_EQ(spPassPixel->AddAttributeEntry("Glow", 0, 0, 2, 1, "", 16, 16, afValue, true),
              Map::SCMERR_OK);
    // The shader-wide map applies to both passes, and the pixel map only to pass 0.
    spShader->SetVertexConstantMap(spWide);
    pkPass0->SetPixelConstantMap(spPassPixel);

    NiTriShape* pkShape = Shape();
    NiPointer<NiFloatExtraData> spTint = new NiFloatExtraData(1.0f);
    spTint->SetName("Tint");
    NiPointer<NiFloatExtraData> spGlow = new NiFloatExtraData(2.0f);
    spGlow->SetName("Glow");
    pkShape->AddExtraData(spTint);
    pkShape->AddExtraData(spGlow);

    // SetupGeometry builds the attribute cache and stores it on the shape as extra data named
    // "__NI_SCMData".
    ASSERT_TRUE(spShader->SetupGeometry(pkShape));
    auto* pkCache = NiDynamicCastObject<NiSCMExtraData>(pkShape->GetExtraData("__NI_SCMData"));
    ASSERT_NE(pkCache, nullptr);
    // Room for every attribute entry: two shader-wide ones per pass.
    EXPECT_EQ(pkCache->GetCapacity(NiSCMExtraData::LIST_VERTEX), 4u);
    EXPECT_EQ(pkCache->GetCapacity(NiSCMExtraData::LIST_PIXEL), 1u);
    // Found ones only: "Tint" for each pass (shader-wide group), "Glow".
    ASSERT_EQ(pkCache->GetCount(NiSCMExtraData::LIST_VERTEX), 2u);
    EXPECT_EQ(pkCache->GetSlots(NiSCMExtraData::LIST_VERTEX)[0].m_uiTag, 0xFF0005u);
    EXPECT_EQ(pkCache->GetSlots(NiSCMExtraData::LIST_VERTEX)[0].m_spData.data(),
              (NiExtraData*)spTint);
    ASSERT_EQ(pkCache->GetCount(NiSCMExtraData::LIST_PIXEL), 1u);
    EXPECT_EQ(pkCache->GetSlots(NiSCMExtraData::LIST_PIXEL)[0].m_uiTag, 0x000002u);
    EXPECT_EQ(pkCache->GetSlots(NiSCMExtraData::LIST_PIXEL)[0].m_spData.data(),
              (NiExtraData*)spGlow);

    // Drawing reads from the start again.
    NiTransform kWorld;
    NiBound kBound;
    spShader->FirstPass();
    spShader->SetupShaderPrograms(pkShape, nullptr, nullptr, nullptr, nullptr, nullptr, kWorld,
                                  kBound);
    // Setting up programs rewinds the vertex list's count to 0, so drawing reads it from the
    // start.
    EXPECT_EQ(pkCache->GetCount(NiSCMExtraData::LIST_VERTEX), 0u);

    // A shader without attribute entries takes the cache away.
    NiD3DShaderPtr spPlain = new NiD3DShader;
    // A shader with no attribute entries removes the cache from the shape.
    ASSERT_TRUE(spPlain->SetupGeometry(pkShape));
    EXPECT_EQ(pkShape->GetExtraData("__NI_SCMData"), nullptr);
}

TEST_F(PipelineTest, VertexInputsComeFromTheDeclarationUpToFifteen)
{
    NiD3DShaderPtr spShader = new NiD3DShader;
    NiShaderRegisterEntry akInputs[16];
    // With no declaration the call fails and marks the first entry DEFAULT_INPUTS.
    EXPECT_FALSE(spShader->GetVertexInputSemantics(akInputs));
    EXPECT_EQ(akInputs[0].m_uiSemanticIndex, NiShaderRegisterEntry::DEFAULT_INPUTS);

    // Two streams of nine texture-coordinate entries each: eighteen inputs.
    NiShaderDeclarationPtr spDecl = m_spRenderer->CreateShaderDeclaration(9, 2);
    ASSERT_NE(spDecl, nullptr);
    for (uint32_t s = 0; s < 2; s++)
        for (uint32_t e = 0; e < 9; e++)
            ASSERT_TRUE(
                spDecl->SetEntry(s, e, 5 + (e % 8), 1, NiFixedString("TEXCOORD"), s * 9 + e, 0));
    spShader->SetShaderDeclaration(spDecl);
    NiShaderRegisterEntry akMany[16];
    ASSERT_TRUE(spShader->GetVertexInputSemantics(akMany));
    // Entry 9 is the first one from stream 1.
    EXPECT_EQ(akMany[9].m_uiStreamOrOffset, 1u);
    EXPECT_EQ(akMany[9].m_uiSemanticIndex, 9u);
    EXPECT_EQ(akMany[14].m_uiSemanticIndex, 14u);
    // Only fifteen inputs are taken even though eighteen are declared; entry 15 closes the list.
    EXPECT_EQ(akMany[15].m_uiSemanticIndex, NiShaderRegisterEntry::END_OF_LIST);
}

TEST_F(PipelineTest, DeviceObjectsGoAndComeBackWithTheInitialisedFlag)
{
    NiD3DShaderPtr spShader = new NiD3DShader;
    EXPECT_TRUE(spShader->GetVertexShaderPresentAllPasses()); // no passes
    EXPECT_FALSE(spShader->GetVertexShaderPresentAnyPass());
    uint32_t uiIndex = 0;
    NiD3DPass* pkFirst = spShader->AppendPassFromPool(uiIndex);
    spShader->AppendPassFromPool(uiIndex);
    NiD3DVertexShaderPtr spVertex = VertexProgram();
    pkFirst->SetVertexShader(spVertex);
    // Only the first of the two passes has a vertex program, so "all passes" is false while "any
    // pass" is true.
    EXPECT_FALSE(spShader->GetVertexShaderPresentAllPasses());
    EXPECT_TRUE(spShader->GetVertexShaderPresentAnyPass());
    EXPECT_FALSE(spShader->GetPixelShaderPresentAnyPass());
    ASSERT_TRUE(spShader->Initialize());

    // Destroying renderer data releases the program's device handle and clears the initialised
    // flag; recreating restores both.
    spShader->DestroyRendererData();
    EXPECT_FALSE(spShader->IsInitialized());
    EXPECT_EQ(spVertex->GetShaderHandle(), nullptr);
    spShader->RecreateRendererData();
    EXPECT_TRUE(spShader->IsInitialized());
    EXPECT_NE(spVertex->GetShaderHandle(), nullptr);
}

TEST_F(PipelineTest, AGoingShaderLeavesOnlyItsOwnCacheEntries)
{
    NiD3DShaderFactory* pkFactory = NiD3DShaderFactory::GetD3DFactory();
    NiD3DShaderPtr spCached = new NiD3DShader;
    spCached->SetName("Same");
    // Only spCached is cached, under "Same"/0.
    pkFactory->InsertShader(spCached, 0);
    // Shares the name but is never cached; it is only registered with the renderer.
    NiD3DShaderPtr spOther = new NiD3DShader;
    spOther->SetName("Same");
    ASSERT_TRUE(spOther->Initialize());
    m_spRenderer->RegisterD3DShader(spOther);
    const size_t uiListed = m_spRenderer->GetRegisteredD3DShaders().size();
    // The last release of spOther takes it off the renderer's list but leaves spCached's cache
    // entry under the same name.
    spOther = nullptr;
    EXPECT_EQ(pkFactory->FindShader("Same", 0), spCached);
    EXPECT_EQ(m_spRenderer->GetRegisteredD3DShaders().size(), uiListed - 1);

    // Releasing spCached removes its own cache entry.
    spCached = nullptr;
    EXPECT_EQ(pkFactory->FindShader("Same", 0), nullptr);
}

} // namespace

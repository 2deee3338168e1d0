/*
 * Tests for the D3D9 texture stage, checked against the device state that the renderer fixture
 * records: the pooled stage allocator, configuration of a texture without mip levels, how the
 * texture transform is applied, how a camera matrix is combined with a source matrix, and the
 * texture-effect projection functions. SetUp creates the renderer, starts image support, and gives
 * the renderer and its render-state cache to the static stage and stage-state-set classes.
 * TearDown shuts down the pool and clears those statics before it releases the renderer, so each
 * test starts with a fresh pool.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/shader/NiD3DObjectPool.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DTextureStage.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

class TextureStageTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        NiImageStartup();
        NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
        NiD3DTextureStage::SetRenderer(m_spRenderer);
        NiD3DStageStateSet::SetRenderStateCache(m_spRenderer->GetRenderState());
    }
    void TearDown() override
    {
        NiD3DTextureStage::ShutdownPool();
        NiD3DTextureStage::SetRenderer(nullptr);
        NiD3DStageStateSet::SetRenderStateCache(nullptr);
        m_spRenderer = nullptr;
        NiImageShutdown();
        RendererTest::TearDown();
    }
};

TEST_F(TextureStageTest, ThePoolGrowsByDoublingAndTakesAStageBackOnce)
{
    auto& kPool = NiD3DTextureStage::GetPool();
    std::vector<NiD3DTextureStage*> kTaken;
    for (int i = 0; i < 25; i++)
        kTaken.push_back(NiD3DTextureStage::GetFreeTextureStage());
    // Taking 25 stages fills blocks of 8 and 16 (24 stages), and the 25th forces a doubled block
    // of 32.
    EXPECT_EQ(kPool.GetBlockSizes(), (std::vector<uint32_t>{8, 16, 32}));
    kTaken[0]->SetStage(3);
    kTaken[0]->SetClampMode(0);
    kTaken[0]->IncRefCount();
    kTaken[0]->DecRefCount(); // still held
    // Capacity is 8 + 16 + 32 = 56, with 25 stages taken, which leaves 31 free; the Inc/Dec pair
    // kept the first reference, so stage 0 is still out.
    EXPECT_EQ(kPool.GetFreeCount(), 31u);
    kTaken[0]->DecRefCount();
    // A stage already back in the pool is not counted again, so the free count stays at 32.
    kTaken[0]->DecRefCount(); // already back: nothing
    EXPECT_EQ(kPool.GetFreeCount(), 32u);
    EXPECT_EQ(kTaken[0]->GetStage(), 0u); // reset
    uint32_t uiValue = 0;
    bool bSaved = false, bMap = false;
    // Going back to the pool cleared the saved sampler states as well as the stage index.
    EXPECT_FALSE(kTaken[0]->GetStateSet()->GetSamplerState(0, uiValue, bSaved, bMap));
    // The remaining stages are returned so that the pool is full again before TearDown.
    for (size_t i = 1; i < kTaken.size(); i++)
        kTaken[i]->DecRefCount();
}

TEST_F(TextureStageTest, ASingleLevelTextureDropsMipFilteringAndTheTransformFollowsTheMode)
{
    NiTexture::FormatPrefs kPrefs;
    // With no mip levels, the linear mip filter asked for below drops to NONE while the min filter
    // stays LINEAR.
    kPrefs.m_eMipMapped = 0;
    NiSourceTexturePtr spTexture =
        NiSourceTexture::Create(new NiPixelData(8, 8, NiPixelFormat::RGBA32), kPrefs);
    NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
    pkStage->SetStage(0);
    pkStage->SetTexture(spTexture);
    pkStage->SetFilterMode(2); // linear mip filtering asked
    ASSERT_TRUE(pkStage->ConfigureStage());
    const test::DeviceState& kState = test::State(Device());
    EXPECT_NE(kState.textures[0], nullptr);
    EXPECT_EQ(kState.samplerStates[0][D3DSAMP_MINFILTER], D3DTEXF_LINEAR);
    EXPECT_EQ(kState.samplerStates[0][D3DSAMP_MIPFILTER], D3DTEXF_NONE);
    // The transform is off until SetUseTextureTransform, so the flags are DISABLE.
    EXPECT_EQ(kState.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS], D3DTTFF_DISABLE);
    EXPECT_EQ(pkStage->GetTextureCoordinateIndex(), 0u);

    // The own matrix as it is; mode 7 sets nothing.
    D3DMATRIX kMatrix{};
    kMatrix.m[0][0] = kMatrix.m[1][1] = kMatrix.m[2][2] = kMatrix.m[3][3] = 2.0f;
    pkStage->SetTextureTransform(kMatrix);
    pkStage->SetUseTextureTransform(true);
    // With the transform on, ApplyTexture sends the stage's own matrix, so m[1][1] reaches the
    // device as 2.
    pkStage->ApplyTexture();
    EXPECT_FLOAT_EQ(kState.texture[0].m[1][1], 2.0f);
    kMatrix.m[1][1] = 5.0f;
    pkStage->SetTextureTransform(kMatrix);
    pkStage->SetTextureTransformFlags(7);
    pkStage->ApplyTexture();
    // The device still holds the earlier 2, not the new 5, because this mode sends no matrix.
    EXPECT_FLOAT_EQ(kState.texture[0].m[1][1], 2.0f);

    // Disabling from stage 0 unbinds its texture and turns off its color operation.
    NiD3DTextureStage::DisableStages(0);
    EXPECT_EQ(kState.textures[0], nullptr);
    EXPECT_EQ(kState.stageStates[0][D3DTSS_COLOROP], D3DTOP_DISABLE);
    pkStage->DecRefCount();
}

TEST_F(TextureStageTest, CameraCombinations)
{
    D3DMATRIX kCamera{};
    kCamera.m[0][1] = 1.0f; // x -> y
    kCamera.m[1][0] = -1.0f;
    kCamera.m[2][2] = 1.0f;
    kCamera.m[3][0] = 10.0f;
    kCamera.m[3][3] = 1.0f;
    D3DMATRIX kSource{};
    kSource.m[0][0] = kSource.m[1][1] = kSource.m[2][2] = 2.0f;
    kSource.m[3][2] = 3.0f;
    D3DMATRIX kOut;
    ASSERT_TRUE(NiD3DTextureStage::CombineWithCamera(1, kCamera, kSource, kOut));
    // Mode 1: camera row 0 (0,1,0) through the source's scale of 2 gives 2 in column 1.
    EXPECT_FLOAT_EQ(kOut.m[0][1], 2.0f);
    EXPECT_FLOAT_EQ(kOut.m[3][0], 20.0f); // camera translation through the source
    EXPECT_FLOAT_EQ(kOut.m[3][2], 3.0f);
    // The camera's x translation of 10 scaled by 2 gives 20, the source's z translation of 3
    // remains, and the w column ends at 0.
    EXPECT_FLOAT_EQ(kOut.m[3][3], 0.0f);
    ASSERT_TRUE(NiD3DTextureStage::CombineWithCamera(3, kCamera, kSource, kOut));
    // Mode 3 drops the camera translation, leaving the source's translation (0,0,3).
    EXPECT_FLOAT_EQ(kOut.m[3][0], 0.0f); // the source's translation unchanged
    EXPECT_FLOAT_EQ(kOut.m[3][2], 3.0f);
    ASSERT_TRUE(NiD3DTextureStage::CombineWithCamera(4, kCamera, kSource, kOut));
    // Mode 4 gives 0.5 where the source scales by 2, and the camera's zero diagonal entry stays 0.
    EXPECT_FLOAT_EQ(kOut.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(kOut.m[0][0], 0.0f);
    // Mode 7 is not a combination mode, so the call reports failure.
    EXPECT_FALSE(NiD3DTextureStage::CombineWithCamera(7, kCamera, kSource, kOut));
}

TEST_F(TextureStageTest, TextureEffectProjectionsGenerateCameraSpaceCoordinatesThroughTheEffect)
{
    // Camera to world: right (0,1,0), up (0,0,1), direction (1,0,0), at (1,2,3).
    m_spRenderer->Do_SetCameraData(NiPoint3(1, 2, 3), NiPoint3(1, 0, 0), NiPoint3(0, 0, 1),
                                   NiPoint3(0, 1, 0), NiFrustum(), NiRect());
    NiMatrix3 kP;
    kP.SetRow(0, NiPoint3(1, 2, 0));
    kP.SetRow(1, NiPoint3(0, 1, 0));
    kP.SetRow(2, NiPoint3(0, 0, 3));
    const NiPoint3 kT(0.5f, 0.25f, 0.0f);
    const bool bProjected =
        (m_spRenderer->GetDeviceCaps().TextureCaps & D3DPTEXTURECAPS_PROJECTED) != 0;
    struct Case
    {
        uint32_t uiMode, uiCoordinates, uiFlags;
        float afTranslation[3];
    };
    // For the position modes, the translation row is P times the camera position plus T: P·(1,2,3)
    // = (1+4, 2, 9) = (5,2,9), and adding (0.5,0.25,0) gives (5.5,2.25,9). The reflection and
    // normal modes keep only T.
    const Case akCases[] = {
        {0, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2, {5.5f, 2.25f, 9.0f}},
        {1,
         D3DTSS_TCI_CAMERASPACEPOSITION,
         bProjected ? D3DTTFF_COUNT3 | D3DTTFF_PROJECTED : D3DTTFF_COUNT2,
         {5.5f, 2.25f, 9.0f}},
        {2, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2, {0.5f, 0.25f, 0.0f}},
        {3, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT3, {0.5f, 0.25f, 0.0f}},
        {4, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT3, {0.5f, 0.25f, 0.0f}},
    };
    // C's rotation times P transposed: row r of C picks column r of P^T.
    const float afRotation[3][3] = {{2, 1, 0}, {0, 0, 3}, {1, 0, 0}};
    const test::DeviceState& kState = test::State(Device());
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.uiMode);
        NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
        pkStage->SetStage(1);
        auto pfnProject = NiD3DTextureStage::GetTextureEffectProjection(kCase.uiMode);
        ASSERT_NE(pfnProject, nullptr);
        pfnProject(kP, kT, *pkStage, true, m_spRenderer->GetRenderState());
        EXPECT_TRUE(pkStage->GetUseTextureTransform());
        // Each projection turns the transform on and marks the coordinate index as saved before
        // ConfigureStage sends them.
        EXPECT_TRUE(pkStage->GetTextureCoordinateIndexSaved());
        ASSERT_TRUE(pkStage->ConfigureStage());
        EXPECT_EQ(kState.stageStates[1][D3DTSS_TEXCOORDINDEX], kCase.uiCoordinates);
        EXPECT_EQ(kState.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS], kCase.uiFlags);
        const D3DMATRIX& kSent = kState.texture[1];
        for (int r = 0; r < 3; r++)
        {
            for (int c = 0; c < 3; c++)
                EXPECT_FLOAT_EQ(kSent.m[r][c], afRotation[r][c]) << r << "," << c;
            EXPECT_FLOAT_EQ(kSent.m[r][3], 0.0f);
            EXPECT_FLOAT_EQ(kSent.m[3][r], kCase.afTranslation[r]);
        }
        pkStage->DecRefCount();
    }
    // Only modes 0 to 4 have a projection, so mode 5 gets none.
    EXPECT_EQ(NiD3DTextureStage::GetTextureEffectProjection(5), nullptr);
}

} // namespace

/*
 * Exercises render-target groups, depth-stencil buffers and target binding on the test Direct3D 9
 * device. A small buffer-data subclass wraps any device surface as an engine 2D buffer, and
 * RenderTarget uses it to make colour targets of a chosen size, sample count and format. Tests
 * build groups from these buffers and check how the renderer validates groups and depth pairings,
 * binds targets, caches bindings and falls back to the back buffer when a bind fails. They finish
 * with the multisample code conversions and the lifetime of depth buffers made on request.
 */
#include <gtest/gtest.h>

#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/targets/NiDepthStencilBuffer.h"
#include "engine/render/targets/NiRenderTargetGroup.h"
#include "sdk/win32/win32_base.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

using TargetTest = vytest::RendererTest;

// Buffer data over any device surface (a plain render target, which may be
// multisampled).
class SurfaceData : public NiDX92DBufferData
{
public:
    // TakeSurface fills pkBuffer with the engine buffer over the surface; on failure no buffer is
    // returned.
    static Ni2DBuffer* Wrap(IDirect3DSurface9* pkSurface)
    {
        Ni2DBuffer* pkBuffer = nullptr;
        SurfaceData* pkData = new SurfaceData;
        if (!pkData->TakeSurface(pkSurface, pkBuffer, false))
        {
            // Putting the unused data object into a smart pointer releases it when the pointer
            // leaves scope, so a failed wrap frees the object.
            NiPointer<SurfaceData> spGone = pkData;
            return nullptr;
        }
        return pkBuffer;
    }
};

// A render target of that size and sample count, as an engine buffer.
Ni2DBufferPtr RenderTarget(IDirect3DDevice9* pkDevice, UINT uiWidth, UINT uiHeight,
                           D3DMULTISAMPLE_TYPE uiSamples = D3DMULTISAMPLE_NONE,
                           D3DFORMAT uiFormat = D3DFMT_A8R8G8B8)
{
    // Defaults give a plain, not multisampled, 32-bit colour target; a failed device creation
    // returns null instead of a buffer.
    IDirect3DSurface9* pkSurface = nullptr;
    if (pkDevice->CreateRenderTarget(uiWidth, uiHeight, uiFormat, uiSamples, 0, 0, &pkSurface,
                                     nullptr) != D3D_OK)
        return nullptr;
    return SurfaceData::Wrap(pkSurface);
}

IDirect3DSurface9* BoundTarget(IDirect3DDevice9* pkDevice, DWORD uiIndex)
{
    // Reads the target the test device recorded for that slot, not a live device query, so making
    // the check adds no calls to the device's counts.
    return test::State(pkDevice).renderTargets[uiIndex];
}

} // namespace

TEST_F(TargetTest, GroupsHoldTheirBuffersWithinTheDevicesCount)
{
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_NE(pkRenderer, nullptr);
    // Slot counts above the device's limit are refused, as is a group with no renderer.
    EXPECT_EQ(NiRenderTargetGroup::Create(9, pkRenderer), nullptr);
    EXPECT_EQ(NiRenderTargetGroup::Create(5, pkRenderer), nullptr); // the device has 4
    EXPECT_EQ(NiRenderTargetGroup::Create(1, nullptr), nullptr);
    NiRenderTargetGroupPtr spGroup = NiRenderTargetGroup::Create(2, pkRenderer);
    ASSERT_NE(spGroup, nullptr);

    Ni2DBufferPtr spA = RenderTarget(Device(), 32, 16);
    // Renderer data is set by hand to show that a failed attach discards it too.
    spGroup->SetRendererData(new NiRenderTargetGroup::RendererData);
    // Slot 2 is past the end of a two-slot group, so the attach fails and the slot stays empty.
    EXPECT_FALSE(spGroup->AttachBuffer(spA, 2));
    EXPECT_EQ(spGroup->GetRendererData(), nullptr); // gone all the same
    EXPECT_EQ(spGroup->GetBuffer(2), nullptr);
    EXPECT_TRUE(spGroup->AttachBuffer(spA, 1));
    EXPECT_EQ(spGroup->GetWidth(1), 32u);
    // Empty slots and slots past the end report zero sizes rather than failing.
    EXPECT_EQ(spGroup->GetWidth(0), 0u);
    EXPECT_EQ(spGroup->GetHeight(7), 0u);
    EXPECT_EQ(spGroup->GetPixelFormat(1)->GetRendererHint(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(spGroup->GetDepthStencilWidth(), 0u);
}

TEST_F(TargetTest, ValidationAndDepthCompatibility)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    // The adapter is set up to refuse the 16-bit colour format with D24S8 depth, which is why the
    // 16-bit target below fails the depth checks.
    kAdapter.depthMismatches = {{D3DFMT_R5G6B5, D3DFMT_D24S8}};
    test::SetAdapters({kAdapter});
    NiDX9Renderer* pkRenderer = Make(64, 32);
    ASSERT_NE(pkRenderer, nullptr);

    Ni2DBufferPtr spA = RenderTarget(Device(), 64, 32);
    Ni2DBufferPtr spB = RenderTarget(Device(), 64, 32);
    Ni2DBufferPtr spSmall = RenderTarget(Device(), 32, 32);
    // Two targets with multisample type 4, used to show that a multisampled pair fails group
    // validation while a multisampled target alone passes.
    Ni2DBufferPtr spMultiA = RenderTarget(Device(), 64, 32, D3DMULTISAMPLE_TYPE(4));
    Ni2DBufferPtr spMultiB = RenderTarget(Device(), 64, 32, D3DMULTISAMPLE_TYPE(4));
    Ni2DBufferPtr spShallow = RenderTarget(Device(), 64, 32, D3DMULTISAMPLE_NONE, D3DFMT_R5G6B5);
    ASSERT_TRUE(spA && spB && spSmall && spMultiA && spMultiB && spShallow);

    // Builds a two-slot group from the pair and returns whether the renderer accepts it; a pair is
    // refused when the sizes differ or both are multisampled.
    auto Pair = [&](Ni2DBuffer* pkFirst, Ni2DBuffer* pkSecond)
    {
        NiRenderTargetGroupPtr spGroup = NiRenderTargetGroup::Create(2, pkRenderer);
        spGroup->AttachBuffer(pkFirst, 0);
        spGroup->AttachBuffer(pkSecond, 1);
        return pkRenderer->ValidateRenderTargetGroup(spGroup);
    };
    EXPECT_TRUE(Pair(spA, spB));
    EXPECT_FALSE(Pair(spA, spSmall));
    EXPECT_FALSE(Pair(spMultiA, spMultiB));
    // The standard device allows targets of different bit depths.
    EXPECT_TRUE(Pair(spA, spShallow));
    // A group with an empty second slot does not validate.
    EXPECT_FALSE(Pair(spA, nullptr));
    NiRenderTargetGroupPtr spSingle = NiRenderTargetGroup::Create(spMultiA, pkRenderer, nullptr);
    EXPECT_TRUE(pkRenderer->ValidateRenderTargetGroup(spSingle));

    // Depth buffers: at least the colour buffer's size, the same
    // multisampling, a pair the device accepts.
    NiDepthStencilBufferPtr spDepth = NiDepthStencilBuffer::CreateCompatible(spA, pkRenderer);
    ASSERT_NE(spDepth, nullptr);
    EXPECT_EQ(spDepth->GetPixelFormat()->GetRendererHint(), D3DFMT_D24S8);
    EXPECT_EQ(spDepth->GetWidth(), 64u);
    EXPECT_TRUE(pkRenderer->IsDepthBufferCompatible(spA, spDepth));
    // A depth buffer larger than the colour target still passes, but a multisampled target or a
    // format pair the adapter refuses does not.
    EXPECT_TRUE(pkRenderer->IsDepthBufferCompatible(spSmall, spDepth));
    EXPECT_FALSE(pkRenderer->IsDepthBufferCompatible(spMultiA, spDepth));
    EXPECT_FALSE(pkRenderer->IsDepthBufferCompatible(spShallow, spDepth));
    // No depth buffer at all is accepted, while a missing colour buffer is not.
    EXPECT_TRUE(pkRenderer->IsDepthBufferCompatible(spA, nullptr));
    EXPECT_FALSE(pkRenderer->IsDepthBufferCompatible(nullptr, spDepth));
    NiDepthStencilBufferPtr spSmallDepth =
        NiDepthStencilBuffer::CreateCompatible(spSmall, pkRenderer);
    EXPECT_FALSE(pkRenderer->IsDepthBufferCompatible(spA, spSmallDepth));
    // Creating a group from an incompatible colour and depth pair returns null instead of a group.
    EXPECT_EQ(NiRenderTargetGroup::Create(spA, pkRenderer, spSmallDepth), nullptr);

    // The closest depth format is kept per device format.
    const NiPixelFormat* pkFormat =
        pkRenderer->FindClosestDepthStencilFormat(spA->GetPixelFormat());
    // Asking twice returns the same pointer, so the result is kept per format rather than built
    // again.
    EXPECT_EQ(pkFormat, pkRenderer->FindClosestDepthStencilFormat(spA->GetPixelFormat()));
    EXPECT_EQ(pkFormat->GetRendererHint(), D3DFMT_D24S8);

    // A group made with the default depth buffer takes it only when it fits.
    NiRenderTargetGroupPtr spWithDefault =
        NiRenderTargetGroup::Create(spA, pkRenderer, true, false);
    // The 64 by 32 target matches the default depth buffer made with the 64 by 32 renderer, so the
    // group takes that one.
    EXPECT_EQ(spWithDefault->GetDepthStencilBuffer(), pkRenderer->GetDefaultDepthStencilBuffer());
    Ni2DBufferPtr spLarge = RenderTarget(Device(), 128, 32);
    // At 128 wide the default depth buffer is too small, and with the last argument true the group
    // gets its own depth buffer, which then validates.
    NiRenderTargetGroupPtr spMade = NiRenderTargetGroup::Create(spLarge, pkRenderer, true, true);
    ASSERT_NE(spMade->GetDepthStencilBuffer(), nullptr);
    EXPECT_NE(spMade->GetDepthStencilBuffer(), pkRenderer->GetDefaultDepthStencilBuffer());
    EXPECT_TRUE(pkRenderer->ValidateRenderTargetGroup(spMade));
}

TEST_F(TargetTest, BindingCachesSurfacesAndFallsBackToTheBackBuffer)
{
    NiDX9Renderer* pkRenderer = Make(64, 32);
    ASSERT_NE(pkRenderer, nullptr);
    // The back buffer is captured before any group is bound, to check later that the default group
    // restores it.
    IDirect3DSurface9* pkBack = BoundTarget(Device(), 0);
    Ni2DBufferPtr spA = RenderTarget(Device(), 64, 32);
    Ni2DBufferPtr spB = RenderTarget(Device(), 64, 32);
    NiRenderTargetGroupPtr spPair = NiRenderTargetGroup::Create(2, pkRenderer);
    spPair->AttachBuffer(spA, 0);
    spPair->AttachBuffer(spB, 1);

    pkRenderer->BeginFrame();
    // Binding counts are taken after BeginFrame so only the group's own binds are counted: two,
    // one per slot.
    const uint64_t uiBinds = test::Calls(Device(), test::Call::SetRenderTarget);
    ASSERT_TRUE(pkRenderer->BeginUsingRenderTargetGroup(spPair, 0));
    // No depth buffer in the group: the device's is unbound.
    EXPECT_EQ(test::State(Device()).depthStencil, nullptr);
    pkRenderer->FinishUsingRenderTargetGroup();
    EXPECT_EQ(test::Calls(Device(), test::Call::SetRenderTarget), uiBinds + 2);
    // Target 0 bound again where it is costs no device call.
    auto* pkData = static_cast<NiDX92DBufferData*>(spA->GetRendererData());
    // The buffer data remembers where it is bound, so binding it again to the same slot succeeds
    // without a device call.
    EXPECT_TRUE(pkData->SetRenderTarget(Device(), 0));
    EXPECT_EQ(test::Calls(Device(), test::Call::SetRenderTarget), uiBinds + 2);
    // Past the device's simultaneous targets: refused without one.
    EXPECT_FALSE(pkData->SetRenderTarget(Device(), 4));
    EXPECT_EQ(test::Calls(Device(), test::Call::SetRenderTarget), uiBinds + 2);
    // An on-screen buffer only is queued for display.
    EXPECT_EQ(pkRenderer->GetDisplayListSize(), 0u);

    // The back buffer binds again (target 1 unbound) ...
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    EXPECT_EQ(BoundTarget(Device(), 0), pkBack);
    // The default group binds only slot 0, so the second slot left by the pair is unbound, and the
    // device's depth buffer is bound again.
    EXPECT_EQ(BoundTarget(Device(), 1), nullptr);
    EXPECT_NE(test::State(Device()).depthStencil, nullptr);
    pkRenderer->FinishUsingRenderTargetGroup();

    // ... and takes the place of a group whose buffer cannot bind.
    win32::test::FailNext("SetRenderTarget", DWORD(D3DERR_INVALIDCALL));
    // The buffers are swapped between slots so their cached bindings do not match and the failing
    // device call is actually made.
    spPair->AttachBuffer(spB, 0);
    spPair->AttachBuffer(spA, 1);
    EXPECT_FALSE(pkRenderer->BeginUsingRenderTargetGroup(spPair, 0));
    EXPECT_TRUE(m_kLog.Contains("Setting an output target failed. Resetting to default target."));
    EXPECT_EQ(BoundTarget(Device(), 0), pkBack);
    // After the failed bind the renderer falls back to the default group, leaves no group active
    // and holds no lock on the renderer.
    EXPECT_EQ(pkRenderer->GetCurrentRenderTargetGroup(), pkRenderer->GetDefaultRenderTargetGroup());
    EXPECT_FALSE(pkRenderer->IsRenderTargetGroupActive());
    EXPECT_EQ(pkRenderer->GetRendererLock().GetOwningThreadID(), 0u);
    // With no failures left queued, the same group binds normally.
    ASSERT_TRUE(pkRenderer->BeginUsingRenderTargetGroup(spPair, 0));
    pkRenderer->FinishUsingRenderTargetGroup();

    // The default group failing itself is tried once more, then given up
    // (the device refuses every bind meanwhile).
    win32::test::FailNext("SetRenderTarget", DWORD(D3DERR_INVALIDCALL), 100);
    EXPECT_FALSE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    EXPECT_TRUE(m_kLog.Contains("Setting the default target failed as well."));
    EXPECT_FALSE(pkRenderer->IsRenderTargetGroupActive());
    win32::test::ClearFailures();
    // Once the failures are cleared the default group binds again, and the frame is ended and
    // shown to leave the renderer in a clean frame state.
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    pkRenderer->FinishUsingRenderTargetGroup();
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
}

TEST_F(TargetTest, BufferDataMultisampleCodesAndDepthBinding)
{
    struct Code
    {
        uint16_t usCode;
        uint32_t uiType, uiQuality;
    };
    // Traced from the table: 0x0400 gives four samples at quality 0 and 0x1003 sixteen samples at
    // quality 3; both 0x00FF and 0x0100 give no multisampling, and 0xFF00 gives non-maskable.
    for (const Code& k :
         {Code{0x00FF, D3DMULTISAMPLE_NONE, 0xFF}, Code{0x0100, 0, 0}, Code{0x0400, 4, 0},
          Code{0x1003, 16, 3}, Code{0xFF00, D3DMULTISAMPLE_NONMASKABLE, 0}})
    {
        uint32_t uiType, uiQuality;
        NiDX92DBufferData::GetD3DMultiSample(k.usCode, uiType, uiQuality);
        EXPECT_EQ(uiType, k.uiType) << k.usCode;
        EXPECT_EQ(uiQuality, k.uiQuality) << k.usCode;
    }
    // Encoding no multisampling gives 0x0100, non-maskable quality 2 gives 0xFF02, and four
    // samples at quality 1 give 0x0401.
    EXPECT_EQ(NiDX92DBufferData::GetMultiSampleCode(D3DMULTISAMPLE_NONE, 0), 0x0100);
    EXPECT_EQ(NiDX92DBufferData::GetMultiSampleCode(D3DMULTISAMPLE_NONMASKABLE, 2), 0xFF02);
    EXPECT_EQ(NiDX92DBufferData::GetMultiSampleCode(4, 1), 0x0401);

    NiDX9Renderer* pkRenderer = Make(64, 32);
    ASSERT_NE(pkRenderer, nullptr);
    // A render-target texture's level 0 as a buffer.
    IDirect3DTexture9* pkTexture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                      D3DPOOL_DEFAULT, &pkTexture, nullptr),
              D3D_OK);
    Ni2DBuffer* pkBuffer = nullptr;
    // Wraps level 0 of the render-target texture and hands back the engine buffer through
    // pkBuffer.
    ASSERT_NE(NiDX9TextureBufferData::Create(pkTexture, pkBuffer), nullptr);
    Ni2DBufferPtr spBuffer = pkBuffer;
    // The test's own reference to the texture is dropped at once; the checks after it expect the
    // buffer still to report the texture's size and sample code.
    pkTexture->Release();
    EXPECT_EQ(spBuffer->GetWidth(), 32u);
    EXPECT_EQ(spBuffer->GetMultiSample(), 0x0100);

    // A depth buffer made on request is listed until it goes; the one bound
    // leaves the device without a depth buffer when it goes.
    const uint32_t uiLive = NiDX9AdditionalDepthStencilBufferData::GetLiveCount();
    NiDepthStencilBufferPtr spDepth =
        NiDepthStencilBuffer::Create(32, 16, pkRenderer, NiPixelFormat::DEPTH24_STENCIL8, 0x0100);
    ASSERT_NE(spDepth, nullptr);
    EXPECT_EQ(NiDX9AdditionalDepthStencilBufferData::GetLiveCount(), uiLive + 1);
    // Asking for a depth buffer in a colour format returns null.
    EXPECT_EQ(NiDepthStencilBuffer::Create(32, 16, pkRenderer, NiPixelFormat::BGRA8888, 0x0100),
              nullptr);
    NiRenderTargetGroupPtr spGroup = NiRenderTargetGroup::Create(spBuffer, pkRenderer, spDepth);
    ASSERT_NE(spGroup, nullptr);
    pkRenderer->BeginFrame();
    // Binding the group with a clear of every buffer leaves its depth buffer bound on the device
    // after the frame ends.
    ASSERT_TRUE(pkRenderer->BeginUsingRenderTargetGroup(spGroup, NiRenderer::CLEAR_ALL));
    pkRenderer->FinishUsingRenderTargetGroup();
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
    EXPECT_NE(test::State(Device()).depthStencil, nullptr);
    // Releasing the group and then the depth buffer unbinds the depth buffer from the device and
    // brings the live count back down.
    spGroup = nullptr;
    spDepth = nullptr;
    EXPECT_EQ(test::State(Device()).depthStencil, nullptr);
    EXPECT_EQ(NiDX9AdditionalDepthStencilBufferData::GetLiveCount(), uiLive);
}

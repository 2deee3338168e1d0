#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/targets/NiDepthStencilBuffer.h"
#include "engine/render/targets/NiRenderTargetGroup.h"
#include "sdk/win32/win32_base.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

using LostDeviceTest = vytest::RendererTest;

constexpr uint32_t kObjects = 100;

// A shader that keeps a default-pool vertex buffer of one triangle per
// object: it gives the buffer up when the device is lost and makes and
// fills it again after the reset, as the renderer's shaders do.
class BufferShader : public NiD3DShaderInterface
{
public:
    void OnDeviceLost() override { Release(); }
    void OnDeviceReset() override { Make(); }
    void DestroyRendererData() override { Release(); }
    ~BufferShader() override { Release(); }

    bool Make()
    {
        IDirect3DDevice9* pkDevice = GetD3DDevice();
        const UINT uiBytes = kObjects * 3 * 12;
        if (!pkDevice ||
            pkDevice->CreateVertexBuffer(uiBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                         &m_pkBuffer, nullptr) != D3D_OK)
            return false;
        float* pfVertices = nullptr;
        m_pkBuffer->Lock(0, 0, reinterpret_cast<void**>(&pfVertices), 0);
        for (uint32_t i = 0; i < kObjects * 9; i++)
            pfVertices[i] = float(i % 7);
        m_pkBuffer->Unlock();
        return true;
    }
    void Release()
    {
        if (m_pkBuffer)
            m_pkBuffer->Release();
        m_pkBuffer = nullptr;
    }
    IDirect3DVertexBuffer9* m_pkBuffer = nullptr;
};

// One frame of the objects as the drawing code would issue them (nothing
// while the device is lost); returns the draws the device took.
std::vector<test::LastDraw> DrawFrame(NiDX9Renderer* pkRenderer, BufferShader* pkShader,
                                      uint32_t uiLoseAfter = kObjects)
{
    std::vector<test::LastDraw> kDraws;
    IDirect3DDevice9* pkDevice = pkRenderer->GetD3DDevice();
    pkRenderer->BeginFrame();
    if (pkRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL))
    {
        for (uint32_t i = 0; i < kObjects; i++)
        {
            if (i == uiLoseAfter)
                test::LoseDevice(pkDevice);
            if (pkRenderer->IsDeviceLost() || !pkShader->m_pkBuffer)
                continue;
            pkDevice->SetFVF(D3DFVF_XYZ);
            pkDevice->SetStreamSource(0, pkShader->m_pkBuffer, 0, 12);
            if (pkDevice->DrawPrimitive(D3DPT_TRIANGLELIST, i * 3, 1) == D3D_OK)
                kDraws.push_back(test::State(pkDevice).lastDraw);
        }
        pkDevice->SetStreamSource(0, nullptr, 0, 0);
        pkRenderer->FinishUsingRenderTargetGroup();
    }
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
    return kDraws;
}

bool SameDraws(const std::vector<test::LastDraw>& kA, const std::vector<test::LastDraw>& kB)
{
    if (kA.size() != kB.size())
        return false;
    for (size_t i = 0; i < kA.size(); i++)
        if (kA[i].startVertex != kB[i].startVertex || kA[i].primitiveCount != kB[i].primitiveCount)
            return false;
    return true;
}

uint32_t g_uiLostNotices = 0;
bool CountLost(void*)
{
    g_uiLostNotices++;
    return true;
}

} // namespace

// Wherever the device is lost, the frames go on through their states, the
// device is reset once it can be, and everything drawn before is drawn the
// same way after: no resource is lost.
TEST_F(LostDeviceTest, AFrameLostAnywhereIsDrawnAgainAfterTheReset)
{
    enum Where
    {
        BEFORE_BEGIN,
        MID_FRAME,
        DURING_PRESENT,
        DURING_CREATION
    };
    for (Where eWhere : {BEFORE_BEGIN, MID_FRAME, DURING_PRESENT, DURING_CREATION})
    {
        SCOPED_TRACE(int(eWhere));
        NiDX9Renderer* pkRenderer = Make(64, 32);
        ASSERT_NE(pkRenderer, nullptr);
        IDirect3DDevice9* pkDevice = Device();
        g_uiLostNotices = 0;
        pkRenderer->AddLostDeviceNotificationFunction(&CountLost, nullptr);

        NiPointer<BufferShader> spShader = new BufferShader;
        spShader->SetD3DRenderer(pkRenderer);
        pkRenderer->RegisterD3DShader(spShader);
        ASSERT_TRUE(spShader->Make());
        // A depth buffer made on request and its group.
        Ni2DBufferPtr spTarget = pkRenderer->GetDefaultBackBuffer();
        NiDepthStencilBufferPtr spDepth =
            NiDepthStencilBuffer::CreateCompatible(spTarget, pkRenderer);
        ASSERT_NE(spDepth, nullptr);

        const std::vector<test::LastDraw> kBefore = DrawFrame(pkRenderer, spShader);
        ASSERT_EQ(kBefore.size(), kObjects);
        const uint32_t uiFrames = pkRenderer->GetFrameID();

        switch (eWhere)
        {
        case BEFORE_BEGIN:
            test::LoseDevice(pkDevice);
            EXPECT_TRUE(DrawFrame(pkRenderer, spShader).empty());
            break;
        case MID_FRAME:
            // The device takes the rest of the frame's calls without a word;
            // the loss shows at the present and the next frame's start.
            EXPECT_EQ(DrawFrame(pkRenderer, spShader, 50).size(), kObjects);
            break;
        case DURING_PRESENT:
            pkRenderer->BeginFrame();
            pkRenderer->BeginUsingDefaultRenderTargetGroup(0);
            pkRenderer->FinishUsingRenderTargetGroup();
            pkRenderer->EndFrame();
            test::LoseDevice(pkDevice);
            pkRenderer->DisplayFrame(); // the present fails; the frame counts
            break;
        case DURING_CREATION:
        {
            test::LoseDevice(pkDevice);
            // Default-pool resources cannot be made while the device is lost.
            EXPECT_EQ(NiDepthStencilBuffer::CreateCompatible(spTarget, pkRenderer), nullptr);
            EXPECT_TRUE(DrawFrame(pkRenderer, spShader).empty());
            break;
        }
        }
        // Frames while the device stays lost: states move, nothing is drawn,
        // the notification runs once.
        EXPECT_TRUE(DrawFrame(pkRenderer, spShader).empty());
        EXPECT_TRUE(DrawFrame(pkRenderer, spShader).empty());
        EXPECT_TRUE(pkRenderer->IsDeviceLost());
        EXPECT_EQ(g_uiLostNotices, 1u);
        EXPECT_EQ(pkRenderer->GetFrameID(), uiFrames + 3);
        EXPECT_EQ(pkRenderer->GetResetCounter(), 0u);

        test::MakeResettable(pkDevice);
        const std::vector<test::LastDraw> kAfter = DrawFrame(pkRenderer, spShader);
        EXPECT_FALSE(pkRenderer->IsDeviceLost());
        EXPECT_EQ(pkRenderer->GetResetCounter(), 1u);
        EXPECT_TRUE(SameDraws(kBefore, kAfter));
        // The depth buffer and the back buffer have their surfaces again.
        ASSERT_NE(spDepth->GetRendererData(), nullptr);
        EXPECT_NE(static_cast<NiDX92DBufferData*>(spDepth->GetRendererData())->GetSurface(),
                  nullptr);
        EXPECT_EQ(spDepth->GetWidth(), 64u);
        NiRenderTargetGroupPtr spGroup = NiRenderTargetGroup::Create(spTarget, pkRenderer, spDepth);
        EXPECT_TRUE(pkRenderer->ValidateRenderTargetGroup(spGroup));
        spGroup = nullptr;
        EXPECT_EQ(test::State(pkDevice).resets, 1u);

        spShader = nullptr;
        spDepth = nullptr;
        spTarget = nullptr;
        m_spRenderer = nullptr;
    }
}

TEST_F(LostDeviceTest, RecreateFallsBackToTheParametersInUse)
{
    NiDX9Renderer* pkRenderer = Make(64, 32);
    ASSERT_NE(pkRenderer, nullptr);

    // A full-screen size no mode offers: nothing is reset.
    EXPECT_EQ(pkRenderer->Recreate(1000, 700, NiDX9Renderer::USE_FULLSCREEN, nullptr, 0, 0, 1, 0, 1,
                                   1, 0),
              NiDX9Renderer::RECREATESTATUS_FAILED);
    EXPECT_EQ(test::State(Device()).resets, 0u);
    EXPECT_EQ(test::PresentParameters(Device()).BackBufferWidth, 64u);

    // New parameters the device refuses: the old ones are restored.
    win32::test::FailNext("Reset", DWORD(D3DERR_INVALIDCALL));
    EXPECT_EQ(pkRenderer->Recreate(128, 64, 0, nullptr, 0, 0, 1, 0, 1, 1, 0),
              NiDX9Renderer::RECREATESTATUS_RESTORED);
    EXPECT_EQ(test::PresentParameters(Device()).BackBufferWidth, 64u);
    EXPECT_EQ(pkRenderer->GetDefaultBackBuffer()->GetWidth(), 64u);

    // Accepted: the back buffer takes the new size.
    EXPECT_EQ(pkRenderer->Recreate(128, 64, 0, nullptr, 0, 0, 1, 0, 1, 1, 0),
              NiDX9Renderer::RECREATESTATUS_OK);
    EXPECT_EQ(pkRenderer->GetDefaultBackBuffer()->GetWidth(), 128u);
    EXPECT_EQ(pkRenderer->GetDefaultRenderTargetGroup()->GetDepthStencilWidth(), 128u);
    EXPECT_EQ(pkRenderer->GetResetCounter(), 2u);

    // Neither set of parameters works.
    win32::test::FailNext("Reset", DWORD(D3DERR_INVALIDCALL), 2);
    EXPECT_EQ(pkRenderer->Recreate(256, 64, 0, nullptr, 0, 0, 1, 0, 1, 1, 0),
              NiDX9Renderer::RECREATESTATUS_FAILED);
    EXPECT_TRUE(m_kLog.Contains("Could not recover original presentation parameters"));
    win32::test::ClearFailures();
}

TEST_F(LostDeviceTest, ResetNotificationsBracketTheReset)
{
    NiDX9Renderer* pkRenderer = Make(64, 32);
    ASSERT_NE(pkRenderer, nullptr);
    static std::vector<int> s_kOrder;
    s_kOrder.clear();
    pkRenderer->AddResetNotificationFunction(
        [](bool bBefore, void*)
        {
            s_kOrder.push_back(bBefore ? 1 : 2);
            return true;
        },
        nullptr);
    EXPECT_EQ(pkRenderer->Recreate(64, 32, 0, nullptr, 0, 0, 1, 0, 1, 1, 0),
              NiDX9Renderer::RECREATESTATUS_OK);
    EXPECT_EQ(s_kOrder, (std::vector<int>{1, 2}));

    // A notification that refuses before the reset stops it.
    pkRenderer->AddResetNotificationFunction([](bool bBefore, void*) { return !bBefore; }, nullptr);
    EXPECT_EQ(pkRenderer->Recreate(64, 32, 0, nullptr, 0, 0, 1, 0, 1, 1, 0),
              NiDX9Renderer::RECREATESTATUS_FAILED);
    EXPECT_TRUE(m_kLog.Contains("Reset notification function failed before device reset"));
    pkRenderer->RemoveAllResetNotificationFunctions();
}

/*
 * Drives a windowed renderer made by the fixture through whole frames, clears and camera setup,
 * and checks the device through test::Calls counters, test::State and surface bytes. Each frame
 * follows BeginFrame, BeginUsing…RenderTargetGroup, FinishUsingRenderTargetGroup, EndFrame,
 * DisplayFrame; camera and clear calls count only while a group is in use. Reference recomputes
 * the expected view and projection in double precision from the camera's world transform and
 * frustum, and ExpectNear compares all sixteen elements.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/targets/NiRenderTargetGroup.h"
#include "sdk/win32/win32_base.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

using FrameTest = vytest::RendererTest;

// A camera placed in the world: looking along a direction from a location,
// with the frustum and viewport given.
NiPointer<NiCamera> MakeCamera(const NiPoint3& kLoc, const NiMatrix3& kRotate,
                               const NiFrustum& kFrustum, const NiRect& kPort = NiRect())
{
    NiPointer<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(kLoc);
    spCamera->SetRotate(kRotate);
    spCamera->SetViewFrustumUnchecked(kFrustum);
    spCamera->SetViewPort(kPort);
    // Update computes the world transform that both SetCameraData and Reference read.
    spCamera->Update(0.0f);
    return spCamera;
}

struct Matrix
{
    double m[4][4] = {};
};

// The view and projection worked in double precision from the camera's
// world axes: view columns right, up, direction; the centring term of
// both projections is -(r + l) / (r - l).
void Reference(const NiCamera& kCamera, bool bSwap, Matrix& kView, Matrix& kProj)
{
    const NiTransform& kWorld = kCamera.GetWorldTransform();
    double afL[3] = {kWorld.m_Translate.x, kWorld.m_Translate.y, kWorld.m_Translate.z};
    // The view's columns take rotation columns 2, 1 and 0, so the rotation's column 0 is the
    // direction and column 2 the right vector.
    const int aiColumn[3] = {2, 1, 0};
    for (int c = 0; c < 3; c++)
    {
        double dDot = 0.0;
        for (int r = 0; r < 3; r++)
        {
            const double d = kWorld.m_Rotate.GetEntry(r, aiColumn[c]);
            kView.m[r][c] = d;
            dDot += afL[r] * d;
        }
        // Row 3 is minus the location's dot product with each axis; a location (10, -4, 3) and an
        // axis (1, 0, 0) give -10.
        kView.m[3][c] = -dDot;
    }
    kView.m[3][3] = 1.0;
    const NiFrustum& f = kCamera.GetViewFrustum();
    const double l = f.m_fLeft, r = f.m_fRight, t = f.m_fTop, b = f.m_fBottom, n = f.m_fNear,
                 fa = f.m_fFar;
    kProj = Matrix();
    // Swapping left and right negates both the x scale and the x centring term.
    kProj.m[0][0] = (bSwap ? -2.0 : 2.0) / (r - l);
    kProj.m[1][1] = 2.0 / (t - b);
    // For l = -0.2 and r = 0.6, (r + l) / (r - l) = 0.4 / 0.8 = 0.5, so dX is -0.5, or 0.5 when
    // swapped.
    const double dX = (bSwap ? 1.0 : -1.0) * (r + l) / (r - l);
    const double dY = -(t + b) / (t - b);
    // In perspective, the centring terms go in row 2 because they scale with z before the divide
    // by w = z. Depth maps near to 0 and far to 1: with n = 1 and far = 500, z = 1 gives (500 -
    // 500) / 499 = 0.
    if (!f.m_bOrtho)
    {
        kProj.m[2][0] = dX;
        kProj.m[2][1] = dY;
        kProj.m[2][2] = fa / (fa - n);
        kProj.m[2][3] = 1.0;
        kProj.m[3][2] = -fa * n / (fa - n);
    }
    else
    {
        // In orthographic, depth is (z - n) / (far - n) with no divide, so the centring terms are
        // constant offsets in row 3; n = 1 and far = 1000 map z = 1000 to 1.
        kProj.m[2][2] = 1.0 / (fa - n);
        kProj.m[3][0] = dX;
        kProj.m[3][1] = dY;
        kProj.m[3][2] = -n / (fa - n);
        kProj.m[3][3] = 1.0;
    }
}

void ExpectNear(const D3DMATRIX& kActual, const Matrix& kExpected)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(kActual.m[r][c], kExpected.m[r][c],
                        1e-5 * std::max(1.0, std::fabs(kExpected.m[r][c])))
                << "element " << r << c;
}

} // namespace

TEST_F(FrameTest, FramesMoveThroughTheirStatesAndPresentWhatEnded)
{
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_NE(pkRenderer, nullptr);
    IDirect3DDevice9* pkDevice = Device();

    // A frame with no group ended shows nothing, yet counts.
    pkRenderer->BeginFrame();
    EXPECT_EQ(pkRenderer->GetFrameState(), NiRenderer::FRAMESTATE_INSIDE_FRAME);
    pkRenderer->BeginFrame(); // no effect inside a frame
    // The second BeginFrame did not reach the device.
    EXPECT_EQ(test::Calls(pkDevice, test::Call::BeginScene), 1u);
    pkRenderer->EndFrame();
    EXPECT_EQ(pkRenderer->GetFrameState(), NiRenderer::FRAMESTATE_WAITING_FOR_DISPLAY);
    pkRenderer->DisplayFrame();
    EXPECT_EQ(pkRenderer->GetFrameState(), NiRenderer::FRAMESTATE_OUTSIDE_FRAME);
    EXPECT_EQ(pkRenderer->GetFrameID(), 1u);
    // No group was used, so there was nothing to present, yet the frame ID still advanced to 1.
    EXPECT_EQ(test::Calls(pkDevice, test::Call::Present), 0u);

    // The back buffer's group ended twice is presented once.
    pkRenderer->BeginFrame();
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL));
    // A group already in use cannot be begun again, and a second Finish fails the same way.
    EXPECT_FALSE(pkRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL));
    EXPECT_TRUE(pkRenderer->FinishUsingRenderTargetGroup());
    EXPECT_FALSE(pkRenderer->FinishUsingRenderTargetGroup());
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    EXPECT_TRUE(pkRenderer->FinishUsingRenderTargetGroup());
    // The back buffer was used twice in the frame, but the display list holds it once, so Present
    // runs once.
    EXPECT_EQ(pkRenderer->GetDisplayListSize(), 1u);
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
    EXPECT_EQ(test::Calls(pkDevice, test::Call::Present), 1u);
    EXPECT_EQ(pkRenderer->GetFrameID(), 2u);
    // No thread still owns the renderer lock after DisplayFrame.
    EXPECT_EQ(pkRenderer->GetRendererLock().GetOwningThreadID(), 0u);

    // A scene the device refuses to begin leaves the frame unbegun; one it
    // refuses to end is never displayed.
    win32::test::FailNext("BeginScene", DWORD(D3DERR_INVALIDCALL));
    pkRenderer->BeginFrame();
    // The refused BeginScene leaves the state outside a frame, so the EndFrame and DisplayFrame
    // after it do nothing.
    EXPECT_EQ(pkRenderer->GetFrameState(), NiRenderer::FRAMESTATE_OUTSIDE_FRAME);
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
    win32::test::FailNext("EndScene", DWORD(D3DERR_INVALIDCALL));
    pkRenderer->BeginFrame();
    pkRenderer->EndFrame();
    EXPECT_EQ(pkRenderer->GetFrameState(), NiRenderer::FRAMESTATE_OUTSIDE_FRAME);
    pkRenderer->DisplayFrame();
    // Neither refused frame was displayed, so the ID stays at 2.
    EXPECT_EQ(pkRenderer->GetFrameID(), 2u);
    pkDevice->EndScene(); // the refused end left the device's scene open

    // A null group is refused with the message that names the default one.
    pkRenderer->BeginFrame();
    EXPECT_FALSE(pkRenderer->BeginUsingRenderTargetGroup(nullptr, 0));
    EXPECT_TRUE(m_kLog.Contains("Call BeginUsingDefaultRenderTargetGroup"));
    EXPECT_FALSE(pkRenderer->IsRenderTargetGroupActive());
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
}

TEST_F(FrameTest, ClearFillsTheRectangleOfTheBoundBuffers)
{
    NiDX9Renderer* pkRenderer = Make(64, 32);
    ASSERT_NE(pkRenderer, nullptr);
    pkRenderer->SetBackgroundColor(NiColorA(1.0f, 0.5f, 0.0f, 1.0f));
    NiColorA kColour;
    pkRenderer->GetBackgroundColor(kColour);
    // Green 0.5 is stored as byte 127, so it reads back as 127/255, and the ARGB word is FF, FF,
    // 7F, 00.
    EXPECT_FLOAT_EQ(kColour.g, 127.0f / 255.0f);
    EXPECT_EQ(pkRenderer->GetBackgroundColorWord(), 0xFFFF7F00u);

    pkRenderer->BeginFrame();
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    const uint64_t uiClears = test::Calls(Device(), test::Call::Clear);
    // A null rectangle clears the whole group, with every buffer cleared.
    pkRenderer->Do_ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
    pkRenderer->SetBackgroundColor(NiColor(0.0f, 0.0f, 1.0f));
    // A quarter inset: x 16..48, y (1 - 0.75) * 32 = 8 .. 24.
    NiRect kRect(0.25f, 0.75f, 0.75f, 0.25f);
    pkRenderer->Do_ClearBuffer(&kRect, NiRenderer::CLEAR_BACKBUFFER);
    // Two device Clear calls: the full clear and the blue rectangle.
    EXPECT_EQ(test::Calls(Device(), test::Call::Clear), uiClears + 2);
    pkRenderer->FinishUsingRenderTargetGroup();
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();

    // The rectangle clear leaves the viewport at the full 64-pixel width.
    EXPECT_EQ(test::State(Device()).viewport.Width, 64u);
    UINT uiPitch = 0;
    IDirect3DSurface9* pkSurface = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(0, &pkSurface), D3D_OK);
    const std::vector<uint8_t>& kBytes = test::SurfaceBytes(pkSurface, &uiPitch);
    auto Pixel = [&](int x, int y)
    {
        uint32_t ui;
        // Four bytes per pixel, and each row starts at y times the surface's pitch.
        std::memcpy(&ui, &kBytes[y * uiPitch + x * 4], 4);
        return ui;
    };
    // The rectangle's first and last pixels, (16, 8) and (47, 23), are blue; one step past its
    // left, bottom or right edge keeps the first colour.
    EXPECT_EQ(Pixel(16, 8), 0xFF0000FFu);
    EXPECT_EQ(Pixel(47, 23), 0xFF0000FFu);
    EXPECT_EQ(Pixel(15, 8), 0xFFFF7F00u);
    EXPECT_EQ(Pixel(16, 24), 0xFFFF7F00u);
    EXPECT_EQ(Pixel(48, 8), 0xFFFF7F00u);
    pkSurface->Release();
}

TEST_F(FrameTest, CameraMatricesMatchTheDoubleReference)
{
    NiDX9Renderer* pkRenderer = Make(640, 480);
    ASSERT_NE(pkRenderer, nullptr);
    NiMatrix3 kTurn;
    kTurn.MakeRotation(0.7f, 0.3f, 1.0f, 0.2f);
    NiMatrix3 kIdentity;
    kIdentity.MakeZRotation(0.0f);
    struct Case
    {
        const char* pcName;
        NiPoint3 kLoc;
        NiMatrix3 kRotate;
        NiFrustum kFrustum;
        bool bSwap;
    };
    const Case akCases[] = {
        {"perspective", NiPoint3(10, -4, 3), kTurn, NiFrustum(-0.5f, 0.5f, 0.4f, -0.4f, 1, 500)},
        {"off-centre perspective", NiPoint3(1, 2, 3), kTurn,
         NiFrustum(-0.2f, 0.6f, 0.5f, -0.1f, 0.5f, 100)},
        {"orthographic", NiPoint3(0, 0, -50), kIdentity,
         NiFrustum(-320, 320, 240, -240, 1, 1000, true)},
        {"off-centre orthographic", NiPoint3(5, 5, 5), kTurn,
         NiFrustum(-100, 300, 50, -150, 2, 400, true)},
        {"mirrored", NiPoint3(1, 2, 3), kTurn, NiFrustum(-0.2f, 0.6f, 0.5f, -0.1f, 0.5f, 100),
         true},
        {"mirrored orthographic", NiPoint3(5, 5, 5), kTurn,
         NiFrustum(-100, 300, 50, -150, 2, 400, true), true},
    };
    pkRenderer->BeginFrame();
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.pcName);
        // Set before SetCameraData, which builds the projection with the swap in force.
        pkRenderer->SetLeftRightSwap(k.bSwap);
        NiPointer<NiCamera> spCamera = MakeCamera(k.kLoc, k.kRotate, k.kFrustum);
        pkRenderer->SetCameraData(spCamera);
        Matrix kView, kProj;
        Reference(*spCamera, k.bSwap, kView, kProj);
        ExpectNear(test::State(Device()).view, kView);
        ExpectNear(test::State(Device()).projection, kProj);
        // The near depth and depth range come straight from the frustum: near, and far minus near.
        EXPECT_FLOAT_EQ(pkRenderer->GetNearDepth(), k.kFrustum.m_fNear);
        EXPECT_FLOAT_EQ(pkRenderer->GetDepthRange(), k.kFrustum.m_fFar - k.kFrustum.m_fNear);
    }
    pkRenderer->SetLeftRightSwap(false);

    // Viewports in pixels: fractions with top above bottom.
    struct Port
    {
        NiRect kRect;
        DWORD X, Y, Width, Height;
    };
    // NiRect takes left, right, top, bottom. (0.25, 0.75, 0.75, 0.25) on 640x480 gives X = 160, Y
    // = (1 - 0.75) * 480 = 120, Width 320 and Height 240.
    for (const Port& k : {Port{NiRect(0, 1, 1, 0), 0, 0, 640, 480},
                          Port{NiRect(0.25f, 0.75f, 0.75f, 0.25f), 160, 120, 320, 240},
                          Port{NiRect(0, 0.5f, 1, 0.5f), 0, 0, 320, 240}})
    {
        pkRenderer->SetCameraData(
            MakeCamera(NiPoint3(0, 0, 0), kIdentity, NiFrustum(-1, 1, 1, -1, 1, 10), k.kRect));
        const D3DVIEWPORT9& kPort = test::State(Device()).viewport;
        EXPECT_EQ(kPort.X, k.X);
        EXPECT_EQ(kPort.Y, k.Y);
        EXPECT_EQ(kPort.Width, k.Width);
        EXPECT_EQ(kPort.Height, k.Height);
    }
    pkRenderer->FinishUsingRenderTargetGroup();
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
}

TEST_F(FrameTest, ScreenSpaceCameraAndReadBack)
{
    NiDX9Renderer* pkRenderer = Make(640, 480);
    ASSERT_NE(pkRenderer, nullptr);
    pkRenderer->BeginFrame();
    ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(0));
    pkRenderer->SetScreenSpaceCameraData();

    const D3DMATRIX& kProj = test::State(Device()).projection;
    EXPECT_FLOAT_EQ(kProj.m[0][0], 2.0f);
    // The screen camera's near is 1 and far 10000, so the depth scale is 1 / 9999 and the offset
    // is -1 / 9999.
    EXPECT_FLOAT_EQ(kProj.m[2][2], 0.00010001f);
    // The frustum is moved by half a pixel, 0.5 / 640 = 1 / 1280; for example, l = 1/1280 - 0.5
    // and r = 1/1280 + 0.5 give -(r + l) / (r - l) = -1 / 640.
    EXPECT_FLOAT_EQ(kProj.m[3][0], -1.0f / 640.0f);
    EXPECT_FLOAT_EQ(kProj.m[3][1], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(kProj.m[3][2], -1.0f / 9999.0f);
    const D3DMATRIX& kView = test::State(Device()).view;
    // The up vector is (0, -1, 0), which flips y, and the location's x of 0.5 against right (1, 0,
    // 0) gives -0.5.
    EXPECT_FLOAT_EQ(kView.m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(kView.m[3][0], -0.5f);
    EXPECT_EQ(test::State(Device()).viewport.Width, 640u);

    // Read back into a camera with a parent: the world transform is the
    // screen camera's, the local one relative to the parent.
    NiPointer<NiNode> spParent = new NiNode;
    spParent->SetTranslate(NiPoint3(1, 2, 3));
    NiPointer<NiCamera> spCamera = new NiCamera;
    spParent->AttachChild(spCamera);
    spParent->Update(0.0f);
    pkRenderer->GetCameraData(spCamera);
    EXPECT_EQ(spCamera->GetWorldLocation(), NiPoint3(0.5f, 0.5f, -1.0f));
    EXPECT_EQ(spCamera->GetWorldDirection(), NiPoint3(0, 0, 1));
    EXPECT_EQ(spCamera->GetWorldUpVector(), NiPoint3(0, -1, 0));
    EXPECT_EQ(spCamera->GetWorldRightVector(), NiPoint3(1, 0, 0));
    // The parent has only a translation, so the local translation is the world location minus (1,
    // 2, 3).
    EXPECT_EQ(spCamera->GetTranslate(), NiPoint3(-0.5f, -1.5f, -4.0f));
    const NiFrustum& kFrustum = spCamera->GetViewFrustum();
    EXPECT_TRUE(kFrustum.m_bOrtho);
    EXPECT_FLOAT_EQ(kFrustum.m_fNear, 1.0f);
    EXPECT_FLOAT_EQ(kFrustum.m_fFar, 10000.0f);
    EXPECT_FLOAT_EQ(kFrustum.m_fLeft, 1.0f / 1280.0f - 0.5f);
    EXPECT_FLOAT_EQ(kFrustum.m_fBottom, -0.5f - 1.0f / 960.0f);

    pkRenderer->FinishUsingRenderTargetGroup();
    // Outside a group the camera calls do nothing.
    const uint64_t uiTransforms = test::Calls(Device(), test::Call::SetTransform);
    pkRenderer->SetScreenSpaceCameraData();
    pkRenderer->SetCameraData(spCamera);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetTransform), uiTransforms);
    pkRenderer->EndFrame();
    pkRenderer->DisplayFrame();
}

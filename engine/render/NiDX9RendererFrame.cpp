// The frame and the cameras of the Direct3D 9 renderer: begin, end and
// display the frame, clear the bound buffers, and the 3-D and screen-space
// camera set-ups.

#include <cmath>

#include "engine/core/geometry/NiShader.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9FixedFunctionLights.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

using namespace d3d9;

namespace
{

// Float to int, toward zero.
inline uint32_t Trunc(float f)
{
    // Negative products (a rect edge left of or above the target) give 0 instead of converting a
    // negative float to unsigned; 12.9 gives 12.
    return f <= 0.0f ? 0u : uint32_t(f);
}

// Clears all sixteen entries, so the matrix builders below only write the entries that are not
// zero.
void Zero(D3DMATRIX& kMatrix)
{
    for (auto& afRow : kMatrix.m)
        for (float& f : afRow)
            f = 0.0f;
}

} // namespace

bool NiDX9Renderer::Do_BeginFrame()
{
    // Returns false only with no device or a failed BeginScene; both leave the frame unstarted.
    if (!m_pkD3DDevice)
        return false;
    // A lost device still lets the frame run; every device operation of the
    // frame is skipped until the device is back.
    if (!LostDeviceRestore())
        return true;
    // Packs everything PrecacheGeometry queued since the last frame before the scene opens, so the
    // first draws of this frame find the buffers filled and the static source arrays already
    // released.
    PerformPrecache();
    if (m_spDefaultShader && ms_kShaderHooks.m_pfnResetDefaultShaderFrame)
        ms_kShaderHooks.m_pfnResetDefaultShaderFrame(m_spDefaultShader);
    if (m_pkLightManager)
        m_pkLightManager->BeginFrame();
    if (m_pkD3DDevice->BeginScene() != D3D_OK)
        return false;
    // Emptied at scene start so Do_DisplayFrame presents only buffers added to the list after this
    // point in the frame.
    m_kBuffersToPresent.clear();
    return true;
}

bool NiDX9Renderer::Do_EndFrame()
{
    // Mirrors Do_BeginFrame: a lost device is not a failure, there is just no open scene to end.
    if (m_bDeviceLost)
        return true;
    if (!m_pkD3DDevice || m_pkD3DDevice->EndScene() != D3D_OK)
        return false;
    // Advances the frame ID that PackBuffers compares with each skin instance's m_iFrameID, so
    // software-skinned vertices are repacked at most once per frame.
    if (m_pkVBManager)
        m_pkVBManager->IncrementFrameID();
    return true;
}

bool NiDX9Renderer::Do_DisplayFrame()
{
    // With nothing listed there is nothing to present, and the call still succeeds.
    if (m_bDeviceLost || m_kBuffersToPresent.empty())
        return true;
    // A failed present is not the frame's failure: the device reports its
    // loss at the next frame's start.
    for (const NiPointer<NiDX92DBufferData>& spData : m_kBuffersToPresent)
        spData->DisplayFrame();
    // Cleared after presenting so a second display call in the same frame presents nothing twice.
    m_kBuffersToPresent.clear();
    return true;
}

// Takes buffer 0's size as the whole group's; with neither a current nor a default group both
// sizes come out 0.
void NiDX9Renderer::CurrentTargetSize(float& fWidth, float& fHeight) const
{
    // Outside a group (a caller that sets the screen-space camera before
    // binding one) the back buffer's size.
    const NiRenderTargetGroup* pkGroup =
        m_pkCurrRenderTargetGroup ? m_pkCurrRenderTargetGroup
                                  : static_cast<NiRenderTargetGroup*>(m_spDefaultRenderTargetGroup);
    fWidth = pkGroup ? float(pkGroup->GetWidth(0)) : 0.0f;
    fHeight = pkGroup ? float(pkGroup->GetHeight(0)) : 0.0f;
}

// uiMode combines CLEAR_BACKBUFFER, CLEAR_ZBUFFER and CLEAR_STENCIL; 0, a lost device or no bound
// group clears nothing and leaves the viewport alone.
void NiDX9Renderer::Do_ClearBuffer(const NiRect* pkRect, uint32_t uiMode)
{
    if (uiMode == 0 || m_bDeviceLost || !m_pkD3DDevice || !m_pkCurrRenderTargetGroup)
        return;
    float fWidth, fHeight;
    CurrentTargetSize(fWidth, fHeight);

    D3DRECT kRect;
    if (pkRect)
    {
        // NiRect edges are fractions of the target with y up, while D3D rows count down: on an
        // 800x600 target left 0.25, right 0.75, top 1, bottom 0.5 gives x 200..600 and y 0..300.
        kRect.x1 = LONG(pkRect->m_left * fWidth);
        kRect.y1 = LONG((1.0f - pkRect->m_top) * fHeight);
        kRect.x2 = LONG(pkRect->m_right * fWidth);
        kRect.y2 = LONG((1.0f - pkRect->m_bottom) * fHeight);
    }
    else
    {
        kRect = {0, 0, LONG(fWidth), LONG(fHeight)};
    }

    // Depth and stencil are cleared only when the group's depth-stencil data is a DX9 one that has
    // that surface, so asking for a surface the group lacks just leaves its flag out.
    DWORD uiFlags = 0;
    if (uiMode & CLEAR_BACKBUFFER)
        uiFlags |= D3DCLEAR_TARGET;
    const auto* pkDepth = dynamic_cast<NiDX9DepthStencilBufferData*>(
        m_pkCurrRenderTargetGroup->GetDepthStencilBufferRendererData());
    if (pkDepth)
    {
        if ((uiMode & CLEAR_ZBUFFER) && pkDepth->HasValidDepthBuffer())
            uiFlags |= D3DCLEAR_ZBUFFER;
        if ((uiMode & CLEAR_STENCIL) && pkDepth->HasValidStencilBuffer())
            uiFlags |= D3DCLEAR_STENCIL;
    }

    // Widens the viewport to the whole target first, since the device clips the clear to the
    // current viewport, which a camera may have narrowed; m_kD3DPort keeps its own X, Y and depth
    // range.
    m_kD3DPort.Width = uint32_t(fWidth);
    m_kD3DPort.Height = uint32_t(fHeight);
    m_pkD3DDevice->SetViewport(&m_kD3DPort);
    // With no flag left the viewport change still stands but Clear is not called.
    if (uiFlags)
        m_pkD3DDevice->Clear(1, &kRect, uiFlags, m_uiBackground, m_fZClear, m_uiStencilClear);
}

// Same mapping as the clear rectangle, measured from the top-left: left 0.25, right 0.75, top 1,
// bottom 0.5 on 800x600 gives X 200, Y 0, Width 400, Height 300, over the full 0..1 depth range.
void NiDX9Renderer::SetViewportFromRect(const NiRect& kPort, float fWidth, float fHeight)
{
    D3DVIEWPORT9 kViewport;
    kViewport.X = Trunc(kPort.m_left * fWidth);
    kViewport.Y = Trunc((1.0f - kPort.m_top) * fHeight);
    kViewport.Width = Trunc((kPort.m_right - kPort.m_left) * fWidth);
    kViewport.Height = Trunc((kPort.m_top - kPort.m_bottom) * fHeight);
    kViewport.MinZ = 0.0f;
    kViewport.MaxZ = 1.0f;
    m_pkD3DDevice->SetViewport(&kViewport);
}

void NiDX9Renderer::Do_SetCameraData(const NiPoint3& kLoc, const NiPoint3& kDir,
                                     const NiPoint3& kUp, const NiPoint3& kRight,
                                     const NiFrustum& kFrustum, const NiRect& kPort)
{
    // Does nothing while the device is lost or absent, so the cached frustum and port keep the
    // previous camera.
    if (m_bDeviceLost || !m_pkD3DDevice)
        return;

    // View: the axes as columns, the location moved into camera space.
    const NiPoint3 akAxes[3] = {kRight, kUp, kDir};
    // The view matrix uses D3D's row-vector form: column c is axis c and row 3 holds the
    // location's negated projections on the axes; for a camera at (0,0,-10) looking along +z,
    // m[3][2] is 10, so the world origin lands 10 units ahead.
    for (int c = 0; c < 3; c++)
    {
        m_kD3DView.m[0][c] = akAxes[c].x;
        m_kD3DView.m[1][c] = akAxes[c].y;
        m_kD3DView.m[2][c] = akAxes[c].z;
        m_kD3DView.m[3][c] = -(kLoc.x * akAxes[c].x + kLoc.y * akAxes[c].y + kLoc.z * akAxes[c].z);
        // Camera to world: the axes as rows.
        m_kInvView.m[c][0] = akAxes[c].x;
        m_kInvView.m[c][1] = akAxes[c].y;
        m_kInvView.m[c][2] = akAxes[c].z;
        m_kInvView.m[c][3] = 0.0f;
    }
    m_kD3DView.m[0][3] = m_kD3DView.m[1][3] = m_kD3DView.m[2][3] = 0.0f;
    m_kD3DView.m[3][3] = 1.0f;
    // Writing the inverse as a transpose plus translation holds only for orthonormal right, up and
    // dir; Do_GetCameraData reads the camera back from these rows.
    m_kInvView.m[3][0] = kLoc.x;
    m_kInvView.m[3][1] = kLoc.y;
    m_kInvView.m[3][2] = kLoc.z;
    m_kInvView.m[3][3] = 1.0f;
    m_pkD3DDevice->SetTransform(D3DTS_VIEW, &m_kD3DView);

    m_kCamRight = m_kModelCamRight = kRight;
    m_kCamUp = m_kModelCamUp = kUp;
    // Kept on the renderer with the camera vectors; the screen-space camera sets them to 1 and
    // 9999.
    m_fNearDepth = kFrustum.m_fNear;
    m_fDepthRange = kFrustum.m_fFar - kFrustum.m_fNear;

    // Perspective frustum sides are extents at unit distance: x/z equal to left maps to -1 and to
    // right maps to +1 after the divide by w = z.
    const float fRL = kFrustum.m_fRight - kFrustum.m_fLeft;
    const float fTB = kFrustum.m_fTop - kFrustum.m_fBottom;
    const float fFN = kFrustum.m_fFar - kFrustum.m_fNear;
    Zero(m_kD3DProj);
    m_kD3DProj.m[0][0] = 2.0f / fRL;
    m_kD3DProj.m[1][1] = 2.0f / fTB;
    const float fXOffset = -(kFrustum.m_fRight + kFrustum.m_fLeft) / fRL;
    const float fYOffset = -(kFrustum.m_fTop + kFrustum.m_fBottom) / fTB;
    const bool bSwap = GetLeftRightSwap();
    if (!kFrustum.m_bOrtho)
    {
        m_kD3DProj.m[2][0] = bSwap ? -fXOffset : fXOffset;
        m_kD3DProj.m[2][1] = fYOffset;
        // Depth maps near to 0 and far to 1: with near 1 and far 100, z = 1 gives (100 - 100)/99 =
        // 0 and z = 100 gives ((10000 - 100)/99)/100 = 1.
        m_kD3DProj.m[2][2] = kFrustum.m_fFar / fFN;
        m_kD3DProj.m[2][3] = 1.0f;
        m_kD3DProj.m[3][2] = -kFrustum.m_fFar * kFrustum.m_fNear / fFN;
    }
    else
    {
        // Orthographic depth is (z - near)/(far - near) with no divide, and the off-centre shift
        // moves to row 3.
        m_kD3DProj.m[2][2] = 1.0f / fFN;
        m_kD3DProj.m[3][0] = bSwap ? -fXOffset : fXOffset;
        m_kD3DProj.m[3][1] = fYOffset;
        m_kD3DProj.m[3][2] = -kFrustum.m_fNear / fFN;
        m_kD3DProj.m[3][3] = 1.0f;
    }
    // Negating both the x scale and the x offset mirrors the image horizontally, off-centre
    // frustums included.
    if (bSwap)
        m_kD3DProj.m[0][0] = -m_kD3DProj.m[0][0];
    m_pkD3DDevice->SetTransform(D3DTS_PROJECTION, &m_kD3DProj);

    float fWidth, fHeight;
    CurrentTargetSize(fWidth, fHeight);
    SetViewportFromRect(kPort, fWidth, fHeight);

    if (m_pkRenderState)
        m_pkRenderState->SetCameraNearAndFar(kFrustum.m_fNear, kFrustum.m_fFar);
    // Cached for Do_GetCameraData, which reads the frustum and port from here rather than from the
    // matrices.
    m_kCachedFrustum = kFrustum;
    m_kCachedPort = kPort;
}

void NiDX9Renderer::Do_SetScreenSpaceCameraData(const NiRect* pkPort)
{
    if (m_bDeviceLost || !m_pkD3DDevice)
        return;
    float fWidth, fHeight;
    CurrentTargetSize(fWidth, fHeight);

    // Screen coordinates run from 0 to 1, x to the right and y downward.
    Zero(m_kD3DView);
    m_kD3DView.m[0][0] = 1.0f;
    m_kD3DView.m[1][1] = -1.0f;
    m_kD3DView.m[2][2] = 1.0f;
    // The view maps screen (x, y, z) to (x - 0.5, 0.5 - y, z + 1), so the top-left corner (0, 0)
    // becomes (-0.5, 0.5) and screen z 0 sits at view depth 1.
    m_kD3DView.m[3][0] = -0.5f;
    m_kD3DView.m[3][1] = 0.5f;
    m_kD3DView.m[3][2] = 1.0f;
    m_kD3DView.m[3][3] = 1.0f;
    Zero(m_kInvView);
    m_kInvView.m[0][0] = 1.0f;
    m_kInvView.m[1][1] = -1.0f;
    m_kInvView.m[2][2] = 1.0f;
    // Inverse of that view: x = x' + 0.5, y = 0.5 - y', z = z' - 1.
    m_kInvView.m[3][0] = 0.5f;
    m_kInvView.m[3][1] = 0.5f;
    m_kInvView.m[3][2] = -1.0f;
    m_kInvView.m[3][3] = 1.0f;
    m_pkD3DDevice->SetTransform(D3DTS_VIEW, &m_kD3DView);

    m_kCamRight = m_kModelCamRight = NiPoint3(1.0f, 0.0f, 0.0f);
    m_kCamUp = m_kModelCamUp = NiPoint3(0.0f, -1.0f, 0.0f);
    m_fNearDepth = 1.0f;
    m_fDepthRange = 9999.0f;

    // Half a pixel of shift puts texel centres on pixel centres.
    Zero(m_kD3DProj);
    m_kD3DProj.m[0][0] = 2.0f;
    m_kD3DProj.m[1][1] = 2.0f;
    // x and y scale by 2 so the 1-wide view range fills -1..1, shifted by one NDC half-pixel (1/W,
    // 1/H); depth (z' - 1)/9999 puts view depth 1 at 0 and 10000 at 1, matching near 1 and range
    // 9999.
    m_kD3DProj.m[2][2] = 1.0f / 9999.0f;
    m_kD3DProj.m[3][0] = -1.0f / fWidth;
    m_kD3DProj.m[3][1] = 1.0f / fHeight;
    m_kD3DProj.m[3][2] = -1.0f / 9999.0f;
    m_kD3DProj.m[3][3] = 1.0f;
    m_pkD3DDevice->SetTransform(D3DTS_PROJECTION, &m_kD3DProj);

    if (pkPort)
    {
        SetViewportFromRect(*pkPort, fWidth, fHeight);
        m_kCachedPort = *pkPort;
    }
    else
    {
        // Without a port the viewport covers the whole target.
        SetViewportFromRect(NiRect(0.0f, 1.0f, 1.0f, 0.0f), fWidth, fHeight);
        m_kCachedPort = NiRect(0.0f, 1.0f, 1.0f, 0.0f);
    }

    if (m_pkRenderState)
        m_pkRenderState->SetCameraNearAndFar(1.0f, 10000.0f);
    const float fHalfPixelX = 1.0f / (2.0f * fWidth);
    const float fHalfPixelY = 1.0f / (2.0f * fHeight);
    // This frustum rebuilds the same projection through Do_SetCameraData's orthographic branch:
    // right - left = 1 gives scale 2 and -(right + left) = -1/W the x shift; on an 800-wide target
    // the half pixel is 0.000625.
    m_kCachedFrustum = NiFrustum(fHalfPixelX - 0.5f, fHalfPixelX + 0.5f, 0.5f - fHalfPixelY,
                                 -0.5f - fHalfPixelY, 1.0f, 10000.0f, true);
}

void NiDX9Renderer::Do_GetCameraData(NiPoint3& kLoc, NiPoint3& kDir, NiPoint3& kUp,
                                     NiPoint3& kRight, NiFrustum& kFrustum, NiRect& kPort)
{
    if (m_bDeviceLost)
        return;
    // Location and axes come from the inverse view's rows, which both camera setters fill; after
    // the screen-space camera that gives location (0.5, 0.5, -1), dir (0, 0, 1) and up (0, -1, 0).
    // With a lost device the outputs are left untouched.
    auto Row = [this](int r)
    { return NiPoint3(m_kInvView.m[r][0], m_kInvView.m[r][1], m_kInvView.m[r][2]); };
    kLoc = Row(3);
    kDir = Row(2);
    kUp = Row(1);
    kRight = Row(0);
    kFrustum = m_kCachedFrustum;
    kPort = m_kCachedPort;
}

/*
 * Drives the d3d9 device made by the test helpers through the runtime's rules. It covers reference
 * counts between devices, resources and bindings; default and stored states with their range
 * checks; buffer, texture, cube and volume locks; and clears into the back buffer and depth
 * surface. It also covers the lost-device and reset cycle, vertex formats and declarations,
 * shaders, draws and device creation. The helpers in the test namespace read internal state,
 * reference and call counts and call logs, and inject failures or adapter settings. TearDown
 * undoes those settings so each test starts from the same setup.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/d3d9/d3d9.h"
#include "tests/support/D3D9Check.h"

using namespace d3d9;

namespace
{

// Each test gets a fresh device. A test that releases the device itself must set the pointer to
// null or replace it, so that TearDown's final Release still expects zero.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = vytest::CreateTestDevice();
        ASSERT_NE(device, nullptr);
    }
    // The device's own Release must bring its count to zero, so a test must release what it made,
    // unless bindings take it down with the device. TearDown then clears pending injected failures
    // and adapter changes.
    void TearDown() override
    {
        if (device)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        win32::test::ClearFailures();
        test::ResetAdapters();
    }

    // Defaults to a managed, static buffer with no vertex format. EXPECT is used rather than
    // ASSERT because a gtest ASSERT cannot appear in a function that returns a value.
    IDirect3DVertexBuffer9* MakeVertexBuffer(UINT length, DWORD usage = 0, DWORD fvf = 0,
                                             D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(length, usage, fvf, pool, &vb, nullptr), D3D_OK);
        return vb;
    }

    // Constructed before any device exists and destroyed only after TearDown has released the
    // device.
    vytest::D3D9LeakCheck leaks;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(DeviceTest, BindingHoldsAnInternalReferenceAndLevelsHoldTheirTexture)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    // A 16x8 texture with level count 0 gets the whole chain 16x8, 8x4, 4x2, 2x1, 1x1: five
    // levels.
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    EXPECT_EQ(test::RefCount(device), 2u); // the texture holds its device
    EXPECT_EQ(test::RefCount(texture), 1u);

    ASSERT_EQ(device->SetTexture(3, texture), D3D_OK);
    // Binding does not raise the public count; the device keeps its own internal hold instead,
    // which the counting of live COM objects below reveals.
    EXPECT_EQ(test::RefCount(texture), 1u);
    const int live = test::LiveComObjects();
    // Released by the program while bound: it lives on until unbound, and
    // no longer holds the device.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(test::LiveComObjects(), live);
    EXPECT_EQ(test::RefCount(device), 1u);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture hands out a new public reference to the still-bound texture, and its Release
    // again brings the public count back to zero.
    ASSERT_EQ(device->GetTexture(3, &bound), D3D_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
    EXPECT_EQ(bound->Release(), 0u);
    ASSERT_EQ(device->SetTexture(3, nullptr), D3D_OK);
    // Unbinding drops the internal hold, and only now is the texture destroyed.
    EXPECT_EQ(test::LiveComObjects(), live - 1);

    // A level handed out holds its texture.
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    IDirect3DSurface9* level = nullptr;
    // This texture was made with one level, so level 1 is out of range.
    EXPECT_EQ(texture->GetSurfaceLevel(1, &level), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    // The level handed out adds a reference to its texture, so releasing the texture leaves 1
    // while the level lives.
    EXPECT_EQ(test::RefCount(texture), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(level->Release(), 0u);
    // Releasing the level frees the second texture too, so the count of live objects is back to
    // where the first texture's destruction left it.
    EXPECT_EQ(test::LiveComObjects(), live - 1);
}

TEST_F(DeviceTest, ABoundTextureLevelKeepsItsTextureUntilUnbound)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    // Setting a render target resizes the viewport to that target, 8 wide here.
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    EXPECT_EQ(test::State(device).viewport.Width, 8u);
    const int live = test::LiveComObjects();
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(test::LiveComObjects(), live); // the binding keeps the texture
    EXPECT_EQ(test::RefCount(device), 2u);   // and only the back buffer holds the device

    // Only the device holds the texture now, so a reset may drop it.
    back->Release();
    // Losing and then marking the device resettable allows Reset. The reset drops the bindings,
    // and with them the last hold on the texture.
    test::LoseDevice(device);
    test::MakeResettable(device);
    D3DPRESENT_PARAMETERS p = vytest::TestPresentParameters();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(test::LiveComObjects(), live - 1);
}

TEST_F(DeviceTest, ReleasingTheDeviceReleasesItsBindings)
{
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(64);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib), D3D_OK);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u); // the bound buffers go with it
    // Set to null so TearDown does not release the device a second time.
    device = nullptr;
}

TEST_F(DeviceTest, StatesStartAtTheRuntimeDefaultsAndKeepTheLastValue)
{
    const test::DeviceState& s = test::State(device);
    EXPECT_EQ(s.renderStates[D3DRS_ZENABLE], D3DZB_TRUE);
    EXPECT_EQ(s.renderStates[D3DRS_CULLMODE], D3DCULL_CCW);
    EXPECT_EQ(s.renderStates[D3DRS_LIGHTING], 1u);
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
    EXPECT_EQ(s.stageStates[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
    // Stage n's texture coordinate index defaults to n, so stage 5 reads 5.
    EXPECT_EQ(s.stageStates[5][D3DTSS_TEXCOORDINDEX], 5u);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSU], D3DTADDRESS_WRAP);
    // The viewport starts at the size of the default present parameters' back buffer.
    EXPECT_EQ(s.viewport.Width, 64u);

    EXPECT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(7, D3DTSS_ALPHAOP, D3DTOP_ADD), D3D_OK);
    // Vertex texture sampler numbers map into samplerStates past the 16 pixel samplers; this one
    // reads back at slot 17.
    EXPECT_EQ(device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, 2), D3D_OK);
    D3DMATRIX world;
    world.m[3][0] = 5.0f;
    EXPECT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(3), &world), D3D_OK);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Registers 254 and 255 take the eight floats, so register 255's last component is 8.
    EXPECT_EQ(device->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
    EXPECT_EQ(s.renderStates[D3DRS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(s.stageStates[7][D3DTSS_ALPHAOP], D3DTOP_ADD);
    EXPECT_EQ(s.samplerStates[17][D3DSAMP_MINFILTER], 2u);
    EXPECT_EQ(s.world[3].m[3][0], 5.0f);
    EXPECT_EQ(s.vertexConstF[255][3], 8.0f);
    DWORD value = 0;
    EXPECT_EQ(device->GetTextureStageState(7, D3DTSS_ALPHAOP, &value), D3D_OK);
    EXPECT_EQ(value, D3DTOP_ADD);
    // Both ALPHABLENDENABLE calls are counted, though the second only undoes the first.
    EXPECT_EQ(test::Calls(device, test::Call::SetRenderState), 2u);

    // Out-of-range numbers are refused (and still counted).
    EXPECT_EQ(device->SetRenderState(6, 1), D3DERR_INVALIDCALL);
    // 256 lies past the render state table, and 6 is refused though smaller, so numbers missing
    // inside the range are checked as well.
    EXPECT_EQ(device->SetRenderState(256, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTextureStageState(0, 12, 1), D3DERR_INVALIDCALL);
    // 16 is the first number past the pixel samplers.
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(0, 14, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTransform(4, &world), D3DERR_INVALIDCALL);
    // Start 255 plus two registers runs one past the last. A start whose sum with the count wraps
    // around zero is refused too.
    EXPECT_EQ(device->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShaderConstantF(0xFFFFFFFFu, constants, 2), D3DERR_INVALIDCALL);
    // Pixel float constants end at 223, so 223 plus two overruns.
    EXPECT_EQ(device->SetPixelShaderConstantF(223, constants, 2), D3DERR_INVALIDCALL);
    // Boolean constant 15 with a count of 1 is the last one in range and passes.
    EXPECT_EQ(device->SetPixelShaderConstantB(15, reinterpret_cast<const BOOL*>(constants), 1),
              D3D_OK);
    // The two refused SetRenderState calls bring the count from 2 to 4.
    EXPECT_EQ(test::Calls(device, test::Call::SetRenderState), 4u);
}

TEST_F(DeviceTest, APureDeviceAnswersNoStateQueries)
{
    EXPECT_EQ(device->Release(), 0u);
    device = vytest::CreateTestDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    ASSERT_NE(device, nullptr);
    DWORD value = 0;
    EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, 0), D3D_OK);
    // A pure device stores the state it is given but will not report it back.
    EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3DERR_INVALIDCALL);
    EXPECT_EQ(test::State(device).renderStates[D3DRS_ZENABLE], 0u);
    // Pure devices are hardware ones only.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = vytest::TestPresentParameters();
    IDirect3DDevice9* other = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &other),
              D3DERR_INVALIDCALL);
    d3d->Release();
}

TEST_F(DeviceTest, CallLogAndInjectedFailures)
{
    // Logging only runs while it is turned on, and each call is recorded as its name and numeric
    // arguments.
    test::SetCallLog(device, true);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    ASSERT_EQ(test::CallLog(device).size(), 2u);
    EXPECT_EQ(test::CallLog(device)[0], "SetRenderState(28, 1)");
    EXPECT_EQ(test::CallLog(device)[1], "DrawPrimitive(4, 0, 2)");
    test::SetCallLog(device, false);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    EXPECT_EQ(test::CallLog(device).size(), 2u);

    // Each FailNext makes the next call of that name return the given code, even SetTexture with
    // null, which would otherwise succeed.
    win32::test::FailNext("CreateVertexBuffer", DWORD(D3DERR_OUTOFVIDEOMEMORY));
    win32::test::FailNext("SetTexture", DWORD(win32::E_FAIL));
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // A failed creation leaves the out pointer null.
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(device->SetTexture(0, nullptr), win32::E_FAIL);
    vb = MakeVertexBuffer(64); // the failure was for one call only
    ASSERT_NE(vb, nullptr);
    vb->Release();
}

TEST_F(DeviceTest, BufferLocksHandOutTheBytesAndRefuseBadPairs)
{
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(64);
    void* data = nullptr;
    // Offset 16, size 8: the pointer handed out addresses byte 16, as the whole-buffer read below
    // shows.
    ASSERT_EQ(vb->Lock(16, 8, &data, 0), D3D_OK);
    std::memcpy(data, "ABCDEFGH", 8);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // A size of 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(static_cast<char*>(data) + 16, "ABCDEFGH", 8), 0);
    void* inner = nullptr;
    EXPECT_EQ(vb->Lock(60, 4, &inner, 0), D3D_OK); // locks nest
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Two locks need two unlocks, and a third unlock is refused.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // 60 plus 8 runs past the 64 bytes. Offset 65 lies outside the buffer. 0xFFFFFFF0 plus 0x20
    // wraps past zero and still must not pass as in range.
    EXPECT_EQ(vb->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(65, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0xFFFFFFF0u, 0x20, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL); // not dynamic
    vb->Release();

    IDirect3DVertexBuffer9* dynamic =
        MakeVertexBuffer(32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT);
    // NOOVERWRITE is accepted on a buffer made dynamic and write-only in the default pool.
    EXPECT_EQ(dynamic->Lock(0, 0, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(dynamic->Unlock(), D3D_OK);
    dynamic->Release();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    RECT rect{2, 1, 4, 3};
    ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), D3D_OK);
    // The pitch is a full row of the level, 8 texels of 2 bytes, even for the two-by-two
    // rectangle, and pBits points at the rectangle's top-left texel.
    EXPECT_EQ(locked.Pitch, 16);
    static_cast<uint8_t*>(locked.pBits)[0] = 0x7E;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL); // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Row 1, column 2 at 2 bytes per texel lies at offset 1*16 + 2*2 = 20.
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[1 * 16 + 2 * 2], 0x7E);
    texture->UnlockRect(0);
    RECT outside{4, 4, 9, 8};
    // A right edge of 9 passes the 8-texel width of the level.
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // Only levels 0 and 1 exist.
    EXPECT_EQ(texture->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    texture->Release();

    // A default-pool texture without dynamic use cannot be locked.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(DeviceTest, CubeAndVolumeLevels)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(16, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &cube, nullptr),
              D3D_OK);
    // Size 16 with count 0 gives 16, 8, 4, 2 and 1: five levels.
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 32); // four DXT1 blocks of 8 bytes
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0), D3D_OK);
    IDirect3DSurface9* face = nullptr;
    // Faces are numbered 0 to 5.
    EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &face), D3DERR_INVALIDCALL);
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Y, 4, &face), D3D_OK);
    cube->Release();
    // The face is released after its cube, as a texture level outlived the program's release of
    // its texture above.
    face->Release();

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(
        device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_L8, D3DPOOL_MANAGED, &volume, nullptr),
        D3D_OK);
    // 8x4x2 halves to 4x2x1, 2x1x1 and 1x1x1, each side staying at least 1: four levels.
    EXPECT_EQ(volume->GetLevelCount(), 4u);
    D3DLOCKED_BOX box;
    D3DBOX part{0, 0, 8, 4, 1, 2};
    ASSERT_EQ(volume->LockBox(0, &box, &part, 0), D3D_OK);
    // L8 has one byte per texel, so a row of 8 is 8 bytes and a slice of 4 rows is 32. The box
    // covers depth slice 1 only.
    EXPECT_EQ(box.RowPitch, 8);
    EXPECT_EQ(box.SlicePitch, 32);
    EXPECT_EQ(volume->UnlockBox(0), D3D_OK);
    volume->Release();
}

TEST_F(DeviceTest, ClearFillsTheTargetAndDepthBytes)
{
    D3DRECT half{0, 0, 32, 32};
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0x11223344u, 1.0f, 0x5A),
              D3D_OK);
    // The second clear covers only the top-left 32x32 square, with green and depth 0.5, and keeps
    // the stencil since its flags leave it out.
    ASSERT_EQ(device->Clear(1, &half, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00u, 0.5f, 0),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Texels 0 to 31 of row 0 lie inside the rectangle, while texel 32 keeps the first clear's
    // colour.
    const auto* row = static_cast<const uint32_t*>(locked.pBits);
    EXPECT_EQ(row[0], 0xFF00FF00u);
    EXPECT_EQ(row[31], 0xFF00FF00u);
    EXPECT_EQ(row[32], 0x11223344u);
    back->UnlockRect();
    back->Release();

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    UINT pitch = 0;
    const std::vector<uint8_t>& bytes = test::SurfaceBytes(depth, &pitch);
    uint32_t inside, outside;
    // Each D24S8 texel holds depth in its top 24 bits and stencil in its low 8: depth 0.5 is
    // 0x800000 and 1.0 is 0xFFFFFF.
    std::memcpy(&inside, bytes.data(), 4);
    // Texel 40 of the first row lies right of the rectangle and keeps depth 1.0 and stencil 0x5A
    // from the first clear.
    std::memcpy(&outside, bytes.data() + 40 * 4, 4);
    EXPECT_EQ(inside, (0x800000u << 8) | 0x5A); // depth 0.5, stencil kept
    EXPECT_EQ(outside, 0xFFFFFF5Au);
    // A stencil clear keeps the depth.
    ASSERT_EQ(device->Clear(1, &half, D3DCLEAR_STENCIL, 0, 0.0f, 0x33), D3D_OK);
    std::memcpy(&inside, test::SurfaceBytes(depth, &pitch).data(), 4);
    EXPECT_EQ(inside, (0x800000u << 8) | 0x33);
    EXPECT_EQ(depth->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL); // D24S8 is not lockable
    depth->Release();

    // A 16-bit target gets the colour in its own format.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_R5G6B5, 0, 0, 1, &target, nullptr), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    // Pure red is 0xF800 in R5G6B5, stored low byte first: 00, then F8.
    EXPECT_EQ(test::SurfaceBytes(target)[0], 0x00);
    EXPECT_EQ(test::SurfaceBytes(target)[1], 0xF8);
    target->Release();

    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    // With no depth surface set, a depth clear is refused.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // A count of 1 with no rectangle array is refused.
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, LostDeviceCycleAndResetRules)
{
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    device->SetTexture(0, managed);
    device->SetRenderState(D3DRS_FOGENABLE, 1);

    // While the device is lost, Present, Reset and default-pool creation report the loss, but
    // managed resources can still be made.
    test::LoseDevice(device);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    IDirect3DTexture9* more = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &more, nullptr),
              D3DERR_DEVICELOST);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &more, nullptr),
              D3D_OK);
    more->Release();
    D3DPRESENT_PARAMETERS p = vytest::TestPresentParameters(128, 64);
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);

    test::MakeResettable(device);
    // MakeResettable moves the device to the not-reset state, where Reset is allowed once nothing
    // blocks it.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // A default-pool texture or a held back buffer blocks the reset.
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    target->Release();
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    back->Release();
    // The failed resets leave the device still waiting for a reset.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    const test::DeviceState& s = test::State(device);
    // Reset returns every state to its default, so the fog turned on earlier is off again.
    EXPECT_EQ(s.renderStates[D3DRS_FOGENABLE], 0u);
    EXPECT_EQ(s.textures[0], nullptr); // bindings went with the reset
    // The viewport follows the new 128x64 back buffer.
    EXPECT_EQ(s.viewport.Width, 128u);
    EXPECT_EQ(s.resets, 1u);
    EXPECT_EQ(test::RefCount(managed), 1u); // managed resources survive
    managed->Release();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST(D3D9Formats, VertexFormats)
{
    struct Case
    {
        DWORD fvf;
        bool valid;
        UINT size;
    };
    // Sizes add up the parts: 12 for XYZ or the normal, 16 for XYZW or XYZRHW, and 4 per colour,
    // blend weight or PSIZE. Each texture set adds 4 bytes per coordinate, 2 coordinates unless
    // TEXCOORDSIZE says otherwise, so TEX2 with sizes 3 and 1 is 12 + 12 + 4 = 28. Refused cases
    // include a last-beta flag without blend weights or with both kinds, and a coordinate size for
    // a set beyond the TEX count.
    const Case cases[] = {
        {0, true, 0},
        {D3DFVF_XYZ, true, 12},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, true, 36},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, true, 24},
        {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL, true, 36},
        {D3DFVF_XYZW | D3DFVF_PSIZE, true, 20},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), true, 28},
        {D3DFVF_XYZ | D3DFVF_TEX8 | D3DFVF_TEXCOORDSIZE4(7), true, 12 + 7 * 8 + 16},
        {D3DFVF_XYZ | D3DFVF_RESERVED0, false, 0},
        {D3DFVF_XYZ | 0x2000, false, 0},
        {0x400C | 0x2, false, 0},
        {D3DFVF_XYZ | D3DFVF_LASTBETA_UBYTE4, false, 0},
        {D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR, false, 0},
        {D3DFVF_XYZ | 0x900, false, 0},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(1), false, 0},
        // A stride with bit 31 set is no vertex format.
        {0x80000000u | 32, false, 0},
        {0x80000000u | D3DFVF_XYZ, false, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsValidFVF(c.fvf), c.valid) << std::hex << c.fvf;
        if (c.valid)
        {
            EXPECT_EQ(FVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
        }
    }
}

TEST_F(DeviceTest, VertexFormatsAndLengthsAtCreation)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    // 15 bytes cannot hold one 16-byte vertex of position and diffuse colour.
    EXPECT_EQ(device->CreateVertexBuffer(15, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3DERR_INVALIDCALL);
    // A zero length is refused even with no vertex format.
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexBuffer(4096, 0, 0x80000020u, D3DPOOL_MANAGED, &vb, nullptr),
              D3DERR_INVALIDCALL);
    // Dynamic use is refused in the managed pool.
    EXPECT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.FVF, fvf);
    EXPECT_EQ(desc.Size, 16u);
    vb->Release();
    IDirect3DIndexBuffer9* ib = nullptr;
    // One byte cannot hold a single 16-bit index.
    EXPECT_EQ(device->CreateIndexBuffer(1, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3DERR_INVALIDCALL);
    // A colour format is refused as an index format.
    EXPECT_EQ(device->CreateIndexBuffer(8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetFVF(0x80000000u | 24), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetFVF(fvf), D3D_OK);
    EXPECT_EQ(test::State(device).fvf, fvf);
}

TEST_F(DeviceTest, Declarations)
{
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    struct Case
    {
        std::vector<D3DVERTEXELEMENT9> elements;
        bool valid;
    };
    const D3DVERTEXELEMENT9 pos{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
    const D3DVERTEXELEMENT9 uv{1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0};
    // Refused cases: an empty list, the same usage and index declared twice, a second element at
    // offset 14, stream 16, an unused type, an unknown method or usage, usage index 16, and an end
    // element that is malformed or absent.
    const Case cases[] = {
        {{pos, uv, end}, true},
        {{pos, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, end}, true},
        {{end}, false}, // nothing declared
        {{pos, {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, end}, false}, // twice
        {{pos, {0, 14, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, end}, false}, // offset
        {{pos, {16, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, end}, false}, // stream
        {{pos, {0, 12, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_TEXCOORD, 0}, end}, false}, // type
        {{pos, {0, 12, D3DDECLTYPE_FLOAT2, 7, D3DDECLUSAGE_TEXCOORD, 0}, end}, false}, // method
        {{pos, {0, 12, D3DDECLTYPE_FLOAT2, 0, 14, 0}, end}, false},                    // usage
        {{pos, {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 16}, end}, false},
        {{pos, {0xFF, 0, D3DDECLTYPE_FLOAT2, 0, 0, 0}}, false}, // malformed end
        {std::vector<D3DVERTEXELEMENT9>(66, pos), false},       // no end at all
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        std::vector<D3DVERTEXELEMENT9> elements = cases[i].elements;
        // The 66-element case gets distinct usage and index pairs, so that only the lack of an end
        // element can cause the refusal.
        if (!cases[i].valid && elements.size() == 66)
            for (size_t k = 0; k < elements.size(); ++k)
                elements[k].UsageIndex = BYTE(k % 16), elements[k].Usage = BYTE(k / 16);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        const HRESULT result = device->CreateVertexDeclaration(elements.data(), &declaration);
        EXPECT_EQ(result, cases[i].valid ? D3D_OK : D3DERR_INVALIDCALL) << "case " << i;
        if (declaration)
        {
            UINT count = 0;
            ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
            // GetDeclaration with a null array reports the count, end element included.
            EXPECT_EQ(count, UINT(elements.size()));
            ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
            declaration->Release();
        }
    }
    // A vertex format replaces the declaration (and lets it go).
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    EXPECT_EQ(test::State(device).declaration, nullptr);
}

TEST_F(DeviceTest, ShadersNeedAVersionTheCapsAllowAndAnEndToken)
{
    // The comment token's length of 2 covers the two DWORDs after it, so the function is five
    // DWORDs, and GetFunction reports that size in bytes.
    const DWORD vs[] = {D3DVS_VERSION(3, 0), D3DSHADER_COMMENT(2), 0x42415443u, 7, D3DSIO_END};
    const DWORD ps[] = {D3DPS_VERSION(2, 0), D3DSIO_END};
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs, &vertex), D3D_OK);
    UINT size = 0;
    ASSERT_EQ(vertex->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, sizeof(vs));
    EXPECT_EQ(device->CreatePixelShader(vs, &pixel), D3DERR_INVALIDCALL); // a vertex token
    ASSERT_EQ(device->CreatePixelShader(ps, &pixel), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(vertex), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(pixel), D3D_OK);
    vertex->Release();
    pixel->Release();
    EXPECT_NE(test::State(device).vertexShader, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    // Shader model 2 hardware refuses version 3 shaders, except vertex
    // shaders under software vertex processing.
    device->Release();
    test::AdapterConfig adapter = test::StandardAdapter();
    // With shader model 2 caps on a hardware device, version 3 shaders and pixel float constant 32
    // are refused.
    adapter.caps = test::ShaderModel2Caps();
    test::SetAdapters({adapter});
    device = vytest::CreateTestDevice();
    EXPECT_EQ(device->CreateVertexShader(vs, &vertex), D3DERR_INVALIDCALL);
    const DWORD ps3[] = {D3DPS_VERSION(3, 0), D3DSIO_END};
    EXPECT_EQ(device->CreatePixelShader(ps3, &pixel), D3DERR_INVALIDCALL);
    const float four[4] = {};
    // Pixel float constant 32 lies past the shader model 2 range.
    EXPECT_EQ(device->SetPixelShaderConstantF(32, four, 1), D3DERR_INVALIDCALL);
    device->Release();
    device = vytest::CreateTestDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    ASSERT_EQ(device->CreateVertexShader(vs, &vertex), D3D_OK);
    vertex->Release();
    // A device made with software vertex processing takes the version 3 vertex shader, and it
    // cannot switch that processing off.
    EXPECT_EQ(device->GetSoftwareVertexProcessing(), 1);
    EXPECT_EQ(device->SetSoftwareVertexProcessing(0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, DrawsAreCheckedAgainstTheSceneAndTheBoundBuffers)
{
    // Four XYZ vertices of 12 bytes, and six 16-bit indices forming two triangles over vertices 0
    // to 3.
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(4 * 12);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vb, 0, 12);
    device->SetIndices(ib);
    // The bindings keep both buffers alive after the program's releases.
    vb->Release();
    ib->Release();

    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no scene
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    // A strip of two triangles uses vertices 0 to 3; starting at 1 would need vertex 4, past the
    // buffer.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    // 9 is no primitive type.
    EXPECT_EQ(device->DrawPrimitive(9, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // Index 3 lies outside a declared range of three vertices.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2), D3DERR_INVALIDCALL);
    // Base vertex 1 moves index 3 to vertex 4, past the buffer. On the next line, start index 1
    // needs indices 1 to 6, past the six held.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 1, 2), D3DERR_INVALIDCALL);
    const test::DeviceState& s = test::State(device);
    // Only the two accepted draws count, two triangles each.
    EXPECT_EQ(s.primitivesDrawn, 4u);
    EXPECT_EQ(s.lastDraw.call, test::Call::DrawIndexedPrimitive);

    const float user[3 * 3] = {};
    // One triangle of three 12-byte vertices drawn from memory.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, user, 12), D3D_OK);
    EXPECT_EQ(s.streams[0].buffer, nullptr); // drawing from memory unbinds stream 0
    // The index buffer binding is dropped as well.
    EXPECT_EQ(s.indices, nullptr);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST(D3D9Creation, PresentParametersCapsAndRefusals)
{
    vytest::D3D9LeakCheck leaks;
    test::AdapterConfig adapter = test::StandardAdapter();
    adapter.caps = test::ShaderModel2ACaps();
    // refusedBehavior makes the adapter refuse pure devices, giving NOTAVAILABLE where the flags
    // themselves are accepted.
    adapter.refusedBehavior = D3DCREATE_PUREDEVICE;
    test::SetAdapters({adapter});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    // The reference device reports the adapter's caps: pixel shader 2.0 with 22 temporaries.
    EXPECT_EQ(caps.PS20Caps.NumTemps, 22);

    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS p = vytest::TestPresentParameters();
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw | D3DCREATE_PUREDEVICE, &p, &device),
              D3DERR_NOTAVAILABLE);
    // A request with no vertex-processing flag is refused.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3DERR_INVALIDCALL);
    p.BackBufferCount = 7;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(p.BackBufferCount, 3u); // lowered for the next try
    p.PresentationInterval = D3DPRESENT_INTERVAL_TWO;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device), D3DERR_INVALIDCALL);
    p = vytest::TestPresentParameters();
    p.Windowed = 0;
    // 1000 is refused as a full-screen back buffer width, while the 1280x720 below is accepted.
    p.BackBufferWidth = 1000;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device), D3DERR_INVALIDCALL);
    p.BackBufferWidth = 1280;
    p.BackBufferHeight = 720;
    // D32 is refused as the automatic depth format; D16 is then accepted.
    p.AutoDepthStencilFormat = D3DFMT_D32;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device), D3DERR_INVALIDCALL);
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.Flags = 0;
    win32::test::FailNext("CreateDevice", DWORD(D3DERR_OUTOFVIDEOMEMORY));
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device),
              D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, hw, &p, &device), D3D_OK);
    EXPECT_EQ(test::RefCount(d3d), 2u); // the device holds its Direct3D object
    D3DDISPLAYMODE mode;
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    // The display mode follows the full-screen back buffer, 1280 wide.
    EXPECT_EQ(mode.Width, 1280u);
    DWORD quality = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, &quality),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 8, &quality),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0), D3D_OK);
    // A8R8G8B8 is refused as the adapter format, while X8R8G8B8 is accepted.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0),
              D3DERR_NOTAVAILABLE);
    // The Direct3D object is released first; the device still holds it until the device's own
    // Release.
    d3d->Release();
    EXPECT_EQ(device->Release(), 0u);
    test::ResetAdapters();
}

} // namespace

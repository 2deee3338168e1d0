/*
 * Provides a configurable Direct3D 9 object: each test::AdapterConfig becomes an adapter with a
 * monitor handle from win32::detail::SetMonitors, and the object answers adapter, mode, format,
 * multisample and caps queries from that configuration. The adapter list is an immutable vector
 * held by shared_ptr and replaced whole under a mutex, so an object keeps the list that was
 * current when Direct3DCreate9 made it. Most queries first ask detail::Injected whether a set
 * result is to be returned instead. CreateDevice checks the behavior flags, fills a DeviceSetup,
 * validates the present parameters with CheckPresentParameters and builds the device with
 * detail::MakeDevice.
 */
#include "sdk/d3d9/d3d9.h"

#include "sdk/d3d9/d3d9_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace d3d9
{
namespace
{

// Pairs an adapter's configuration with the monitor handle registered for it.
struct Adapter
{
    test::AdapterConfig config;
    HMONITOR monitor = nullptr;
};

// lock guards only the pointer; the vector it points to is never changed, only replaced.
struct Config
{
    std::mutex lock;
    std::shared_ptr<const std::vector<Adapter>> adapters;
};

// Counts live Direct3D objects for test::LiveObjects.
std::atomic<int> g_live{0};

// One monitor is registered per config, the last field true only for the first entry; the returned
// handles are read by position, one per config in the same order.
std::shared_ptr<const std::vector<Adapter>> MakeAdapters(
    const std::vector<test::AdapterConfig>& configs)
{
    std::vector<win32::detail::Monitor> monitors;
    for (const test::AdapterConfig& c : configs)
        monitors.push_back({c.monitor, c.monitor, c.deviceName, monitors.empty()});
    std::vector<HMONITOR> handles = win32::detail::SetMonitors(monitors);
    auto adapters = std::make_shared<std::vector<Adapter>>();
    for (size_t i = 0; i < configs.size(); ++i)
        adapters->push_back({configs[i], handles[i]});
    return adapters;
}

Config& AdapterState()
{
    // Built on first use with one standard adapter and never deleted, so it stays usable during
    // static destruction.
    static Config* config = []
    {
        auto* c = new Config;
        c->adapters = MakeAdapters({test::StandardAdapter()});
        return c;
    }();
    return *config;
}

// A Direct3D object sees the adapters configured when it was created.
class Direct3D : public IDirect3D9
{
public:
    // Each object is counted both here and in detail::g_liveComObjects; the destructor undoes
    // both.
    explicit Direct3D(std::shared_ptr<const std::vector<Adapter>> adapters)
        : adapters_(std::move(adapters))
    {
        ++g_live;
        ++detail::g_liveComObjects;
    }
    ~Direct3D() override
    {
        --g_live;
        --detail::g_liveComObjects;
    }

    // refs_ starts at 1, the reference the creator receives.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is taken before the possible delete, so no member is read afterwards.
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    UINT GetAdapterCount() override { return UINT(adapters_->size()); }

    HMONITOR GetAdapterMonitor(UINT adapter) override
    {
        const Adapter* a = Find(adapter);
        return a ? a->monitor : nullptr;
    }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        HRESULT injected;
        if (detail::Injected("GetAdapterIdentifier", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a || !id)
            return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER9{};
        // The identifier was zeroed first, so copying at most size - 1 bytes leaves a terminator
        // even for long names.
        std::strncpy(id->Description, a->config.description.c_str(), sizeof(id->Description) - 1);
        std::strncpy(id->DeviceName, a->config.deviceName.c_str(), sizeof(id->DeviceName) - 1);
        std::strncpy(id->Driver, "standin.dll", sizeof(id->Driver) - 1);
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        HRESULT injected;
        if (detail::Injected("GetAdapterDisplayMode", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a || !mode)
            return D3DERR_INVALIDCALL;
        *mode = a->config.desktop;
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        const Adapter* a = Find(adapter);
        if (!a)
            return 0;
        // Only modes of the requested format count, and EnumAdapterModes indexes the same filtered
        // list in configuration order, so valid indices run from 0 to this count minus 1.
        return UINT(std::count_if(a->config.modes.begin(), a->config.modes.end(),
                                  [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index,
                             D3DDISPLAYMODE* out) override
    {
        win32::DWORD error = 0;
        // This query takes its forced failures from win32::detail::ConsumeFailure, returning the
        // stored error as an HRESULT.
        if (win32::detail::ConsumeFailure("EnumAdapterModes", &error))
            return HRESULT(error);
        const Adapter* a = Find(adapter);
        if (!a || !out)
            return D3DERR_INVALIDCALL;
        UINT seen = 0;
        for (const D3DDISPLAYMODE& m : a->config.modes)
        {
            if (m.Format != format)
                continue;
            if (seen++ == index)
            {
                *out = m;
                return D3D_OK;
            }
        }
        return D3DERR_INVALIDCALL;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage,
                              D3DRESOURCETYPE resource, D3DFORMAT check) override
    {
        HRESULT injected;
        if (detail::Injected("CheckDeviceFormat", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a)
            return D3DERR_INVALIDCALL;
        const test::AdapterConfig& c = a->config;
        // Unknown formats (0 bits per pixel) and refused ones fail for every usage; after that,
        // depth-stencil usage needs a listed depth format, depth formats fail for any other usage,
        // and render targets refuse block formats and their own list.
        if (FormatBitsPerPixel(check) == 0 || Contains(c.refusedFormats, check) ||
            (resource == D3DRTYPE_TEXTURE && Contains(c.refusedTextureFormats, check)) ||
            (resource == D3DRTYPE_CUBETEXTURE && Contains(c.refusedCubeFormats, check)))
            return D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return Contains(c.depthFormats, check) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (IsDepthFormat(check))
            return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) &&
            (IsBlockFormat(check) || Contains(c.refusedRenderTargets, check)))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target,
                                   D3DFORMAT depth) override
    {
        HRESULT injected;
        if (detail::Injected("CheckDepthStencilMatch", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a)
            return D3DERR_INVALIDCALL;
        // Only the pairs listed as mismatches fail; every other target and depth pair matches.
        for (const auto& [t, d] : a->config.depthMismatches)
            if (t == target && d == depth)
                return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                            BOOL windowed) override
    {
        HRESULT injected;
        if (detail::Injected("CheckDeviceType", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a)
            return D3DERR_INVALIDCALL;
        if (Contains(a->config.refusedDeviceTypes, type))
            return D3DERR_NOTAVAILABLE;
        // Only these three display formats are offered; the back buffer must equal the display
        // format or be its alpha variant, so X8R8G8B8 accepts A8R8G8B8 while X1R5G5B5 does not.
        if (display != D3DFMT_X8R8G8B8 && display != D3DFMT_R5G6B5 && display != D3DFMT_X1R5G5B5)
            return D3DERR_NOTAVAILABLE;
        const bool matches = backBuffer == display || backBuffer == D3DFMT_UNKNOWN ||
                             (display == D3DFMT_X8R8G8B8 && backBuffer == D3DFMT_A8R8G8B8) ||
                             (display == D3DFMT_X1R5G5B5 && backBuffer == D3DFMT_A1R5G5B5);
        // An unknown back-buffer format is accepted only in windowed mode.
        if (!matches || (backBuffer == D3DFMT_UNKNOWN && !windowed))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* quality) override
    {
        HRESULT injected;
        if (detail::Injected("CheckDeviceMultiSampleType", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a || samples > D3DMULTISAMPLE_16_SAMPLES || FormatBitsPerPixel(format) == 0)
            return D3DERR_INVALIDCALL;
        if (Contains(a->config.refusedDeviceTypes, type))
            return D3DERR_NOTAVAILABLE;
        // No multisampling always reports one quality level.
        DWORD levels = 1;
        if (samples != D3DMULTISAMPLE_NONE)
        {
            // maxSamples below 2 offers no multisampling; the non-maskable type is then allowed
            // whatever the count, the counted types up to maxSamples.
            if (a->config.maxSamples < 2 ||
                (samples != D3DMULTISAMPLE_NONMASKABLE && samples > a->config.maxSamples))
                return D3DERR_NOTAVAILABLE;
            levels = a->config.qualityLevels;
        }
        if (quality)
            *quality = levels;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        HRESULT injected;
        if (detail::Injected("GetDeviceCaps", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a || !caps)
            return D3DERR_INVALIDCALL;
        if (Contains(a->config.refusedDeviceTypes, type))
            return D3DERR_NOTAVAILABLE;
        *caps = a->config.caps;
        // The configured caps are stamped with the device type and ordinal of this query.
        caps->DeviceType = type;
        caps->AdapterOrdinal = adapter;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                         D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** device) override
    {
        HRESULT injected;
        if (detail::Injected("CreateDevice", &injected))
            return injected;
        const Adapter* a = Find(adapter);
        if (!a || !p || !device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        const test::AdapterConfig& c = a->config;
        const DWORD processing =
            behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                        D3DCREATE_MIXED_VERTEXPROCESSING);
        // Exactly one kind of vertex processing; a pure device is a hardware one.
        if (processing == 0 || (processing & (processing - 1)) != 0 ||
            ((behavior & D3DCREATE_PUREDEVICE) &&
             processing != D3DCREATE_HARDWARE_VERTEXPROCESSING))
            return D3DERR_INVALIDCALL;
        // Any bit shared with refusedBehavior refuses the device.
        if (Contains(c.refusedDeviceTypes, type) || (behavior & c.refusedBehavior))
            return D3DERR_NOTAVAILABLE;
        detail::DeviceSetup setup;
        setup.direct3D = this;
        setup.adapter = adapter;
        setup.type = type;
        setup.focusWindow = focus;
        setup.behavior = behavior;
        // Caps are stamped the same way GetDeviceCaps stamps them.
        setup.caps = c.caps;
        setup.caps.DeviceType = type;
        setup.caps.AdapterOrdinal = adapter;
        setup.desktop = c.desktop;
        setup.depthFormats = c.depthFormats;
        setup.modes = c.modes;
        setup.maxSamples = c.maxSamples;
        setup.qualityLevels = c.qualityLevels;
        // CheckPresentParameters may fill defaults into *p before MakeDevice reads it; on failure
        // *device stays null.
        const HRESULT checked = detail::CheckPresentParameters(setup, p);
        if (checked != D3D_OK)
            return checked;
        *device = detail::MakeDevice(setup, *p);
        return D3D_OK;
    }

private:
    template <class T>
    static bool Contains(const std::vector<T>& list, T value)
    {
        return std::find(list.begin(), list.end(), value) != list.end();
    }

    // An out-of-range ordinal gives null, which each query turns into its own failure.
    const Adapter* Find(UINT adapter) const
    {
        return adapter < adapters_->size() ? &(*adapters_)[adapter] : nullptr;
    }

    std::shared_ptr<const std::vector<Adapter>> adapters_;
    std::atomic<ULONG> refs_{1};
};

} // namespace

namespace detail
{

HRESULT CheckPresentParameters(const DeviceSetup& setup, D3DPRESENT_PARAMETERS* p)
{
    if (p->BackBufferCount > 3)
    {
        // The runtime lowers the count to what it can do and refuses the call.
        p->BackBufferCount = 3;
        return D3DERR_INVALIDCALL;
    }
    // Zero back buffers means one.
    if (p->BackBufferCount == 0)
        p->BackBufferCount = 1;
    if (p->Windowed)
    {
        // Windowed defaults stay in the caller's structure: zero sizes become 640x480 and an
        // unknown format the desktop format.
        if (p->BackBufferWidth == 0)
            p->BackBufferWidth = 640;
        if (p->BackBufferHeight == 0)
            p->BackBufferHeight = 480;
        if (p->BackBufferFormat == D3DFMT_UNKNOWN)
            p->BackBufferFormat = setup.desktop.Format;
        if (p->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
            p->PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
            p->PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
            return D3DERR_INVALIDCALL;
    }
    else
    {
        // Full screen needs one of the adapter's modes.
        const D3DFORMAT display = p->BackBufferFormat == D3DFMT_A8R8G8B8   ? D3DFMT_X8R8G8B8
                                  : p->BackBufferFormat == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5
                                                                           : p->BackBufferFormat;
        bool found = false;
        for (const D3DDISPLAYMODE& m : setup.modes)
            found = found || (m.Width == p->BackBufferWidth && m.Height == p->BackBufferHeight &&
                              m.Format == display &&
                              (p->FullScreen_RefreshRateInHz == 0 ||
                               m.RefreshRate == p->FullScreen_RefreshRateInHz));
        if (!found)
            return D3DERR_INVALIDCALL;
    }
    // These checks run after the windowed defaults, so only full-screen or explicitly bad values
    // reach them.
    if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 ||
        FormatBitsPerPixel(p->BackBufferFormat) == 0 || p->SwapEffect < D3DSWAPEFFECT_DISCARD ||
        p->SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        const bool offered = p->MultiSampleType <= D3DMULTISAMPLE_16_SAMPLES &&
                             setup.maxSamples >= 2 &&
                             (p->MultiSampleType == D3DMULTISAMPLE_NONMASKABLE ||
                              p->MultiSampleType <= setup.maxSamples);
        // Multisampling also needs a quality below qualityLevels, the discard swap effect and no
        // lockable back buffer.
        if (!offered || p->MultiSampleQuality >= setup.qualityLevels ||
            p->SwapEffect != D3DSWAPEFFECT_DISCARD ||
            (p->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
            return D3DERR_INVALIDCALL;
    }
    // An automatic depth buffer needs a depth format from the adapter's list.
    if (p->EnableAutoDepthStencil &&
        (!IsDepthFormat(p->AutoDepthStencilFormat) ||
         std::find(setup.depthFormats.begin(), setup.depthFormats.end(),
                   p->AutoDepthStencilFormat) == setup.depthFormats.end()))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

} // namespace detail

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    win32::DWORD error = 0;
    // A forced failure or a wrong SDK version returns null without creating anything.
    if (win32::detail::ConsumeFailure("Direct3DCreate9", &error))
        return nullptr;
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    Config& config = AdapterState();
    std::lock_guard<std::mutex> guard(config.lock);
    // The new object shares the list current at this moment and keeps it even after SetAdapters
    // replaces it.
    return new Direct3D(config.adapters);
}

const char* DXGetErrorStringA(HRESULT result)
{
    // Known results give their names; every other value gives "Unknown".
    switch (static_cast<uint32_t>(result))
    {
    case 0: return "S_OK";
    case 0x8876086Au: return "D3DERR_NOTAVAILABLE";
    case 0x8876086Cu: return "D3DERR_INVALIDCALL";
    case 0x8876017Cu: return "D3DERR_OUTOFVIDEOMEMORY";
    case 0x88760868u: return "D3DERR_DEVICELOST";
    case 0x88760869u: return "D3DERR_DEVICENOTRESET";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    case 0x80004005u: return "E_FAIL";
    default: return "Unknown";
    }
}

namespace test
{

AdapterConfig StandardAdapter(UINT desktopWidth, UINT desktopHeight)
{
    AdapterConfig config;
    config.monitor = {0, 0, win32::LONG(desktopWidth), win32::LONG(desktopHeight)};
    config.desktop = {desktopWidth, desktopHeight, 60, D3DFMT_X8R8G8B8};
    // Sizes larger than the desktop are skipped. A 1024x768 desktop keeps 640x480, 800x600 and
    // 1024x768, giving 3 sizes x 2 formats x 2 rates = 12 modes, ordered by format, then size,
    // then rate.
    static const UINT kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                     {1280, 768},  {1280, 960},  {1280, 1024}, {1360, 768},
                                     {1366, 768},  {1600, 900},  {1600, 1200}, {1680, 1050},
                                     {1920, 1080}, {1920, 1200}, {2560, 1440}};
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
        for (const auto& size : kSizes)
        {
            if (size[0] > desktopWidth || size[1] > desktopHeight)
                continue;
            for (UINT refresh : {60u, 75u})
                config.modes.push_back({size[0], size[1], refresh, format});
        }
    return config;
}

AdapterConfig HeadlessAdapter()
{
    AdapterConfig config = StandardAdapter(1024, 768);
    // With no modes, GetAdapterModeCount returns 0 and every full-screen CreateDevice fails its
    // mode search.
    config.modes.clear();
    return config;
}

void SetAdapters(const std::vector<AdapterConfig>& adapters)
{
    Config& config = AdapterState();
    std::lock_guard<std::mutex> guard(config.lock);
    // Only Direct3D objects created after this call see the new list; the monitors are registered
    // again for it.
    config.adapters = MakeAdapters(adapters);
}

void ResetAdapters()
{
    // Returns to the single standard adapter the state starts with.
    SetAdapters({StandardAdapter()});
}

int LiveObjects()
{
    // Counts Direct3D objects only.
    return g_live.load();
}

} // namespace test
} // namespace d3d9

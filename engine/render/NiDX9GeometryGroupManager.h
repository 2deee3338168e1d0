#pragma once

// Where the renderer's geometry streams live. The manager is the renderer's
// one entry point to the geometry groups: shared groups (static geometry in
// large shared buffers), the unshared group (one buffer per stream) and the
// dynamic group (ring buffers rewritten every frame, given up around a
// device reset). The groups and the packing fill in around these.

#include <cstdint>

#include "engine/core/system/NiMemObject.h"
#include "sdk/d3d9/d3d9.h"

class NiGeometryGroup : public NiMemObject
{
public:
    virtual ~NiGeometryGroup() = default;
    // Releases every device buffer of the group.
    virtual void Purge() {}
    virtual bool IsDynamic() const { return false; }
};

class NiGeometryGroupManager : public NiMemObject
{
public:
    enum : uint32_t
    {
        SHARED = 0,
        UNSHARED = 1,
        DYNAMIC = 2
    };

    NiGeometryGroupManager() { ms_pkManager = this; }
    virtual ~NiGeometryGroupManager()
    {
        if (ms_pkManager == this)
            ms_pkManager = nullptr;
    }

    // A new shared group, or the one unshared or dynamic group; null here.
    virtual NiGeometryGroup* GetGroup(uint32_t) { return nullptr; }

    static NiGeometryGroupManager* GetManager() { return ms_pkManager; }

private:
    static inline NiGeometryGroupManager* ms_pkManager = nullptr;
};

class NiDX9GeometryGroupManager : public NiGeometryGroupManager
{
public:
    // Told whether the device skins in hardware.
    NiDX9GeometryGroupManager(d3d9::IDirect3DDevice9* pkDevice, bool bHardwareSkinning)
        : m_pkD3DDevice(pkDevice), m_bHardwareSkinning(bHardwareSkinning)
    {
    }

    bool GetHardwareSkinning() const { return m_bHardwareSkinning; }

protected:
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    bool m_bHardwareSkinning;
};

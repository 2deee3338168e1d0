#pragma once
// The scene-file form of one cooked mesh (convex, triangle or cloth): cooked
// bytes carried in the file, or the name of a cooked mesh file.  Meshes are
// shared engine-wide by name through the SDK manager's registries.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"
#include "sdk/physx/NxPhysics.h"

class NiPhysXMeshDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    enum : uint8_t
    {
        FLAG_CONVEX = 0x01,
        FLAG_CLOTH = 0x02,
        FLAG_OLDER = 0x04,
        FLAG_THIS_PLATFORM = 0x08,
        FLAG_OTHER_PLATFORM_A = 0x10,
        FLAG_OTHER_PLATFORM_B = 0x20,
    };

    NiPhysXMeshDesc();
    ~NiPhysXMeshDesc() override;

    virtual void ToConvexDesc(NxConvexShapeDesc& desc, bool keepData, bool checkPlatform);
    virtual void ToTriMeshDesc(NxTriangleMeshShapeDesc& desc, bool keepData, bool checkPlatform);
    virtual void ToClothDesc(NxClothMesh*& mesh, bool keepData, bool checkPlatform);
    bool StreamCanSkip() override { return true; }

    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& name) { m_kName = name; }
    uint32_t GetMeshFlags() const { return m_uiMeshFlags; }
    void SetMeshFlags(uint32_t flags) { m_uiMeshFlags = flags; }
    uint32_t GetPagingMode() const { return m_uiPagingMode; }
    void SetPagingMode(uint32_t mode) { m_uiPagingMode = mode; }
    uint8_t GetFlags() const { return m_ucFlags; }
    void SetFlags(uint8_t flags) { m_ucFlags = flags; }
    bool IsConvex() const { return (m_ucFlags & FLAG_CONVEX) != 0; }
    bool IsCloth() const { return !IsConvex() && (m_ucFlags & FLAG_CLOTH) != 0; }
    uint32_t GetDataSize() const { return m_uiDataSize; }
    const unsigned char* GetData() const { return m_pucData; }
    // Copies the cooked bytes (none for size 0).
    void SetData(const void* data, uint32_t size);
    uint16_t GetTableSize() const { return m_usTableSize; }
    const uint16_t* GetTable() const { return m_pusTable; }
    void SetTable(const uint16_t* values, uint16_t count);

    // The last message a descriptor gave on the calling thread (the engine's
    // debug output drops it); for tests.
    static const char* GetLastMessage();

protected:
    // Whether a mesh may be made here: refused with a message for a nameless
    // descriptor, a name too long for a path, or (with the check on) data
    // cooked only for another platform.
    bool MayCreate(const char* operation, const char* kind, bool checkPlatform) const;
    void DropDataUnlessKept(bool keepData);

    uint32_t m_uiMeshFlags = 0;
    NiFixedString m_kName;
    uint32_t m_uiDataSize = 0;
    unsigned char* m_pucData = nullptr;
    uint32_t m_uiPagingMode = 0;
    uint16_t m_usTableSize = 0;
    uint16_t* m_pusTable = nullptr;
    uint8_t m_ucFlags = FLAG_CONVEX;
};

using NiPhysXMeshDescPtr = NiPointer<NiPhysXMeshDesc>;

#pragma once
// Named, reference-counted wrappers of one cooked SDK mesh each, so that the
// SDK manager's registries can share a mesh among every shape that names it.
// They are never written to scene files.
#include "engine/core/object/NiObject.h"
#include "engine/core/system/NiFixedString.h"
#include "sdk/physx/NxPhysics.h"

class NiPhysXMeshDesc;

template <class TMesh>
class NiPhysXMeshBase : public NiObject
{
public:
    const NiFixedString& GetName() const { return m_kName; }
    TMesh* GetMesh() const { return m_pkMesh; }
    NiPhysXMeshDesc* GetMeshDesc() const { return m_pkOwner; }
    void SetMeshDesc(NiPhysXMeshDesc* owner) { m_pkOwner = owner; }

protected:
    NiFixedString m_kName;
    TMesh* m_pkMesh = nullptr;
    bool m_bFlag = true;
    NiPhysXMeshDesc* m_pkOwner = nullptr;
};

#define NI_PHYSX_MESH_CLASS(classname, meshtype)                                                   \
    class classname : public NiPhysXMeshBase<meshtype>                                             \
    {                                                                                              \
        NiDeclareRTTI;                                                                             \
                                                                                                   \
    public:                                                                                        \
        /* From a cooked stream; null when the SDK builds no mesh. */                              \
        static NiPointer<classname> Create(NiPhysXMeshDesc* owner, const NxStream& stream,         \
                                           const NiFixedString& name);                             \
        /* From the cooked mesh file of that name; null when none is built. */                     \
        static NiPointer<classname> CreateFromFile(NiPhysXMeshDesc* owner,                         \
                                                   const NiFixedString& name);                     \
        bool CreateMesh();                                                                         \
        /* Created SDK meshes, for tests of the sharing. */                                        \
        static uint32_t GetCreatedCount();                                                         \
    };

NI_PHYSX_MESH_CLASS(NiPhysXConvexMesh, NxConvexMesh)
NI_PHYSX_MESH_CLASS(NiPhysXTriangleMesh, NxTriangleMesh)
NI_PHYSX_MESH_CLASS(NiPhysXClothMesh, NxClothMesh)

#undef NI_PHYSX_MESH_CLASS

using NiPhysXConvexMeshPtr = NiPointer<NiPhysXConvexMesh>;
using NiPhysXTriangleMeshPtr = NiPointer<NiPhysXTriangleMesh>;
using NiPhysXClothMeshPtr = NiPointer<NiPhysXClothMesh>;

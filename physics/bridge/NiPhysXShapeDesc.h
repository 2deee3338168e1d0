/*
 * Keeps one collision shape's settings between the scene file and the SDK. Each shape kind has a
 * From method that copies an SDK description in and a To method that writes one out, and m_uiType
 * records which kind this descriptor holds. Convex and triangle-mesh shapes also use the mesh
 * descriptor; their To methods take keepData and checkPlatform and are not const. Load, save and
 * equality all go through the one Walk template, so they see the fields in the same order. The SDK
 * shape made from the descriptor is kept alongside as a plain pointer.
 */
#pragma once
// The scene-file form of one collision shape of an actor: the fields of the
// SDK's shape description that the program keeps, one set per shape kind.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"
#include "physics/bridge/NiPhysXMeshDesc.h"
#include "sdk/physx/NxPhysics.h"

class NiPhysXShapeDesc : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPhysXShapeDesc);
    NiDeclareStream;

public:
    // The value m_uiType starts with, before any shape kind has been set.
    static constexpr uint32_t NO_TYPE = 10;

    NiPhysXShapeDesc();
    ~NiPhysXShapeDesc() override;

    virtual void ToShapeDesc(NxShapeDesc& desc) const;
    virtual void ToPlaneDesc(NxPlaneShapeDesc& desc) const;
    virtual void FromPlaneDesc(const NxPlaneShapeDesc& desc);
    virtual void ToSphereDesc(NxSphereShapeDesc& desc) const;
    virtual void FromSphereDesc(const NxSphereShapeDesc& desc);
    virtual void ToBoxDesc(NxBoxShapeDesc& desc) const;
    virtual void FromBoxDesc(const NxBoxShapeDesc& desc);
    virtual void ToCapsuleDesc(NxCapsuleShapeDesc& desc) const;
    virtual void FromCapsuleDesc(const NxCapsuleShapeDesc& desc);
    // Unlike the plain-shape To methods, these two are not const, so they may change this
    // descriptor or its mesh descriptor while filling the SDK description.
    virtual void ToConvexDesc(NxConvexShapeDesc& desc, bool keepData, bool checkPlatform);
    virtual void ToTriMeshDesc(NxTriangleMeshShapeDesc& desc, bool keepData, bool checkPlatform);
    virtual void FromShapeDesc(const NxShapeDesc& desc);
    bool StreamCanSkip() override { return true; }

    uint32_t GetType() const { return m_uiType; }
    void SetType(uint32_t type) { m_uiType = type; }
    const NxMat34& GetLocalPose() const { return m_kLocalPose; }
    void SetLocalPose(const NxMat34& pose) { m_kLocalPose = pose; }
    uint32_t GetShapeFlags() const { return m_uiShapeFlags; }
    void SetShapeFlags(uint32_t flags) { m_uiShapeFlags = flags; }
    uint16_t GetCollisionGroup() const { return m_usGroup; }
    void SetCollisionGroup(uint16_t group) { m_usGroup = group; }
    uint16_t GetMaterialIndex() const { return m_usMaterialIndex; }
    void SetMaterialIndex(uint16_t index) { m_usMaterialIndex = index; }
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float r) { m_fRadius = r; }
    float GetHeight() const { return m_fHeight; }
    void SetHeight(float h) { m_fHeight = h; }
    const NxVec3& GetDimensions() const { return m_kDimensions; }
    void SetDimensions(const NxVec3& d) { m_kDimensions = d; }
    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& name) { m_kName = name; }
    const NxGroupsMask& GetGroupsMask() const { return m_kGroupsMask; }
    void SetGroupsMask(const NxGroupsMask& mask) { m_kGroupsMask = mask; }
    // Returns the raw pointer held by the smart pointer, so the caller takes no reference of its
    // own.
    NiPhysXMeshDesc* GetMeshDesc() const { return m_spMeshDesc; }
    void SetMeshDesc(NiPhysXMeshDesc* desc) { m_spMeshDesc = desc; }
    NxShape* GetShape() const { return m_pkShape; }
    void SetShape(NxShape* shape) { m_pkShape = shape; }

protected:
    // True only for the convex and triangle-mesh kinds. Those are the kinds whose To methods take
    // the mesh options, and m_spMeshDesc goes with them.
    bool HasMesh() const { return m_uiType == NX_SHAPE_CONVEX || m_uiType == NX_SHAPE_MESH; }
    // The stored fields as load, save and equality walk them (o: the object
    // compared with, else this one).
    template <class W>
    void Walk(W& w, const NiPhysXShapeDesc& o);

    // Starts at NO_TYPE, so HasMesh reports false until a kind is set.
    uint32_t m_uiType = NO_TYPE;
    NxMat34 m_kLocalPose;
    uint32_t m_uiShapeFlags = 8;
    uint16_t m_usGroup = 0;
    uint16_t m_usMaterialIndex = 0;
    float m_fDensity = 1.0f;
    float m_fMass = -1.0f;
    float m_fSkinWidth = -1.0f;
    NiFixedString m_kName;
    NxGroupsMask m_kGroupsMask;
    float m_fRadius = 0;
    float m_fHeight = 0;
    NxVec3 m_kDimensions;
    uint32_t m_uiCapsuleFlags = 0;
    // Held by smart pointer, so this descriptor keeps the mesh descriptor alive. SetMeshDesc swaps
    // the reference.
    NiPhysXMeshDescPtr m_spMeshDesc;
    // A plain pointer with no reference counting. It is null until SetShape is called.
    NxShape* m_pkShape = nullptr;
};

using NiPhysXShapeDescPtr = NiPointer<NiPhysXShapeDesc>;

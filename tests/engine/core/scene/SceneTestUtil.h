/*
 * Declares test scene classes that plug into NiStream, cloning and the property defaults, plus a
 * scoped installer of default properties and a tolerant point comparison. TestGeometry and
 * BoundOnlyGeometry write their model bound after their base body and derive the world bound from
 * it. TestProperty streams a type and a tag, and refuses a type outside the property table.
 * TestController records its updates. RegisterSceneTestLoaders adds the stream loaders for
 * TestGeometry and TestProperty.
 */
#pragma once

// Small scene objects for the scene-graph tests: a geometry leaf with a
// model-space bound, a property of any type and a controller that counts
// its updates.

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiProperty.h"
#include "engine/core/scene/NiNode.h"

class TestGeometry : public NiGeometry
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new TestGeometry; }
    bool LoadBinary(NiStream& kStream) override
    {
        if (!NiGeometry::LoadBinary(kStream))
            return false;
        // The bound follows the NiGeometry body in the stream, and SaveBinary writes them in the
        // same order.
        m_kModelBound.LoadBinary(kStream);
        return !kStream.GetLoadFailed();
    }
    void SaveBinary(NiStream& kStream) override
    {
        NiGeometry::SaveBinary(kStream);
        m_kModelBound.SaveBinary(kStream);
    }
    bool IsEqual(NiObject* pkObject) override
    {
        return NiGeometry::IsEqual(pkObject) &&
               static_cast<TestGeometry*>(pkObject)->m_kModelBound == m_kModelBound;
    }

    explicit TestGeometry(const NiBound& kModelBound = NiBound(NiPoint3(0, 0, 0), 1.0f))
        : m_kModelBound(kModelBound)
    {
    }
    // The bound stays centred at the origin in model space and the position goes into the local
    // translate. Once the world transform is updated, the world bound lands at (fX, fY, fZ).
    TestGeometry(float fX, float fY, float fZ, float fRadius)
        : m_kModelBound(NiPoint3(0, 0, 0), fRadius)
    {
        SetTranslate(fX, fY, fZ);
    }

    // The world bound is the model bound carried through the world transform, so it moves and
    // scales with the object.
    void UpdateWorldBound() override { m_kWorldBound.Update(m_kModelBound, m_kWorld); }
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        // The clone gets the same model bound, and NiAVObject::CopyMembers copies the scene-object
        // members through the cloning process.
        TestGeometry* pkClone = new TestGeometry(m_kModelBound);
        NiAVObject::CopyMembers(pkClone, kCloning);
        return pkClone;
    }

    NiBound m_kModelBound;
};

// The scene fuzz target's leaf ("FuzzGeometry" in its seeds and findings):
// the scene-object body and a model bound, without the geometry part, so the
// fuzzer spends its time on the scene graph rather than on geometry bodies.
class BoundOnlyGeometry : public TestGeometry
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new BoundOnlyGeometry; }
    bool LoadBinary(NiStream& kStream) override
    {
        // NiAVObject rather than NiGeometry: the stream holds the scene-object body and then the
        // bound, with no geometry part.
        if (!NiAVObject::LoadBinary(kStream))
            return false;
        m_kModelBound.LoadBinary(kStream);
        return !kStream.GetLoadFailed();
    }
    void SaveBinary(NiStream& kStream) override
    {
        NiAVObject::SaveBinary(kStream);
        m_kModelBound.SaveBinary(kStream);
    }
    // Linking and registering also stop at NiAVObject, matching the load and save above, which
    // skip NiGeometry's part.
    void LinkObject(NiStream& kStream) override { NiAVObject::LinkObject(kStream); }
    bool RegisterStreamables(NiStream& kStream) override
    {
        return NiAVObject::RegisterStreamables(kStream);
    }
};

class TestProperty : public NiProperty
{
    NiDeclareRTTI;

public:
    // Type 0 is a placeholder that LoadBinary overwrites along with the tag.
    static NiObject* CreateObject() { return new TestProperty(0); }
    bool LoadBinary(NiStream& kStream) override
    {
        if (!NiProperty::LoadBinary(kStream))
            return false;
        NiStreamLoadBinary(kStream, m_uiType);
        NiStreamLoadBinary(kStream, m_iTag);
        // A type of MAX_TYPES or more is refused, so Type() stays a valid index into per-type
        // tables such as NiProperty's defaults.
        return !kStream.GetLoadFailed() && m_uiType < MAX_TYPES;
    }
    void SaveBinary(NiStream& kStream) override
    {
        NiProperty::SaveBinary(kStream);
        NiStreamSaveBinary(kStream, m_uiType);
        NiStreamSaveBinary(kStream, m_iTag);
    }

    explicit TestProperty(unsigned int uiType, int iTag = 0) : m_uiType(uiType), m_iTag(iTag) {}
    // The type is chosen per instance, so this one class can stand in for a property of any type.
    unsigned int Type() const override { return m_uiType; }
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        TestProperty* pkClone = new TestProperty(m_uiType, m_iTag);
        // The clone takes the type and tag; NiObjectNET::CopyMembers copies the base members.
        NiObjectNET::CopyMembers(pkClone, kCloning);
        return pkClone;
    }
    bool IsEqual(NiObject* pkObject) override
    {
        return NiProperty::IsEqual(pkObject) &&
               static_cast<TestProperty*>(pkObject)->m_iTag == m_iTag &&
               static_cast<TestProperty*>(pkObject)->m_uiType == m_uiType;
    }

    unsigned int m_uiType;
    int m_iTag;
};

class TestController : public NiTimeController
{
    NiDeclareRTTI;

public:
    explicit TestController(bool bTransform = false) : m_bTransform(bTransform) {}
    // Each update adds one to m_iUpdates and records its time; m_fLastTime stays -1 until the
    // first update.
    void Update(float fTime) override
    {
        m_iUpdates++;
        m_fLastTime = fTime;
    }
    bool IsTransformController() const override { return m_bTransform; }
    // Always true, so the controller accepts any target.
    bool TargetIsRequiredType() const override { return true; }

    bool m_bTransform;
    int m_iUpdates = 0;
    float m_fLastTime = -1.0f;
};

// Installs a default property of every type for the life of a test.
class ScopedDefaultProperties
{
public:
    ScopedDefaultProperties()
    {
        for (unsigned int i = 0; i < NiProperty::MAX_TYPES; i++)
        {
            // Tag -1, unlike the constructor's default tag of 0, lets a test tell an installed
            // default from its own properties.
            m_aspDefaults[i] = new TestProperty(i, -1);
            // m_aspDefaults keeps each one referenced, and the destructor sets every type's
            // default back to null.
            NiProperty::SetDefault(i, m_aspDefaults[i]);
        }
    }
    ~ScopedDefaultProperties()
    {
        for (unsigned int i = 0; i < NiProperty::MAX_TYPES; i++)
            NiProperty::SetDefault(i, nullptr);
    }
    NiPropertyPtr m_aspDefaults[NiProperty::MAX_TYPES];
};

inline bool NearlyEqual(const NiPoint3& a, const NiPoint3& b, float fEps = 1e-5f)
{
    // Absolute tolerance per axis: at the default 1e-5, (1, 2, 3) equals (1.000004, 2, 3) but not
    // (1.00002, 2, 3).
    return std::fabs(a.x - b.x) <= fEps && std::fabs(a.y - b.y) <= fEps &&
           std::fabs(a.z - b.z) <= fEps;
}

// Registers the scene-graph loaders and the test classes' own.
void RegisterSceneTestLoaders();

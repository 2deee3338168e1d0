#pragma once
// Small concrete classes over the abstract bases, registered with the
// stream for the scene-file tests.
#include "engine/core/geometry/NiAllocationGroup.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"

#include <string>
#include <vector>

namespace niftest
{
// A named object with nothing of its own.
class TestNode : public NiObjectNET
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new TestNode; }
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        TestNode* pkClone = new TestNode;
        CopyMembers(pkClone, kCloning);
        return pkClone;
    }
    bool LoadBinary(NiStream& kStream) override { return NiObjectNET::LoadBinary(kStream); }
};

// A controller that records the times it was updated with.
class TestController : public NiTimeController
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new TestController; }
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        TestController* pkClone = new TestController;
        CopyMembers(pkClone, kCloning);
        return pkClone;
    }
    void Update(float fTime) override { m_kUpdates.push_back(fTime); }
    bool TargetIsRequiredType() const override { return true; }
    bool IsStreamable() const override { return m_bStreamable; }
    bool IsVertexController() const override { return m_bVertex; }

    std::vector<float> m_kUpdates;
    bool m_bStreamable = true;
    bool m_bVertex = false;
};

// Carves an array of its own from the file's allocation group: a group
// index, then a u32 count and that many floats.
class TestGroupUser : public NiObject
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new TestGroupUser; }
    ~TestGroupUser() override
    {
        if (!m_spGroup)
            delete[] m_pfValues;
    }
    bool LoadBinary(NiStream& kStream) override;
    void SaveBinary(NiStream& kStream) override;
    NiAllocationGroup* GetGroup() const override { return m_spGroup; }
    void SetGroup(NiAllocationGroup* pkGroup) override { m_spGroup = pkGroup; }
    uint32_t GetBlockAllocationSize() const override { return m_uiCount * 4; }

    NiAllocationGroupPtr m_spGroup;
    float* m_pfValues = nullptr;
    uint32_t m_uiCount = 0;
    bool m_bFromGroup = false;
};

// Reads an integer, then puts an integer extra data holding it in its own
// place, as texture objects do when the palette already has their image.
class TestReplacer : public NiObject
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new TestReplacer; }
    bool LoadBinary(NiStream& kStream) override;
};

// Saves the stream's top objects into a byte string (empty on failure).
std::string SaveToBytes(NiStream& kStream);
// Loads a byte string.
bool LoadFromBytes(NiStream& kStream, const std::string& kBytes);

// Registers the engine's and these test classes once.
void RegisterTestLoaders();
} // namespace niftest

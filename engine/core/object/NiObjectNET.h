#pragma once

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"

#include <atomic>
#include <cstdint>

class NiExtraData;
class NiTimeController;
NiSmartPointer(NiTimeController);

// A named object with a chain of time controllers and a list of extra data
// kept in order of their name handles, so lookups by name are a binary
// search over handles.
class NiObjectNET : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiObjectNET);
    NiDeclareAbstractStream;

public:
    NiObjectNET();
    ~NiObjectNET() override;

    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& kName) { m_kName = kName; }

    // Controllers.
    NiTimeController* GetControllers() const;
    void PrependController(NiTimeController* pkControl);
    void RemoveController(NiTimeController* pkControl);
    void RemoveAllControllers();
    NiTimeController* GetControllerOfType(const NiRTTI* pkRTTI) const;

    // Extra data.
    bool AddExtraData(NiExtraData* pkExtra);
    bool InsertExtraData(NiExtraData* pkExtra);
    bool SetExtraDataSize(uint16_t usSize);
    NiExtraData* GetExtraData(const NiFixedString& kName) const;
    NiExtraData* GetExtraData(const char* pcName) const
    {
        return GetExtraData(NiFixedString(pcName));
    }
    uint16_t GetExtraDataSize() const { return m_usExtraDataSize; }
    uint16_t GetExtraDataCapacity() const { return m_usMaxSize; }
    NiExtraData* GetExtraDataAt(uint16_t usIndex) const
    {
        return usIndex < m_usExtraDataSize ? m_ppkExtra[usIndex] : nullptr;
    }
    bool RemoveExtraData(const NiFixedString& kName);
    void RemoveExtraDataAt(uint16_t usIndex);
    void RemoveAllExtraData();

    void ProcessClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // Objects that own further animated objects (properties, children)
    // visit them here, so that starting or stopping the animations of an
    // object reaches the whole subtree.
    virtual void ForEachAnimatedChild(void (*pfnVisit)(NiObjectNET*, void*), void* pvData);
    // Called when a controller that deforms vertices takes this object as
    // its target; geometry marks its data as changing every frame.
    virtual void OnVertexControllerAttached() {}

    // Set once another object registers a link to this one (NiObjectLink),
    // so that only such objects look for links to clear as they go.
    void MarkLinkTarget() { m_bLinkTarget.store(true, std::memory_order_relaxed); }

protected:
    // Index of the item with the name, or -1.
    int FindExtraData(const char* pcHandle) const;

    NiFixedString m_kName;
    NiTimeControllerPtr m_spControllers;
    NiExtraData** m_ppkExtra = nullptr;
    uint16_t m_usExtraDataSize = 0;
    uint16_t m_usMaxSize = 0;
    std::atomic<bool> m_bLinkTarget{false};
};

NiSmartPointer(NiObjectNET);

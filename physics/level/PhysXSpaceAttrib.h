#pragma once
// Marked volumes of the level (map change, map load, indoors, event, water,
// home): invisible actors of a collision model whose names carry a keyword
// and a number.  Registering a slot takes its marked actors out of the
// simulation; the point tests then ask which volumes enclose a point.
#include <cstdint>

#include "sdk/physx/NxPhysics.h"

class CPhysX;

struct SpaceAttributeEntry
{
    int32_t m_iSlot = -1;
    int32_t m_iActorIndex = 0;
    NxActor* m_pkActor = nullptr;
    int32_t m_iKind = -1;
    int32_t m_iValue = 0;
};

class CPhysXSpaceAttrib : public NxUserRaycastReport
{
public:
    static constexpr int32_t kCapacity = 128;
    enum : int32_t
    {
        KIND_MAP_CHANGE = 0,
        KIND_MAP_LOAD = 1,
        KIND_INDOOR = 2,
        KIND_EVENT = 3,
        KIND_WATER = 4,
        KIND_HOME = 5,
        KIND_COUNT = 6,
    };

    // Told of every enclosing volume; an answer of 1 stops the query.
    class CheckCallbackObject
    {
    public:
        virtual ~CheckCallbackObject() = default;
        virtual int32_t OnSpaceAttribute(int32_t iKind, int32_t iValue) = 0;
    };

    CPhysXSpaceAttrib();
    ~CPhysXSpaceAttrib() override;

    static CPhysXSpaceAttrib* GetInstance() { return ms_pkInstance; }
    static CPhysXSpaceAttrib* Create();
    static void Destroy();

    void Register(int32_t iSlot);
    // Frees the places of the slot's entries (later entries move up).
    void Unregister(int32_t iSlot);
    void Reset() { m_iCount = 0; }
    void Check(float fX, float fY, float fZ, CheckCallbackObject* pkCallback, int32_t iFilter);
    bool Contains(float fX, float fY, float fZ, int32_t iKind);
    int32_t GetAttribute(const NxActor* pkActor, int32_t* piValue) const;
    bool IsSpaceActor(const NxActor* pkActor) const;
    int32_t FindEntryByShape(const NxShape* pkShape) const;
    bool onHit(const NxRaycastHit& kHit) override;

    int32_t GetCount() const { return m_iCount; }
    const SpaceAttributeEntry& GetEntry(int32_t i) const { return m_akEntries[i]; }
    static const char* GetKeyword(int32_t iKind);

private:
    void CastPair(float fX, float fY, float fZ, int32_t iUpMode);

    static inline CPhysXSpaceAttrib* ms_pkInstance = nullptr;

    SpaceAttributeEntry m_akEntries[kCapacity];
    int32_t m_iCount = 0;
    int32_t m_iMode = 0;
    CheckCallbackObject* m_pkCallback = nullptr;
    int32_t m_iFilter = -1;
    uint32_t m_auiMarks[kCapacity] = {};
    CPhysX* m_pkFacade = nullptr;
};

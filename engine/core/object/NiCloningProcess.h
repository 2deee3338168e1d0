#pragma once
// The state of one clone operation: which objects were cloned into what,
// which were processed, and how names and effect/node relations are copied.
#include <cstdint>

#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiTMap.h"

class NiObject;

class NiCloningProcess : public NiMemObject
{
public:
    enum CopyType : uint32_t
    {
        COPY_NONE = 0,   // names are not copied
        COPY_EXACT = 1,  // names are copied as they are
        COPY_UNIQUE = 2, // names are copied with the append character added
    };

    explicit NiCloningProcess(uint32_t hashSize = 37)
        : m_pkCloneMap(new NiTPointerMap<NiObject*, NiObject*>(hashSize)),
          m_pkProcessMap(new NiTPointerMap<NiObject*, bool>(hashSize)),
          m_eCopyType(ms_eDefaultCopyType), m_cAppendChar(ms_cDefaultAppendChar)
    {
    }
    ~NiCloningProcess()
    {
        delete m_pkCloneMap;
        delete m_pkProcessMap;
    }
    NiCloningProcess(const NiCloningProcess&) = delete;
    NiCloningProcess& operator=(const NiCloningProcess&) = delete;

    NiTPointerMap<NiObject*, NiObject*>* m_pkCloneMap;
    NiTPointerMap<NiObject*, bool>* m_pkProcessMap;
    CopyType m_eCopyType;
    // How a cloned node receives its source's dynamic effects, and a cloned
    // effect its source's node lists: 0 none, 1 only what was cloned in the
    // same operation, otherwise all of them (clones where made).
    uint32_t m_uiEffectRelationBehavior = 1;
    uint32_t m_uiNodeRelationBehavior = 1;
    char m_cAppendChar;

    static CopyType GetDefaultCopyType() { return ms_eDefaultCopyType; }
    static void SetDefaultCopyType(CopyType type) { ms_eDefaultCopyType = type; }
    static char GetDefaultAppendCharacter() { return ms_cDefaultAppendChar; }
    static void SetDefaultAppendCharacter(char c) { ms_cDefaultAppendChar = c; }

private:
    static inline CopyType ms_eDefaultCopyType = COPY_NONE;
    static inline char ms_cDefaultAppendChar = '$';
};

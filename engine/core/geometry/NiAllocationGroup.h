#pragma once

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

#include <cstddef>
#include <cstdint>

// One block of memory shared by the arrays of several objects of one scene
// file. The stream makes the groups of a file; objects carve their arrays
// from a group and hold a reference on it for as long as the arrays live, so
// the block goes away with its last user (or with the stream, when no
// object took anything from it). A request that does not fit in what is
// left answers null and the caller takes its array from the heap instead.
class NiAllocationGroup : public NiRefObject
{
public:
    explicit NiAllocationGroup(uint32_t uiSize = 0);
    ~NiAllocationGroup() override;

    NiAllocationGroup(const NiAllocationGroup&) = delete;
    NiAllocationGroup& operator=(const NiAllocationGroup&) = delete;

    // The next uiBytes of the block (4-byte aligned), or null when they do
    // not fit in the bytes left.
    void* Allocate(size_t uiBytes);

    uint32_t GetSize() const { return m_uiSize; }
    // Bytes still free in the block.
    size_t GetFreeBytes() const { return m_uiSize - m_uiUsed; }
    // Number of arrays carved so far.
    uint32_t GetUserCount() const { return m_uiUserCount; }

private:
    uint32_t m_uiSize;
    unsigned char* m_pucBlock = nullptr;
    size_t m_uiUsed = 0;
    uint32_t m_uiUserCount = 0;
};

using NiAllocationGroupPtr = NiPointer<NiAllocationGroup>;

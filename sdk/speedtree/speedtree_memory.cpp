// The kit's memory: every block carries a small header in front of it that
// names the allocator it came from and its size, so that it goes back to the
// right place and the running count falls by what it rose.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "sdk/speedtree/speedtree.h"

namespace
{

std::atomic<CSpeedTreeAllocator*> g_pAllocator{nullptr};
std::atomic<int64_t> g_iInUse{0};

struct BlockHeader
{
    CSpeedTreeAllocator* m_pAllocator;
    size_t m_uiSize;
    size_t m_uiHeader;
    size_t m_uiAlignment;
};

size_t HeaderSize(size_t uiAlignment)
{
    // A multiple of the alignment that holds the header, so the block
    // behind it keeps the alignment.
    size_t uiHeader = std::max<size_t>(uiAlignment, 32);
    while (uiHeader < sizeof(BlockHeader))
        uiHeader += uiAlignment;
    return uiHeader;
}

BlockHeader* HeaderOf(void* pBlock)
{
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(pBlock) -
                                          sizeof(BlockHeader));
}

} // namespace

void CSpeedTreeRT::SetAllocator(CSpeedTreeAllocator* pAllocator)
{
    g_pAllocator.store(pAllocator);
}

CSpeedTreeAllocator* CSpeedTreeRT::GetAllocator()
{
    return g_pAllocator.load();
}

void* CSpeedTreeRT::Allocate(size_t uiSize, size_t uiAlignment)
{
    if (uiAlignment < alignof(std::max_align_t))
        uiAlignment = alignof(std::max_align_t);
    if ((uiAlignment & (uiAlignment - 1)) != 0)
        throw CSpeedTreeAllocationError();
    size_t uiHeader = HeaderSize(uiAlignment);
    if (uiSize > SIZE_MAX - uiHeader)
        throw CSpeedTreeAllocationError();
    size_t uiTotal = uiHeader + uiSize;

    CSpeedTreeAllocator* pAllocator = g_pAllocator.load();
    void* pRaw = pAllocator ? pAllocator->Alloc(uiTotal, uiAlignment)
                            : ::operator new(uiTotal, std::align_val_t(uiAlignment), std::nothrow);
    if (!pRaw)
        throw CSpeedTreeAllocationError();

    void* pBlock = static_cast<unsigned char*>(pRaw) + uiHeader;
    BlockHeader kHeader{pAllocator, uiSize, uiHeader, uiAlignment};
    std::memcpy(HeaderOf(pBlock), &kHeader, sizeof kHeader);
    g_iInUse.fetch_add(int64_t(uiSize));
    return pBlock;
}

void CSpeedTreeRT::Release(void* pBlock)
{
    if (!pBlock)
        return;
    BlockHeader kHeader;
    std::memcpy(&kHeader, HeaderOf(pBlock), sizeof kHeader);
    g_iInUse.fetch_sub(int64_t(kHeader.m_uiSize));
    void* pRaw = static_cast<unsigned char*>(pBlock) - kHeader.m_uiHeader;
    if (kHeader.m_pAllocator)
        kHeader.m_pAllocator->Free(pRaw);
    else
        ::operator delete(pRaw, std::align_val_t(kHeader.m_uiAlignment));
}

int64_t CSpeedTreeRT::GetMemoryInUse()
{
    return g_iInUse.load();
}

void* CSpeedTreeRT::operator new(size_t uiSize)
{
    return Allocate(uiSize, alignof(std::max_align_t));
}

void CSpeedTreeRT::operator delete(void* pBlock)
{
    Release(pBlock);
}

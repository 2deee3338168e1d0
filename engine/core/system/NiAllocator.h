#pragma once
// The engine's replaceable allocator, the single memory manager that holds
// it, and the plain allocation entry points.
#include <atomic>
#include <cstddef>
#include <cstdint>

// Which entry point made a request.
enum NiMemEventType : uint32_t
{
    NI_MEM_OPER_NEW = 1,
    NI_MEM_OPER_NEW_ARRAY = 2,
    NI_MEM_OPER_DELETE = 3,
    NI_MEM_OPER_DELETE_ARRAY = 4,
    NI_MEM_MALLOC = 5,
    NI_MEM_REALLOC = 6,
    NI_MEM_ALIGNEDMALLOC = 7,
    NI_MEM_ALIGNEDREALLOC = 8,
    NI_MEM_FREE = 9,
    NI_MEM_ALIGNEDFREE = 10,
};

// Every engine block is aligned for any fundamental type.  The default
// alignment of the plain entry points, and the size of the prefix in front
// of blocks whose size the caller does not give back.
inline constexpr size_t NI_MEM_DEFAULT_ALIGNMENT = alignof(std::max_align_t);
inline constexpr size_t NI_MEM_PREFIX_SIZE = NI_MEM_DEFAULT_ALIGNMENT;
// A size of "unknown" in deallocation and reallocation requests.
inline constexpr size_t NI_MEM_SIZE_UNKNOWN = static_cast<size_t>(-1);

class NiAllocator
{
public:
    virtual ~NiAllocator() = default;

    virtual void* Allocate(size_t& size, size_t& alignment, NiMemEventType eventType,
                           bool provideAccurateSizeOnDeallocate, const char* file, int line,
                           const char* function) = 0;
    virtual void Deallocate(void* memory, NiMemEventType eventType, size_t sizeInBytes) = 0;
    virtual void* Reallocate(void* memory, size_t& size, size_t& alignment,
                             NiMemEventType eventType, bool provideAccurateSizeOnDeallocate,
                             size_t currentSize, const char* file, int line,
                             const char* function) = 0;
    virtual bool TrackAllocation(const void*, size_t, NiMemEventType, const char*, int,
                                 const char*) = 0;
    virtual bool TrackDeallocation(const void*, NiMemEventType) = 0;
    virtual bool Mark(const void*, size_t, uint32_t) = 0;
    virtual void Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual bool CheckAddress(const void*) = 0;
};

// What engine start-up installs: the allocator, and whether start-up made
// the options and the allocator itself.
struct NiEngineOptions
{
    NiAllocator* m_pAllocator = nullptr;
    bool m_bCreatedByEngine = false;
};

class NiMemoryManager
{
public:
    // The single manager; null until memory start-up.
    // Read without a lock by every allocation: a thread that sees the
    // manager also sees it made (the store that publishes it releases).
    static NiMemoryManager* GetMemoryManager()
    {
        return ms_pMemManager.load(std::memory_order_acquire);
    }
    static bool IsInitialized() { return GetMemoryManager() != nullptr; }
    NiAllocator* GetAllocator() const { return m_pAllocator; }

    // Memory start-up, once per process: creates the manager, installs the
    // allocator of the options (a default allocator when it has none) and
    // initialises it.  Later calls do nothing and return false.
    static bool Startup(NiAllocator* allocator);

private:
    explicit NiMemoryManager(NiAllocator* allocator) : m_pAllocator(allocator) {}
    NiAllocator* m_pAllocator;
    static std::atomic<NiMemoryManager*> ms_pMemManager;
};

void NiMemoryStartup(NiEngineOptions* options);

// The manager's allocator.  An allocation made before engine start-up starts
// memory with the default allocator rather than reading through a null
// manager.
NiAllocator& NiStartMemoryForAllocation();
inline NiAllocator& NiGetAllocator()
{
    if (NiMemoryManager* manager = NiMemoryManager::GetMemoryManager())
        return *manager->GetAllocator();
    return NiStartMemoryForAllocation();
}

void* NiAlloc(size_t size);
void* NiRealloc(void* memory, size_t size);
void NiFree(void* memory);
void* NiAlignedAlloc(size_t size, size_t alignment);
void NiAlignedFree(void* memory);

// Typed helpers over NiAlloc/NiFree for arrays of plain values.
template <class T>
T* NiAllocArray(size_t count)
{
    return static_cast<T*>(NiAlloc(count * sizeof(T)));
}

#include "Src/VeylithLite/vySystem.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// ------------------------------------------------------------ fatal errors

vyFatalException::vyFatalException(const char* text)
{
    std::snprintf(text_, sizeof(text_), "%s", text ? text : "");
}

void vyFatalError(const char* format, ...)
{
    char text[vyFatalException::kCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw vyFatalException(text);
}

// ------------------------------------------------------------ memory

namespace
{

const vySystemAllocator kRuntimeAllocator = {&std::malloc, &std::realloc, &std::free};
std::atomic<const vySystemAllocator*> g_allocator{&kRuntimeAllocator};
std::atomic<vyCacheDropFn> g_cacheDrop{nullptr};

// The memory lock: one re-entrant lock for every thread (re-entrant because
// the cache drop frees blocks while it is held).  The system allocator is
// itself safe from every thread, so a block is taken, resized and given back
// without the lock; only the rescue of a failed request (drop the unused
// cache entries, try again) runs under it, one thread at a time.  Built on
// first use and never destroyed, so that blocks freed during static
// destruction still find it.
std::recursive_mutex& MemoryLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

class MemoryGuard
{
public:
    MemoryGuard() { MemoryLock().lock(); }
    ~MemoryGuard() { MemoryLock().unlock(); }
};

void DropUnusedCache()
{
    if (vyCacheDropFn drop = g_cacheDrop.load())
        drop();
}

size_t RoundForRealloc(size_t size)
{
    if (size == 0)
        size = 1;
    if (size > SIZE_MAX - 31)
        return 0;
    return (size + 31) & ~size_t{31};
}

} // namespace

void vyLockMemory()
{
    MemoryLock().lock();
}

void vyUnlockMemory()
{
    MemoryLock().unlock();
}

void vySetCacheDropHook(vyCacheDropFn drop)
{
    g_cacheDrop = drop;
}

void vySetSystemAllocator(const vySystemAllocator* allocator)
{
    g_allocator = allocator ? allocator : &kRuntimeAllocator;
}

void* vyAllocate(size_t size)
{
    if (size == 0)
        size = 1;
    if (void* block = g_allocator.load(std::memory_order_acquire)->allocate(size))
        return block;
    MemoryGuard guard;
    DropUnusedCache();
    return g_allocator.load()->allocate(size);
}

void* vyMalloc(size_t size)
{
    void* block = vyAllocate(size);
    if (!block)
        vyFatalError("Malloc(%zu), Out of memory", size);
    return block;
}

void* vyCalloc(size_t count, size_t size)
{
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total))
        vyFatalError("Calloc(%zu,%zu), Out of memory", count, size);
    void* block = vyAllocate(total);
    if (!block)
    {
        MemoryGuard guard;
        DropUnusedCache();
        block = vyAllocate(total);
    }
    if (!block)
        vyFatalError("Calloc(%zu,%zu), Out of memory", count, size);
    std::memset(block, 0, total == 0 ? 1 : total);
    return block;
}

void* vyTryRealloc(void* block, size_t size)
{
    size_t rounded = RoundForRealloc(size);
    if (rounded == 0)
        return nullptr;
    void* grown = g_allocator.load(std::memory_order_acquire)->reallocate(block, rounded);
    if (!grown)
    {
        MemoryGuard guard;
        DropUnusedCache();
        grown = g_allocator.load()->reallocate(block, rounded);
    }
    return grown;
}

void* vyRealloc(void* block, size_t size)
{
    void* grown = vyTryRealloc(block, size);
    if (!grown)
    {
        size_t rounded = RoundForRealloc(size);
        vyFatalError("Realloc %zu, Out of memory", rounded != 0 ? rounded : size);
    }
    return grown;
}

void vyFree(void* block)
{
    if (!block)
        return;
    g_allocator.load(std::memory_order_acquire)->release(block);
}

// ------------------------------------------------------------ arrays

bool vyArrayGrowCapacity(int32_t count, int32_t capacity, int32_t* newCapacity)
{
    int64_t grown = int64_t(capacity) * 2;
    if (grown < int64_t(count) + 1)
        grown = int64_t(count) + 1;
    if (grown > INT32_MAX)
        return false;
    *newCapacity = static_cast<int32_t>(grown);
    return true;
}

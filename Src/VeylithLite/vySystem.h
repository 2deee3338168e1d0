#pragma once
// Platform library basics: the fatal-error exit, memory blocks (a failed
// request is retried under the memory lock), and the growable arrays ARRAY
// (owned pointers) and STRUCT_ARRAY (records copied by value).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

// ------------------------------------------------------------ fatal errors

// What vyFatalError throws: the message, at most 255 characters.  An empty
// text means "end quietly" (a second copy of the program, a refused sound
// device); the program entry shows any other text in a message box.
class vyFatalException : public std::exception
{
public:
    static constexpr size_t kCapacity = 256;
    explicit vyFatalException(const char* text);
    const char* what() const noexcept override { return text_; }
    const char* Text() const noexcept { return text_; }
    bool IsQuiet() const noexcept { return text_[0] == '\0'; }

private:
    char text_[kCapacity];
};

// Formats the message (printf rules, cut to 255 characters) and throws it as
// a vyFatalException.  Never returns.
[[noreturn]] void vyFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ------------------------------------------------------------ memory

// Returns a block of max(size, 1) bytes or null.  On failure the unused
// entries of the file system's read cache are dropped and the allocation is
// tried once more.  Blocks are aligned for any type (16 bytes).
void* vyAllocate(size_t size);
// As vyAllocate; null is fatal "Malloc(%d), Out of memory".
void* vyMalloc(size_t size);
// A zeroed block of count x size bytes; a product that overflows or memory
// that cannot be found is fatal "Calloc(%d,%d), Out of memory".
void* vyCalloc(size_t count, size_t size);
// Resizes to max(size, 1) rounded up to a multiple of 32; null is fatal
// "Realloc %d, Out of memory" with the rounded size.
void* vyRealloc(void* block, size_t size);
// As vyRealloc without the fatal end: null when no memory can be found (the
// old block then stays valid).
void* vyTryRealloc(void* block, size_t size);
void vyFree(void* block);
// Holds the memory lock across a few steps that must not interleave with
// another thread's (the audio stream's buffer submission).  Re-entrant.
void vyLockMemory();
void vyUnlockMemory();

// The file system registers here the function that drops its read-cache
// entries no handle is reading; the memory functions call it when an
// allocation fails.  It runs with the memory lock held, so it must not wait
// for a lock that a thread may hold while allocating (try-lock instead).
using vyCacheDropFn = void (*)();
void vySetCacheDropHook(vyCacheDropFn drop);

// The system allocator behind the memory functions; tests replace it to see
// the sizes asked for or to make allocations fail.  Null restores the C
// runtime's.  It is called from any thread without a lock held (except the
// retry after a failure), so it must be safe from every thread.
struct vySystemAllocator
{
    void* (*allocate)(size_t size);
    void* (*reallocate)(void* block, size_t size);
    void (*release)(void* block);
};
void vySetSystemAllocator(const vySystemAllocator* allocator);

// ------------------------------------------------------------ arrays

// Growth of both arrays: to twice the old capacity, or to count + 1 when
// that is larger.  Returns false when the new capacity cannot be expressed.
bool vyArrayGrowCapacity(int32_t count, int32_t capacity, int32_t* newCapacity);

// A growable array of owned pointers with a debug name.  Removing elements
// deletes them.
template <class T>
class ARRAY
{
public:
    ARRAY() { SetName("NO NAME"); }
    explicit ARRAY(const char* name) { SetName(name); }
    ARRAY(const ARRAY&) = delete;
    ARRAY& operator=(const ARRAY&) = delete;
    ~ARRAY()
    {
        RemoveAll();
        vyFree(items_);
    }

    void SetName(const char* name)
    {
        std::strncpy(name_, name ? name : "NO NAME", sizeof(name_) - 1);
        name_[sizeof(name_) - 1] = '\0';
    }
    const char* Name() const { return name_; }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    T* operator[](int32_t index) const { return items_[index]; }
    T** begin() const { return items_; }
    T** end() const { return items_ + count_; }

    // Appends and returns the element's index.
    int32_t Add(T* item)
    {
        if (count_ == capacity_)
            Grow();
        items_[count_] = item;
        return count_++;
    }

    void Insert(int32_t index, T* item)
    {
        if (count_ == capacity_)
            Grow();
        std::memmove(items_ + index + 1, items_ + index, sizeof(T*) * size_t(count_ - index));
        items_[index] = item;
        ++count_;
    }

    // Deletes `count` elements from `first` on and closes the gap.
    void Remove(int32_t first, int32_t count = 1)
    {
        if (first < 0 || count <= 0 || first >= count_)
            return;
        if (count > count_ - first)
            count = count_ - first;
        for (int32_t i = first; i < first + count; ++i)
            delete items_[i];
        Close(first, count);
    }

    // Takes one element out without deleting it.
    T* Detach(int32_t index)
    {
        T* item = items_[index];
        Close(index, 1);
        return item;
    }

    void RemoveAll() { Remove(0, count_); }

private:
    void Close(int32_t first, int32_t count)
    {
        std::memmove(items_ + first, items_ + first + count,
                     sizeof(T*) * size_t(count_ - first - count));
        count_ -= count;
    }

    void Grow()
    {
        int32_t capacity = 0;
        void* grown = nullptr;
        if (vyArrayGrowCapacity(count_, capacity_, &capacity))
            grown = vyTryRealloc(items_, sizeof(T*) * size_t(capacity));
        if (!grown)
            vyFatalError("ARRAY::Allocate(%s) - out of memory", name_);
        items_ = static_cast<T**>(grown);
        capacity_ = capacity;
    }

    int32_t count_ = 0;
    int32_t capacity_ = 0;
    T** items_ = nullptr;
    char name_[256];
};

// A growable array of fixed-size records copied by value.
template <class T>
class STRUCT_ARRAY
{
    static_assert(std::is_trivially_copyable_v<T>, "records are copied bytewise");

public:
    STRUCT_ARRAY() = default;
    STRUCT_ARRAY(const STRUCT_ARRAY&) = delete;
    STRUCT_ARRAY& operator=(const STRUCT_ARRAY&) = delete;
    ~STRUCT_ARRAY() { vyFree(items_); }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    T& operator[](int32_t index) { return items_[index]; }
    const T& operator[](int32_t index) const { return items_[index]; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    int32_t Add(const T& item)
    {
        if (count_ == capacity_)
            Grow();
        std::memcpy(static_cast<void*>(items_ + count_), &item, sizeof(T));
        return count_++;
    }

    void Remove(int32_t first, int32_t count = 1)
    {
        if (first < 0 || count <= 0 || first >= count_)
            return;
        if (count > count_ - first)
            count = count_ - first;
        std::memmove(static_cast<void*>(items_ + first), items_ + first + count,
                     sizeof(T) * size_t(count_ - first - count));
        count_ -= count;
    }

    void RemoveAll() { count_ = 0; }

private:
    void Grow()
    {
        int32_t capacity = 0;
        void* grown = nullptr;
        if (vyArrayGrowCapacity(count_, capacity_, &capacity))
            grown = vyTryRealloc(items_, sizeof(T) * size_t(capacity));
        if (!grown)
            vyFatalError("STRUCT_ARRAY::Allocate - out of memory");
        items_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    int32_t count_ = 0;
    int32_t capacity_ = 0;
    T* items_ = nullptr;
};

/*
 * Keeps windows, window classes, focus state and per-thread message queues in memory, implementing
 * the Win32 window and message calls without a display. One process-wide WindowTable, guarded by
 * its own mutex, maps handle values to Window records and lower-cased class names to procedures,
 * and each window also holds the queue of the thread that created it. PostMessageA appends to that
 * queue, PeekMessage and WaitMessage read the calling thread's queue, and DispatchMessage looks up
 * the class procedure and calls it outside the table lock. An optional event pump, installed
 * through detail::SetEventPump, runs before peeks and periodically while WaitMessage blocks, and a
 * test hook can replace the blocking wait.
 */
#include "sdk/win32/win32_window.h"
#include "sdk/win32/win32_window_system.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/win32/win32_time.h"

namespace win32
{
namespace
{

// A thread's message queue; posted is notified on each post so WaitMessage can wake.
struct Queue
{
    std::mutex lock;
    std::condition_variable posted;
    std::deque<MSG> messages;
};

struct Window
{
    // Shared ownership keeps the queue alive for posts even after its thread's own pointer is
    // gone.
    std::shared_ptr<Queue> queue; // the creating thread's
    std::string className;
    std::string title;
    LONG style = 0;
    LONG exStyle = 0;
    RECT rect;
    HWND parent = nullptr;
};

struct WindowTable
{
    std::mutex lock;
    // Handle values start here and grow by 4 per window, so the first window is 0x20000 and the
    // second 0x20004; values are never handed out twice.
    uintptr_t next = 0x20000;
    std::map<uintptr_t, Window> windows;
    // Holds procedures from both RegisterClassProcA and RegisterClassExA; registered holds only
    // classes from the latter.
    std::map<std::string, WNDPROC> classes; // lower-case class names
    std::map<std::string, WNDCLASSEXA> registered;
    // Owns the class and menu name strings that the stored WNDCLASSEXA copies point at; menu names
    // sit under the class key plus "\menu".
    std::map<std::string, std::string> registeredNames; // the names the descriptions point at
    HWND focus = nullptr;
    HWND active = nullptr;
    HCURSOR cursor = nullptr;
};

WindowTable& Windows()
{
    // Allocated once and never deleted, so the table stays reachable from code that runs during
    // program exit.
    static WindowTable* table = new WindowTable;
    return *table;
}

// Class names are keyed in lower case so lookups ignore case; a null text becomes empty.
std::string Lower(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One queue per thread, as Win32 keeps; a window's messages go to the
// queue of the thread that created it.
std::shared_ptr<Queue>& ThreadQueuePointer()
{
    // Created on a thread's first use; windows and posts copy this pointer.
    thread_local std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    return queue;
}

Queue& ThreadQueue()
{
    return *ThreadQueuePointer();
}

// Counts dispatches on this thread only, as test::DispatchedCount reads it.
thread_local int t_dispatched = 0;
std::atomic<LONG> g_cursorX{0};
std::atomic<LONG> g_cursorY{0};
std::atomic<HWND> g_foreground{nullptr};
std::mutex g_hookLock;
std::function<void()> g_waitHook;
std::function<void()> g_eventPump;

// Runs the event pump (not from inside itself).
bool PumpEvents()
{
    // Set while this thread runs the pump, so a pump that peeks messages does not start itself
    // again.
    thread_local bool pumping = false;
    std::function<void()> pump;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        // The pump is copied out under the lock and called without it, so it may call SetEventPump
        // or the hook setters.
        pump = g_eventPump;
    }
    if (!pump || pumping)
        return false;
    pumping = true;
    pump();
    pumping = false;
    return true;
}

// Callers must hold the table lock; the returned pointer is valid only while they keep it.
Window* Find(HWND window)
{
    auto& table = Windows();
    auto it = table.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == table.windows.end() ? nullptr : &it->second;
}

BOOL Peek(MSG* message, HWND window, UINT remove)
{
    Queue& queue = ThreadQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    // Takes the first message for the window in posting order; a null window matches every
    // message, thread messages included.
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it)
    {
        if (window && it->hwnd != window)
            continue;
        if (message)
            *message = *it;
        if (remove & PM_REMOVE)
            queue.messages.erase(it);
        return TRUE;
    }
    return FALSE;
}

LRESULT Dispatch(const MSG* message)
{
    if (!message)
        return 0;
    ++t_dispatched;
    WNDPROC procedure = nullptr;
    {
        auto& table = Windows();
        std::lock_guard<std::mutex> guard(table.lock);
        // An unknown window or a class with no procedure gives a result of 0 with nothing called.
        if (Window* w = Find(message->hwnd))
        {
            auto it = table.classes.find(Lower(w->className.c_str()));
            if (it != table.classes.end())
                procedure = it->second;
        }
    }
    // The procedure runs after the table lock is released, since it may call functions that take
    // the same non-recursive lock.
    return procedure ? procedure(message->hwnd, message->message, message->wParam, message->lParam)
                     : 0;
}

} // namespace

HWND GetParent(HWND window)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const Window* w = Find(window);
    return w ? w->parent : nullptr;
}

HWND GetAncestor(HWND window, UINT flags)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const Window* w = Find(window);
    if (!w)
        return nullptr;
    // GA_PARENT returns the direct parent; every other flag walks up to the topmost window.
    if (flags == GA_PARENT)
        return w->parent;
    HWND top = window;
    // The walk stops after 64 steps, so it ends even if parent links form a loop; it also stops
    // below a parent that has been destroyed.
    for (int guard_ = 0; guard_ < 64; ++guard_)
    {
        const Window* up = Find(top);
        if (!up || !up->parent || !Find(up->parent))
            break;
        top = up->parent;
    }
    return top;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const Window* w = Find(window);
    if (!w || !rect)
        return FALSE;
    *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const Window* w = Find(window);
    if (!w || !point)
        return FALSE;
    // Adds the window's left and top; there is no frame, so client and window origins coincide.
    point->x += w->rect.left;
    point->y += w->rect.top;
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    point->x = g_cursorX.load();
    point->y = g_cursorY.load();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    g_cursorX = x;
    g_cursorY = y;
    return TRUE;
}

HWND GetForegroundWindow()
{
    return g_foreground.load();
}

BOOL SetForegroundWindow(HWND window)
{
    g_foreground = window;
    return TRUE;
}

BOOL RegisterClassProcA(const char* className, WNDPROC procedure)
{
    if (!className)
        return FALSE;
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    // Records a procedure only; such a class has no entry for GetRegisteredClass or
    // UnregisterClassA.
    table.classes[Lower(className)] = procedure;
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, LONG style, int x,
                     int y, int width, int height, HWND parent, void*, HINSTANCE, void*)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window w;
    w.className = className ? className : "";
    w.title = title ? title : "";
    w.style = style;
    w.exStyle = LONG(exStyle);
    w.rect = {x, y, x + width, y + height};
    w.parent = parent;
    w.queue = ThreadQueuePointer();
    uintptr_t handle = table.next;
    table.next += 4;
    table.windows[handle] = w;
    return reinterpret_cast<HWND>(handle);
}

BOOL DestroyWindow(HWND window)
{
    WNDPROC procedure = nullptr;
    {
        auto& table = Windows();
        std::lock_guard<std::mutex> guard(table.lock);
        Window* w = Find(window);
        if (!w)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The procedure is looked up under the lock but called only after the lock is released.
        auto it = table.classes.find(Lower(w->className.c_str()));
        if (it != table.classes.end())
            procedure = it->second;
    }
    // The window still exists while its procedure hears of its end.
    if (procedure)
        procedure(window, WM_DESTROY, 0, 0);
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    // Clears focus, active and foreground references so none of them names the removed handle.
    table.windows.erase(reinterpret_cast<uintptr_t>(window));
    if (table.focus == window)
        table.focus = nullptr;
    if (table.active == window)
        table.active = nullptr;
    if (g_foreground.load() == window)
        g_foreground = nullptr;
    return TRUE;
}

ATOM RegisterClassExA(const WNDCLASSEXA* description)
{
    if (!description || !description->lpszClassName || description->cbSize != sizeof(WNDCLASSEXA))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::string key = Lower(description->lpszClassName);
    // A class added only through RegisterClassProcA does not block this registration; its
    // procedure is replaced.
    if (table.registered.count(key))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    table.classes[key] = description->lpfnWndProc;
    table.registeredNames[key] = description->lpszClassName;
    // The copy's name pointers are redirected to strings the table owns, so the caller's buffers
    // may go away afterwards.
    WNDCLASSEXA kept = *description;
    kept.lpszClassName = table.registeredNames[key].c_str();
    kept.lpszMenuName = nullptr;
    if (description->lpszMenuName)
    {
        table.registeredNames[key + "\\menu"] = description->lpszMenuName;
        kept.lpszMenuName = table.registeredNames[key + "\\menu"].c_str();
    }
    table.registered[key] = kept;
    // The atom is 0xC000 plus the count of registered classes after insertion: the first returns
    // 0xC001, the second 0xC002.
    return ATOM(0xC000 + table.registered.size());
}

BOOL UnregisterClassA(const char* className, HINSTANCE)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::string key = Lower(className);
    // Only classes from RegisterClassExA can be unregistered; any other name returns FALSE with no
    // change.
    if (!table.registered.erase(key))
        return FALSE;
    table.classes.erase(key);
    table.registeredNames.erase(key);
    table.registeredNames.erase(key + "\\menu");
    return TRUE;
}

HICON LoadIconA(HINSTANCE, uintptr_t resource)
{
    // The handle is computed from the resource value alone, so the same resource always yields the
    // same handle.
    return reinterpret_cast<HICON>(0x10000 + resource);
}

HCURSOR LoadCursorA(HINSTANCE, uintptr_t resource)
{
    return reinterpret_cast<HCURSOR>(0x20000 + resource);
}

HGDIOBJ GetStockObject(int object)
{
    return reinterpret_cast<HGDIOBJ>(uintptr_t(0x30000 + object));
}

HCURSOR SetCursor(HCURSOR cursor)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    HCURSOR previous = table.cursor;
    table.cursor = cursor;
    return previous;
}

BOOL AdjustWindowRect(RECT* rect, LONG, BOOL)
{
    // Leaves the rectangle unchanged, since these windows have no frame; only a null rectangle
    // fails.
    return rect ? TRUE : FALSE;
}

BOOL AdjustWindowRectEx(RECT* rect, LONG, BOOL, DWORD)
{
    return rect ? TRUE : FALSE;
}

HMENU GetMenu(HWND)
{
    return nullptr;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    // WM_CLOSE destroys the window; every other message returns 0.
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND SetFocus(HWND window)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    HWND previous = table.focus;
    // An unknown window leaves focus unchanged and returns null; a valid one also becomes the
    // active window, and null clears focus but keeps the active window.
    if (window && !Find(window))
        return nullptr;
    table.focus = window;
    if (window)
        table.active = window;
    return previous;
}

HWND GetFocus()
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.focus;
}

HWND GetActiveWindow()
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.active;
}

HWND SetActiveWindow(HWND window)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    HWND previous = table.active;
    if (window && !Find(window))
        return nullptr;
    table.active = window;
    return previous;
}

BOOL UpdateWindow(HWND window)
{
    return IsWindow(window);
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* w = Find(window);
    if (!w)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RECT rect = w->rect;
    if (!(flags & SWP_NOMOVE))
    {
        // Moving shifts right and bottom by the same amount to keep the size. Example: {0, 0, 100,
        // 50} moved to (10, 20) becomes {10, 20, 110, 70}.
        rect.right += x - rect.left;
        rect.bottom += y - rect.top;
        rect.left = x;
        rect.top = y;
    }
    if (!(flags & SWP_NOSIZE))
    {
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    w->rect = rect;
    if (flags & SWP_SHOWWINDOW)
        w->style |= WS_VISIBLE;
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    const Window* w = Find(window);
    if (!w || !rect)
        return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return Find(window) ? TRUE : FALSE;
}

HWND FindWindowA(const char* className, const char* title)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    // The map is ordered by handle and handles only grow, so the earliest created match wins;
    // class names compare without case, titles exactly, and a null argument matches any.
    for (auto& [handle, w] : table.windows)
    {
        if (className && strcasecmp(w.className.c_str(), className) != 0)
            continue;
        if (title && w.title != title)
            continue;
        return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

LONG GetWindowLongA(HWND window, int index)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* w = Find(window);
    if (!w)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (index == GWL_STYLE)
        return w->style;
    if (index == GWL_EXSTYLE)
        return w->exStyle;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* w = Find(window);
    if (!w || (index != GWL_STYLE && index != GWL_EXSTYLE))
    {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    LONG& field = index == GWL_STYLE ? w->style : w->exStyle;
    LONG previous = field;
    field = value;
    return previous;
}

BOOL ShowWindow(HWND window, int command)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* w = Find(window);
    if (!w)
        return FALSE;
    // The return value is the visibility before the command, not success.
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    switch (command)
    {
    case SW_HIDE: w->style &= ~WS_VISIBLE; break;
    case SW_MINIMIZE: w->style |= WS_MINIMIZE | WS_VISIBLE; break;
    default:
        // Every other command shows and restores; a window without a parent also becomes active.
        w->style = (w->style & ~WS_MINIMIZE) | WS_VISIBLE;
        if (!w->parent)
            table.active = window;
        break;
    }
    return wasVisible;
}

BOOL IsIconic(HWND window)
{
    // An unknown handle reads as style 0, so it is reported as not minimized.
    return (GetWindowLongA(window, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window posts to the calling thread's own queue, which PostQuitMessage uses.
    std::shared_ptr<Queue> target = ThreadQueuePointer();
    if (window)
    {
        auto& table = Windows();
        std::lock_guard<std::mutex> guard(table.lock);
        Window* w = Find(window);
        if (!w)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The shared pointer keeps the queue alive after the table lock is released.
        target = w->queue;
    }
    Queue& queue = *target;
    std::lock_guard<std::mutex> guard(queue.lock);
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    queue.messages.push_back(msg);
    queue.posted.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    PostMessageA(nullptr, WM_QUIT, WPARAM(exitCode), 0);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT, UINT, UINT remove)
{
    // The message range arguments are ignored; pending events are pumped first so messages they
    // post can be seen.
    PumpEvents();
    return Peek(message, window, remove);
}

BOOL PeekMessageW(MSG* message, HWND window, UINT, UINT, UINT remove)
{
    PumpEvents();
    return Peek(message, window, remove);
}

int GetWindowTextA(HWND window, char* text, int size)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* w = Find(window);
    if (!w || !text || size <= 0)
        return 0;
    // Copies at most size - 1 characters and always terminates. Example: title "Hello" with size 4
    // yields "Hel" and returns 3.
    const size_t n = std::min(w->title.size(), size_t(size - 1));
    std::memcpy(text, w->title.data(), n);
    text[n] = '\0';
    return int(n);
}

namespace detail
{
void SetEventPump(std::function<void()> pump)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_eventPump = std::move(pump);
}
} // namespace detail

BOOL TranslateMessage(const MSG* message)
{
    // Posts no character messages; it only reports whether the message was WM_KEYDOWN.
    return message && message->message == WM_KEYDOWN;
}

LRESULT DispatchMessageA(const MSG* message)
{
    return Dispatch(message);
}
LRESULT DispatchMessageW(const MSG* message)
{
    return Dispatch(message);
}

BOOL WaitMessage()
{
    PumpEvents();
    // A message already queued returns at once, without running the hook or blocking.
    if (Peek(nullptr, nullptr, PM_NOREMOVE))
        return TRUE;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_waitHook;
    }
    if (hook)
    {
        // When a test hook is set, it runs instead of the wait, and the call reports TRUE whether
        // or not a message arrived.
        hook();
        return TRUE;
    }
    Queue& queue = ThreadQueue();
    std::unique_lock<std::mutex> guard(queue.lock);
    // With a window system behind the windows, its events are looked at
    // every few milliseconds while the program waits.
    while (queue.messages.empty())
    {
        bool pumped = false;
        {
            std::lock_guard<std::mutex> hold(g_hookLock);
            pumped = static_cast<bool>(g_eventPump);
        }
        if (!pumped)
        {
            // With no pump, the wait is untimed and ends only when a post lands in this queue.
            queue.posted.wait(guard, [&] { return !queue.messages.empty(); });
            break;
        }
        // The queue lock is dropped while the pump runs, since the pump may post into this same
        // queue and PostMessageA takes that lock.
        queue.posted.wait_for(guard, std::chrono::milliseconds(10));
        guard.unlock();
        PumpEvents();
        guard.lock();
    }
    return TRUE;
}

namespace test
{
void SetWaitMessageHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_waitHook = std::move(hook);
}
int DispatchedCount()
{
    // Per-thread, so it counts only dispatches made on the calling thread.
    return t_dispatched;
}

bool GetRegisteredClass(const char* className, WNDCLASSEXA* description)
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.registered.find(Lower(className));
    if (it == table.registered.end())
        return false;
    if (description)
        *description = it->second;
    return true;
}

HCURSOR CurrentCursor()
{
    auto& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.cursor;
}
} // namespace test

} // namespace win32

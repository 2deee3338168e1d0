/*
 * Runs a set of Win32 shell, COM, module and message-box calls without a desktop. Most calls read
 * or change one ShellState, created on first use and guarded by its mutex, which tests fill and
 * inspect through the test namespace. A library handle is the address of a LibraryEntry in the
 * libraries map, so the load, lookup and free calls find entries by comparing addresses; an entry
 * must first exist through detail::RegisterLibrary or test::SetLibraryAvailable. COM start-up is
 * counted per thread, and the documents-folder calls create the folder on disk when they resolve
 * it.
 */
#include "sdk/win32/win32_shell.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "sdk/crt/u16.h"

namespace win32
{

// Holds only the folder path as UTF-16. SHGetSpecialFolderLocation allocates it with new, and
// CoTaskMemFree deletes it.
struct ITEMIDLIST
{
    std::u16string path;
};

namespace
{

// A named library: its exports looked up by name, whether LoadLibraryA may load it, and how many
// loads FreeLibrary has not yet undone. GetModuleHandleA finds it only while loads is above zero.
struct LibraryEntry
{
    std::vector<detail::Export> exports;
    bool available = true;
    int loads = 0;
};

// Every field is read or written only while lock is held. answers is consumed from the front, one
// per message box.
struct ShellState
{
    std::mutex lock;
    LCID locale = 1033;
    std::string documents;
    std::vector<test::MessageBoxRecord> boxes;
    std::deque<int> answers;
    std::string moduleFileName;
    std::map<std::string, LibraryEntry> libraries; // keyed by lower-case name without ".dll"
    LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
};

ShellState& State()
{
    // Allocated once and never freed, so the state is never destroyed and stays usable for calls
    // made late in the program's shutdown.
    static ShellState* state = new ShellState;
    return *state;
}

// This thread's COM start-up count. Each successful CoInitializeEx adds one, and CoUninitialize
// takes one away but never goes below zero.
thread_local int t_comDepth = 0;

const int kProgramModule = 0;
// The program's module handle is the address of this constant, so it never matches a library
// entry's address.
HMODULE ProgramModule()
{
    return const_cast<int*>(&kProgramModule);
}

// Lower-cases the name and drops one ".dll" suffix, so "Audio.DLL" and "audio" share an entry. A
// bare ".dll" keeps its suffix, because the name must be longer than four characters, and a null
// name maps to the empty key.
std::string LibraryKey(const char* name)
{
    std::string key = name ? name : "";
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0)
        key.resize(key.size() - 4);
    return key;
}

// $HOME/Documents, or /tmp/Documents when HOME is unset or empty.
std::string DefaultDocuments()
{
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/Documents";
}

std::string ProgramPath()
{
    char buffer[4096];
    // readlink does not add a terminator, so the string is built from the returned length. If the
    // link cannot be read, the fixed name game.exe is used instead.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return "game.exe";
    return std::string(buffer, size_t(n));
}

int DefaultAnswer(UINT type)
{
    // The low four bits pick the button set. MB_YESNO | MB_ICONQUESTION (0x24) masks to 4 and
    // answers IDYES, while MB_OK, MB_OKCANCEL and unknown sets answer IDOK.
    switch (type & 0xF)
    {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

int RecordBox(HWND owner, std::string text, std::string caption, UINT type)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    int answer = DefaultAnswer(type);
    // A queued answer is used even when it is not one of the box's buttons.
    if (!state.answers.empty())
    {
        answer = state.answers.front();
        state.answers.pop_front();
    }
    // Headless, the standard error stream is where a user would see the box.
    std::fprintf(stderr, "win32: message box \"%s\": %s\n", caption.c_str(), text.c_str());
    state.boxes.push_back({std::move(text), std::move(caption), type, owner, answer});
    return answer;
}

// The documents folder, created when missing, as UTF-16.
bool DocumentsPath(std::u16string* out)
{
    std::string folder;
    {
        ShellState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        // The folder name is copied under the lock, and the directories are created after the lock
        // is released, so disk work never holds the state lock.
        folder = state.documents.empty() ? DefaultDocuments() : state.documents;
    }
    std::error_code error;
    // A failure to create the folder is ignored; the path is still returned.
    std::filesystem::create_directories(folder, error);
    *out = crt::Utf8ToU16(folder);
    // Paths of MAX_PATH or more UTF-16 units fail, since callers copy into MAX_PATH-unit buffers
    // that need a terminator.
    return out->size() < MAX_PATH;
}

} // namespace

LCID GetUserDefaultLCID()
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.locale;
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, char16_t* path)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("SHGetFolderPathW", &error))
        return HRESULT(error);
    // Only the low byte of folder is compared, so CSIDL_PERSONAL | CSIDL_FLAG_CREATE (0x8005) is
    // accepted. A queued failure returns its error code as the HRESULT.
    if ((folder & 0xFF) != CSIDL_PERSONAL || !path)
        return E_INVALIDARG;
    std::u16string documents;
    if (!DocumentsPath(&documents))
        return E_FAIL;
    crt::u16copy(path, MAX_PATH, documents);
    return S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND, int folder, ITEMIDLIST** list)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("SHGetSpecialFolderLocation", &error))
        return HRESULT(error);
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    // The output is already null, so an unknown folder or a folder failure leaves the caller
    // nothing to free.
    if ((folder & 0xFF) != CSIDL_PERSONAL)
        return E_INVALIDARG;
    std::u16string documents;
    if (!DocumentsPath(&documents))
        return E_FAIL;
    *list = new ITEMIDLIST{documents};
    return S_OK;
}

BOOL SHGetPathFromIDListW(const ITEMIDLIST* list, char16_t* path)
{
    if (!list || !path)
        return FALSE;
    crt::u16copy(path, MAX_PATH, list->path);
    return TRUE;
}

void CoTaskMemFree(void* block)
{
    // Frees a list made by SHGetSpecialFolderLocation; deleting null does nothing.
    delete static_cast<ITEMIDLIST*>(block);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    // A null caption is shown as "Error", and a null text as empty.
    return RecordBox(owner, text ? text : "", caption ? caption : "Error", type);
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type)
{
    // The UTF-16 text and caption are converted to UTF-8 for the record and the log line.
    return RecordBox(owner, text ? crt::U16ToUtf8(text) : "",
                     caption ? crt::U16ToUtf8(caption) : "Error", type);
}

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("CoInitializeEx", &error))
        return HRESULT(error);
    // Later calls on the same thread return S_FALSE but still count, so each one needs its own
    // CoUninitialize. A queued failure is not counted.
    return t_comDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_comDepth > 0)
        --t_comDepth;
}

HMODULE GetModuleHandleA(const char* name)
{
    // Null gives the program's module without touching state. Any other handle is the entry's
    // address, the same value LoadLibraryA returned.
    if (!name)
        return ProgramModule();
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.libraries.find(LibraryKey(name));
    if (it == state.libraries.end() || it->second.loads == 0)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return &it->second;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    {
        ShellState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        path = state.moduleFileName;
    }
    // Any handle other than null or the program module fails, library handles included. A path set
    // by a test is used instead of /proc/self/exe.
    if (module && module != ProgramModule())
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (path.empty())
        path = ProgramPath();
    // A 20-character path in a 10-byte buffer gives 9 characters and a terminator, and the call
    // returns 10.
    if (path.size() >= size)
    {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    // Success sets the last error to ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    return DWORD(path.size());
}

HMODULE LoadLibraryA(const char* name)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.libraries.find(LibraryKey(name));
    // An entry that exists but was made unavailable fails just like a missing one. A null name
    // looks up the empty key.
    if (it == state.libraries.end() || !it->second.available)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++it->second.loads;
    return &it->second;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& [key, entry] : state.libraries)
    {
        // Handles are matched by address. A matching entry without the name gives
        // ERROR_PROC_NOT_FOUND, and no matching entry gives ERROR_INVALID_HANDLE. Export names
        // compare case-sensitively, and a null name never matches.
        if (&entry != module)
            continue;
        for (const detail::Export& e : entry.exports)
            if (name && std::strcmp(e.name, name) == 0)
                return e.address;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& [key, entry] : state.libraries)
    {
        // Only a loaded entry can be freed. Once its count reaches zero, further calls fail with
        // ERROR_INVALID_HANDLE.
        if (&entry == module && entry.loads > 0)
        {
            --entry.loads;
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HANDLE GetCurrentProcess()
{
    // All bits set, that is (HANDLE)-1, the value Win32 uses for the current-process pseudo
    // handle.
    return reinterpret_cast<HANDLE>(~uintptr_t{0});
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = state.filter;
    state.filter = filter;
    return previous;
}

namespace detail
{

void RegisterLibrary(const char* name, const std::vector<Export>& exports)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Replaces only the exports, so a library already registered keeps its load count and
    // availability. A new one starts available with no loads.
    state.libraries[LibraryKey(name)].exports = exports;
}

bool IsComInitialized()
{
    return t_comDepth > 0;
}

} // namespace detail

namespace test
{

void SetUserDefaultLCID(LCID locale)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.locale = locale;
}

void SetDocumentsFolder(const std::string& path)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // An empty path brings back the $HOME/Documents default.
    state.documents = path;
}

std::string DocumentsFolder()
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.documents.empty() ? DefaultDocuments() : state.documents;
}

std::vector<MessageBoxRecord> MessageBoxes()
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.boxes;
}

void ClearMessageBoxes()
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.boxes.clear();
    // Also drops any queued answers not yet used.
    state.answers.clear();
}

void QueueMessageBoxAnswer(int answer)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.answers.push_back(answer);
}

void SetModuleFileName(const std::string& path)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // An empty path goes back to reading /proc/self/exe.
    state.moduleFileName = path;
}

void SetLibraryAvailable(const char* name, bool available)
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Creates an entry with no exports when the name was never registered.
    state.libraries[LibraryKey(name)].available = available;
}

LPTOP_LEVEL_EXCEPTION_FILTER UnhandledExceptionFilter()
{
    ShellState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.filter;
}

LONG RaiseUnhandledException(EXCEPTION_POINTERS* info)
{
    // The filter is read under the lock but called after the lock is released, so the filter can
    // itself call these functions without deadlocking on the state mutex.
    LPTOP_LEVEL_EXCEPTION_FILTER filter = UnhandledExceptionFilter();
    return filter ? filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace test
} // namespace win32

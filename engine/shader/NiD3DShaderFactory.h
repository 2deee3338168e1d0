#pragma once

// The Direct3D 9 shader factory: the shader cache keyed by shader name and
// implementation, the map of shader libraries, the lock and the link to the
// renderer. It becomes the active factory when it is made (or, with
// MakeActive, takes over the callbacks and libraries of the factory that
// was active).
//
// The cache holds no references: a shader takes itself out when it goes.
// Every access to the cache takes the factory's lock, so a shader looked up
// on a loader thread races nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiTMap.h"

class NiDX9Renderer;

class NiD3DShaderFactory : public NiShaderFactory
{
public:
    static constexpr uint32_t LIBRARY_BUCKETS = 37;
    static constexpr uint32_t ANY_IMPLEMENTATION = 0xFFFFFFFFu;

    ~NiD3DShaderFactory() override;

    // Makes the Direct3D 9 factory when there is none and makes it active
    // when no factory is active.
    static void Create();
    static void Destroy();
    static NiD3DShaderFactory* GetD3DFactory() { return ms_pkD3DFactory; }
    // Makes the Direct3D 9 factory the active one, taking over the callbacks
    // the active factory set and its libraries (in their order). False when
    // it already is the active one (or does not exist).
    static bool MakeActive();

    NiShader* RetrieveShader(const char* pcName, uint32_t uiImplementation,
                             bool bReportFailure) override;
    NiShader* FindShader(const char* pcName, uint32_t uiImplementation) override;
    bool ReleaseShader(NiShader* pkShader) override;
    bool ReleaseShader(const char* pcName, uint32_t uiImplementation) override;
    void InsertShader(NiShader* pkShader, uint32_t uiImplementation) override;
    void RemoveShader(const char* pcName, uint32_t uiImplementation) override;
    void RemoveAllShaders() override;
    bool IsDefaultImplementation(NiShader* pkShader) override;
    // Removes every cache entry that holds the shader (a shader going away
    // calls it, so that no key is left pointing at it).
    void RemoveShaderEverywhere(NiShader* pkShader);

    void InsertLibrary(NiShaderLibrary* pkLibrary) override;
    NiShaderLibrary* FindLibrary(const char* pcName) override;
    void RemoveLibrary(const char* pcName) override;
    void RemoveAllLibraries() override;
    NiShaderLibrary* GetFirstLibrary() override;
    NiShaderLibrary* GetNextLibrary() override;

    uint32_t GetMajorVertexShaderVersion(uint32_t uiVersion) override;
    uint32_t GetMinorVertexShaderVersion(uint32_t uiVersion) override;
    uint32_t CreateVertexShaderVersion(uint32_t uiMajor, uint32_t uiMinor) override;
    uint32_t GetMajorGeometryShaderVersion(uint32_t uiVersion) override;
    uint32_t GetMinorGeometryShaderVersion(uint32_t uiVersion) override;
    uint32_t CreateGeometryShaderVersion(uint32_t uiMajor, uint32_t uiMinor) override;
    uint32_t GetMajorPixelShaderVersion(uint32_t uiVersion) override;
    uint32_t GetMinorPixelShaderVersion(uint32_t uiVersion) override;
    uint32_t CreatePixelShaderVersion(uint32_t uiMajor, uint32_t uiMinor) override;
    const char* GetRendererString() const override { return "DX9"; }

    // The program directories belong to the shader program factory; while
    // it does not exist there are none and adding one keeps nothing.
    const char* GetFirstProgramDirectory(NiTListIterator& kPos) override;
    const char* GetNextProgramDirectory(NiTListIterator& kPos) override;
    void AddProgramDirectory(const char* pcPath) override;
    void RemoveProgramDirectory(const char* pcPath) override;
    void RemoveAllProgramDirectories() override;

    // Links the renderer (making this factory active first) and hands it to
    // every Direct3D library.
    virtual void SetRenderer(NiDX9Renderer* pkRenderer);
    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }
    // Drops the renderer data of every registered shader; gives it back to
    // every cached shader that lost it.
    virtual void PurgeShaderRendererData();
    virtual void RestoreShaderRendererData();

    size_t GetCachedShaderCount();

protected:
    NiD3DShaderFactory();

private:
    // Cache key: name and implementation as two parts, so that no two
    // (name, implementation) pairs share a key.
    struct Key
    {
        std::string m_kName;
        uint32_t m_uiImplementation;
    };
    struct KeyView
    {
        std::string_view m_kName;
        uint32_t m_uiImplementation;
    };
    struct KeyHash
    {
        using is_transparent = void;
        size_t operator()(const KeyView& k) const;
        size_t operator()(const Key& k) const
        {
            return (*this)(KeyView{k.m_kName, k.m_uiImplementation});
        }
    };
    struct KeyEqual
    {
        using is_transparent = void;
        static KeyView View(const Key& k) { return {k.m_kName, k.m_uiImplementation}; }
        static KeyView View(const KeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return View(a).m_kName == View(b).m_kName &&
                   View(a).m_uiImplementation == View(b).m_uiImplementation;
        }
    };

    NiShader* FindLocked(const char* pcName, uint32_t uiImplementation);

    NiDX9Renderer* m_pkRenderer = nullptr;
    std::unordered_map<Key, NiShader*, KeyHash, KeyEqual> m_kShaderCache;
    NiTMapIterator m_kLibraryIter = nullptr;
    // Library name (the library's own text) → library, one reference each.
    NiTStringPointerMap<NiShaderLibrary*> m_kLibraries{LIBRARY_BUCKETS};
    NiCriticalSection m_kLock;

    static inline NiD3DShaderFactory* ms_pkD3DFactory = nullptr;
};

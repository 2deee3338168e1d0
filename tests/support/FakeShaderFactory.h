/*
 * Stands in for the engine's shader factory and a shader library, so a test can script which
 * shader a name and implementation number resolve to. Constructing the factory makes it the active
 * instance. A RetrieveShader call is logged, then answered from the factory's cache, then from
 * each inserted library in insertion order, and a library hit is cached under the same key.
 * Libraries log their own lookups and return only shaders added with AddShader. Version helpers
 * pack major and minor numbers into one word, and the program-directory calls do nothing.
 */
#pragma once
// A shader factory and shader library for tests. The factory makes itself
// the active factory while it lives (restoring the one before), keeps its
// libraries in insertion order and a cache keyed by (name, implementation),
// records every retrieval, and answers the default-implementation test from
// a set the test fills. The library hands out the shaders a test scripted
// for (name, implementation) and carries a library description.
// Header-only, so any test program that links the engine core can use it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/geometry/NiShader.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/shader/NiShaderLibrary.h"
#include "engine/core/shader/NiShaderLibraryDesc.h"

namespace vytest
{

class FakeShaderLibrary : public NiShaderLibrary
{
public:
    explicit FakeShaderLibrary(const char* pcName) : NiShaderLibrary(pcName) {}

    // Logs every request, with a null name logged as the empty string. A name never scripted, or
    // scripted only under another implementation number, gives null.
    NiShader* GetShader(NiRenderer*, const char* pcName, uint32_t uiImplementation) override
    {
        m_kRequests.emplace_back(pcName ? pcName : "", uiImplementation);
        auto kIt = m_kShaders.find({pcName ? pcName : "", uiImplementation});
        return kIt == m_kShaders.end() ? nullptr : kIt->second.data();
    }
    NiShaderLibraryDesc* GetShaderLibraryDesc() override { return m_spDesc; }
    void SetShaderLibraryDesc(NiShaderLibraryDesc* pkDesc) override { m_spDesc = pkDesc; }

    // Scripts a shader for (name, implementation); the library keeps it.
    NiShader* AddShader(const char* pcName, uint32_t uiImplementation, NiShader* pkShader)
    {
        // A second call with the same name and number replaces the stored shader.
        m_kShaders[{pcName, uiImplementation}] = pkShader;
        return pkShader;
    }
    // Adds a shader description of that name to the library description.
    void Describe(const char* pcName)
    {
        // The library description is made on first use, so a library never described and never
        // given one by SetShaderLibraryDesc answers GetShaderLibraryDesc with null.
        if (!m_spDesc)
            m_spDesc = new NiShaderLibraryDesc;
        NiShaderDescPtr spDesc = new NiShaderDesc;
        spDesc->SetName(pcName);
        m_spDesc->AddShaderDesc(spDesc);
    }

    std::vector<std::pair<std::string, uint32_t>> m_kRequests;

private:
    std::map<std::pair<std::string, uint32_t>, NiShaderPtr> m_kShaders;
    NiShaderLibraryDescPtr m_spDesc;
};

class FakeShaderFactory : public NiShaderFactory
{
public:
    // Remembers whichever factory was active before, possibly null, so the destructor can hand the
    // role back.
    FakeShaderFactory() : m_pkPrevious(GetInstance()) { SetInstance(this); }
    ~FakeShaderFactory() override
    {
        // The cache holds raw pointers to shaders reached through the libraries, and it is emptied
        // before the libraries are released.
        RemoveAllShaders();
        RemoveAllLibraries();
        // Hands the role back only while this factory is still the active one, so a factory that
        // replaced it is not displaced.
        if (GetInstance() == this)
            SetInstance(m_pkPrevious);
    }

    NiShader* RetrieveShader(const char* pcName, uint32_t uiImplementation,
                             bool bReportFailure) override
    {
        // Every call is logged, even one that returns null at once for a null or empty name.
        m_kRetrievals.emplace_back(pcName ? pcName : "", uiImplementation);
        if (!pcName || !*pcName)
            return nullptr;
        // A cache hit skips the libraries: retrieving ("a", 0) twice asks the libraries only the
        // first time, so their request logs hold one entry.
        if (NiShader* pkCached = FindShader(pcName, uiImplementation))
            return pkCached;
        for (NiShaderLibrary* pkLibrary : m_kLibraries)
        {
            // Libraries are asked with a null renderer, and the first library with a match wins
            // even if a later one also has the name.
            if (NiShader* pkShader = pkLibrary->GetShader(nullptr, pcName, uiImplementation))
            {
                m_kCache[{pcName, uiImplementation}] = pkShader;
                return pkShader;
            }
        }
        // The error is reported only when asked for; either way the result is null.
        if (bReportFailure)
            ReportError(1, 0, "Failed to find shader %s, Implementation %d\n", pcName,
                        int(uiImplementation));
        return nullptr;
    }
    NiShader* FindShader(const char* pcName, uint32_t uiImplementation) override
    {
        // Looks in the cache only, so a shader scripted in a library is not found here until
        // RetrieveShader has cached it.
        auto kIt = m_kCache.find({pcName ? pcName : "", uiImplementation});
        return kIt == m_kCache.end() ? nullptr : kIt->second;
    }
    void RemoveAllShaders() override { m_kCache.clear(); }
    bool IsDefaultImplementation(NiShader* pkShader) override
    {
        // Answers yes only for shaders a test put in m_kDefaults.
        return m_kDefaults.count(pkShader) != 0;
    }

    // Appends without checking for duplicates; FindLibrary then returns the first library with a
    // matching name.
    void InsertLibrary(NiShaderLibrary* pkLibrary) override { m_kLibraries.push_back(pkLibrary); }
    NiShaderLibrary* FindLibrary(const char* pcName) override
    {
        // Compares names by text and skips libraries without a name; a null search name never
        // matches.
        for (NiShaderLibrary* pkLibrary : m_kLibraries)
            if (pkLibrary->GetName() && pcName && std::string(pkLibrary->GetName()) == pcName)
                return pkLibrary;
        return nullptr;
    }
    void RemoveAllLibraries() override
    {
        // The walk index is reset too, so a walk after clearing starts from the front of whatever
        // is inserted next.
        m_kLibraries.clear();
        m_uiWalk = 0;
    }
    NiShaderLibrary* GetFirstLibrary() override
    {
        // Restarts the walk. A GetNextLibrary called without it carries on from wherever the last
        // walk stopped.
        m_uiWalk = 0;
        return GetNextLibrary();
    }
    NiShaderLibrary* GetNextLibrary() override
    {
        // The index advances only on a hit, so once past the end every call returns null until
        // GetFirstLibrary.
        return m_uiWalk < m_kLibraries.size() ? m_kLibraries[m_uiWalk++].data() : nullptr;
    }

    uint32_t GetMajorVertexShaderVersion(uint32_t v) override { return (v >> 8) & 0xFF; }
    uint32_t GetMinorVertexShaderVersion(uint32_t v) override { return v & 0xFF; }
    uint32_t CreateVertexShaderVersion(uint32_t a, uint32_t b) override
    {
        // Major goes in bits 8-15 and minor in bits 0-7 under a fixed high word:
        // CreateVertexShaderVersion(3, 1) gives 0xFFFE0301, from which the getters above read 3
        // and 1.
        return 0xFFFE0000u | (a << 8) | b;
    }
    uint32_t GetMajorGeometryShaderVersion(uint32_t v) override { return (v >> 8) & 0xFF; }
    uint32_t GetMinorGeometryShaderVersion(uint32_t v) override { return v & 0xFF; }
    uint32_t CreateGeometryShaderVersion(uint32_t a, uint32_t b) override
    {
        // Same packing under a different high word, so geometry version (2, 0) is 0xFFFD0200.
        return 0xFFFD0000u | (a << 8) | b;
    }
    uint32_t GetMajorPixelShaderVersion(uint32_t v) override { return (v >> 8) & 0xFF; }
    uint32_t GetMinorPixelShaderVersion(uint32_t v) override { return v & 0xFF; }
    uint32_t CreatePixelShaderVersion(uint32_t a, uint32_t b) override
    {
        return 0xFFFF0000u | (a << 8) | b;
    }
    const char* GetRendererString() const override { return "fake"; }
    const char* GetFirstProgramDirectory(NiTListIterator& kPos) override
    {
        // Sets the position to null and returns null, so a caller walking the directories sees an
        // empty list at once.
        kPos = nullptr;
        return nullptr;
    }
    const char* GetNextProgramDirectory(NiTListIterator& kPos) override
    {
        kPos = nullptr;
        return nullptr;
    }
    void AddProgramDirectory(const char*) override {}
    void RemoveProgramDirectory(const char*) override {}
    void RemoveAllProgramDirectories() override {}

    // One entry per RetrieveShader call, in call order, as (name, implementation).
    std::vector<std::pair<std::string, uint32_t>> m_kRetrievals;
    std::set<NiShader*> m_kDefaults;

private:
    NiShaderFactory* m_pkPrevious;
    std::vector<NiShaderLibraryPtr> m_kLibraries;
    size_t m_uiWalk = 0;
    // Keyed like the library scripts; it holds raw pointers and takes no reference on the shaders.
    std::map<std::pair<std::string, uint32_t>, NiShader*> m_kCache;
};

} // namespace vytest

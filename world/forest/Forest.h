#pragma once
// One map's forest, as the tree loaders and the forest build thread call it.
// The map's forest class supplies it; until then only these calls exist.
#include <cstdint>

class NiRenderer;

class CForest
{
public:
    using Factory = CForest* (*)(NiRenderer* pkRenderer);

    // The game's forest object over the renderer; null while the forest
    // class has registered no factory.
    static CForest* Create(NiRenderer* pkRenderer)
    {
        return s_pfnFactory ? s_pfnFactory(pkRenderer) : nullptr;
    }
    static void SetFactory(Factory pfnFactory) { s_pfnFactory = pfnFactory; }

    virtual ~CForest() = default;

    // Finds the effect techniques of the tree effect library (start-up).
    virtual void SetUpEffectTechniques(int32_t iFlags) {}

    // Reads the forest text (size bytes, zero-terminated) into the base tree
    // list and the instance records and starts the build thread; whether
    // the text was read.
    virtual bool ParseForestText(const char* pcText, uint32_t uiSize) = 0;
    // Builds the base trees, the instances, the cull engines and the
    // instance geometry; run once on the build thread.
    virtual bool Build() = 0;
    // 1 while the forest files are asked for, 2 once the forest text has
    // been read.
    virtual void SetLoadState(int32_t iState) = 0;
    // 2 once the forest is built and can be drawn (the map waits for it).
    virtual int32_t GetBuildState() const { return 2; }

private:
    static inline Factory s_pfnFactory = nullptr;
};

// Reading and writing a generated scene file of 10,000 objects: 2,500
// named objects, each with two extra data items (a float and a float
// array) and one controller.
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/system/NiAllocator.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// A controller with an empty Update, registered below as a loader so the stream can rebuild the
// controllers it saved.
class BenchController : public NiTimeController
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new BenchController; }
    void Update(float) override {}
    // Accepts any target, so it can be attached to a plain NiObjectNET.
    bool TargetIsRequiredType() const override { return true; }
};
NiImplementRTTI(BenchController, NiTimeController);

// Loader registered under the name NiObjectNET; it makes an empty object for the stream to fill
// in.
NiObject* CreateNamed()
{
    return new NiObjectNET;
}

constexpr int kNamedObjects = 2500; // x4 objects each = 10,000

struct Scene
{
    NiPointer<NiObjectNET> spRoot[kNamedObjects];
    std::string kFile;

    Scene()
    {
        // Loaders are registered before the first save, and the file made in this constructor is
        // what BM_LoadScene reads.
        NiRegisterExtraDataLoaders();
        NiStream::RegisterLoader("NiObjectNET", CreateNamed);
        NiStream::RegisterLoader("BenchController", BenchController::CreateObject);
        const float afValues[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < kNamedObjects; i++)
        {
            NiObjectNET* pkObject = new NiObjectNET;
            spRoot[i] = pkObject;
            pkObject->SetName(("object" + std::to_string(i)).c_str());
            NiFloatExtraData* pkFloat = new NiFloatExtraData(float(i));
            pkFloat->SetName("weight");
            pkObject->AddExtraData(pkFloat);
            NiFloatsExtraData* pkFloats = new NiFloatsExtraData;
            pkFloats->SetName("curve");
            // Every float array holds the same eight values, 1 to 8.
            pkFloats->SetArray(8, afValues);
            pkObject->AddExtraData(pkFloats);
            BenchController* pkControl = new BenchController;
            // The controller is bound to its object only through SetTarget; the scene keeps no
            // pointer to it.
            pkControl->SetTarget(pkObject);
        }
        char* pcBuffer = nullptr;
        // Here the buffer is kept to fill kFile; the timed saves in BM_SaveScene pass no pointer,
        // so Save frees it itself.
        size_t uiSize = Save(&pcBuffer);
        kFile.assign(pcBuffer, uiSize);
        NiFree(pcBuffer);
    }

    // The size of the saved file; the buffer is handed out when asked for,
    // else freed.
    size_t Save(char** ppcKeep = nullptr)
    {
        NiStream kStream;
        for (auto& sp : spRoot)
            kStream.InsertObject(sp);
        char* pcBuffer = nullptr;
        size_t uiSize = 0;
        kStream.Save(pcBuffer, uiSize);
        if (ppcKeep)
            *ppcKeep = pcBuffer;
        else
            NiFree(pcBuffer);
        return uiSize;
    }
};

Scene& GetScene()
{
    // Built on first use, so the 2,500-object setup runs before the first benchmark's loop starts
    // and is then shared by all three.
    static Scene s_kScene;
    return s_kScene;
}

void BM_SaveScene(benchmark::State& state)
{
    Scene& kScene = GetScene();
    size_t uiBytes = 0;
    for (auto _ : state)
    {
        uiBytes = kScene.Save();
        benchmark::DoNotOptimize(uiBytes);
    }
    // Four objects per named object: 2,500 x 4 = 10,000.
    state.counters["objects"] = kNamedObjects * 4;
    state.counters["bytes"] = double(uiBytes);
    state.SetItemsProcessed(state.iterations() * kNamedObjects * 4);
}
BENCHMARK(BM_SaveScene)->Unit(benchmark::kMillisecond);

void BM_LoadScene(benchmark::State& state)
{
    Scene& kScene = GetScene();
    for (auto _ : state)
    {
        NiStream kStream;
        bool bLoaded = kStream.Load(kScene.kFile.data(), kScene.kFile.size());
        // GetObjectCount is checked against the 2,500 roots; either failure marks the run as
        // skipped with an error.
        if (!bLoaded || kStream.GetObjectCount() != kNamedObjects)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(kStream.GetObjectAt(0));
    }
    state.SetItemsProcessed(state.iterations() * kNamedObjects * 4);
    state.SetBytesProcessed(state.iterations() * int64_t(kScene.kFile.size()));
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

// The yardstick: copying the same bytes.
void BM_CopyBytes(benchmark::State& state)
{
    Scene& kScene = GetScene();
    for (auto _ : state)
    {
        // Copies the same bytes the load reads, as a lower bound on the cost of touching them.
        std::string kCopy = kScene.kFile;
        benchmark::DoNotOptimize(kCopy.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kScene.kFile.size()));
}
BENCHMARK(BM_CopyBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

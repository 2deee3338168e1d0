// Feeds arbitrary bytes to the world's table readers: the light data and
// the seven map tables (the first byte picks the reader, the rest is the
// file). No reader may read past the bytes it was given, crash or keep a
// table it refused; the lookups then run over whatever was kept.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "world/lights/LightDataManager.h"
#include "world/map/MapDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int pick = data[0] % (CMapDataManager::kTableCount + 1);
    // An exact-size copy, so that any read past the end is caught.
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> file(new uint8_t[n ? n : 1]);
    std::copy(data + 1, data + size, file.get());

    if (pick == CMapDataManager::kTableCount)
    {
        CLightDataManager lights;
        if (lights.Parse(file.get(), n))
        {
            volatile float sum = 0;
            for (int16_t id = -2; id < 8; id++)
                if (const LightDataAreaRecord* a = lights.GetAreaRecord(id))
                    sum = sum + a->kSets.afValue[1][3];
            if (const float* d = lights.GetMapDimmers(0))
                sum = sum + d[3];
            sum = sum + lights.GetSunPositions(3)[2].x + lights.GetMainLightBlock()->afValue[1][3];
        }
        return 0;
    }
    // The tree list's winds are not read here: no loader runs.
    if (pick == 3)
        return 0;
    CMapDataManager maps;
    if (maps.ParseTable(pick, file.get(), n))
    {
        volatile size_t sum = 0;
        for (int32_t id = 0; id < 64; id++)
        {
            sum = sum + maps.GetModelListFileName(0, id).size() + maps.GetModelFileName(id).size();
            if (const MapRecord* m = maps.GetMapRecord(id))
                sum = sum + size_t(m->akBand[3].fFarClip != 0);
            if (const MapEntrance* e = maps.FindEntrance(id, uint32_t(id)))
                sum = sum + e->uiEntranceId;
            if (const uint8_t* h = maps.GetHdrParam(uint32_t(id)))
                sum = sum + h[131];
        }
    }
    return 0;
}

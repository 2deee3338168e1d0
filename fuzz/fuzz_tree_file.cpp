// Reads arbitrary bytes as a tree file and, when the file reads, grows the
// tree (under a small vertex limit, so an input cannot ask for much memory)
// and asks for its geometry and level answers; the same bytes are also read
// as a wind file. No crash, no hang, no read outside the records.
#include <cstddef>
#include <cstdint>

#include "sdk/speedtree/speed_wind.h"
#include "sdk/speedtree/speedtree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSpeedTreeRT::SetVertexLimit(20000);
    CSpeedTreeRT kTree;
    if (kTree.LoadTree(data, uint32_t(size)))
    {
        kTree.SetVertexWindData(true);
        if (kTree.Compute(nullptr, int32_t(size), true))
        {
            SpeedTreeGeometry g;
            kTree.GetGeometry(g);
            volatile uint32_t sum = 0;
            for (const SpeedTreeStripGeometry* s : {&g.m_kBranches, &g.m_kFronds})
                for (int l = 0; l < s->m_iLodCount; l++)
                    for (int i = 0; i < s->m_piStripCounts[l]; i++)
                        for (int j = 0; j < s->m_ppiStripLengths[l][i]; j++)
                            sum = sum + s->m_pppuiStrips[l][i][j];
            for (float lod : {1.0f, 0.5f, 0.1f, 0.0f})
            {
                SpeedTreeLodValues v;
                kTree.GetLodValues(v, lod);
            }
        }
    }
    CSpeedWind kWind;
    if (kWind.Load(data, uint32_t(size)))
        kWind.Advance(1.0f, true, true, 0.0f, 0.0f, 1.0f);
    return 0;
}

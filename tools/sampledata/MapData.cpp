// The sample field map: the seven map tables with one map (id 4, area 0,
// with its night variant 25 on the same models), the map's models (main
// model, background, sky, distant view, shadow and sound-emitter models)
// and the light data of its area.
#include "engine/core/object/NiStream.h"
#include "tests/support/LightDataBuilder.h"
#include "tests/support/MapModelBuilders.h"
#include "tests/support/MapTableBuilders.h"
#include "tools/sampledata/SampleData.h"

namespace sampledata
{
namespace
{

// This folder prefixes both the model files written below and the model list table, so the two
// always agree.
const char* const kMapSceneFolder = "Map/Scene/";

// The model is saved as the stream's only top-level object; the bytes are empty if the save fails.
Bytes MapScene(NiAVObject* pkModel)
{
    NiStream kStream;
    kStream.InsertObject(pkModel);
    return SaveScene(kStream);
}

vytest::MapInfoTable::Map SampleMapRecord(uint16_t usId)
{
    vytest::MapInfoTable::Map k{};
    k.id = usId;
    // Main, background, sky, distant view; no trees or wind; shadow,
    // collision, sound, sound-emitter model, unused.
    const int16_t asWords[11] = {0, 1, 2, 3, -1, -1, 4, 0, 0, 5, -1};
    for (int i = 0; i < 11; ++i)
        k.words[i] = asWords[i];
    // Far clip, fog depth and fog value: morning, day, evening, night.
    const float afBands[4][3] = {
        {800.0f, 0.6f, 0.8f}, {1000.0f, 0.7f, 0.9f}, {700.0f, 0.5f, 0.8f}, {500.0f, 0.4f, 0.7f}};
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 3; ++i)
            k.bands[b][i] = afBands[b][i];
    return k;
}

Bytes SampleLightData()
{
    vytest::LightDataBuilder k;
    vytest::LightDataBuilder::Area kArea;
    kArea.id = 0;
    const float afDay[4][4] = {{0.55f, 0.5f, 0.45f, 0.8f},
                               {0.6f, 0.6f, 0.6f, 1.0f},
                               {0.6f, 0.45f, 0.35f, 0.7f},
                               {0.2f, 0.22f, 0.3f, 0.4f}};
    for (int s = 0; s < 2; ++s)
        for (int b = 0; b < 4; ++b)
        {
            // Only the three colour channels are dimmed; the fourth keeps its value. For example,
            // day {0.6, 0.6, 0.6, 1.0} becomes {0.48, 0.48, 0.48, 1.0} in set 1.
            const float fWet = s == 1 ? 0.8f : 1.0f; // rain dims the set
            kArea.bands[s][b] = {afDay[b][0] * fWet, afDay[b][1] * fWet, afDay[b][2] * fWet,
                                 afDay[b][3]};
        }
    k.areas.push_back(kArea);
    // The sun's three key frames by day and by night: position, then angles.
    const float afSun[2][3][6] = {
        {{-300, 200, 0, 0, 0.3f, 0}, {0, 400, 50, 0, 1.5f, 0}, {300, 200, 0, 0, 2.8f, 0}},
        {{-200, 150, 0, 0, 0.2f, 0}, {0, 300, 30, 0, 1.5f, 0}, {200, 150, 0, 0, 2.9f, 0}}};
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 6; ++j)
                k.sunKeys[d][i][j] = afSun[d][i][j];
    // Map 4 and its night variant 25 receive identical light entries.
    for (int16_t sId : {int16_t(4), int16_t(25)})
    {
        vytest::LightDataBuilder::Map kMap;
        kMap.id = sId;
        for (int b = 0; b < 4; ++b)
        {
            // Band 3 (night, in the band order of SampleMapRecord) uses level 0.3, the others 0.9.
            // So at 0.9 the sun is 0.9, 0.855, 0.765, the ambient 0.36 and the dimmer 1.0; at
            // night the dimmer is 0.5.
            const float fLevel = b == 3 ? 0.3f : 0.9f;
            kMap.sun[b][0] = fLevel;
            kMap.sun[b][1] = fLevel * 0.95f;
            kMap.sun[b][2] = fLevel * 0.85f;
            kMap.ambient[b][0] = kMap.ambient[b][1] = kMap.ambient[b][2] = fLevel * 0.4f;
            kMap.dimmers[b] = b == 3 ? 0.5f : 1.0f;
        }
        k.maps.push_back(kMap);
    }
    for (int s = 0; s < 2; ++s)
        for (int b = 0; b < 4; ++b)
        {
            // The effect ambient and main light are the same for every set and band.
            k.effectAmbient[s][b] = {0.3f, 0.3f, 0.3f, 1.0f};
            k.mainLight[s][b] = {0.8f, 0.8f, 0.75f, 1.0f};
        }
    return k.Build();
}

} // namespace

void WriteMapData(Output& kOut)
{
    const std::string kFolder = kMapSceneFolder;
    kOut.WriteData(kFolder + "field04_main.nif", MapScene(vytest::MapMainModel("field04", 6)));
    kOut.WriteData(kFolder + "field04_bg.nif",
                   MapScene(vytest::MapBackgroundModel(NiColor(0.45f, 0.6f, 0.85f))));
    kOut.WriteData(kFolder + "field04_sky.nif", MapScene(vytest::MapSkyModel()));
    kOut.WriteData(kFolder + "field04_distant.nif",
                   MapScene(vytest::MapDistantViewModel(NiColor(0.55f, 0.6f, 0.7f))));
    // The shadow and sound-emitter models reuse the main-model builder with their own names and a
    // 0 in place of 6.
    kOut.WriteData(kFolder + "field04_shadow.nif", MapScene(vytest::MapMainModel("shadow", 0)));
    kOut.WriteData(kFolder + "field04_sound.nif", MapScene(vytest::MapMainModel("SND_", 0)));

    vytest::MapInfoTable kInfo;
    // Location 1 pairs map 4 with its night map 25.
    kInfo.locations = {{1, 4, 25, -1}};
    // The two records differ only in their id, so 25 loads the same model ids as 4.
    kInfo.maps = {SampleMapRecord(4), SampleMapRecord(25)};
    vytest::MapConnectTable kConnect;
    // Map 4 has two connection entries: entry 0 at the origin, and entry 1 at (20, 0, -10) with
    // 1.5708, about π/2.
    kConnect.maps = {{4, {{0, 0.0f, 0.0f, 0.0f, 0.0f}, {1, 20.0f, 0.0f, -10.0f, 1.5708f}}, {}}};
    vytest::MapPositionTable kPositions;
    kPositions.positions = {{0.0f, 0.0f, 0.0f, 0.0f}};
    kPositions.groups = {{0, {{5.0f, 0.0f, 5.0f, 0.0f}, {-5.0f, 0.0f, 8.0f, 1.0f}}}};
    kPositions.points = {{0.0f, 1.0f, 0.0f}};
    // The tables are matched to apcNames by index, so both arrays must keep the same order and the
    // same count of seven that the loop uses.
    const vytest::MapBytes kTables[] = {
        kInfo.Build(),
        vytest::MapModelListTable(kFolder, {{0, "field04_main.nif"},
                                            {1, "field04_bg.nif"},
                                            {2, "field04_sky.nif"},
                                            {3, "field04_distant.nif"},
                                            {4, "field04_shadow.nif"},
                                            {5, "field04_sound.nif"}}),
        vytest::MapNameTable(".nif", {{0, "field04_col"}}),
        vytest::MapTreeListTable({}, ".stf", {}),
        vytest::MapHdrTable({0}),
        kConnect.Build(),
        kPositions.Build()};
    const char* const apcNames[] = {"Map/InfoData.l",      "Map/ModelList.l", "Map/CollisionList.l",
                                    "Map/SpeedTreeList.l", "Map/HDRParam.l",  "Map/ConnectData.l",
                                    "Map/PositionData.l"};
    for (size_t i = 0; i < 7; ++i)
        kOut.WriteData(apcNames[i], kTables[i]);
    // Through WriteData this file lands at Common/Light/LightData.l.
    kOut.WriteData("Light/LightData.l", SampleLightData());
}

} // namespace sampledata

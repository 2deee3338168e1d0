// Feeds arbitrary bytes to the action-script readers: the first byte picks
// the file kind (label table, NPC definitions, NPC locations, Vozez texts or
// the script pack); a pack's scripts then run a few interpreter frames. No
// input may crash, hang or read outside what was read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsInterpreter.h"
#include "npc/actionscript/CAsNpcRecord.h"

namespace
{
int NoRequest(const char*, CCallBackObjectBase*, uintptr_t)
{
    return 0;
}

int32_t Wait(CAsInterpreter& k)
{
    // Touch every operand and the text, then jump by the first argument now
    // and then, as flow opcodes do.
    CAsNpcRecord& kRecord = k.GetRecord();
    for (uint32_t i = 0; i < 16; i++)
        (void)kRecord.GetArgument(i);
    if (const char* pc = kRecord.GetString())
        (void)std::strlen(pc);
    if (k.GetOpcode() & 1)
        k.Jump(kRecord.GetArgument(0), 1);
    return int32_t(k.GetOpcode() % 3) - 1;
}

void Deliver(CCallBackObjectBase& kOwner, const uint8_t* pucData, size_t uiSize)
{
    CFileRequest kRecord{};
    kRecord.size = static_cast<uint32_t>(uiSize);
    if (!kOwner.RequestBuffer(kRecord) || uiSize == 0)
        return;
    std::memcpy(kRecord.buffer, pucData, uiSize);
    kRecord.readCount = kRecord.size;
    kOwner.Parse(kRecord);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    static bool s_bSetUp = []
    {
        AsRequestLoad = &NoRequest;
        AsLogHook = nullptr;
        return true;
    }();
    (void)s_bSetUp;
    if (uiSize < 1)
        return 0;
    const uint8_t ucKind = pucData[0] % 5;
    pucData++;
    uiSize--;

    CAsData kData;
    CAsPsDataManager& kDefinitions = kData.GetDefinitionLoader();
    kDefinitions.BeginLoad();
    if (ucKind < 4)
    {
        // Earlier stages get empty but valid files so the chain reaches the
        // file under test.
        static const uint8_t s_aucEmpty[16] = {};
        for (uint8_t uc = 0; uc < ucKind; uc++)
            Deliver(kDefinitions, s_aucEmpty, sizeof(s_aucEmpty));
        Deliver(kDefinitions, pucData, uiSize);
        CAsNpcDefinitions kDefs = kData.GetNpcDefinitions();
        for (uint32_t uiId = 0; uiId < 8; uiId++)
        {
            (void)kDefs.GetScriptName(uiId);
            (void)kDefs.GetEquipment(uiId, uiId);
        }
        if (const CAsLabelTable* pkLabels = kData.GetLabelTable())
            for (uint32_t uiId = 0; uiId < 400; uiId += 7)
                (void)pkLabels->GetPosition(uiId);
        return 0;
    }
    kData.PumpScripts();
    Deliver(kData.GetScriptLoader(), pucData, uiSize);
    // Run the first few scripts that made it into the pack.
    int iScripts = 0;
    for (const auto& kEntry : kData.GetScriptLoader().GetDirectory())
    {
        if (++iScripts > 4)
            break;
        const uint8_t* pucScript = kData.RetainScript(kEntry.first.c_str());
        auto spRecord = std::make_unique<CAsNpcRecord>(1, pucScript);
        for (uint16_t us = 0; us < 64; us++)
            spRecord->GetInterpreter().SetHandler(us, &Wait);
        for (uint32_t uiSub = 0; uiSub < 14; uiSub++)
        {
            spRecord->SetSubScript(uiSub);
            spRecord->GetInterpreter().Jump(0, 0);
            for (int iFrame = 0; iFrame < 4; iFrame++)
                spRecord->GetInterpreter().Run();
        }
    }
    return 0;
}

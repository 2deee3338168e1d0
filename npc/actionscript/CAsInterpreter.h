#pragma once
// Runs one NPC's current sub-script: one instruction after another, each
// handler's result saying how many frames its instruction lasts; zero-wait
// instructions chain within a frame unless their opcode ends the frame.
// Interrupts may take over before every instruction.

#include <cstdint>
#include <map>
#include <memory>

#include "engine/core/math/NiPoint3.h"

class CAsInterpreter;
class CAsInterruptSet;
class CAsNpcRecord;

// A handler returns its instruction's wait: N >= 0 keeps it N more frames,
// a negative value holds it until something else moves the program counter.
using AsHandler = int32_t (*)(CAsInterpreter& kInterpreter);

class CAsInterpreter
{
public:
    // A frame runs at most this many instructions: a script whose zero-wait
    // instructions loop forever would otherwise hang the game.
    static constexpr uint32_t FRAME_BUDGET = 4096;

    explicit CAsInterpreter(CAsNpcRecord& kRecord);
    ~CAsInterpreter();

    void Run();
    bool Step();
    void Jump(int32_t iTarget, uint8_t ucMark);
    void Restart();
    void CheckInterrupts();
    void ClearInterrupts();
    void ForgetCharacter(int32_t iCharacterId);

    void SetHandler(uint16_t usOpcode, AsHandler pfnHandler) { m_kHandlers[usOpcode] = pfnHandler; }
    // A table of 65536 handlers indexed by opcode, shared by interpreters
    // that have the same handlers; when set it answers in place of the map.
    void SetFlatTable(const AsHandler* ppfnTable) { m_ppfnFlat = ppfnTable; }
    AsHandler FindHandler(uint16_t usOpcode) const;
    void SetInterrupts(std::unique_ptr<CAsInterruptSet> spInterrupts);
    CAsInterruptSet* GetInterrupts() const { return m_spInterrupts.get(); }

    CAsNpcRecord& GetRecord() { return m_kRecord; }
    const uint8_t* GetInstruction() const { return m_pucInstruction; }
    uint32_t GetOpcode() const { return m_uiOpcode; }
    uint16_t GetPc() const { return m_usPc; }
    int16_t GetWait() const { return m_sWait; }
    int16_t GetFrames() const { return m_sFrames; }
    bool IsStarted() const { return m_bStarted != 0; }

    // Scratch words of the handlers, -1 before every instruction.
    int32_t m_aiScratch[2] = {-1, -1};
    // Handler state.
    int32_t m_iVoice = -1;
    NiPoint3 m_kSavedA = NiPoint3(0.0f, 0.0f, 0.0f);
    NiPoint3 m_kSavedB = NiPoint3(0.0f, 0.0f, 0.0f);
    int32_t m_iChatterCounter = 0;
    int32_t m_iChatterFrames = 0;
    uint32_t m_uiChatterText = 0;              // its text id
    const char16_t* m_pkChatterText = nullptr; // the game text of that id

    // The label values the interpreter compares with, read from the label
    // table when the first interpreter is made; tests refresh them.
    static void RefreshLabelCache();

private:
    bool EndsFrame(uint32_t uiOpcode) const;

    std::map<uint16_t, AsHandler> m_kHandlers;
    const AsHandler* m_ppfnFlat = nullptr;
    std::unique_ptr<CAsInterruptSet> m_spInterrupts;
    CAsNpcRecord& m_kRecord;
    const uint8_t* m_pucInstruction = nullptr;
    uint32_t m_uiOpcode = 0;
    int16_t m_sWait = 0;
    uint16_t m_usPc = 0;
    int16_t m_sFrames = 0;
    uint8_t m_bStarted = 0;
    uint8_t m_bJumped = 0;
    bool m_bWarnedBudget = false;
};

// Three (sign, magnitude) argument pairs from argument a: a sign equal to the
// value of label 110 gives +magnitude / 10, label 111's gives -magnitude / 10,
// any other 0.
void ReadAsVector(const CAsNpcRecord& kRecord, NiPoint3& kOut, uint32_t uiFirst);
// x from the pair of arguments 0 and 1, z from 2 and 3, y = 0.
void ReadAsPlanarVector(const CAsNpcRecord& kRecord, NiPoint3& kOut);
// Operators 1 to 6: =, !=, <, >, <=, >= (signed); any other operator is the
// truth of its low 8 bits (so 256 is false).
bool CompareAsValues(int32_t iA, int32_t iB, uint32_t uiOperator);

// Shows a message on the information plate (screen 11) and opens it active.
void ShowAsInfoPlate(const char16_t* pkText, int32_t iKind, int32_t iValue);
// Drops the item of a script value (an item, or a blade part, by MapDropId)
// at a position with the spawner; nothing for no item or without a spawner.
void SpawnAsDrop(int32_t iValue, const NiPoint3& kPosition, uint16_t usSpawnValue,
                 const NiPoint3& kVelocity);

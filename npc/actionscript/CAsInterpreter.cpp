/*
 * Runs an NPC's compiled action script a frame at a time. Run fetches the instruction at the
 * program counter of the record's current subscript and hands it to Step. Step calls the opcode's
 * handler once, then counts frames against the wait that handler returned. A frame stops when an
 * instruction still waits, ends the frame, or the per-frame budget runs out. Jump resets the
 * per-instruction state so the target starts fresh, and interrupts checked before each fetch can
 * redirect it. Opcodes are compared with label values cached once for all interpreters; the shared
 * services below decode arguments and perform drops and messages for handlers.
 */
#include "npc/actionscript/CAsInterpreter.h"

#include "app/gamedata/GameText.h"
#include "items/items/ItemEntitySpawner.h"
#include "items/items/ItemOperations.h"
#include "npc/actionscript/AsQueries.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsInterruptSet.h"
#include "npc/actionscript/CAsManager.h"
#include "npc/actionscript/CAsNpcRecord.h"
#include "sdk/crt/crt_rand.h"
#include "ui/hud/UIInfoPlate.h"

namespace
{
// Label ids whose values the interpreter compares with.
enum : uint32_t
{
    LABEL_PLUS = 110,
    LABEL_MINUS = 111,
    LABEL_WAIT_COMMAND = 2892,
    LABEL_NEXT = 332,
};
// Opcodes (as label ids) that end the frame even with a zero wait; the
// first also waits while command slot 1 is busy.
const uint32_t s_auiFrameRuleLabels[] = {2892, 2978, 2976, 2977, 2975, 3041, 2980, 2981, 2968};
// The rest of the cached labels, for the handlers.
const uint32_t s_auiOtherLabels[] = {110, 111, 16,  18,  332, 139, 141, 142,
                                     143, 140, 224, 245, 246, 216, 262, 2890};

// One cache serves every interpreter; its values come from the label table when the first
// interpreter is built.
struct LabelCache
{
    bool m_bFilled = false;
    // Same order as s_auiFrameRuleLabels.
    uint16_t m_ausFrameRule[9] = {};
    uint16_t m_usPlus = 0;
    uint16_t m_usMinus = 0;
    uint16_t m_usWaitCommand = 0;
    uint16_t m_usNext = 0;
};
LabelCache s_kLabels;

constexpr uint32_t CHATTER_FRAMES = 150;
constexpr uint32_t CHATTER_MIN = 90;
constexpr uint32_t CHATTER_RARE_TEXT = 2007;
constexpr uint32_t CHATTER_TEXT = 2006;
} // namespace

void CAsInterpreter::RefreshLabelCache()
{
    for (uint32_t i = 0; i < 9; i++)
        s_kLabels.m_ausFrameRule[i] = GetAsLabelValue(s_auiFrameRuleLabels[i]);
    s_kLabels.m_usPlus = GetAsLabelValue(LABEL_PLUS);
    s_kLabels.m_usMinus = GetAsLabelValue(LABEL_MINUS);
    s_kLabels.m_usWaitCommand = GetAsLabelValue(LABEL_WAIT_COMMAND);
    s_kLabels.m_usNext = GetAsLabelValue(LABEL_NEXT);
    for (uint32_t uiLabel : s_auiOtherLabels)
        (void)GetAsLabelValue(uiLabel); // reported now when absent
    s_kLabels.m_bFilled = true;
}

CAsInterpreter::CAsInterpreter(CAsNpcRecord& kRecord) : m_kRecord(kRecord)
{
    // The cache is marked filled even when the lookups gave 0, so later interpreters do not refill
    // it.
    if (!s_kLabels.m_bFilled)
        RefreshLabelCache();
    // Example: rand 1000 gives 1000 % 150 + 90 = 190 frames; the range is 90 to 239.
    m_iChatterFrames = int32_t(uint32_t(crt::rand()) % CHATTER_FRAMES + CHATTER_MIN);
    // Two of the hundred outcomes, 0 and 1, pick the rare text.
    m_uiChatterText = crt::rand() % 100 < 2 ? CHATTER_RARE_TEXT : CHATTER_TEXT;
    m_pkChatterText = GetGameText(int(m_uiChatterText));
}

CAsInterpreter::~CAsInterpreter() = default;

void CAsInterpreter::SetInterrupts(std::unique_ptr<CAsInterruptSet> spInterrupts)
{
    m_spInterrupts = std::move(spInterrupts);
}

AsHandler CAsInterpreter::FindHandler(uint16_t usOpcode) const
{
    // The flat table, when set, is indexed at any 16-bit opcode with no bounds check; otherwise
    // the map is searched and a miss gives null.
    if (m_ppfnFlat)
        return m_ppfnFlat[usOpcode];
    auto it = m_kHandlers.find(usOpcode);
    return it == m_kHandlers.end() ? nullptr : it->second;
}

bool CAsInterpreter::EndsFrame(uint32_t uiOpcode) const
{
    for (uint16_t us : s_kLabels.m_ausFrameRule)
    {
        if (uiOpcode == us)
            return true;
    }
    return false;
}

void CAsInterpreter::Run()
{
    for (uint32_t uiRun = 0;; uiRun++)
    {
        // The budget is tested before each instruction, so at most FRAME_BUDGET instructions run
        // per call, and the warning is logged once per interpreter.
        if (uiRun == FRAME_BUDGET)
        {
            if (!m_bWarnedBudget)
            {
                m_bWarnedBudget = true;
                AsLog("Action script of character %d ran %u instructions in one frame; "
                      "the rest waits for the next frame",
                      m_kRecord.GetCharacterId(), FRAME_BUDGET);
            }
            return;
        }
        // Interrupts are checked before the fetch, so a jump they make is fetched in this same
        // pass.
        CheckInterrupts();
        m_pucInstruction =
            GetAsInstruction(m_kRecord.GetScript(), m_kRecord.GetSubScript(), m_usPc);
        // A missing instruction gives opcode 0, which makes Step stop at once.
        m_uiOpcode = m_pucInstruction
                         ? GetAsOpcode(m_kRecord.GetScript(), m_kRecord.GetSubScript(), m_usPc)
                         : 0;
        m_aiScratch[0] = m_aiScratch[1] = -1;
        if (!Step())
            return;
    }
}

bool CAsInterpreter::Step()
{
    if (m_uiOpcode == 0)
        return false;
    // The wait-command opcode holds the frame, without calling its handler, while command slot 1
    // is occupied.
    if (m_uiOpcode == s_kLabels.m_usWaitCommand && m_kRecord.GetCommand(1))
        return false;
    const bool bAtEnd = m_kRecord.IsAtEnd();
    // The handler runs only on the first Step of an instruction, and later frames only count; with
    // a negative wait the handler is skipped and the instruction never advances by itself.
    if (!m_bStarted)
    {
        m_bStarted = 1;
        if (m_sWait >= 0 && !bAtEnd)
        {
            if (AsHandler pfnHandler = FindHandler(static_cast<uint16_t>(m_uiOpcode)))
                m_sWait = static_cast<int16_t>(pfnHandler(*this));
        }
    }
    // This is computed before the advance below, so a zero-wait instruction lets Run fetch the
    // following one in this same frame.
    const bool bContinue = m_sWait == 0 && !m_kRecord.IsAtEnd() && !EndsFrame(m_uiOpcode);
    // A handler that jumped sets m_bJumped, which skips the automatic advance this once.
    if (!m_bJumped && m_sWait >= 0 && !m_kRecord.IsAtEnd())
    {
        // Example: a wait of 2 keeps the instruction for counts 1 and 2 and advances at 3; a wait
        // of 0 advances on the first Step.
        m_sFrames++;
        if (m_sFrames > m_sWait)
            Jump(m_usPc + 1, 1);
    }
    m_bJumped = 0;
    return bContinue;
}

void CAsInterpreter::Jump(int32_t iTarget, uint8_t ucMark)
{
    // A target equal to the next-label value means the following instruction, not that index.
    if (iTarget == s_kLabels.m_usNext)
        m_usPc++;
    else
        m_usPc = static_cast<uint16_t>(iTarget);
    m_sWait = 0;
    m_sFrames = 0;
    m_bStarted = 0;
    m_bJumped = ucMark;
}

void CAsInterpreter::Restart()
{
    // Keeps the program counter and frame count, so the same instruction's handler runs again on
    // the next Step.
    m_sWait = 0;
    m_bStarted = 0;
}

void CAsInterpreter::CheckInterrupts()
{
    if (!m_spInterrupts)
        return;
    CAsManager* pkManager = CAsManager::GetInstance();
    const int32_t iCharacter = m_kRecord.GetCharacterId();
    // The character last talked to skips one interrupt check, and the mark is cleared so only one
    // is skipped.
    if (pkManager && pkManager->GetLastTalked() == iCharacter)
    {
        pkManager->SetLastTalked(0);
        return;
    }
    if (pkManager && !pkManager->CanTalk(iCharacter))
        m_spInterrupts->DisarmAll();
    const int32_t iTarget = m_spInterrupts->Pick(m_kRecord);
    if (iTarget < 0)
        return;
    // Every command slot is cancelled and any talk with the character is ended, so the interrupt
    // target starts clean.
    Jump(iTarget, 1);
    for (uint32_t i = 0; i < CAsNpcRecord::COMMAND_SLOTS; i++)
    {
        if (CAsNbCmd* pkCommand = m_kRecord.GetCommand(i))
            pkCommand->Cancel();
    }
    if (pkManager)
        pkManager->CancelTalk(iCharacter, true);
}

void CAsInterpreter::ClearInterrupts()
{
    if (m_spInterrupts)
        m_spInterrupts->DisarmAll();
    if (CAsManager* pkManager = CAsManager::GetInstance())
        pkManager->RemoveTalk(m_kRecord.GetCharacterId());
}

void CAsInterpreter::ForgetCharacter(int32_t iCharacterId)
{
    if (m_spInterrupts)
        m_spInterrupts->ForgetCharacter(iCharacterId);
}

// ---------------------------------------------------------------------------
// Shared services

namespace
{
float SignedTenths(uint16_t usSign, uint16_t usMagnitude)
{
    // Example: the plus sign with magnitude 25 gives 2.5, the minus sign gives -2.5, and any other
    // sign word gives 0.
    if (usSign == s_kLabels.m_usPlus)
        return usMagnitude / 10.0f;
    if (usSign == s_kLabels.m_usMinus)
        return -(usMagnitude / 10.0f);
    return 0.0f;
}
} // namespace

void ReadAsVector(const CAsNpcRecord& kRecord, NiPoint3& kOut, uint32_t uiFirst)
{
    // Arguments come in sign-magnitude pairs, six in all from uiFirst.
    kOut.x = SignedTenths(kRecord.GetArgument(uiFirst), kRecord.GetArgument(uiFirst + 1));
    kOut.y = SignedTenths(kRecord.GetArgument(uiFirst + 2), kRecord.GetArgument(uiFirst + 3));
    kOut.z = SignedTenths(kRecord.GetArgument(uiFirst + 4), kRecord.GetArgument(uiFirst + 5));
}

void ReadAsPlanarVector(const CAsNpcRecord& kRecord, NiPoint3& kOut)
{
    // Only arguments 0 to 3 are read, and y is always zero.
    kOut.x = SignedTenths(kRecord.GetArgument(0), kRecord.GetArgument(1));
    kOut.y = 0.0f;
    kOut.z = SignedTenths(kRecord.GetArgument(2), kRecord.GetArgument(3));
}

bool CompareAsValues(int32_t iA, int32_t iB, uint32_t uiOperator)
{
    switch (uiOperator)
    {
    case 1: return iA == iB;
    case 2: return iA != iB;
    case 3: return iA < iB;
    case 4: return iA > iB;
    case 5: return iA <= iB;
    case 6: return iA >= iB;
    // Unknown operators are true when their low byte is nonzero: 0 and 256 are false, 7 is true.
    default: return (uiOperator & 0xFF) != 0;
    }
}

void ShowAsInfoPlate(const char16_t* pkText, int32_t iKind, int32_t iValue)
{
    CUIManager* pkUI = CUIManager::GetInstance();
    // Without a UI manager or that screen, nothing is shown.
    auto* pkPlate =
        pkUI ? dynamic_cast<CUIInfoPlate*>(pkUI->GetScreen(CUIInfoPlate::kScreenId)) : nullptr;
    if (!pkPlate)
        return;
    pkPlate->ShowMessage(pkText, iKind, iValue);
    pkPlate->SetState(2);
    pkPlate->Open();
}

void SpawnAsDrop(int32_t iValue, const NiPoint3& kPosition, uint16_t usSpawnValue,
                 const NiPoint3& kVelocity)
{
    constexpr uint16_t kLifetime = 2500;
    CItemEntitySpawner* pkSpawner = CItemEntitySpawner::GetInstance();
    if (!pkSpawner)
        return;
    // A positive id spawns an item, and an id below -1 spawns a generated part; 0 and -1 spawn
    // nothing.
    const int32_t iId = MapDropId(iValue);
    if (iId > 0)
    {
        // Two items stay until picked up, outside every layout.
        const bool bKept = iValue == GetAsLabelValue(1171) || iValue == GetAsLabelValue(1182);
        // Kept items use -2 and the never-evicted lifetime; all others use -1 and 2500.
        pkSpawner->SpawnItem(iId, kPosition, usSpawnValue, 0, nullptr, kVelocity, bKept ? -2 : -1,
                             0, bKept ? CItemEntitySpawner::NEVER_EVICTED : kLifetime);
    }
    else if (iId < -1)
    {
        // A part that cannot be generated has no record to spawn.
        int32_t aiRecord[5] = {};
        // Negating the id gives the part number: -5 generates part 5.
        if (GeneratePartStats(-iId, aiRecord, 0))
            pkSpawner->SpawnBladePart(aiRecord, kPosition, usSpawnValue, 0, nullptr, kVelocity,
                                      kLifetime);
    }
}

/*
 * Binds native code into the script machine. Every binder passes Begin, which refuses calls with
 * fewer arguments than the minimum set at registration and points the host's argument cursor at
 * the frame's list. FuncBinder wraps plain host functions, while Wait and ScriptEnd keep state
 * between Execute calls and yield until done. Group registration fills namespace objects per
 * group, which RegisterNatives later attaches to the root under the group names. The Next*Arg
 * readers share one cursor, each consuming one argument and falling back to a default when it is
 * missing or of another type.
 */
#include "script/ScriptBinder.h"

#include <cstdio>
#include <string>

#include "app/gamedata/FrameRate.h"
#include "script/ScriptManager.h"
#include "script/commands/EventSceneUtility.h"
#include "script/commands/ScriptCamera.h"
#include "script/commands/ScriptCharacter.h"
#include "script/commands/ScriptScene.h"
#include "sdk/crt/crt_rand.h"

namespace ScriptUtils
{

bool BaseBinder::Begin(VsFrame& kFrame, VsHolder& spCode)
{
    const VsList* pkArgs = kFrame.GetArgList();
    // A frame without an argument list counts as zero arguments.
    const size_t uiCount = pkArgs ? pkArgs->Size() : 0;
    if (uiCount < m_uiMinArgs)
    {
        // The call is refused before the native reads anything; the script
        // sees the language's error value.
        char acText[160];
        std::snprintf(acText, sizeof(acText), "%s: %u argument(s) needed, %zu given", m_pcName,
                      m_uiMinArgs, uiCount);
        kFrame.SetError(acText);
        return false;
    }
    // Begin resets the host cursor before OnBegin, so OnBegin can peek the first argument.
    if (CScriptSystem* pkHost = CScriptSystem::GetInstance())
        pkHost->BeginArgs(kFrame);
    return OnBegin(kFrame, spCode);
}

VsStatus FuncBinder::Execute(VsFrame& kFrame, VsHolder& spCode)
{
    CScriptSystem* pkHost = CScriptSystem::GetInstance();
    if (!pkHost || !m_pfnFunction)
        return VsStatus::Error;
    // The cursor is reset again here, so the native reads from the first argument; a false return
    // becomes an error status.
    pkHost->BeginArgs(kFrame);
    return m_pfnFunction(*pkHost, kFrame) ? VsStatus::Done : VsStatus::Error;
}

bool Wait::OnBegin(VsFrame& kFrame, VsHolder& spCode)
{
    CScriptSystem* pkHost = CScriptSystem::GetInstance();
    VsObj* pkArg = pkHost ? pkHost->PeekArg() : nullptr;
    // An integer counts frames at 60 per second and is scaled at 50, e.g. 60 becomes 50 and 1
    // becomes 0 by truncation; a float is seconds, e.g. 1.5 at 60 gives 90 frames.
    if (const int32_t* piFrames = pkArg ? VsCast<int32_t>(pkArg) : nullptr)
    {
        m_iFramesLeft = *piFrames;
        if (GetFrameRate() == 50)
            m_iFramesLeft = int32_t(double(*piFrames) / 60.0 * 50.0);
    }
    else if (const float* pfSeconds = pkArg ? VsCast<float>(pkArg) : nullptr)
    {
        m_iFramesLeft = int32_t(*pfSeconds * float(GetFrameRate()));
    }
    else
    {
        kFrame.SetError("Wait: frames (an integer) or seconds (a float) expected");
        return false;
    }
    return true;
}

VsStatus Wait::Execute(VsFrame& kFrame, VsHolder& spCode)
{
    // Post-decrement: a count of n yields n times and finishes on the next call; zero or a
    // negative count finishes on the first Execute.
    const int32_t iBefore = m_iFramesLeft--;
    return iBefore > 0 ? VsStatus::Yield : VsStatus::Done;
}

bool ScriptEnd::OnBegin(VsFrame& kFrame, VsHolder& spCode)
{
    // State bytes and progress are cleared so a reused binder starts over; -1 is the first
    // progress value passed to CleanUpStep.
    std::fill(std::begin(m_aucState), std::end(m_aucState), uint8_t(0));
    m_iProgress = 0;
    if (CScriptCharacter* pkCharacters = CScriptCharacter::GetInstance())
        m_iProgress = pkCharacters->CleanUpStep(m_aucState, -1);
    return true;
}

VsStatus ScriptEnd::Execute(VsFrame& kFrame, VsHolder& spCode)
{
    CScriptCharacter* pkCharacters = CScriptCharacter::GetInstance();
    // Without a character group progress jumps straight to kDone; otherwise the steps repeat,
    // yielding each frame, until CleanUpStep returns kDone or more.
    m_iProgress = pkCharacters ? pkCharacters->CleanUpStep(m_aucState, m_iProgress) : kDone;
    if (m_iProgress < kDone)
        return VsStatus::Yield;
    CScriptSystem* pkHost = CScriptSystem::GetInstance();
    if (pkHost)
        pkHost->RequestCancel();
    CScriptManager* pkManager = CScriptManager::GetInstance();
    // Staged characters are settled only when no next script is named: no manager, or an empty
    // next-script name.
    if (pkCharacters && (!pkManager || pkManager->GetNextScript()[0] == '\0'))
        pkCharacters->SettleStagedCharacters();
    // The thread yields right after this call, so that the cancel request
    // takes it over on the host's next update.
    VsMachine& kMachine = kFrame.GetMachine();
    VsHolder& spRoot = kMachine.GetRoot();
    if (VsHolder* pspYield = spRoot ? spRoot->FindAttr("YieldThread") : nullptr)
        kFrame.GetThread()->PushFrame(spRoot, *pspYield, VsMachine::MakeList(),
                                      VsMachine::MakePlainInt(0));
    return VsStatus::Done;
}

int32_t FramesOfTimeArg(VsObj* pkArg, int32_t iDefault)
{
    // An integer is in sixtieths of a second and halved whatever the frame rate, e.g. 60 gives 30
    // and 61 gives 30; a float is seconds times the frame rate; null or any other type gives
    // iDefault.
    if (const int32_t* piSixtieths = pkArg ? VsCast<int32_t>(pkArg) : nullptr)
        return *piSixtieths / 2;
    if (const float* pfSeconds = pkArg ? VsCast<float>(pkArg) : nullptr)
        return int32_t(*pfSeconds * float(GetFrameRate()));
    return iDefault;
}

} // namespace ScriptUtils

// ------------------------------------------------------------------ registration

void RegisterNativeBinder(const VsHolder& spObject, const char* pcName, const VsHolder& spBinder,
                          uint32_t uiMinArgs)
{
    ScriptUtils::BaseBinder* pkBinder = GetBinder(spBinder);
    // A null object, a null name or a value whose executable is not a BaseBinder is ignored
    // without any error.
    if (!spObject || !pcName || !pkBinder)
        return;
    // The name set here is the one Begin prints in its argument error.
    pkBinder->m_pcName = pcName;
    pkBinder->m_uiMinArgs = uiMinArgs;
    spObject->SetAttr(pcName, spBinder);
}

void RegisterNativeFunction(const VsHolder& spObject, const char* pcName,
                            CScriptSystem::NativeFunction pfnFunction, uint32_t uiMinArgs)
{
    RegisterNativeBinder(spObject, pcName,
                         VsHolder(new FuncBinderValue(ScriptUtils::FuncBinder(pfnFunction))),
                         uiMinArgs);
}

ScriptUtils::BaseBinder* GetBinder(const VsHolder& spValue)
{
    VsBaseObj* pkExecutable = spValue ? spValue->GetExecutable() : nullptr;
    // dynamic_cast gives null for executables of any other type.
    return dynamic_cast<ScriptUtils::BaseBinder*>(pkExecutable);
}

// ------------------------------------------------------------------ host natives

namespace
{
bool NativeStartScript(CScriptSystem& kHost, VsFrame& kFrame)
{
    const std::string kName = kHost.NextStringArg();
    const std::string kLabel = kHost.NextStringArg();
    // The cancel handler is removed before compiling, so it is gone even when the compile then
    // fails.
    kHost.RemoveCancelHandler();
    VsCode kCode;
    // The name is a complete data name: no script folder goes in front.
    if (!kHost.CompileScript(kName.c_str(), kCode))
    {
        kFrame.SetError("Script Load Failure !!");
        return false;
    }
    VsMachine& kMachine = kHost.GetMachine();
    // The compiled code runs as a new thread at the root with no arguments; this native still
    // returns at once.
    kMachine.StartThread(kMachine.GetRoot(), VsHolder(new VsCodeValue(kCode)),
                         VsMachine::MakeList(), VsMachine::MakePlainInt(0));
    return true;
}

bool NativeRequire(CScriptSystem& kHost, VsFrame& kFrame)
{
    const std::string kName = kHost.NextStringArg();
    // Only records the name with the script manager; nothing is compiled here.
    if (CScriptManager* pkManager = CScriptManager::GetInstance())
        pkManager->SetNextScript(kName.c_str());
    return true;
}

bool NativeRand(CScriptSystem& kHost, VsFrame& kFrame)
{
    // Range comes first and base second: Rand(6, 1) gives 1 to 6. Registration demands at least
    // one argument.
    int32_t iRange = kHost.NextIntArg(1);
    const int32_t iBase = kHost.NextIntArg(0);
    // A range below 1 has no number to pick: it reads as 1 (the base).
    if (iRange < 1)
        iRange = 1;
    kFrame.SetIntResult(iBase + crt::rand() % iRange);
    return true;
}

bool NativeSetScriptType(CScriptSystem& kHost, VsFrame& kFrame)
{
    const int32_t iType = kHost.NextIntArg(0);
    CEventSceneUtility* pkScene = kHost.GetEventScene();
    if (!pkScene)
        return true;
    CScriptManager* pkManager = CScriptManager::GetInstance();
    CScriptCharacter* pkCharacters = pkManager ? pkManager->GetCharacterGroup() : nullptr;
    // A null character group skips the character work, but the type is still stored below.
    if (pkCharacters && iType == 0)
    {
        pkCharacters->ShowCharacter(0, true);
        pkCharacters->ShowAllCharacters();
        if (pkScene->GetMode() == 1)
        {
            pkCharacters->PutOnGround(0);
            pkCharacters->RestorePartnerToPlay();
        }
    }
    else if (pkCharacters && iType == 1)
    {
        pkCharacters->SheathePlayerWeapon();
        if (pkScene->GetMode() == 0)
            pkCharacters->ResetStagedDetailLevels();
        pkCharacters->MarkAllForScriptType();
    }
    pkScene->SetScriptTypeValue(iType);
    // Types 0 and 1 set the settle count to 1 in scene mode 1 and to -1 otherwise; other types
    // leave it alone.
    if (iType == 0 || iType == 1)
        SetSettleCount(pkScene->GetMode() == 1 ? 1 : -1);
    if (iType == 4)
    {
        if (pkCharacters)
            pkCharacters->RestorePartnerToPlay();
        if (CScriptCamera* pkCamera = pkManager ? pkManager->GetCameraGroup() : nullptr)
            pkCamera->ResetToDefaultCamera();
    }
    return true;
}

bool NativeGetViewerMode(CScriptSystem& kHost, VsFrame& kFrame)
{
    // Always reports 0.
    kFrame.SetIntResult(0);
    return true;
}
} // namespace

void RegisterHostNatives(const VsHolder& spRoot)
{
    // Wait and ScriptEnd are stateful binder objects, the rest wrap plain functions; the last
    // number is the minimum argument count that Begin checks.
    RegisterNativeBinder(spRoot, "Wait", VsHolder(new WaitBinderValue), 0);
    RegisterNativeFunction(spRoot, "StartScript", &NativeStartScript, 1);
    RegisterNativeFunction(spRoot, "Require", &NativeRequire, 1);
    RegisterNativeFunction(spRoot, "Rand", &NativeRand, 1);
    RegisterNativeBinder(spRoot, "ScriptEnd", VsHolder(new ScriptEndBinderValue), 0);
    RegisterNativeFunction(spRoot, "SetScriptType", &NativeSetScriptType, 1);
    RegisterNativeFunction(spRoot, "GetViewerMode", &NativeGetViewerMode, 0);
}

// ------------------------------------------------------------------ CScriptSystem

void CScriptSystemBase::RegisterHostNatives(const VsHolder& spRoot)
{
    ::RegisterHostNatives(spRoot);
}

void CScriptSystem::AddGroupName(const char* pcName)
{
    m_kGroupNames.push_back(pcName);
}

void CScriptSystem::SetCurrentGroup(uint32_t uiIndex)
{
    // An out-of-range index is ignored and the current group stays.
    if (uiIndex < m_kGroupNames.size())
        m_uiCurrentGroup = uiIndex;
}

void CScriptSystem::RegisterBinder(const char* pcName, const VsHolder& spBinder, uint32_t uiMinArgs)
{
    // A registration is dropped when the current group lies past the namespace slots.
    if (m_uiCurrentGroup >= kNamespaceSlots)
        return;
    VsHolder& spSlot = m_aspNamespaces[m_uiCurrentGroup];
    // The slot is filled on first use with a plain integer object that carries the natives as
    // attributes.
    if (!spSlot)
        spSlot = VsHolder(new VsIntObj(0));
    RegisterNativeBinder(spSlot, pcName, spBinder, uiMinArgs);
}

void CScriptSystem::RegisterFunction(const char* pcName, NativeFunction pfnFunction,
                                     uint32_t uiMinArgs)
{
    RegisterBinder(pcName, VsHolder(new FuncBinderValue(ScriptUtils::FuncBinder(pfnFunction))),
                   uiMinArgs);
}

const VsHolder& CScriptSystem::GetNamespace(uint32_t uiIndex) const
{
    static const VsHolder s_kNone;
    // Indices past the slots get an empty holder.
    return uiIndex < kNamespaceSlots ? m_aspNamespaces[uiIndex] : s_kNone;
}

void CScriptSystem::RegisterNatives()
{
    VsHolder& spRoot = GetRoot();
    // Only groups that have both a name and a filled slot are attached. Each slot is released
    // afterward, even when there is no root, so a second call attaches nothing.
    for (uint32_t i = 0; i < m_kGroupNames.size() && i < kNamespaceSlots; ++i)
    {
        if (!m_aspNamespaces[i])
            continue;
        if (spRoot)
            spRoot->SetAttr(m_kGroupNames[i], m_aspNamespaces[i]);
        m_aspNamespaces[i].Release();
    }
}

void CScriptSystem::BeginArgs(VsFrame& kFrame)
{
    m_pkArgs = kFrame.GetArgList();
    // With no list the iterator is left default, and PeekArg returns null through its m_pkArgs
    // test.
    m_kArgIt = m_pkArgs ? m_pkArgs->begin() : VsList::iterator();
}

VsObj* CScriptSystem::PeekArg() const
{
    if (!m_pkArgs || m_kArgIt == m_pkArgs->end())
        return nullptr;
    return m_kArgIt->Get();
}

uint32_t CScriptSystem::ArgsLeft() const
{
    if (!m_pkArgs)
        return 0;
    uint32_t uiLeft = 0;
    // Counted by walking the rest of the list.
    for (auto kIt = m_kArgIt; kIt != m_pkArgs->end(); ++kIt)
        ++uiLeft;
    return uiLeft;
}

int32_t CScriptSystem::NextIntArg(int32_t iDefault)
{
    VsObj* pkArg = PeekArg();
    if (!pkArg)
        return iDefault;
    // The cursor advances even on a type mismatch, so a wrong-typed argument is consumed and the
    // default returned; e.g. Rand("x", 3) reads range 1 and base 3 and gives 3.
    ++m_kArgIt;
    const int32_t* piValue = VsCast<int32_t>(pkArg);
    return piValue ? *piValue : iDefault;
}

float CScriptSystem::NextFloatArg(float fDefault)
{
    VsObj* pkArg = PeekArg();
    if (!pkArg)
        return fDefault;
    ++m_kArgIt;
    const float* pfValue = VsCast<float>(pkArg);
    return pfValue ? *pfValue : fDefault;
}

std::u16string CScriptSystem::NextWStringArg(const std::u16string& kDefault)
{
    VsObj* pkArg = PeekArg();
    if (!pkArg)
        return kDefault;
    ++m_kArgIt;
    const VsWString* pkText = VsCast<VsWString>(pkArg);
    return pkText ? pkText->str() : kDefault;
}

std::string CScriptSystem::NextStringArg(const std::string& kDefault)
{
    VsObj* pkArg = PeekArg();
    if (!pkArg)
        return kDefault;
    ++m_kArgIt;
    const VsWString* pkText = VsCast<VsWString>(pkArg);
    // Only wide-string arguments are narrowed; any other type gives the default.
    return pkText ? VsNarrowText(pkText->view()) : kDefault;
}

/*
 * Implements the action table's per-action tests together with the action data records and the
 * pool they come from. Devices ask an action whether it applies to them and, through Evaluate,
 * whether a control's move is reported. The input system then takes a record from the pool, fills
 * it with Set and queues it until it is given back.
 */
#include "Src/NiInputActionTable.h"

#include <new>

uint32_t NiActionData::ms_uiSequence = 0;

uint32_t NiInputActionTable::Action::GetDeviceClass() const
{
    // Only a semantic naming exactly one class counts: 0x30000000 (gamepad and keyboard bits)
    // gives 0, as does a semantic with no class bits.
    const uint32_t bits = semantic & SEMANTIC_CLASS_MASK;
    return bits == SEMANTIC_GAMEPAD || bits == SEMANTIC_KEYBOARD || bits == SEMANTIC_MOUSE ? bits
                                                                                           : 0;
}

bool NiInputActionTable::Action::AppliesTo(uint32_t id, uint32_t deviceModifiers) const
{
    if ((flags & DEVICE_SPECIFIC) && deviceID != id)
        return false;
    if ((flags & USE_MODIFIERS) && modifiers != deviceModifiers)
        return false;
    return true;
}

bool NiInputActionTable::Action::Evaluate(int32_t last, int32_t now, int32_t& reported) const
{
    // With range [10, 20], a move from 5 to 12 enters the range and is reported as 12, or as 1
    // with BOOLEAN; a move from 12 to 15 stays inside and is reported only with CONTINUOUS.
    if (flags & RANGE)
    {
        const bool wasInside = last >= rangeMin && last <= rangeMax;
        const bool inside = now >= rangeMin && now <= rangeMax;
        reported = (flags & BOOLEAN) ? (inside ? 1 : 0) : now;
        return wasInside != inside || (flags & CONTINUOUS);
    }
    reported = (flags & BOOLEAN) ? (now != 0 ? 1 : 0) : now;
    return now != last || (flags & CONTINUOUS);
}

NiInputActionTable::Action* NiInputActionTable::AddAction(const char* name, uint32_t appData,
                                                          uint32_t semantic, uint32_t flags,
                                                          uint32_t context)
{
    // The table's vector of counted pointers holds the action; the returned raw pointer stays
    // valid while the table keeps it. A null name becomes empty.
    Action* action = new Action;
    action->name = name ? name : "";
    action->appData = appData;
    action->semantic = semantic;
    action->flags = flags;
    action->context = context;
    m_kActions.push_back(action);
    return action;
}

void NiInputActionTable::ResetStatus()
{
    for (const ActionPtr& action : m_kActions)
        action->status = UNMAPPED;
}

void NiActionData::Set(uint32_t appData, uint32_t deviceID, uint32_t value, uint32_t context,
                       uint32_t extra, uint32_t sequence)
{
    m_uiAppData = appData;
    m_uiDeviceID = deviceID;
    m_auiData[0] = value;
    m_auiData[1] = context;
    m_auiData[2] = extra;
    // The counter is pre-incremented, so the first automatic sequence is 1.
    m_uiSequence = sequence ? sequence : ++ms_uiSequence;
}

NiActionData* NiActionDataPool::Take()
{
    if (m_kFree.empty())
    {
        // The first block holds FIRST_BLOCK records and each later one as many as the pool already
        // has, so totals run 8, 16, 32 and on.
        const uint32_t size = m_uiCapacity ? m_uiCapacity : FIRST_BLOCK;
        std::unique_ptr<NiActionData[]> block;
        try
        {
            block.reset(new NiActionData[size]);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        // Pushed from the last index down, so records are taken in address order starting with
        // block[0].
        for (uint32_t i = size; i-- > 0;)
            m_kFree.push_back(&block[i]);
        // The block is kept until the pool goes, so records already handed out stay where they
        // are.
        m_kBlocks.push_back(std::move(block));
        m_uiCapacity += size;
    }
    NiActionData* data = m_kFree.back();
    m_kFree.pop_back();
    return data;
}

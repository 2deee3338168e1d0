#pragma once
// Application actions bound to device controls by semantic, the records the
// input system reports them with, and the pool those records come from.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiInputActionTable : public NiRefObject
{
public:
    // Action flags.
    enum : uint32_t
    {
        // Report only when the value enters or leaves [rangeMin, rangeMax].
        RANGE = 0x40,
        // Report 1 or 0 rather than the value.
        BOOLEAN = 0x100,
        // Applies only while the device's modifier bits equal `modifiers`.
        USE_MODIFIERS = 0x200,
        // Applies only to the device named by `deviceID`.
        DEVICE_SPECIFIC = 0x400,
        // Report on every update, not only on a change.
        CONTINUOUS = 0x1000,
    };
    // The device class a semantic names (its high bits).
    enum : uint32_t
    {
        SEMANTIC_GAMEPAD = 0x10000000,
        SEMANTIC_KEYBOARD = 0x20000000,
        SEMANTIC_MOUSE = 0x40000000,
        SEMANTIC_CLASS_MASK = 0x70000000,
    };
    // Mapping status of an action.
    enum : uint32_t
    {
        UNMAPPED = 0,
        MAPPED = 2,
        FAILED = 4,
        WRONG_KIND = 6,
    };

    class Action : public NiRefObject
    {
    public:
        std::string name;
        uint32_t appData = 0;
        uint32_t semantic = 0;
        uint32_t flags = 0;
        uint32_t deviceID = 0xFFFFFFFFu; // port << 16 | slot
        uint32_t modifiers = 0;
        int32_t rangeMin = 0, rangeMax = 0;
        uint32_t context = 0;
        uint32_t status = UNMAPPED;

        // The device class of the semantic, 0 when it names none or several.
        uint32_t GetDeviceClass() const;
        bool AppliesTo(uint32_t deviceID, uint32_t deviceModifiers) const;
        // Whether a control that moved from `last` to `now` is reported, and
        // the value reported.
        bool Evaluate(int32_t last, int32_t now, int32_t& reported) const;
    };
    using ActionPtr = NiPointer<Action>;

    Action* AddAction(const char* name, uint32_t appData, uint32_t semantic, uint32_t flags = 0,
                      uint32_t context = 0);
    uint32_t GetActionCount() const { return uint32_t(m_kActions.size()); }
    Action* GetAction(uint32_t i) const
    {
        return i < m_kActions.size() ? m_kActions[i].data() : nullptr;
    }
    // Every action back to unmapped, before the table is mapped again.
    void ResetStatus();

private:
    std::vector<ActionPtr> m_kActions;
};
NiSmartPointer(NiInputActionTable);

// One reported action.
class NiActionData : public NiMemObject
{
public:
    virtual ~NiActionData() = default;

    // Fills the record; a sequence of 0 takes the next number of the
    // process-wide counter.
    void Set(uint32_t appData, uint32_t deviceID, uint32_t value, uint32_t context,
             uint32_t extra = 0, uint32_t sequence = 0);

    uint32_t GetAppData() const { return m_uiAppData; }
    uint32_t GetDeviceID() const { return m_uiDeviceID; }
    uint32_t GetValue() const { return m_auiData[0]; }
    uint32_t GetContext() const { return m_auiData[1]; }
    uint32_t GetExtra() const { return m_auiData[2]; }
    uint32_t GetSequence() const { return m_uiSequence; }

private:
    uint32_t m_uiAppData = 0;
    uint32_t m_uiDeviceID = 0xFFFFFFFFu;
    uint32_t m_auiData[3] = {};
    uint32_t m_uiSequence = 0;
    static uint32_t ms_uiSequence;
};

// Free records handed out to reports: a first block of 8, then blocks that
// double the total.  Records stay where they are until the pool goes.
class NiActionDataPool
{
public:
    static constexpr uint32_t FIRST_BLOCK = 8;

    // A free record, null when no memory is left for a new block.
    NiActionData* Take();
    void Give(NiActionData* data) { m_kFree.push_back(data); }
    uint32_t GetCapacity() const { return m_uiCapacity; }
    uint32_t GetFreeCount() const { return uint32_t(m_kFree.size()); }

private:
    std::vector<std::unique_ptr<NiActionData[]>> m_kBlocks;
    std::vector<NiActionData*> m_kFree;
    uint32_t m_uiCapacity = 0;
};

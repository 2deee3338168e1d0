#pragma once
// One motion's data as the motion database keeps it: its timing frames (in
// thirtieths of a second), its flag word and cancel rule, its attack windows
// and its keyed lists. The motion database fills these records; the action
// machine and the character's frame steps read them.
#include <cstdint>
#include <vector>

// An attack window of a motion.
struct MotionAttackWindow
{
    int16_t sMotionNumber = 0;
    uint16_t usKind = 0;
    uint16_t usAttackPart = 0;
    uint32_t uiAttackFlags = 0;
    uint16_t usStartFrame = 0;
    uint16_t usEndFrame = 0;
    uint16_t ausKeptFrames[2] = {0, 0};
    uint16_t usHomingStartFrame = 0;
    uint16_t usHomingEndFrame = 0;
    uint16_t usKeptFrame = 0;
};

// A key of list A: an effect of a kind at a node index.
struct MotionEffectKey
{
    uint16_t usKind = 0;
    uint16_t usNode = 0;
    uint16_t usFrame = 0;
};

// A key of lists B (character sounds) and C (motion events, which scripts
// may also fire): an id at a frame.
struct MotionKey
{
    uint16_t usId = 0;
    uint16_t usFrame = 0;
};

// An incoming combo link of list D.
struct MotionLink
{
    uint16_t usFromMotion = 0;
    uint16_t usWindowStart = 0;
    uint16_t usStartFrame = 0;
    uint16_t usFurtherFrame = 0;
    uint16_t usWindowLength = 0;
};

struct MotionRecord
{
    // Flag-word bits the character steps read.
    enum : uint32_t
    {
        FLAG_NO_AIR_DRIFT = 0x1,
        FLAG_KEEP_SLIDING = 0x4,
    };

    uint16_t usMotionNumber = 0;
    uint16_t usStartFrame = 0;
    uint16_t usEndFrame = 0;
    uint16_t usBlendFrames = 0;
    uint16_t usLoopStartFrame = 0;
    uint16_t usLoopEndFrame = 0;
    uint32_t uiWord12 = 0;
    uint32_t uiFlags = 0;
    uint32_t uiCancelMask = 0;
    uint16_t usCancelFrame = 0;
    uint8_t aucBytes26[6] = {0, 0, 0, 0, 0, 0};

    // The field at 12 read as a float: the model's reference height the
    // motion was made for.
    float GetReferenceHeight() const;

    std::vector<MotionAttackWindow> kAttackWindows;
    std::vector<MotionEffectKey> kEffectKeys; // list A
    std::vector<MotionKey> kSoundKeys;        // list B
    std::vector<MotionKey> kEventKeys;        // list C
    std::vector<MotionLink> kLinks;           // list D
};

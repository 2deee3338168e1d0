#pragma once
// The sound database ("Sound/soundDb": five sections of fixed-size records,
// kept in six tables by kind) and the three packs of short sounds
// ("Sound/mapPk", "Sound/sePk", "Sound/charPk"), loaded through the loader.
// Both files are outside data: every count, size and name is checked
// against the bytes before it is used.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/CFileManager.h"

class NiAVObject;

// Sound kinds (record byte 36).
enum : uint8_t
{
    SOUND_KIND_AMBIENCE = 0,
    SOUND_KIND_EFFECT = 1,
    SOUND_KIND_VOICE = 2,
    SOUND_KIND_MUSIC = 3,
    SOUND_KIND_VOICE_STREAM = 4,
    SOUND_KIND_SCRIPT_STREAM = 5,
};

// One record as stored (little-endian); records of the shorter sections
// have their later bytes zero.
struct SoundDbEntry
{
    char name[32];
    uint16_t id;
    uint8_t level; // volume x 10, 0 = full
    uint8_t pitch; // pitch variation x 10
    uint8_t kind;
    uint8_t loopCount;
    uint8_t streamed;
    uint8_t priority;
    uint16_t nearDistance; // kind 2: byte 40 the variant; kind 5: the sub-kind
    uint16_t farDistance;
    char emitterNode[16];
    uint8_t delay;   // tenths of a second
    uint8_t mask;    // time bands allowed
    uint8_t altMask; // ... while the alternate environment is on
    uint8_t reserved;

    uint8_t Variant() const { return uint8_t(nearDistance & 0xFF); }
    uint8_t SubKind() const { return uint8_t(nearDistance & 0xFF); }
};
static_assert(sizeof(SoundDbEntry) == 64);

struct SoundPackSlot
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct SoundDbRef
{
    SoundDbEntry* entry = nullptr;
    SoundPackSlot* slot = nullptr; // null for streamed records and until resolved
};

class SoundPack
{
public:
    static constexpr uint32_t kNameBytes = 32;

    // The file's bytes after the pack number.  An entry count larger than
    // the bytes can hold is cut to the entries that fit; false only without
    // a count.
    bool Assign(const uint8_t* bytes, uint32_t size);

    // The entry's slot, or null when no entry of that name lies wholly in
    // the pack.
    SoundPackSlot* Find(const char* name);
    uint32_t Count() const { return count; }

private:
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    std::vector<SoundPackSlot> index;
};

class CSoundDataManager
{
public:
    static constexpr uint32_t kSectionSizes[5] = {40, 44, 64, 44, 44};

    CSoundDataManager();
    ~CSoundDataManager();
    CSoundDataManager(const CSoundDataManager&) = delete;
    CSoundDataManager& operator=(const CSoundDataManager&) = delete;

    bool LoadSoundDb();
    bool LoadMapPack(const char* folder);
    bool LoadSePack(const char* folder);
    bool LoadCharPack(const char* folder);

    // Parses database bytes (the loader's parse step; tests call it).
    void ParseSoundDb(const uint8_t* bytes, uint32_t size);
    // Parses pack bytes into the slot its pack number names; false for a
    // number outside 0..2 or a malformed pack.
    bool ParsePack(const uint8_t* bytes, uint32_t size);

    SoundDbRef* FindSe(int id);
    SoundDbRef* FindVoice(int id, int variant);
    SoundDbRef* FindMusic(int id);
    SoundDbRef* FindVoiceStream(int id);
    SoundDbRef* FindScriptStream(int id);
    // Creates an emitter source for each kind-0 record whose node name
    // matches the part of the node's name before "__"; the count.
    int CreateEmittersForNode(NiAVObject* node);
    void Clear();

    // The table of a kind (0..5).
    const std::multimap<uint16_t, SoundDbRef*>& Table(uint8_t kind) const;
    SoundPack* Pack(int number) const { return packs[number]; }

private:
    bool RequestBuffer(CFileRequest& record);
    void ParseRequest(CFileRequest& record);
    bool LoadPack(const char* folder, const char* name, int number);
    void ResolvePack(int number);
    std::multimap<uint16_t, SoundDbRef*>& TableOf(uint8_t kind);
    SoundDbRef* First(uint8_t kind, int id);

    SoundPack* packs[3] = {};
    std::multimap<uint16_t, SoundDbRef*> tables[6];
    std::vector<SoundDbEntry*> entries;
    CCallBackObject<CSoundDataManager> callback;
    int parseAs = -1; // -1 the database, else the pack being loaded
    std::vector<uint8_t> loadBuffer;
};

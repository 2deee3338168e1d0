/*
 * Loads the sound database and up to three sound packs through the file loader. The database
 * becomes one multimap per kind, keyed by id; each non-streamed ref is then pointed at its sample
 * data in the pack whose number equals the table's kind. Loads are synchronous: RequestBuffer
 * sizes the shared loadBuffer, and ParseRequest reads it as the database when parseAs is -1 or as
 * pack parseAs otherwise. Entries and refs are owned here and freed by Clear. Pack slots point
 * into the pack's own byte copy, so refs are cleared before a pack is replaced. Id lookups return
 * the first match or a random one among several.
 */
#include "platform/CSoundDataManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/scene/NiAVObject.h"
#include "platform/SoundManager.h"
#include "sdk/crt/byte_order.h"

namespace
{
// A name of at most `capacity` bytes: true when it ends inside them.
bool NameEquals(const char* stored, size_t capacity, const char* name)
{
    // Example with capacity 4: stored "abcd" with no terminator matches "abcd" because the length
    // equals the capacity. "ab" matches only when stored[2] is '\0'. "abcde" never matches, since
    // 5 is not below 5.
    return std::strncmp(stored, name, capacity) == 0 && std::strlen(name) < capacity + 1 &&
           (std::strlen(name) == capacity ? true : stored[std::strlen(name)] == '\0');
}
} // namespace

// ------------------------------------------------------------ packs

bool SoundPack::Assign(const uint8_t* data, uint32_t size)
{
    if (size < 4)
        return false;
    // A count beyond what the bytes can hold keeps the entries that fit
    // (each needs at least its name and size); lookups stop at the end of
    // the data.
    const uint32_t entries = std::min(crt::ReadLe32(data), (size - 4) / (kNameBytes + 4));
    bytes.assign(data, data + size);
    count = entries;
    // One slot per entry, in entry order. Each slot stays empty until Find first matches that
    // entry.
    index.assign(entries, SoundPackSlot{});
    return true;
}

SoundPackSlot* SoundPack::Find(const char* name)
{
    if (!name)
        return nullptr;
    // Entries start after the 4-byte count. Each has kNameBytes of name, a little-endian 32-bit
    // length, then the data padded to a multiple of 4. The checks below keep at within the bytes,
    // so the subtractions cannot wrap.
    size_t at = 4;
    const size_t size = bytes.size();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (size - at < kNameBytes + 4)
            return nullptr;
        const char* entryName = reinterpret_cast<const char*>(bytes.data() + at);
        const uint32_t length = crt::ReadLe32(bytes.data() + at + kNameBytes);
        const size_t dataAt = at + kNameBytes + 4;
        if (length > size - dataAt)
            return nullptr; // the entry runs past the pack: nothing after it is trusted
        if (NameEquals(entryName, kNameBytes, name))
        {
            SoundPackSlot& slot = index[i];
            // Filled only on the first match; later finds return the same slot. Its pointer stays
            // valid because bytes and index change only in Assign.
            if (!slot.data)
                slot = SoundPackSlot{bytes.data() + dataAt, length};
            return &slot;
        }
        // Example: a length of 5 pads to 8, and a length of 8 stays 8.
        const size_t padded = (size_t(length) + 3) & ~size_t(3);
        if (padded > size - dataAt)
            return nullptr;
        at = dataAt + padded;
    }
    return nullptr;
}

// ------------------------------------------------------------ database

CSoundDataManager::CSoundDataManager()
    : callback(this, &CSoundDataManager::RequestBuffer, &CSoundDataManager::ParseRequest)
{
}

CSoundDataManager::~CSoundDataManager()
{
    // Withdrawn first, while loadBuffer and the tables still exist, so no read into the buffer and
    // no parse can outlive them.
    callback.Withdraw();
    Clear();
}

std::multimap<uint16_t, SoundDbRef*>& CSoundDataManager::TableOf(uint8_t kind)
{
    return tables[kind];
}

const std::multimap<uint16_t, SoundDbRef*>& CSoundDataManager::Table(uint8_t kind) const
{
    // The const lookup sends any kind of 6 or more to table 0. TableOf does no such check, so its
    // callers pass kinds or pack numbers below 6.
    return tables[kind < 6 ? kind : 0];
}

void CSoundDataManager::Clear()
{
    for (auto& table : tables)
    {
        for (auto& [id, ref] : table)
            delete ref;
        table.clear();
    }
    for (SoundDbEntry* e : entries)
        delete e;
    entries.clear();
    for (SoundPack*& pack : packs)
    {
        delete pack;
        pack = nullptr;
    }
}

void CSoundDataManager::ParseSoundDb(const uint8_t* bytes, uint32_t size)
{
    uint32_t at = 0;
    // The five sections are read in order, each with its own record size. A short or overfull
    // section ends the parse, and entries already added are kept.
    for (uint32_t section = 0; section < 5; ++section)
    {
        const uint32_t recordSize = kSectionSizes[section];
        if (size - at < 4)
            return;
        const uint32_t count = crt::ReadLe32(bytes + at);
        at += 4;
        // Dividing instead of multiplying avoids overflow. Example: with 100 bytes left and
        // 44-byte records, at most 2 records fit.
        if (count > (size - at) / recordSize)
            return; // a count the file cannot hold: the rest is not read
        for (uint32_t i = 0; i < count; ++i, at += recordSize)
        {
            auto* entry = new SoundDbEntry;
            std::memset(entry, 0, sizeof(*entry));
            // The record is copied onto a zeroed entry, so fields past a shorter record stay 0.
            // Both names are then forced to end inside their arrays.
            std::memcpy(entry, bytes + at, recordSize);
            entry->name[sizeof(entry->name) - 1] = '\0';
            entry->emitterNode[sizeof(entry->emitterNode) - 1] = '\0';
            // The id and the distances are read again as little-endian values, whatever the copy
            // left in those fields.
            entry->id = crt::ReadLe16(bytes + at + 32);
            if (recordSize >= 44)
            {
                entry->nearDistance = crt::ReadLe16(bytes + at + 40);
                entry->farDistance = crt::ReadLe16(bytes + at + 42);
            }
            const uint8_t kind = entry->kind;
            // Kinds whose later fields are read need a section that has them.
            const bool fits = kind <= 5 && (kind != SOUND_KIND_AMBIENCE || recordSize == 64) &&
                              ((kind != SOUND_KIND_VOICE && kind != SOUND_KIND_VOICE_STREAM &&
                                kind != SOUND_KIND_SCRIPT_STREAM) ||
                               recordSize >= 44);
            if (!fits)
            {
                delete entry;
                continue;
            }
            if (std::strncmp(entry->name, "f_step", 6) == 0)
                entry->level = 4;
            entries.push_back(entry);
            // The ref belongs to its table and the entry to entries; Clear deletes both.
            TableOf(kind).emplace(entry->id, new SoundDbRef{entry, nullptr});
        }
    }
}

bool CSoundDataManager::ParsePack(const uint8_t* bytes, uint32_t size)
{
    if (size < 4)
        return false;
    const uint32_t number = crt::ReadLe32(bytes);
    // The first word is the pack number. Only 0 to 2 are accepted, and the rest of the bytes form
    // the pack.
    if (number > 2)
        return false;
    auto* pack = new SoundPack;
    if (!pack->Assign(bytes + 4, size - 4))
    {
        delete pack;
        return false;
    }
    // Refs of the old pack point into it: they are resolved again below.
    for (auto& [id, ref] : TableOf(uint8_t(number)))
        ref->slot = nullptr;
    delete packs[number];
    packs[number] = pack;
    ResolvePack(int(number));
    return true;
}

void CSoundDataManager::ResolvePack(int number)
{
    SoundPack* pack = packs[number];
    for (auto& [id, ref] : TableOf(uint8_t(number)))
        if (!ref->entry->streamed)
            ref->slot = pack ? pack->Find(ref->entry->name) : nullptr;
}

bool CSoundDataManager::RequestBuffer(CFileRequest& record)
{
    // A missing file comes with size 0 and is declined.
    if (record.size == 0)
        return false;
    // Zero-filled to the file's size. The buffer is released again after each load, since the
    // parse keeps its own copies.
    loadBuffer.assign(record.size, 0);
    record.buffer = loadBuffer.data();
    return true;
}

void CSoundDataManager::ParseRequest(CFileRequest& record)
{
    const auto* bytes = static_cast<const uint8_t*>(record.buffer);
    if (parseAs < 0)
        ParseSoundDb(bytes, record.readCount);
    else
        ParsePack(bytes, record.readCount);
}

bool CSoundDataManager::LoadSoundDb()
{
    CFileManager* loader = CFileManager::GetInstance();
    if (!loader)
        return false;
    parseAs = -1;
    // The result is not checked, so a missing database still returns true with empty tables.
    loader->LoadNow("Sound/soundDb", &callback, 0);
    loadBuffer.clear();
    loadBuffer.shrink_to_fit();
    return true;
}

bool CSoundDataManager::LoadPack(const char* folder, const char* name, int number)
{
    CFileManager* loader = CFileManager::GetInstance();
    if (!loader)
        return false;
    // Refs are cleared and the old pack deleted before loading. If the load fails, the pack stays
    // null and no ref points into freed bytes.
    for (auto& [id, ref] : TableOf(uint8_t(number)))
        ref->slot = nullptr;
    delete packs[number];
    packs[number] = nullptr;
    char path[CFileManager::kPathCapacity];
    const int written =
        std::snprintf(path, sizeof(path), "%s%s%s", loader->GetRoot(), folder ? folder : "", name);
    if (written < 0 || size_t(written) >= sizeof(path))
        return false;
    parseAs = number;
    loader->LoadPathNow(path, &callback, 0);
    parseAs = -1;
    loadBuffer.clear();
    loadBuffer.shrink_to_fit();
    // ParsePack already resolved a new pack. When nothing was parsed, this pass leaves every
    // non-streamed ref of this kind null.
    ResolvePack(number);
    return packs[number] != nullptr;
}

bool CSoundDataManager::LoadMapPack(const char* folder)
{
    return LoadPack(folder, "Sound/mapPk", 0);
}

bool CSoundDataManager::LoadSePack(const char* folder)
{
    return LoadPack(folder, "Sound/sePk", 1);
}

bool CSoundDataManager::LoadCharPack(const char* folder)
{
    return LoadPack(folder, "Sound/charPk", 2);
}

SoundDbRef* CSoundDataManager::First(uint8_t kind, int id)
{
    // Keys are 16-bit, so ids outside 0 to 65535 can never match.
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    auto found = TableOf(kind).find(uint16_t(id));
    return found == TableOf(kind).end() ? nullptr : found->second;
}

SoundDbRef* CSoundDataManager::FindSe(int id)
{
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    auto [first, last] = TableOf(SOUND_KIND_EFFECT).equal_range(uint16_t(id));
    const auto count = std::distance(first, last);
    if (count == 0)
        return nullptr;
    // With several entries for one id, one is chosen by rand() % count. Example: 3 entries give an
    // offset of 0, 1 or 2.
    if (count > 1)
        std::advance(first, std::rand() % count);
    return first->second;
}

SoundDbRef* CSoundDataManager::FindVoice(int id, int variant)
{
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    auto [first, last] = TableOf(SOUND_KIND_VOICE).equal_range(uint16_t(id));
    const auto count = std::distance(first, last);
    // With fewer than two matches or a negative variant, the first match is returned without
    // filtering.
    if (count < 2 || variant < 0)
        return count ? first->second : nullptr;
    std::vector<SoundDbRef*> matching;
    for (auto it = first; it != last; ++it)
        if (it->second->entry->Variant() == variant)
            matching.push_back(it->second);
    if (matching.empty())
        return nullptr;
    // A random match of the variant is returned. When no entry has that variant, the result is
    // null even if other entries exist.
    return matching[size_t(std::rand()) % matching.size()];
}

SoundDbRef* CSoundDataManager::FindMusic(int id)
{
    return First(SOUND_KIND_MUSIC, id);
}

SoundDbRef* CSoundDataManager::FindVoiceStream(int id)
{
    return First(SOUND_KIND_VOICE_STREAM, id);
}

SoundDbRef* CSoundDataManager::FindScriptStream(int id)
{
    return First(SOUND_KIND_SCRIPT_STREAM, id);
}

int CSoundDataManager::CreateEmittersForNode(NiAVObject* node)
{
    if (!node)
        return 0;
    const char* name = node->GetName();
    const char* split = name ? std::strstr(name, "__") : nullptr;
    if (!split)
        return 0;
    char base[64];
    // The base is the part before the first "__", cut to 63 characters. Example: "torch__01" gives
    // "torch".
    const size_t length = std::min<size_t>(size_t(split - name), sizeof(base) - 1);
    std::memcpy(base, name, length);
    base[length] = '\0';
    node->UpdateWorldData();
    int matches = 0;
    CSoundManager* manager = CSoundManager::GetInstance();
    for (auto& [id, ref] : TableOf(SOUND_KIND_AMBIENCE))
    {
        if (std::strncmp(ref->entry->emitterNode, base, sizeof(ref->entry->emitterNode)) != 0)
            continue;
        ++matches;
        // Matches are counted even when no sound manager exists to create emitters.
        if (manager)
            manager->CreateEmitter(ref, node);
    }
    return matches;
}

// Arbitrary bytes as a save slot file and as the options file: the readers
// must accept them only at the two sizes with a matching checksum (or none),
// never read or write outside their buffers, and a slot they accept loads
// into the record and draws its name and play time within bounds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/SaveFile.h"
#include "sdk/crt/u16.h"

namespace
{
const std::filesystem::path& Scratch()
{
    static const std::filesystem::path p = []
    {
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("fuzz_save_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return p;
}

void ReadAs(const std::vector<uint8_t>& bytes, uint32_t payloadSize)
{
    const std::filesystem::path file = Scratch() / "slot.SAV";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const std::u16string path = crt::Utf8ToU16(file.string());
    std::vector<uint8_t> buffer(payloadSize);
    const bool ok = ReadSaveFile(path.c_str(), buffer.data(), payloadSize, nullptr);
    const bool sizeFits = bytes.size() == payloadSize || bytes.size() == payloadSize + 4u;
    if (ok && !sizeFits)
        __builtin_trap();
    if (ok && payloadSize == gsr::kSavePayloadSize)
    {
        GetGameStateRecord()->UnpackSavePayload(buffer.data());
        if (GetSavePayloadPlayerName(buffer.data()).size() > 16)
            __builtin_trap();
        (void)GetSavePayloadTotalPlayTime(buffer.data());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool made = []
    {
        CreateGameStateRecord();
        return true;
    }();
    (void)made;
    if (size < 1)
        return 0;
    // The first byte picks the reader; a short input is stretched to the
    // slot size so that the checksum path is reached.
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (mode & 1)
    {
        ReadAs(bytes, static_cast<uint32_t>(gsr::kOptionBytes));
        return 0;
    }
    if (mode & 2)
    {
        const size_t target = gsr::kSavePayloadSize + ((mode & 4) ? 4 : 0);
        bytes.resize(target, 0);
        if (mode & 8 && target > gsr::kSavePayloadSize)
        {
            // A matching checksum, so the payload itself reaches the record.
            const uint32_t sum = SumSaveWords(bytes.data(), gsr::kSavePayloadSize);
            for (int i = 0; i < 4; ++i)
                bytes[gsr::kSavePayloadSize + i] = static_cast<uint8_t>(sum >> (8 * i));
        }
    }
    ReadAs(bytes, static_cast<uint32_t>(gsr::kSavePayloadSize));
    return 0;
}

// What the program's start-up reads before any subsystem's data: the
// settings file, the data archives (the shader program folders' effect
// files, the game text of each language folder) and the small tables the
// managers built so far load at start-up.
#include <cstring>
#include <map>
#include <string>

#include "tools/sampledata/SampleData.h"

namespace sampledata
{
namespace
{
void PutU32(Bytes& kBytes, uint32_t uiValue)
{
    for (int i = 0; i < 4; ++i)
        kBytes.push_back(uint8_t(uiValue >> (8 * i)));
}

void SetU32(Bytes& kBytes, size_t uiAt, uint32_t uiValue)
{
    for (int i = 0; i < 4; ++i)
        kBytes[uiAt + i] = uint8_t(uiValue >> (8 * i));
}

// A data archive of stored entries: the header, each entry's block (a head
// and the bytes), then the directory to the end of the file. Names use "\"
// between folders; an archive without entries has directory offset 0.
Bytes BuildArchive(const std::map<std::string, Bytes>& kEntries)
{
    Bytes kFile;
    PutU32(kFile, 0); // reserved
    PutU32(kFile, 2); // version
    PutU32(kFile, 0); // directory offset, set below
    PutU32(kFile, uint32_t(kEntries.size()));
    std::map<std::string, uint32_t> kBlocks;
    for (const auto& [kName, kData] : kEntries)
    {
        kBlocks[kName] = uint32_t(kFile.size());
        PutU32(kFile, uint32_t(kData.size())); // unpacked size
        PutU32(kFile, 1);                      // data present
        PutU32(kFile, 0);                      // reserved
        PutU32(kFile, 0);                      // method 0 (stored) and three reserved bytes
        kFile.insert(kFile.end(), kData.begin(), kData.end());
    }
    if (!kEntries.empty())
        SetU32(kFile, 8, uint32_t(kFile.size()));
    for (const auto& [kName, kData] : kEntries)
    {
        PutU32(kFile, 0);
        PutU32(kFile, 0);
        PutU32(kFile, uint32_t(kData.size() + 16)); // stored length with the block head
        PutU32(kFile, uint32_t(kData.size()));
        PutU32(kFile, uint32_t(kName.size()));
        PutU32(kFile, kBlocks[kName]);
        kFile.insert(kFile.end(), kName.begin(), kName.end());
    }
    return kFile;
}

Bytes Text(const char* pcText)
{
    return Bytes(pcText, pcText + std::strlen(pcText));
}

// A game text table: count, the entry table's offset, the entries (offsets
// from the entry table) and the UTF-16 texts.
Bytes BuildGameText(const std::vector<std::u16string>& kTexts)
{
    Bytes kFile;
    PutU32(kFile, uint32_t(kTexts.size()));
    PutU32(kFile, 8);
    const size_t uiTable = kFile.size();
    kFile.resize(uiTable + 4 * kTexts.size(), 0);
    for (size_t i = 0; i < kTexts.size(); ++i)
    {
        SetU32(kFile, uiTable + 4 * i, uint32_t(kFile.size() - uiTable));
        for (char16_t c : kTexts[i])
        {
            kFile.push_back(uint8_t(c));
            kFile.push_back(uint8_t(c >> 8));
        }
        kFile.push_back(0);
        kFile.push_back(0);
    }
    return kFile;
}

// A small effect file for each program folder entry: a technique that
// passes the colour through, enough for an effect reader to accept.
Bytes EffectFile(const char* pcName)
{
    std::string kText = std::string("// ") + pcName +
                        " (sample data)\n"
                        "float4x4 gmWorldViewProj;\n"
                        "struct VSIn { float4 pos : POSITION; float4 col : COLOR0; };\n"
                        "struct VSOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
                        "VSOut MainVS(VSIn i) { VSOut o; o.pos = mul(i.pos, gmWorldViewProj);"
                        " o.col = i.col; return o; }\n"
                        "float4 MainPS(VSOut i) : COLOR0 { return i.col; }\n"
                        "technique Default { pass P0 { VertexShader = compile vs_2_0 MainVS();"
                        " PixelShader = compile ps_2_0 MainPS(); } }\n";
    return Bytes(kText.begin(), kText.end());
}
} // namespace

void WriteAppData(Output& kOut)
{
    // The settings file beside the program (named after it): a window of
    // 1280 x 720, English, thirty frames a second.
    kOut.Write("veylith.ini", Text("[System]\r\n"
                                   "Language=0\r\n"
                                   "EnableAudio=1\r\n"
                                   "EnableDOF=1\r\n"
                                   "[Graphics]\r\n"
                                   "AdapterNumber=0\r\n"
                                   "Width=1280\r\n"
                                   "Height=720\r\n"
                                   "FullScreen=0\r\n"
                                   "BorderlessWindow=0\r\n"
                                   "LockWindowFrameRate=30.000000\r\n"));

    // The effect files live in the archives only: the program copies them
    // out at start-up.
    static const char* const kEffects[] = {
        "Scene\\Dof.fx",
        "Scene\\HDRScene.fx",
        "Scene\\Luminance.fx",
        "Scene\\PathThru.fx",
        "SpeedTree\\SpeedTree.fx",
        "SpeedTree\\Internal\\Billboard.fx",
        "SpeedTree\\Internal\\Branch.fx",
        "SpeedTree\\Internal\\Frond.fx",
        "SpeedTree\\Internal\\Leaf.fx",
        "SpeedTree\\Internal\\Utility.fx",
    };
    std::map<std::string, Bytes> kCommon;
    for (const char* pcEffect : kEffects)
        kCommon["Common\\Shaders\\Win32\\Program\\" + std::string(pcEffect)] = EffectFile(pcEffect);

    // The managers built so far read these tables at start-up; each holds
    // no records yet.
    const Bytes kNoRecords(4, 0);
    for (const char* pcTable :
         {"Weapon\\BladeList.l", "Weapon\\BladePartsList.l", "Weapon\\BladeObjectList.l",
          "Weapon\\BladePartsObjectList.l", "Weapon\\NPCWeaponDataList.l", "Weapon\\BladeOffset.l",
          "Weapon\\WeaponExpRate.l", "Weapon\\UIInfoPlateParam.l", "Skill\\SkillData.l",
          "Skill\\WeaponSkillList.l"})
        kCommon["Common\\" + std::string(pcTable)] = kNoRecords;
    kOut.Write("Common.bra", BuildArchive(kCommon));

    // Game text: the texts the start-up and the title show, in each
    // language folder's archive (the language archives are mounted last).
    const Bytes kGameText =
        BuildGameText({u"", u"Veylith", u"Press any button", u"New Game", u"Continue"});
    for (const std::string& kFolder : Output::LanguageFolders())
    {
        std::map<std::string, Bytes> kLanguage;
        const std::string kPrefix = kFolder.substr(0, kFolder.size() - 1) + "\\";
        kLanguage[kPrefix + "GameText\\GameText.l"] = kGameText;
        kLanguage[kPrefix + "Weapon\\Bladename.l"] = kNoRecords;
        kLanguage[kPrefix + "Skill\\SkillName.l"] = kNoRecords;
        const std::string kArchive = kFolder == "US/" ? "US.bra" : kFolder == "JP/" ? "JP.bra" : "";
        if (!kArchive.empty())
            kOut.Write(kArchive, BuildArchive(kLanguage));
        else
            for (const auto& [kName, kData] : kLanguage)
            {
                std::string kPath = kName;
                for (char& c : kPath)
                    if (c == '\\')
                        c = '/';
                kOut.Write(kPath, kData);
            }
    }
    // The other archives the program mounts hold nothing yet.
    for (const char* pcArchive : {"BW.bra", "Character.bra", "Sound.bra", "EU.bra"})
        kOut.Write(pcArchive, BuildArchive({}));
}

} // namespace sampledata

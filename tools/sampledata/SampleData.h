#pragma once
// The sample data generator's shared pieces: where files go, and the
// writers each subsystem contributes.
#include <cstdint>
#include <string>
#include <vector>

class NiStream;

namespace sampledata
{

using Bytes = std::vector<uint8_t>;

class Output
{
public:
    explicit Output(std::string kRoot) : m_kRoot(std::move(kRoot)) {}
    // Writes a file under the root ("Common/UI/x.nif"); false on failure.
    bool Write(const std::string& kPath, const Bytes& kBytes);
    bool Copy(const std::string& kPath, const std::string& kSource);
    // The language folders that "$/" names resolve to.
    static const std::vector<std::string>& LanguageFolders();
    // Writes a "$/..." name into every language folder, anything else
    // under "Common/".
    bool WriteData(const std::string& kDataName, const Bytes& kBytes);
    void Fail(const char* pcWhy);
    bool Failed() const { return m_bFailed; }

private:
    std::string m_kRoot;
    bool m_bFailed = false;
};

// The stream's top objects as a scene file; empty when it cannot be saved.
Bytes SaveScene(NiStream& kStream);

// The UI: font, key-icon atlas, chip table and the banks read at start-up.
void WriteUIData(Output& kOut);
// The sample forest: two tree models, the forest's scene files, textures
// and the forest text.
void WriteTreeData(Output& kOut);
// The program's start-up: the settings file, the data archives with the
// effect files and the game text, and the tables read at start-up.
void WriteAppData(Output& kOut);
// The level's physics: the object list and a sample level collision.
void WritePhysicsData(Output& kOut);
// The scripts the script manager loads by name.
void WriteScriptData(Output& kOut);
// The characters: model tables and sample models, driven keys, motion and
// action tables and the resident motion pack.
void WriteCharacterData(Output& kOut);
// The sample field map: the map tables, one map's models and the light data.
void WriteMapData(Output& kOut);

} // namespace sampledata

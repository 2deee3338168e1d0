/*
 * Maps text identifiers to zero-terminated UTF-16 texts, either from a loaded game text file or
 * from a built-in three-language table. Create makes the one shared instance and takes its
 * language column from the platform settings. Load asks the file manager for the file through
 * m_kCallback: RequestBuffer sizes m_kBuffer, then ParseRequest hands the bytes to Parse and frees
 * the buffer. Parse copies each entry's text into m_kPool and records where it starts in
 * m_kStarts. GetText reads those two first, then the built-in table, then entry 0.
 */
#include "app/gamedata/GameText.h"

#include "Src/VeylithLite/vyPlatform.h"

namespace
{
constexpr const char* kGameTextName = "$/GameText/GameText";

// The identifiers GetFixedText answers by index.
constexpr uint32_t kFixedTextIds[CGameText::kFixedTextCount] = {314, 315, 316, 317, 318, 319,
                                                                320, 321, 322, 323, 622};

// Identifiers 10001 to 10023, in English, French and German.
constexpr const char16_t* kBuiltIn[][CGameText::kLanguageColumns] = {
    {u"Quit To Desktop", u"Quitter le Jeu", u"Spiel Beenden"},
    {u"Are you sure you want to quit?", u"Vraiment quitter la partie?",
     u"Willst du das Spiel wirklich beenden?"},
    {u"Select Controller", u"Contrôleur de Sélection", u"Auswahlsteuerung"},
    {u"Remap Controls", u"Configuration des touches", u"Tastaturbelegung bearbaiten"},
    {u"Reset Mapping", u"Contrôles réinitialiser", u"Zurückstellen Steuerung"},
    {u"Are you sure you want to reset\nall actions to default values?",
     u"Etes-vous sûr que vous voulez réinitialiser?", u"Sind Sie sicher, Sie wollen zurücksetzen?"},
    {u"Press the key / button / axis\nyou wish to assign to this action\nor Right Mouse Button to "
     u"cancel.",
     u"Appuyer sur l'axe de la\ntouche/du bouton à assigner à\nl'action ou sur (Right\nMouse "
     u"Button) pour annuler.",
     u"Drücke die Taste / den Knopf\n/ die Achse, die du dieser Aktion\nzuteilen willst oder "
     u"(Right Mouse\nButton), abzubrechen."},
    {u"Select Resolution", u"Sélectionnez Résolution", u"Auflösung Wählen"},
    {u"Display Mode", u"Mode d'affichage", u"Anzeigemodus"},
    {u"Windowed", u"Fenêtre", u"Fenstermodus"},
    {u"Borderless", u"Sans Frontières", u"Grenzenlos"},
    {u"Full Screen", u"Plein Écran", u"Vollbild"},
    {u"Are you sure you want to keep this resolution?",
     u"Etes-vous sûr que vous voulez garder cette résolution?",
     u"Sind Sie sicher, dass Sie diese Auflösung zu halten?"},
    {u"Are you sure you want to keep this option?",
     u"Etes-vous sûr que vous voulez garder cette option?",
     u"Sind Sie sicher, dass Sie diese Option halten?"},
    {u"Load Game", u"Chargement du Jeu", u"Spiel Laden"},
    {u"Save Game", u"Enregistrer le Jeu", u"Spiel Speichern"},
    {u"No Data Present", u"Aucune Donnée Actuelle", u"Keine Daten Verfügbar"},
    {u"Date", u"Date", u"Datum"},
    {u"Language", u"Langue", u"Sprache"},
    {u"English", u"English", u"English"},
    {u"Français", u"Français", u"Français"},
    {u"Deutsche", u"Deutsche", u"Deutsche"},
    {u"Confirm", u"Confirmer", u"Bestätigen"},
};
// GetBuiltInText indexes rows by uiId - kFirstBuiltInId, so there must be exactly one row per
// identifier from 10001 to 10023, which is 23 rows.
static_assert(sizeof(kBuiltIn) / sizeof(kBuiltIn[0]) ==
              CGameText::kLastBuiltInId - CGameText::kFirstBuiltInId + 1);

// Little-endian and unchecked: the caller must have four readable bytes. For example, bytes 02 01
// 00 00 give 258.
uint32_t ReadU32(const uint8_t* pucData)
{
    return uint32_t(pucData[0]) | uint32_t(pucData[1]) << 8 | uint32_t(pucData[2]) << 16 |
           uint32_t(pucData[3]) << 24;
}

// Keeps a column inside the three table columns: -1 becomes 0, and 5 becomes 2.
int ClampColumn(int iColumn)
{
    if (iColumn < 0)
        return 0;
    if (iColumn > int(CGameText::kLanguageColumns) - 1)
        return int(CGameText::kLanguageColumns) - 1;
    return iColumn;
}
} // namespace

CGameText::CGameText() : m_kCallback(this, &CGameText::RequestBuffer, &CGameText::ParseRequest) {}

CGameText::~CGameText()
{
    // No completion may reach the buffer once it goes.
    m_kCallback.Withdraw();
    // Clears the shared pointer only when it points here, so deleting another object leaves the
    // registered instance in place.
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

CGameText* CGameText::Create()
{
    // An existing instance is returned as it is, and its language column is not reset.
    if (s_pkInstance)
        return s_pkInstance;
    CGameText* pkText = new CGameText;
    const vyConfigSys* pkSettings = vyGetPlatform().systemSettings;
    // Falls back to column 0 when the platform has no settings.
    pkText->SetLanguageColumn(pkSettings ? pkSettings->language : 0);
    s_pkInstance = pkText;
    return pkText;
}

void CGameText::Destroy()
{
    // The destructor also clears s_pkInstance. Deleting a null instance does nothing.
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

void CGameText::SetLanguageColumn(int iColumn)
{
    m_iColumn = ClampColumn(iColumn);
}

bool CGameText::Load()
{
    // Once a table is parsed it is never reloaded. Until then, every call asks the loader again.
    if (m_bLoaded)
        return true;
    if (CFileManager* pkLoader = CFileManager::GetInstance(); pkLoader && pkLoader->IsSetUp())
        pkLoader->LoadNow(kGameTextName, &m_kCallback, 0);
    // Only Parse, run from ParseRequest during LoadNow, sets m_bLoaded, so there is no table
    // without a loader that is set up.
    return m_bLoaded;
}

bool CGameText::RequestBuffer(CFileRequest& kRecord)
{
    // Refusing an empty file means no buffer and no parse, so the table stays absent.
    if (kRecord.size == 0)
        return false;
    // One extra byte beyond the file, all bytes zeroed.
    m_kBuffer.assign(size_t(kRecord.size) + 1, 0);
    kRecord.buffer = m_kBuffer.data();
    return true;
}

void CGameText::ParseRequest(CFileRequest& kRecord)
{
    // A read count above the file size is treated as nothing read. For a 100-byte file the buffer
    // holds 101 bytes, so 100 passes and 101 gives 0, which Parse rejects.
    const size_t uiRead = kRecord.readCount < m_kBuffer.size() ? kRecord.readCount : 0;
    Parse(m_kBuffer.data(), uiRead);
    // The texts now live in the pool.
    m_kBuffer.clear();
    m_kBuffer.shrink_to_fit();
}

bool CGameText::Parse(const uint8_t* pucData, size_t uiSize)
{
    // Cleared first, so a failed parse leaves no table rather than an old one.
    m_kPool.clear();
    m_kStarts.clear();
    m_bLoaded = false;
    if (!pucData || uiSize < 8)
        return false;
    // Widened to 64 bits so that ullTable + 4 * i and ullTable + ullOffset cannot wrap.
    const uint64_t ullCount = ReadU32(pucData);
    const uint64_t ullTable = ReadU32(pucData + 4);
    // The table must start inside the file and all its 4-byte offsets must fit after it. For
    // example, a 20-byte file with its table at 8 allows at most 3 entries.
    if (ullTable > uiSize || ullCount > (uiSize - ullTable) / 4)
        return false;

    m_kStarts.reserve(size_t(ullCount));
    for (uint64_t i = 0; i < ullCount; ++i)
    {
        const uint64_t ullOffset = ReadU32(pucData + ullTable + 4 * i);
        const uint64_t ullAt = ullTable + ullOffset;
        // Offsets count from the entry table, not from the file start.
        if (ullOffset == 0 || ullAt >= uiSize)
        {
            m_kStarts.push_back(kNoText);
            continue;
        }
        // Index into the pool, not a pointer, because the pool reallocates as it grows.
        m_kStarts.push_back(static_cast<uint32_t>(m_kPool.size()));
        // Up to the terminator, or to the end of the file.
        for (uint64_t p = ullAt; p + 1 < uiSize; p += 2)
        {
            // Little-endian units. The loop stops when fewer than two bytes remain, so a trailing
            // odd byte is dropped.
            const char16_t cUnit = char16_t(pucData[p] | pucData[p + 1] << 8);
            if (cUnit == 0)
                break;
            m_kPool.push_back(cUnit);
        }
        // Always added, so every recorded start reaches a terminator even when the file ended
        // mid-text.
        m_kPool.push_back(u'\0');
    }
    m_bLoaded = true;
    return true;
}

const char16_t* CGameText::EntryText(uint32_t uiIndex) const
{
    if (uiIndex >= m_kStarts.size() || m_kStarts[uiIndex] == kNoText)
        return u"";
    // Points into m_kPool, so it stays valid only until a later Parse changes the pool.
    return m_kPool.data() + m_kStarts[uiIndex];
}

const char16_t* CGameText::GetBuiltInText(uint32_t uiId, int iColumn)
{
    if (uiId < kFirstBuiltInId || uiId > kLastBuiltInId)
        return nullptr;
    // A null result for ids outside 10001-10023 lets GetText try its next source.
    return kBuiltIn[uiId - kFirstBuiltInId][ClampColumn(iColumn)];
}

const char16_t* CGameText::GetText(int iTextId)
{
    // A negative id wraps to a huge value, so -1 ends up at entry 0. Ids the file holds win over
    // built-ins. With 500 entries, 42 gives entry 42, 10005 gives "Reset Mapping" in column 0, and
    // 600 gives entry 0.
    const uint32_t uiId = static_cast<uint32_t>(iTextId);
    if (uiId < m_kStarts.size())
        return EntryText(uiId);
    if (const char16_t* pkBuiltIn = GetBuiltInText(uiId, m_iColumn))
        return pkBuiltIn;
    // Without a table this is the empty text.
    return EntryText(0);
}

const char16_t* CGameText::GetFixedText(uint32_t uiIndex)
{
    if (uiIndex >= kFixedTextCount)
        return u"";
    // For example, index 10 gives the text of identifier 622.
    return GetText(int(kFixedTextIds[uiIndex]));
}

#pragma once
// Which pairs of NPCs are within sensor range of each other, and whether
// they could see each other when the pair was recorded. Refreshed once a
// frame; a bounded number of pairs is added and aged out per refresh, so the
// sight tests per frame stay few and the table never allocates after it is
// made.

#include <cstdint>
#include <vector>

class CAsPairTable
{
public:
    static constexpr uint32_t ENTRIES = 500;
    static constexpr uint32_t AGE_AFTER = 20; // refreshes before ageing starts
    static constexpr uint32_t AGE_PER_REFRESH = 5;
    static constexpr uint32_t INSERTS_PER_REFRESH = 10; // checked before counting: 11 pass

    struct Entry
    {
        uint8_t m_ucUsed = 0;
        uint8_t m_ucVisible = 0;
        uint16_t m_usA = 0;
        uint16_t m_usB = 0;
        uint16_t m_usRange = 0;
    };

    // One NPC of the manager's map as the refresh sees it; its character's
    // position comes from the character registry.
    struct Npc
    {
        int32_t m_iCharacterId = 0;
        float m_fSensorRange = 0.0f; // the widest of its sensors
        uint32_t m_uiScript = 0;     // scripts 9, 10 and 11 take no part
    };

    CAsPairTable();

    void Refresh(const std::vector<Npc>& kNpcs);
    void AddPair(int32_t iA, int32_t iB, uint32_t uiRange);
    bool IsVisiblePair(int32_t iA, int32_t iB) const;
    void Reset();

    uint32_t GetUsedCount() const { return m_uiUsed; }
    uint32_t GetFreeCount() const { return m_uiFree; }
    uint32_t GetRefreshCount() const { return m_uiRefreshes; }
    // The used entries in list order.
    std::vector<Entry> GetUsedEntries() const;

private:
    struct Node
    {
        Entry* m_pkEntry = nullptr;
        Node* m_pkPrev = nullptr;
        Node* m_pkNext = nullptr;
    };
    static void Unlink(Node* pkNode);
    static void LinkBefore(Node* pkNode, Node* pkAt);
    static bool Holds(const Entry& kEntry, int32_t iA, int32_t iB);

    Entry m_akEntries[ENTRIES];
    Node m_akNodes[ENTRIES];
    Node m_kUsed; // sentinels
    Node m_kFree;
    uint32_t m_uiUsed = 0;
    uint32_t m_uiFree = 0;
    uint32_t m_uiRefreshes = 0;
    uint32_t m_uiInserted = 0;
};

/*
 * Keeps up to 500 NPC pairs in a fixed pool of entries, threaded on two circular lists with
 * sentinels: used entries in insertion order, and free ones. Refresh first ages out the oldest
 * used entries once enough refreshes have passed. It then tests each pair of taking-part NPCs by
 * planar distance and records each direction whose sensor range reaches. AddPair widens a matching
 * entry or takes a free one, testing sight only then. IsVisiblePair answers from the entries
 * alone, in either order of the two ids.
 */
#include "npc/actionscript/CAsPairTable.h"

#include "character/CharacterManager.h"
#include "npc/actionscript/AsQueries.h"

namespace
{
CCharacterBase* FindCharacter(int32_t iCharacterId)
{
    CCharacterManager* pkManager = CCharacterManager::GetInstance();
    return pkManager ? pkManager->GetCharacter(iCharacterId) : nullptr;
}

bool TakesPart(const CAsPairTable::Npc& kNpc)
{
    // Scripts 9 to 11 are excluded; every other script takes part.
    return kNpc.m_uiScript < 9 || kNpc.m_uiScript > 11;
}
} // namespace

CAsPairTable::CAsPairTable()
{
    Reset();
}

void CAsPairTable::Unlink(Node* pkNode)
{
    pkNode->m_pkPrev->m_pkNext = pkNode->m_pkNext;
    pkNode->m_pkNext->m_pkPrev = pkNode->m_pkPrev;
}

void CAsPairTable::LinkBefore(Node* pkNode, Node* pkAt)
{
    pkNode->m_pkPrev = pkAt->m_pkPrev;
    pkNode->m_pkNext = pkAt;
    pkAt->m_pkPrev->m_pkNext = pkNode;
    pkAt->m_pkPrev = pkNode;
}

bool CAsPairTable::Holds(const Entry& kEntry, int32_t iA, int32_t iB)
{
    // Ids are compared in their low 16 bits, as the entries store them.
    const uint16_t usA = static_cast<uint16_t>(iA), usB = static_cast<uint16_t>(iB);
    return (kEntry.m_usA == usA && kEntry.m_usB == usB) ||
           (kEntry.m_usA == usB && kEntry.m_usB == usA);
}

void CAsPairTable::Reset()
{
    m_uiRefreshes = 0;
    m_uiInserted = 0;
    // A sentinel pointing at itself is an empty list.
    m_kUsed.m_pkPrev = m_kUsed.m_pkNext = &m_kUsed;
    m_kFree.m_pkPrev = m_kFree.m_pkNext = &m_kFree;
    for (uint32_t i = 0; i < ENTRIES; i++)
    {
        m_akEntries[i] = Entry();
        m_akNodes[i].m_pkEntry = &m_akEntries[i];
        // Nodes join the free list in array order, so entry 0 is handed out first.
        LinkBefore(&m_akNodes[i], &m_kFree);
    }
    m_uiUsed = 0;
    m_uiFree = ENTRIES;
}

void CAsPairTable::Refresh(const std::vector<Npc>& kNpcs)
{
    // After 20 counted refreshes the counter stops rising, and each refresh frees up to 5 entries
    // from the head of the used list, the oldest ones.
    if (m_uiRefreshes >= AGE_AFTER)
    {
        for (uint32_t i = 0; i < AGE_PER_REFRESH && m_kUsed.m_pkNext != &m_kUsed; i++)
        {
            Node* pkNode = m_kUsed.m_pkNext;
            Unlink(pkNode);
            *pkNode->m_pkEntry = Entry();
            LinkBefore(pkNode, &m_kFree);
            m_uiUsed--;
            m_uiFree++;
        }
    }
    else
    {
        m_uiRefreshes++;
    }
    // The insert budget restarts with each refresh.
    m_uiInserted = 0;
    for (size_t i = 0; i < kNpcs.size(); i++)
    {
        const Npc& kI = kNpcs[i];
        CCharacterBase* pkCharacterI = TakesPart(kI) ? FindCharacter(kI.m_iCharacterId) : nullptr;
        const CCharacterParameter* pkI = pkCharacterI ? pkCharacterI->GetParameter() : nullptr;
        if (!pkI)
            continue;
        for (size_t j = i + 1; j < kNpcs.size(); j++)
        {
            const Npc& kJ = kNpcs[j];
            CCharacterBase* pkCharacterJ =
                TakesPart(kJ) ? FindCharacter(kJ.m_iCharacterId) : nullptr;
            const CCharacterParameter* pkJ = pkCharacterJ ? pkCharacterJ->GetParameter() : nullptr;
            if (!pkJ)
                continue;
            // Ranges are cut to whole units before squaring: a range of 7.9 is tested against 49.
            const int32_t iRangeA = static_cast<int32_t>(kI.m_fSensorRange);
            const int32_t iRangeB = static_cast<int32_t>(kJ.m_fSensorRange);
            const float fDx = pkI->GetPosition().x - pkJ->GetPosition().x;
            const float fDz = pkI->GetPosition().z - pkJ->GetPosition().z;
            const float fD2 = fDx * fDx + fDz * fDz;
            // Each direction uses its own NPC's range and the distance ignores y, so a pair may be
            // added once, twice or not at all.
            if (float(iRangeA) * float(iRangeA) >= fD2)
                AddPair(kI.m_iCharacterId, kJ.m_iCharacterId, uint32_t(iRangeA));
            if (float(iRangeB) * float(iRangeB) >= fD2)
                AddPair(kJ.m_iCharacterId, kI.m_iCharacterId, uint32_t(iRangeB));
        }
    }
}

void CAsPairTable::AddPair(int32_t iA, int32_t iB, uint32_t uiRange)
{
    const uint16_t usRange = static_cast<uint16_t>(uiRange);
    for (Node* pkNode = m_kUsed.m_pkNext; pkNode != &m_kUsed; pkNode = pkNode->m_pkNext)
    {
        Entry& kEntry = *pkNode->m_pkEntry;
        if (!Holds(kEntry, iA, iB))
            continue;
        // Holds matches either order, so both directions share one entry: one recorded as not
        // visible, or with the same range, ends the search unchanged, and a visible one with a
        // smaller range is widened.
        if (!kEntry.m_ucVisible || kEntry.m_usRange == usRange)
            return;
        if (kEntry.m_usRange < usRange)
        {
            kEntry.m_usRange = usRange;
            return;
        }
        // A wider entry: the search goes on.
    }
    // Attempts that then find the free list empty still use up the budget.
    if (m_uiInserted > INSERTS_PER_REFRESH)
        return;
    m_uiInserted++;
    if (m_kFree.m_pkNext == &m_kFree)
        return;
    Node* pkNode = m_kFree.m_pkNext;
    Unlink(pkNode);
    Entry& kEntry = *pkNode->m_pkEntry;
    kEntry.m_ucUsed = 1;
    // Sight is tested only here; later calls for the pair never change it.
    kEntry.m_ucVisible = IsLineOfSightBlocked(FindCharacter(iA), FindCharacter(iB), false) ? 0 : 1;
    kEntry.m_usA = static_cast<uint16_t>(iA);
    kEntry.m_usB = static_cast<uint16_t>(iB);
    kEntry.m_usRange = usRange;
    // New entries go to the tail, so the head of the used list is the oldest, which Refresh ages
    // out first.
    LinkBefore(pkNode, &m_kUsed);
    m_uiFree--;
    m_uiUsed++;
}

bool CAsPairTable::IsVisiblePair(int32_t iA, int32_t iB) const
{
    for (const Node* pkNode = m_kUsed.m_pkNext; pkNode != &m_kUsed; pkNode = pkNode->m_pkNext)
    {
        // The first matching used entry answers, whatever later entries hold.
        if (pkNode->m_pkEntry->m_ucUsed && Holds(*pkNode->m_pkEntry, iA, iB))
            return pkNode->m_pkEntry->m_ucVisible != 0;
    }
    return false;
}

std::vector<CAsPairTable::Entry> CAsPairTable::GetUsedEntries() const
{
    std::vector<Entry> kOut;
    for (const Node* pkNode = m_kUsed.m_pkNext; pkNode != &m_kUsed; pkNode = pkNode->m_pkNext)
        kOut.push_back(*pkNode->m_pkEntry);
    return kOut;
}

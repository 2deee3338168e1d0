/*
 * Holds the weapon skill trees, lays each one out into chart levels and columns, and connects
 * learning a node to a weapon's per-node states and the player's game-state record.
 * CWeaponSkillManager loads "Skill/WeaponSkillList" through the file manager's callback into trees
 * keyed by id. It also keeps custom trees at kFirstCustomTreeId and above, which StoreCustomTrees
 * packs into fixed 16-byte-per-node records and RestoreCustomTrees rebuilds. ArrangeNodes orders a
 * tree's root chart and calls the recursive Place to give nodes a level and column. The free
 * functions find a weapon's tree through its head's tree id, decide which nodes can be learned,
 * pick one at random and update weapon states, learned-skill flags, counters and achievements.
 */
#include "items/skills/WeaponSkillTree.h"

#include <algorithm>
#include <new>

#include "Src/VeylithLite/vySteam.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "character/CharacterManager.h"
#include "items/ItemDataManager.h"
#include "items/ItemLog.h"
#include "items/LoadBuffer.h"
#include "items/TableReader.h"
#include "items/skills/SkillDataManager.h"
#include "items/weapons/Weapon.h"
#include "sdk/crt/crt_rand.h"

namespace
{
// Global manager, null before CreateWeaponSkillManager and after DestroyWeaponSkillManager.
CWeaponSkillManager* g_pkWeaponSkills = nullptr;

// Sort key of a skill kind in the chart: kind 11 after all others.
constexpr uint8_t kChartKindOrder[20] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                         10, 19, 11, 12, 13, 14, 15, 16, 17, 18};

// Custom tree records in the game-state record.
constexpr size_t kMaxStoredNodes = 64;
// Each stored node holds at most four children, which fill bytes 8-15 of its 16-byte entry.
constexpr size_t kMaxStoredChildren = 4;
// Offset of the first node; the header holds the tree id at 0 and the node count at 2. Node n
// starts at 16 + 16n, so node 2 starts at 48.
constexpr uint32_t kStoredNodes = 16;
constexpr uint32_t kStoredNodeSize = 16;

// Place calls allowed for one layout: shared children are walked again from
// every parent, which a crafted tree could make exponential.
constexpr size_t kPlaceBudget = 1u << 16;

// Falls back to an empty string so the name can go straight into ReplaceNamePlaceholder.
const char16_t* SkillName(int32_t iSkillId)
{
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    const char16_t* pkName = pkSkills ? pkSkills->GetSkillDisplayName(iSkillId) : nullptr;
    return pkName ? pkName : u"";
}

int SkillKind(int32_t iSkillId)
{
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    const SkillRecord* pkSkill = pkSkills ? pkSkills->GetSkillData(iSkillId) : nullptr;
    return pkSkill ? pkSkill->sKind : 0;
}

// Besides the count limit, every node id and child id must be below 64: a three-node tree with a
// node id of 64 is refused.
bool FitsCustomRecord(const CWeaponSkillTree& kTree)
{
    if (kTree.GetNodeCount() > kMaxStoredNodes)
        return false;
    bool bFits = true;
    kTree.ForEachNode(
        [&bFits](const SkillTreeNode& kNode)
        {
            if (kNode.usId >= kMaxStoredNodes || kNode.kChildren.size() > kMaxStoredChildren)
                bFits = false;
            for (uint16_t usChild : kNode.kChildren)
                if (usChild >= kMaxStoredNodes)
                    bFits = false;
        });
    return bFits;
}
} // namespace

// ---------------------------------------------------------------- tree

SkillTreeNode* CWeaponSkillTree::GetNode(uint16_t usId)
{
    const auto kFound = m_kNodes.find(usId);
    return kFound == m_kNodes.end() ? nullptr : kFound->second.get();
}

const SkillTreeNode* CWeaponSkillTree::GetNode(uint16_t usId) const
{
    const auto kFound = m_kNodes.find(usId);
    return kFound == m_kNodes.end() ? nullptr : kFound->second.get();
}

const SkillTreeNode* CWeaponSkillTree::GetNodeByIndex(size_t k) const
{
    if (k >= m_kNodes.size())
        return nullptr;
    auto kIt = m_kNodes.begin();
    std::advance(kIt, static_cast<std::ptrdiff_t>(k));
    return kIt->second.get();
}

// The node is copied; a duplicate id leaves the existing node and returns false.
bool CWeaponSkillTree::InsertNode(const SkillTreeNode& kNode)
{
    return m_kNodes.emplace(kNode.usId, std::make_unique<SkillTreeNode>(kNode)).second;
}

// Returns 0 for an existing id without touching it; a null child pointer gives a node with no
// children whatever the count. Marks the tree BUILT but does not add roots to the chart order.
int CWeaponSkillTree::AddNode(uint16_t usId, int16_t sSkillId, uint8_t ucRoot, uint8_t ucChildCount,
                              const uint16_t* pusChildren)
{
    if (m_kNodes.count(usId))
        return 0;
    SkillTreeNode kNode;
    kNode.usId = usId;
    kNode.sSkillId = sSkillId;
    kNode.ucRoot = ucRoot;
    if (pusChildren)
        kNode.kChildren.assign(pusChildren, pusChildren + ucChildCount);
    InsertNode(kNode);
    m_ucOrigin = BUILT;
    return 1;
}

// The first match in ascending node id wins; -1 when no node carries the skill.
int CWeaponSkillTree::FindNodeIdBySkill(int16_t sSkillId) const
{
    const SkillTreeNode* pkNode = FindNodeBySkill(sSkillId);
    return pkNode ? pkNode->usId : -1;
}

const SkillTreeNode* CWeaponSkillTree::FindNodeBySkill(int16_t sSkillId) const
{
    for (const auto& [usId, pkNode] : m_kNodes)
        if (pkNode->sSkillId == sSkillId)
            return pkNode.get();
    return nullptr;
}

// The chart order is cleared too because its entries are node ids that would no longer exist.
void CWeaponSkillTree::ClearNodes()
{
    m_kChartOrder.clear();
    m_kNodes.clear();
}

// Children are tried in list order and missing ones skipped; -1 when none has the kind.
int FindChildWithSkillKind(const CWeaponSkillTree& kTree, const SkillTreeNode& kNode, int iKind)
{
    for (uint16_t usChild : kNode.kChildren)
    {
        const SkillTreeNode* pkChild = kTree.GetNode(usChild);
        if (pkChild && SkillKind(pkChild->sSkillId) == iKind)
            return usChild;
    }
    return -1;
}

bool CWeaponSkillTree::ShareChild(const SkillTreeNode& a, const SkillTreeNode& b) const
{
    for (uint16_t usA : a.kChildren)
        if (std::find(b.kChildren.begin(), b.kChildren.end(), usA) != b.kChildren.end())
            return true;
    return false;
}

// Lays out the tree in three phases. An empty chart is filled with the root nodes in ascending id.
// With bRebuild, the chart is sorted by kind key, roots sharing a child are moved together and
// every node is reset to unplaced. Without it, positions already set, such as those from the list
// file, are kept, since Place only fills unplaced nodes. Then each root in chart order is placed,
// and finally every upgrade node copies its replaced node's position.
void CWeaponSkillTree::ArrangeNodes(bool bRebuild)
{
    std::vector<uint16_t>& kChart = m_kChartOrder;
    if (kChart.empty())
    {
        for (const auto& [usId, pkNode] : m_kNodes)
            if (pkNode->ucRoot)
                kChart.push_back(usId);
    }
    // Chart entries that name no node (a caller's stale order) take no place.
    std::erase_if(kChart, [this](uint16_t usId) { return GetNode(usId) == nullptr; });

    if (bRebuild)
    {
        std::stable_sort(kChart.begin(), kChart.end(),
                         [this](uint16_t a, uint16_t b)
                         {
                             const int iKindA = SkillKind(GetNode(a)->sSkillId);
                             const int iKindB = SkillKind(GetNode(b)->sSkillId);
                             // Kinds outside 0-19 sort with key 0, together with kind 0.
                             const int iKeyA =
                                 iKindA >= 0 && iKindA < 20 ? kChartKindOrder[iKindA] : 0;
                             const int iKeyB =
                                 iKindB >= 0 && iKindB < 20 ? kChartKindOrder[iKindB] : 0;
                             return iKeyA < iKeyB;
                         });

        // Roots that share a child move next to each other.
        std::vector<uint16_t> kWork = kChart;
        for (size_t i = 0; i < kChart.size(); ++i)
        {
            for (size_t j = i + 1; j < kChart.size(); ++j)
            {
                if (!ShareChild(*GetNode(kChart[i]), *GetNode(kChart[j])))
                    continue;
                // Positions come from the sorted kChart while edits go to kWork. Example: chart 3,
                // 7, 5 with 3 and 5 sharing a child moves 3 to just before 5, giving 7, 3, 5;
                // chart 8, 7, 2 with 8 and 2 sharing moves 2 to the front, giving 2, 8, 7.
                if (kChart[i] <= kChart[j])
                {
                    kWork.erase(kWork.begin() + static_cast<std::ptrdiff_t>(i));
                    kWork.insert(kWork.begin() + static_cast<std::ptrdiff_t>(j - 1), kChart[i]);
                }
                else
                {
                    kWork.erase(kWork.begin() + static_cast<std::ptrdiff_t>(j));
                    kWork.insert(kWork.begin() + static_cast<std::ptrdiff_t>(i), kChart[j]);
                }
            }
        }
        kChart = kWork;

        // Reset so that Place, which skips nodes already holding a level and column, lays out
        // every node afresh.
        for (auto& [usId, pkNode] : m_kNodes)
        {
            pkNode->ucLevel = SkillTreeNode::kUnplaced;
            pkNode->ucColumn = SkillTreeNode::kUnplaced;
        }
    }

    // Columns advance by the width each root's subtree used: a root at column 0 with two leaf
    // children puts them at columns 0 and 1 of level 1 and leaves the cursor at 1, so the next
    // root starts at column 2.
    uint8_t ucNextColumn = 0;
    int32_t iCursor = 0;
    const SkillTreeNode* pkPrevious = nullptr;
    std::vector<uint16_t> kStack;
    size_t uiBudget = kPlaceBudget;
    for (uint16_t usRoot : kChart)
    {
        SkillTreeNode& kRoot = *GetNode(usRoot);
        // A root sharing a child with the previous root starts just right of that root's column.
        // If it has a second child, that child's column is cleared and the cursor steps back one,
        // so Place puts that child one column further left.
        if (pkPrevious && ShareChild(*pkPrevious, kRoot))
        {
            ucNextColumn = static_cast<uint8_t>(pkPrevious->ucColumn + 1);
            iCursor = ucNextColumn;
            if (kRoot.kChildren.size() > 1)
            {
                if (SkillTreeNode* pkSecond = GetNode(kRoot.kChildren[1]))
                    pkSecond->ucColumn = SkillTreeNode::kUnplaced;
                iCursor -= 1;
            }
        }
        // Upgrade roots are not placed here; the last loop gives them the replaced node's
        // position.
        if (!kRoot.ReplacesNode())
        {
            Place(kRoot, 0, ucNextColumn, iCursor, kStack, uiBudget);
            iCursor += 1;
            ucNextColumn = static_cast<uint8_t>(iCursor);
        }
        pkPrevious = &kRoot;
    }
    if (uiBudget == 0)
        ItemLog("skill tree %d: layout cut short", m_sId);

    // An upgrade takes the place of the node it replaces.
    for (auto& [usId, pkNode] : m_kNodes)
    {
        // Runs after all placement so the replaced node's final position is copied; an upgrade
        // whose replaced node is missing keeps its own position.
        if (!pkNode->ReplacesNode() || pkNode->sReplacedId < 0)
            continue;
        if (const SkillTreeNode* pkReplaced = GetNode(static_cast<uint16_t>(pkNode->sReplacedId)))
        {
            pkNode->ucLevel = pkReplaced->ucLevel;
            pkNode->ucColumn = pkReplaced->ucColumn;
        }
    }
}

// Children go left to right from the parent's column, one level down. The return value is how many
// columns beyond its own the subtree used, and iCursor advances by the same amount: a leaf returns
// 0, and a node with two leaf children returns 1.
int CWeaponSkillTree::Place(SkillTreeNode& kNode, uint8_t ucLevel, uint8_t ucColumn,
                            int32_t& iCursor, std::vector<uint16_t>& kStack, size_t& uiBudget)
{
    // The budget is shared by the whole layout; once it reaches zero, remaining children still
    // advance the cursor and result by one each but are left unplaced.
    if (uiBudget)
        --uiBudget;
    const int32_t iSaved = iCursor;
    int iResult = 0;
    kStack.push_back(kNode.usId);
    if (!kNode.kChildren.empty())
    {
        iCursor -= 1;
        iResult = -1;
        for (uint16_t usChild : kNode.kChildren)
        {
            SkillTreeNode* pkChild = GetNode(usChild);
            // A child that leads back to a node being placed would never end.
            if (!pkChild || pkChild->ReplacesNode() ||
                std::find(kStack.begin(), kStack.end(), usChild) != kStack.end())
                continue;
            // A child with a level but no column (cleared in ArrangeNodes) is placed one column
            // left of where it would otherwise go.
            int iAdjustment = 0;
            if (pkChild->ucLevel != SkillTreeNode::kUnplaced &&
                pkChild->ucColumn == SkillTreeNode::kUnplaced)
            {
                iCursor -= 1;
                iAdjustment = -1;
            }
            iCursor += 1;
            iResult += 1;
            if (uiBudget == 0)
                continue;
            iResult += Place(*pkChild, static_cast<uint8_t>(ucLevel + 1),
                             static_cast<uint8_t>(iResult + iAdjustment + ucColumn), iCursor,
                             kStack, uiBudget);
        }
    }
    kStack.pop_back();
    // A node already placed keeps its position, restores the cursor to its value on entry and
    // reports one column fewer when it reported any.
    if (kNode.ucLevel != SkillTreeNode::kUnplaced && kNode.ucColumn != SkillTreeNode::kUnplaced)
    {
        if (iResult > 0)
            iResult -= 1;
        iCursor = iSaved;
        return iResult;
    }
    kNode.ucLevel = ucLevel;
    kNode.ucColumn = ucColumn;
    return iResult;
}

// ---------------------------------------------------------------- manager

CWeaponSkillManager* GetWeaponSkillManager()
{
    return g_pkWeaponSkills;
}

// A second call keeps the existing object, and a failed nothrow allocation leaves the pointer
// null.
void CreateWeaponSkillManager()
{
    if (!g_pkWeaponSkills)
        g_pkWeaponSkills = new (std::nothrow) CWeaponSkillManager();
}

void DestroyWeaponSkillManager()
{
    delete g_pkWeaponSkills;
    g_pkWeaponSkills = nullptr;
}

CWeaponSkillManager::CWeaponSkillManager()
    : m_kCallback(this, &CWeaponSkillManager::SupplyBuffer, &CWeaponSkillManager::OnLoaded)
{
}

CWeaponSkillManager::~CWeaponSkillManager() = default;

bool CWeaponSkillManager::SupplyBuffer(CFileRequest& kRequest)
{
    return SupplyLoadBuffer(kRequest);
}

// The loaded flag is set after the buffer is freed, whether or not records were read.
void CWeaponSkillManager::OnLoaded(CFileRequest& kRequest)
{
    if (LoadedBytes(kRequest))
        ReadList(LoadedBytes(kRequest), kRequest.readCount);
    FreeLoadBuffer(kRequest);
    m_ucLoaded = 1;
}

// Clearing drops custom trees as well; they return only through RestoreCustomTrees or AddTree.
bool CWeaponSkillManager::RequestList()
{
    m_kTrees.clear();
    m_ucLoaded = 0;
    if (CFileManager* pkLoader = CFileManager::GetInstance())
        pkLoader->RequestLoad("Skill/WeaponSkillList", &m_kCallback, 0);
    return true;
}

// A record is an i16 tree id and a u8 node count, then for each node a u16 id, u16 learn kind, i16
// required level, u8 root flag, i16 skill, i16 replaced id, counted u16 children, then a u8 level
// and a u8 column. A record that runs short is dropped whole, and a repeated tree id keeps the
// first tree.
bool CWeaponSkillManager::ReadList(const uint8_t* pucData, size_t uiSize)
{
    crt::LeReader kReader(pucData, uiSize);
    itemdata::ReadCountedRecords(kReader, "Skill/WeaponSkillList",
                                 [this](crt::LeReader& r)
                                 {
                                     auto pkTree = std::make_unique<CWeaponSkillTree>();
                                     pkTree->SetId(r.I16());
                                     pkTree->SetOrigin(CWeaponSkillTree::FROM_LIST);
                                     const uint8_t ucNodes = r.U8();
                                     for (uint8_t n = 0; n < ucNodes && r.Ok(); ++n)
                                     {
                                         SkillTreeNode kNode;
                                         kNode.usId = r.U16();
                                         kNode.usLearnKind = r.U16();
                                         kNode.sRequiredLevel = r.I16();
                                         kNode.ucRoot = r.U8();
                                         kNode.sSkillId = r.I16();
                                         kNode.sReplacedId = r.I16();
                                         const uint8_t ucChildren = r.U8();
                                         // The check covers the children plus the two trailing
                                         // level and column bytes.
                                         if (!r.Need(2u * ucChildren + 2u))
                                             return;
                                         for (uint8_t c = 0; c < ucChildren; ++c)
                                             kNode.kChildren.push_back(r.U16());
                                         kNode.ucLevel = r.U8();
                                         kNode.ucColumn = r.U8();
                                         // A repeated node id keeps the first; roots join the chart in file order.
                                         if (pkTree->InsertNode(kNode) && kNode.ucRoot)
                                             pkTree->ChartOrder().push_back(kNode.usId);
                                     }
                                     if (!r.Ok())
                                         return;
                                     const int16_t sId = pkTree->GetId();
                                     m_kTrees.emplace(sId, std::move(pkTree));
                                 });
    return true;
}

// An id of -1 returns the tree with the highest id, or null when there are none.
CWeaponSkillTree* CWeaponSkillManager::GetSkillTree(int16_t sId) const
{
    if (sId == -1)
        return m_kTrees.empty() ? nullptr : m_kTrees.rbegin()->second.get();
    const auto kFound = m_kTrees.find(sId);
    return kFound == m_kTrees.end() ? nullptr : kFound->second.get();
}

// Ownership passes only on success: on a return of 0 the caller still owns the tree, which
// RestoreCustomTrees relies on by releasing only after success. The tree's id is overwritten with
// sId.
int CWeaponSkillManager::AddTree(int16_t sId, CWeaponSkillTree* pkTree)
{
    if (!pkTree || m_kTrees.count(sId))
        return 0;
    pkTree->SetId(sId);
    m_kTrees.emplace(sId, std::unique_ptr<CWeaponSkillTree>(pkTree));
    return 1;
}

// Hands ownership back to the caller; null when no tree has the id.
std::unique_ptr<CWeaponSkillTree> CWeaponSkillManager::RemoveTree(int16_t sId)
{
    const auto kFound = m_kTrees.find(sId);
    if (kFound == m_kTrees.end())
        return nullptr;
    std::unique_ptr<CWeaponSkillTree> pkTree = std::move(kFound->second);
    m_kTrees.erase(kFound);
    return pkTree;
}

// Clearing the chart first makes ArrangeNodes rebuild it from the root flags in ascending id,
// replacing the file order ReadList collected.
void CWeaponSkillManager::ArrangeTree(int16_t sId, bool bRebuild)
{
    if (CWeaponSkillTree* pkTree = GetSkillTree(sId))
    {
        pkTree->ChartOrder().clear();
        pkTree->ArrangeNodes(bRebuild);
    }
}

// Custom trees are written in ascending id to consecutive slots, skipping trees that do not fit or
// exceed capacity. The stored count is updated after each tree, so it always matches the slots
// filled. Restore renumbers by slot, so a tree stored from id kFirstCustomTreeId + 5 into slot 0
// comes back as kFirstCustomTreeId.
void CWeaponSkillManager::StoreCustomTrees()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    m_usCustomCount = 0;
    if (!pkRecord)
        return;
    pkRecord->SetCustomSkillTreeCount(0);
    for (auto kIt = m_kTrees.lower_bound(kFirstCustomTreeId); kIt != m_kTrees.end(); ++kIt)
    {
        const CWeaponSkillTree& kTree = *kIt->second;
        if (m_usCustomCount >= gsr::kCustomSkillTreeCapacity || !FitsCustomRecord(kTree))
        {
            ItemLog("custom skill tree %d not stored", kTree.GetId());
            continue;
        }
        std::span<uint8_t> kSlot = pkRecord->CustomSkillTreeRecord(m_usCustomCount);
        // Zeroing first leaves unused child words and bytes 6-7 of each node at zero.
        std::fill(kSlot.begin(), kSlot.end(), 0);
        crt::WriteLe16(&kSlot[0], static_cast<uint16_t>(kTree.GetId()));
        crt::WriteLe16(&kSlot[2], static_cast<uint16_t>(kTree.GetNodeCount()));
        uint32_t o = kStoredNodes;
        kTree.ForEachNode(
            [&kSlot, &o](const SkillTreeNode& kNode)
            {
                crt::WriteLe16(&kSlot[o], kNode.usId);
                crt::WriteLe16(&kSlot[o + 2], static_cast<uint16_t>(kNode.sSkillId));
                kSlot[o + 4] = kNode.ucRoot;
                kSlot[o + 5] = static_cast<uint8_t>(kNode.kChildren.size());
                for (size_t c = 0; c < kNode.kChildren.size(); ++c)
                    crt::WriteLe16(&kSlot[o + 8 + 2 * c], kNode.kChildren[c]);
                o += kStoredNodeSize;
            });
        ++m_usCustomCount;
        pkRecord->SetCustomSkillTreeCount(static_cast<int16_t>(m_usCustomCount));
    }
}

namespace
{
// A custom tree from its record, or null when the record does not describe
// a tree that fits (the record comes from a save file).
std::unique_ptr<CWeaponSkillTree> ReadCustomTree(std::span<const uint8_t> kSlot)
{
    // Node ids are not range-checked here; a repeated id is dropped by AddNode, so the tree can
    // hold fewer nodes than the record states.
    const uint16_t usNodes = crt::ReadLe16(&kSlot[2]);
    if (usNodes > kMaxStoredNodes)
        return nullptr;
    auto pkTree = std::make_unique<CWeaponSkillTree>();
    uint32_t o = kStoredNodes;
    for (uint16_t n = 0; n < usNodes; ++n, o += kStoredNodeSize)
    {
        const uint8_t ucChildren = kSlot[o + 5];
        if (ucChildren > kMaxStoredChildren)
            return nullptr;
        uint16_t ausChildren[kMaxStoredChildren];
        for (uint8_t c = 0; c < ucChildren; ++c)
            ausChildren[c] = crt::ReadLe16(&kSlot[o + 8 + 2 * c]);
        pkTree->AddNode(crt::ReadLe16(&kSlot[o]), crt::ReadLeI16(&kSlot[o + 2]), kSlot[o + 4],
                        ucChildren, ausChildren);
    }
    // Every child id must name a node in this tree; one dangling child refuses the whole tree.
    bool bChildrenPresent = true;
    pkTree->ForEachNode(
        [&](const SkillTreeNode& kNode)
        {
            for (uint16_t usChild : kNode.kChildren)
                if (!pkTree->GetNode(usChild))
                    bChildrenPresent = false;
        });
    if (!bChildrenPresent)
        return nullptr;
    pkTree->SetOrigin(CWeaponSkillTree::BUILT);
    pkTree->ForEachNode(
        [&](const SkillTreeNode& kNode)
        {
            if (kNode.ucRoot)
                pkTree->ChartOrder().push_back(kNode.usId);
        });
    return pkTree;
}
} // namespace

void CWeaponSkillManager::RestoreCustomTrees()
{
    // Existing custom trees are dropped before the count is checked, so an out-of-range count
    // leaves none.
    m_kTrees.erase(m_kTrees.lower_bound(kFirstCustomTreeId), m_kTrees.end());
    m_usCustomCount = 0;
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    const int16_t sCount = pkRecord->GetCustomSkillTreeCount();
    if (sCount < 0 || static_cast<size_t>(sCount) > gsr::kCustomSkillTreeCapacity)
    {
        ItemLog("custom skill tree count %d out of range", sCount);
        return;
    }
    for (int16_t i = 0; i < sCount; ++i)
    {
        std::unique_ptr<CWeaponSkillTree> pkTree =
            ReadCustomTree(pkRecord->CustomSkillTreeRecord(static_cast<size_t>(i)));
        if (!pkTree)
        {
            ItemLog("custom skill tree %d refused", i);
            continue;
        }
        // Ids follow the slot index, so a refused slot leaves a gap: if slot 1 is refused, slots 0
        // and 2 become kFirstCustomTreeId and kFirstCustomTreeId + 2.
        const int16_t sId = static_cast<int16_t>(kFirstCustomTreeId + i);
        if (AddTree(sId, pkTree.get()))
        {
            pkTree.release();
            ++m_usCustomCount;
        }
    }
}

// ---------------------------------------------------------------- weapons

CWeaponSkillTree* GetWeaponSkillTree(const CWeapon& kWeapon)
{
    // Uses GetSkillTree, so a head tree id of -1 resolves to the highest-id tree.
    const CWeaponSkillManager* pkManager = GetWeaponSkillManager();
    return pkManager ? pkManager->GetSkillTree(kWeapon.GetHead().GetSkillTreeId()) : nullptr;
}

// A root is always available. Any other node is available when some other node with a non-zero
// state, learned or replaced, lists it as a child. Example: node 4 under node 2 becomes available
// once node 2's state is 1 or 2.
int IsNodeAvailable(const CWeapon& kWeapon, uint16_t usNodeId)
{
    const CWeaponSkillTree* pkTree = GetWeaponSkillTree(kWeapon);
    const SkillTreeNode* pkNode = pkTree ? pkTree->GetNode(usNodeId) : nullptr;
    if (!pkNode)
        return 0;
    if (pkNode->ucRoot)
        return 1;
    int iAvailable = 0;
    pkTree->ForEachNode(
        [&](const SkillTreeNode& kOther)
        {
            if (kOther.usId != usNodeId && kWeapon.GetSkillFlag(kOther.usId) != 0 &&
                std::find(kOther.kChildren.begin(), kOther.kChildren.end(), usNodeId) !=
                    kOther.kChildren.end())
                iAvailable = 1;
        });
    return iAvailable;
}

namespace
{
// Registers a node's skill as obtained by the player; true when it was new.
bool ObtainSkill(GameStateRecord* pkRecord, int16_t sSkillId)
{
    // Sets the flag only when it was clear, and reports the skill as new only if the flag reads
    // back set.
    if (!pkRecord || pkRecord->GetLearnedSkillFlag(0, sSkillId) != 0)
        return false;
    pkRecord->SetLearnedSkillFlag(0, sSkillId, 1);
    return pkRecord->GetLearnedSkillFlag(0, sSkillId) != 0;
}

// "%st" in an item message is replaced by a name, once.
std::u16string ReplaceNamePlaceholder(std::u16string kText, const char16_t* pkName)
{
    const size_t uiAt = kText.find(u"%st");
    if (uiAt != std::u16string::npos)
        kText.replace(uiAt, 3, pkName);
    return kText;
}
} // namespace

// Returns 1 after learning one node, 0 when every node already counts as learned, and -1 when
// there is no tree or nothing can be learned yet. Weapon states used here are 0 for not learned, 1
// for learned and 2 for replaced by an upgrade.
int LearnRandomSkill(CWeapon& kWeapon, std::u16string& kMessage, int iGroupFilter)
{
    CWeaponSkillTree* pkTree = GetWeaponSkillTree(kWeapon);
    if (!pkTree)
        return -1;
    const CSkillDataManager* pkSkills = GetSkillDataManager();
    bool bNothingBlocked = true;
    std::vector<const SkillTreeNode*> kCandidates;
    pkTree->ForEachNode(
        [&](const SkillTreeNode& kNode)
        {
            // Node ids past the sword's 64 states can never be learned.
            if (kNode.usId >= wrec::kSkillFlagCount || kWeapon.GetSkillFlag(kNode.usId) != 0)
                return;
            // With a group filter, a node whose skill is unknown or in another group is never a
            // candidate.
            if (iGroupFilter != -1)
            {
                const SkillRecord* pkSkill =
                    pkSkills ? pkSkills->GetSkillData(kNode.sSkillId) : nullptr;
                if (!pkSkill || pkSkill->ucGroup != iGroupFilter)
                    return;
            }
            // An upgrade is offered only while its replaced node is in state 1, not when that node
            // is unlearned or already replaced.
            if (kNode.ReplacesNode() &&
                (kNode.sReplacedId < 0 ||
                 kWeapon.GetSkillFlag(static_cast<uint16_t>(kNode.sReplacedId)) != 1))
                return;
            // A non-root without a learned parent marks the tree as blocked, which picks between
            // the two "none available" messages.
            if (!kNode.ucRoot && !IsNodeAvailable(kWeapon, kNode.usId))
            {
                bNothingBlocked = false;
                return;
            }
            kCandidates.push_back(&kNode);
        });

    GameStateRecord* pkRecord = GetGameStateRecord();
    const int iNodeCount = static_cast<int>(pkTree->GetNodeCount());
    if (kCandidates.empty())
    {
        // CountLearnedNodes counts all 64 states, replaced ones included, so a 10-node tree with
        // 10 non-zero states counts as fully learned and returns 0.
        if (CountLearnedNodes(kWeapon.GetSkillFlags()) < iNodeCount)
        {
            kMessage = GetGameText(bNothingBlocked ? 1968 : 1969);
            return -1;
        }
        kMessage = GetGameText(663);
        return 0;
    }

    const SkillTreeNode& kNode =
        *kCandidates[static_cast<size_t>(crt::rand()) % kCandidates.size()];
    kWeapon.SetSkillFlag(kNode.usId, 1);
    if (ObtainSkill(pkRecord, kNode.sSkillId))
        CheckCategoryAchievements();
    const CItemDataManager* pkItems = CItemDataManager::GetInstance();
    const CItemChar* pkText = pkItems ? pkItems->GetItemText(17) : nullptr;
    kMessage = ReplaceNamePlaceholder(pkText ? pkText->kUseMessage : std::u16string(),
                                      SkillName(kNode.sSkillId));
    // The replaced node moves to state 2, which still counts as learned for availability and for
    // the totals.
    if (kNode.ReplacesNode() && kNode.sReplacedId >= 0)
        kWeapon.SetSkillFlag(static_cast<uint16_t>(kNode.sReplacedId), 2);
    if (pkRecord)
    {
        pkRecord->SetTrainingCounter(static_cast<uint16_t>(pkRecord->GetTrainingCounter() + 1));
        CheckTrainingAchievements();
        // The mastered count rises on the learn that brings the non-zero states up to the node
        // count.
        if (iNodeCount <= CountLearnedNodes(kWeapon.GetSkillFlags()))
        {
            pkRecord->SetMasteredSwordCount(
                static_cast<uint16_t>(pkRecord->GetMasteredSwordCount() + 1));
            CheckMasteryAchievements();
        }
    }
    return 1;
}

// Registers in slot 0 every skill whose node has a non-zero state, replaced ones included, and
// checks category achievements once if any was new.
void SyncObtainedSkills(const CWeapon& kWeapon)
{
    const CWeaponSkillTree* pkTree = GetWeaponSkillTree(kWeapon);
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkTree || !pkRecord)
        return;
    bool bAny = false;
    pkTree->ForEachNode(
        [&](const SkillTreeNode& kNode)
        {
            if (kWeapon.GetSkillFlag(kNode.usId) != 0 && ObtainSkill(pkRecord, kNode.sSkillId))
                bAny = true;
        });
    if (bAny)
        CheckCategoryAchievements();
}

int CountLearnedNodes(std::span<const uint8_t, 64> kStates)
{
    return static_cast<int>(
        std::count_if(kStates.begin(), kStates.end(), [](uint8_t uc) { return uc != 0; }));
}

// -1 is excluded here because GetSkillTree would map it to the highest-id tree.
int GetTreeNodeCount(int16_t sListId)
{
    const CWeaponSkillManager* pkManager = GetWeaponSkillManager();
    const CWeaponSkillTree* pkTree =
        pkManager && sListId != -1 ? pkManager->GetSkillTree(sListId) : nullptr;
    return pkTree ? static_cast<int>(pkTree->GetNodeCount()) : -1;
}

// Only weapon kinds 8, 9 and 10 have a fixed tree; every other kind gives -1.
int FixedTreeIdOfWeaponKind(int iWeaponKind)
{
    switch (iWeaponKind)
    {
    case 8: return 1000;
    case 9: return 1100;
    case 10: return 1200;
    default: return -1;
    }
}

CWeaponSkillTree* GetCharacterSkillTree(const CCharacterParameter& kParameter)
{
    return kParameter.GetSkillTree();
}

// The action's sequence parameter is read as a node id. A found node's level is returned
// one-based, so level 0 gives 1, and -1 means no tree or no node.
int GetSkillChartLevel(const CCharacterAction& kAction, CCharacterBase& kCharacter)
{
    const CCharacterParameter* pkParameter = kCharacter.GetParameter();
    const CWeaponSkillTree* pkTree = pkParameter ? GetCharacterSkillTree(*pkParameter) : nullptr;
    const int32_t iNodeId = kAction.GetSequenceParameter();
    if (!pkTree || iNodeId < 0 || iNodeId > 0xFFFF)
        return -1;
    const SkillTreeNode* pkNode = pkTree->GetNode(static_cast<uint16_t>(iNodeId));
    return pkNode ? pkNode->ucLevel + 1 : -1;
}

int GetActionSkillKindClass(const CCharacterAction& kAction)
{
    return GetSkillKindClass(kAction.GetSkillInPlay());
}

// Checks the player's learned-skill flag in slot 0 for the node's skill, not any weapon's node
// state.
bool IsFixedTreeNodeLearned(int iWeaponKind, uint16_t usNodeId)
{
    const int iFixed = FixedTreeIdOfWeaponKind(iWeaponKind);
    const CWeaponSkillManager* pkManager = GetWeaponSkillManager();
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (iFixed < 0 || !pkManager || !pkRecord)
        return false;
    const CWeaponSkillTree* pkTree = pkManager->GetSkillTree(static_cast<int16_t>(iFixed));
    const SkillTreeNode* pkNode = pkTree ? pkTree->GetNode(usNodeId) : nullptr;
    return pkNode && pkRecord->GetLearnedSkillFlag(0, pkNode->sSkillId) != 0;
}

namespace
{
struct Threshold
{
    uint32_t uiAtLeast;
    int iAchievement;
};

// Each threshold is tested on its own, so one value can unlock several; with bSkipUnlocked, those
// already unlocked are not unlocked again.
void UnlockByThresholds(uint32_t uiValue, std::initializer_list<Threshold> kThresholds,
                        bool bSkipUnlocked)
{
    if (!AchievementServiceExists())
        return;
    for (const Threshold& k : kThresholds)
        if (uiValue >= k.uiAtLeast && !(bSkipUnlocked && IsAchievementUnlocked(k.iAchievement)))
            UnlockAchievement(k.iAchievement);
}
} // namespace

// A counter of 12 meets the 10 and 1 thresholds but not 100.
void CheckTrainingAchievements()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (pkRecord)
        UnlockByThresholds(pkRecord->GetTrainingCounter(), {{100, 34}, {10, 33}, {1, 32}}, true);
}

// Unlocks without first asking whether the achievement is already unlocked.
void CheckMasteryAchievements()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (pkRecord)
        UnlockByThresholds(pkRecord->GetMasteredSwordCount(), {{1, 26}, {30, 27}}, false);
}

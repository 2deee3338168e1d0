#pragma once
// Weapon skill trees: small graphs of nodes, each naming a skill, that a
// sword teaches through training. Trees come from "Skill/WeaponSkillList",
// from the skill and smithy screens at run time, and from the custom trees
// stored in the game-state record (ids from 2000). This also lays a tree out
// in chart levels and columns, teaches random nodes, and keeps the training
// and mastery counters with their achievements.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/CFileManager.h"

class CWeapon;
class CCharacterAction;
class CCharacterParameter;
class CCharacterBase;

struct SkillTreeNode
{
    static constexpr uint8_t kUnplaced = 255;

    uint16_t usId = 0;
    uint16_t usLearnKind = 0xFFFF;
    int16_t sRequiredLevel = -1;
    uint8_t ucRoot = 0;
    int16_t sSkillId = 0;
    int16_t sReplacedId = -1; // an upgrade of that node when not -1
    std::vector<uint16_t> kChildren;
    uint8_t ucLevel = kUnplaced;
    uint8_t ucColumn = kUnplaced;

    bool ReplacesNode() const { return sReplacedId != -1; }
};

class CWeaponSkillTree
{
public:
    enum Origin : uint8_t
    {
        CONSTRUCTED = 0,
        FROM_LIST = 1,
        BUILT = 2
    };

    int16_t GetId() const { return m_sId; }
    void SetId(int16_t sId) { m_sId = sId; }
    uint8_t GetOrigin() const { return m_ucOrigin; }
    void SetOrigin(uint8_t ucOrigin) { m_ucOrigin = ucOrigin; }
    size_t GetNodeCount() const { return m_kNodes.size(); }
    std::vector<uint16_t>& ChartOrder() { return m_kChartOrder; }
    const std::vector<uint16_t>& ChartOrder() const { return m_kChartOrder; }

    SkillTreeNode* GetNode(uint16_t usId);
    const SkillTreeNode* GetNode(uint16_t usId) const;
    // The node at position k in id order.
    const SkillTreeNode* GetNodeByIndex(size_t k) const;
    // 1 when added (the tree becomes a built one), 0 when the id exists.
    int AddNode(uint16_t usId, int16_t sSkillId, uint8_t ucRoot, uint8_t ucChildCount,
                const uint16_t* pusChildren);
    // Inserts a whole node (the list reader); false when the id exists.
    bool InsertNode(const SkillTreeNode& kNode);
    int FindNodeIdBySkill(int16_t sSkillId) const;
    const SkillTreeNode* FindNodeBySkill(int16_t sSkillId) const;
    void ClearNodes();
    void ArrangeNodes(bool bRebuild);

    template <class F>
    void ForEachNode(F&& f) const
    {
        for (const auto& [usId, pkNode] : m_kNodes)
            f(*pkNode);
    }

private:
    int Place(SkillTreeNode& kNode, uint8_t ucLevel, uint8_t ucColumn, int32_t& iCursor,
              std::vector<uint16_t>& kStack, size_t& uiBudget);
    bool ShareChild(const SkillTreeNode& a, const SkillTreeNode& b) const;

    int16_t m_sId = -1;
    uint8_t m_ucOrigin = CONSTRUCTED;
    std::map<uint16_t, std::unique_ptr<SkillTreeNode>> m_kNodes;
    std::vector<uint16_t> m_kChartOrder;
};

// The first child of a node whose skill has that kind, or -1.
int FindChildWithSkillKind(const CWeaponSkillTree& kTree, const SkillTreeNode& kNode, int iKind);

class CWeaponSkillManager
{
public:
    static constexpr int16_t kFirstCustomTreeId = 2000;

    CWeaponSkillManager();
    ~CWeaponSkillManager();
    CWeaponSkillManager(const CWeaponSkillManager&) = delete;
    CWeaponSkillManager& operator=(const CWeaponSkillManager&) = delete;

    bool RequestList();
    bool IsLoaded() const { return m_ucLoaded != 0; }
    bool ReadList(const uint8_t* pucData, size_t uiSize);

    // Id -1 gives the tree with the highest id.
    CWeaponSkillTree* GetSkillTree(int16_t sId) const;
    // 1 when inserted (the manager owns the tree), 0 when the id is taken
    // (the caller keeps it).
    int AddTree(int16_t sId, CWeaponSkillTree* pkTree);
    std::unique_ptr<CWeaponSkillTree> RemoveTree(int16_t sId);
    void ArrangeTree(int16_t sId, bool bRebuild);
    void StoreCustomTrees();
    void RestoreCustomTrees();
    uint16_t GetCustomTreeCount() const { return m_usCustomCount; }

private:
    bool SupplyBuffer(CFileRequest& kRequest);
    void OnLoaded(CFileRequest& kRequest);

    std::map<int16_t, std::unique_ptr<CWeaponSkillTree>> m_kTrees;
    CCallBackObject<CWeaponSkillManager> m_kCallback;
    uint8_t m_ucLoaded = 0;
    uint16_t m_usCustomCount = 0;
};

CWeaponSkillManager* GetWeaponSkillManager();
void CreateWeaponSkillManager();
void DestroyWeaponSkillManager();

// The tree of a sword's skill-list id, or null.
CWeaponSkillTree* GetWeaponSkillTree(const CWeapon& kWeapon);
int IsNodeAvailable(const CWeapon& kWeapon, uint16_t usNodeId);
// 1 a node was learned, 0 everything is learned, -1 nothing can be learned
// now (or no tree); the message is set in every case but the last.
int LearnRandomSkill(CWeapon& kWeapon, std::u16string& kMessage, int iGroupFilter);
void SyncObtainedSkills(const CWeapon& kWeapon);
int CountLearnedNodes(std::span<const uint8_t, 64> kStates);
int GetTreeNodeCount(int16_t sListId);
CWeaponSkillTree* GetCharacterSkillTree(const CCharacterParameter& kParameter);
int GetSkillChartLevel(const CCharacterAction& kAction, CCharacterBase& kCharacter);
int GetActionSkillKindClass(const CCharacterAction& kAction);
int FixedTreeIdOfWeaponKind(int iWeaponKind);
bool IsFixedTreeNodeLearned(int iWeaponKind, uint16_t usNodeId);
void CheckTrainingAchievements();
void CheckMasteryAchievements();

/*
 * Tests weapon skill trees: how the manager reads the tree list and arranges nodes into levels and
 * columns, and how LearnRandomSkill picks a skill and records it on a weapon. It also covers the
 * achievements tied to training and mastery counts, storing and restoring custom trees in the
 * game-state record, and how a character's tree and chart levels are found. Most tests build an
 * ItemTestWorld and load skills and trees through it; SwordFixture adds a weapon on a three-root
 * tree and the texts the learn messages use.
 */
#include "items/skills/WeaponSkillTree.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "character/CharacterManager.h"
#include "items/ItemDataManager.h"
#include "items/weapons/Weapon.h"
#include "sdk/crt/crt_rand.h"
#include "tests/items/ItemTestWorld.h"

namespace
{
using Place = std::pair<int, int>; // level, column
using Layout = std::map<uint16_t, Place>;

// A tree node: its id, whether it is a root, its child ids, its skill id and the id of the node it
// replaces, -1 for none.
tables::TreeNode Node(uint16_t id, uint8_t root, std::vector<uint16_t> children, int16_t skill = 0,
                      int16_t replaces = -1)
{
    tables::TreeNode n;
    n.id = id;
    n.root = root;
    n.children = std::move(children);
    n.skill = skill;
    n.replaces = replaces;
    return n;
}

Layout LayoutOf(const CWeaponSkillTree& tree)
{
    Layout layout;
    // Maps each node id to its level and column so whole layouts can be compared.
    tree.ForEachNode([&](const SkillTreeNode& n) { layout[n.usId] = {n.ucLevel, n.ucColumn}; });
    return layout;
}

// Registers itself as the item data manager for its lifetime; only item text 17 exists, and it
// carries the use message.
class FakeItemTexts : public CItemDataManager
{
public:
    FakeItemTexts() { SetInstance(this); }
    ~FakeItemTexts() override { SetInstance(nullptr); }
    const CItemChar* GetItemText(int16_t id) const override
    {
        return id == 17 ? &m_kText : nullptr;
    }
    CItemChar m_kText;
};
} // namespace

// Layouts worked by hand from the arrangement rules.
TEST(WeaponSkillTrees, ArrangeLayouts)
{
    struct Case
    {
        const char* name;
        std::vector<tables::TreeNode> nodes;
        Layout expected;
    };
    // Roots sit on level 0 and their children on level 1, with columns running across roots in
    // order, so root 3 starts at column 2 after root 0's two children. A child shared by two roots
    // is placed once, under the first, and root 1's own child takes the next column. In the last
    // case root 3 carries skill 101 of kind 2 and root 0 skill 100 of kind 11, so root 3 is laid
    // out first.
    const Case kCases[] = {
        {"roots without shared children",
         {Node(0, 1, {1, 2}), Node(1, 0, {}), Node(2, 0, {}), Node(3, 1, {4}), Node(4, 0, {})},
         {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 2}}, {4, {1, 2}}}},
        {"roots sharing a child",
         {Node(0, 1, {2, 3}), Node(1, 1, {3, 4}), Node(2, 0, {}), Node(3, 0, {}), Node(4, 0, {})},
         {{0, {0, 0}}, {2, {1, 0}}, {3, {1, 1}}, {1, {0, 1}}, {4, {1, 2}}}},
        {"an upgrade takes its replaced node's place",
         {Node(0, 1, {1, 2}), Node(1, 0, {}), Node(2, 0, {}, 0, 1)},
         {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 0}}}},
        {"roots sorted by skill kind",
         {Node(0, 1, {1, 2}, 100), Node(1, 0, {}), Node(2, 0, {}), Node(3, 1, {4}, 101),
          Node(4, 0, {})},
         {{3, {0, 0}}, {4, {1, 0}}, {0, {0, 1}}, {1, {1, 1}}, {2, {1, 2}}}},
    };
    for (const Case& c : kCases)
    {
        // A fresh world per case, so each tree 7 is loaded alone.
        ItemTestWorld world;
        tables::Skill late, early;
        late.id = 100;
        late.kind = 11; // sorts after every other kind
        early.id = 101;
        early.kind = 2;
        world.LoadSkills({late, early}, {});
        world.LoadTrees({{7, c.nodes}});
        CWeaponSkillTree* tree = GetWeaponSkillManager()->GetSkillTree(7);
        ASSERT_NE(tree, nullptr);
        // Passing true rebuilds the layout from scratch.
        GetWeaponSkillManager()->ArrangeTree(7, true);
        EXPECT_EQ(LayoutOf(*tree), c.expected) << c.name;
    }
}

TEST(WeaponSkillTrees, ArrangeWithoutRebuildKeepsPlacedNodes)
{
    ItemTestWorld world;
    world.LoadTrees(
        {{7,
          {Node(0, 1, {1, 2}), Node(1, 0, {}), Node(2, 0, {}), Node(3, 1, {4}), Node(4, 0, {})}}});
    CWeaponSkillTree* tree = GetWeaponSkillManager()->GetSkillTree(7);
    tree->ArrangeNodes(true);
    const Layout before = LayoutOf(*tree);
    tree->GetNode(3)->ucColumn = 5; // moved by a screen
    // Passing false keeps positions already assigned, including the hand-moved column.
    tree->ArrangeNodes(false);
    Layout expected = before;
    expected[3] = {0, 5};
    EXPECT_EQ(LayoutOf(*tree), expected);
}

TEST(WeaponSkillTrees, CyclesInChildListsEnd)
{
    CWeaponSkillTree tree;
    const uint16_t toOne[] = {1};
    const uint16_t toZero[] = {0, 1};
    // Node 1 lists the root and itself as children; arranging still ends and places each node
    // once.
    tree.AddNode(0, 0, 1, 1, toOne);
    tree.AddNode(1, 0, 0, 2, toZero);
    tree.ArrangeNodes(true);
    EXPECT_EQ(LayoutOf(tree), (Layout{{0, {0, 0}}, {1, {1, 0}}}));
}

TEST(WeaponSkillTrees, ListReaderKeepsFirstIdsAndHighestIdLookup)
{
    ItemTestWorld world;
    // Tree 5 appears twice and holds node id 0 twice; only the first tree and its first node 0, a
    // root, are kept. Trees 9 and -3 give the -1 lookup something to choose from.
    world.LoadTrees({{5, {Node(0, 1, {}), Node(0, 0, {9})}}, {9, {}}, {5, {}}, {-3, {}}});
    CWeaponSkillManager& m = *GetWeaponSkillManager();
    EXPECT_TRUE(m.IsLoaded());
    ASSERT_NE(m.GetSkillTree(5), nullptr);
    EXPECT_EQ(m.GetSkillTree(5)->GetNodeCount(), 1u);
    EXPECT_EQ(m.GetSkillTree(5)->GetNode(0)->ucRoot, 1);
    EXPECT_EQ(m.GetSkillTree(5)->GetOrigin(), CWeaponSkillTree::FROM_LIST);
    // Looking up -1 returns the tree with the highest id, 9, but the node count helper has no such
    // rule and gives -1, as it does for the absent tree 6.
    EXPECT_EQ(m.GetSkillTree(-1)->GetId(), 9);
    EXPECT_EQ(GetTreeNodeCount(5), 1);
    EXPECT_EQ(GetTreeNodeCount(-1), -1);
    EXPECT_EQ(GetTreeNodeCount(6), -1);
    // A cut list keeps the whole trees before the cut.
    const tables::Bytes list =
        tables::WeaponSkillList({{1, {Node(0, 1, {1})}}, {2, {Node(0, 1, {})}}});
    for (size_t cut = 0; cut < list.size(); ++cut)
    {
        CWeaponSkillManager fresh;
        fresh.ReadList(list.data(), cut);
        // Tree 2 is the last in the list, so no shorter cut holds it whole.
        EXPECT_EQ(fresh.GetSkillTree(2), nullptr) << cut;
    }
}

namespace
{
// A sword whose tree has three roots, a child of root 0 and an upgrade of it.
struct SwordFixture : ItemTestWorld
{
    CWeapon sword;
    FakeItemTexts items;

    SwordFixture()
    {
        // Six skills 0 to 5, all of kind 1 and category 1; only skill 5 has no name and only skill
        // 2 is in group 7.
        tables::Skill skills[6];
        for (int i = 0; i < 6; ++i)
        {
            skills[i].id = static_cast<int16_t>(i);
            skills[i].nameId = static_cast<uint16_t>(50 + i);
            skills[i].kind = 1;
            skills[i].categories = 1;
            skills[i].group = static_cast<uint8_t>(i == 2 ? 7 : 0);
        }
        LoadSkills({skills[0], skills[1], skills[2], skills[3], skills[4], skills[5]},
                   {{50, u"Zero"}, {51, u"One"}, {52, u"Two"}, {53, u"Three"}, {54, u"Four"}});
        // Tree 30 has roots 0, 1 and 2 with skills 0 to 2, node 0 over nodes 3 and 4, and node 4
        // replacing node 3. Tree 31 has a root with skill 0 over one node with skill 2.
        LoadTrees({{30,
                    {Node(0, 1, {3, 4}, 0), Node(1, 1, {}, 1), Node(2, 1, {}, 2), Node(3, 0, {}, 3),
                     Node(4, 0, {}, 4, 3)}},
                   {31, {Node(0, 1, {1}, 0), Node(1, 0, {}, 2)}}});
        sword.GetHead().SetSkillTreeId(30);
        sword.GetHead().SetLevel(1);
        items.m_kText.kUseMessage = u"Learned %st!";
        // Messages for no candidate left after filtering, for every candidate blocked, and for
        // everything learned.
        text.m_kTexts[1968] = u"blocked-free";
        text.m_kTexts[1969] = u"blocked";
        text.m_kTexts[663] = u"all learned";
    }
};
} // namespace

TEST(WeaponSkillTrees, LearnRandomSkillWithASeededGenerator)
{
    SwordFixture f;
    crt::srand(1); // the first value is 41: 41 % 3 candidates picks the third root
    std::u16string message;
    // Children of root 0 are blocked until it is learned, so the three roots are the candidates.
    EXPECT_EQ(LearnRandomSkill(f.sword, message, -1), 1);
    EXPECT_EQ(f.sword.GetSkillFlag(2), 1);
    EXPECT_EQ(message, u"Learned Two!");
    // Learning also sets the record's learned flag for skill 2 and counts one training, which
    // unlocks the first training achievement.
    EXPECT_EQ(f.record->GetLearnedSkillFlag(0, 2), 1);
    EXPECT_EQ(f.record->GetTrainingCounter(), 1);
    EXPECT_EQ(f.achievements.m_kUnlocked, (std::vector<int>{32}));

    // With a group filter only matching skills are candidates.
    f.sword.ResetSkills();
    EXPECT_EQ(LearnRandomSkill(f.sword, message, 7), 1);
    EXPECT_EQ(f.sword.GetSkillFlag(2), 1);
    // Skill 2 is already learned and the rest lie outside group 7.
    EXPECT_EQ(LearnRandomSkill(f.sword, message, 7), -1);
    EXPECT_EQ(message, u"blocked-free"); // the rest is filtered out, not blocked
}

// A node whose parent is not learned yet is blocked: with no candidate left
// the message says so (1969), not that the filter left nothing (1968).
TEST(WeaponSkillTrees, LearnRandomSkillReportsABlockedNode)
{
    SwordFixture f;
    f.sword.GetHead().SetSkillTreeId(31); // root 0 (group 0) over node 1 (skill 2, group 7)
    std::u16string message;
    EXPECT_EQ(LearnRandomSkill(f.sword, message, 7), -1);
    EXPECT_EQ(message, u"blocked");
    // Weapon flags are kept by node id: node 1 holds skill 2 here.
    EXPECT_EQ(f.sword.GetSkillFlag(1), 0);
    f.sword.SetSkillFlag(0, 1); // the parent learned: the child is the one candidate
    EXPECT_EQ(LearnRandomSkill(f.sword, message, 7), 1);
    EXPECT_EQ(f.sword.GetSkillFlag(1), 1);
}

TEST(WeaponSkillTrees, LearnRandomSkillUpgradesAndMastery)
{
    SwordFixture f;
    std::u16string message;
    crt::srand(5);
    // Each of the five learns takes a new node, and the tree counts as mastered only when the last
    // one is learned.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(f.record->GetMasteredSwordCount(), 0) << i;
        EXPECT_EQ(LearnRandomSkill(f.sword, message, -1), 1) << i;
    }
    EXPECT_EQ(f.sword.GetSkillFlag(4), 1);
    // Node 3, replaced by the learned upgrade node 4, ends with flag 2.
    EXPECT_EQ(f.sword.GetSkillFlag(3), 2);
    EXPECT_EQ(f.record->GetMasteredSwordCount(), 1);
    // With nothing left the call returns 0, adds no training and does not count the mastery twice.
    EXPECT_EQ(LearnRandomSkill(f.sword, message, -1), 0);
    EXPECT_EQ(message, u"all learned");
    EXPECT_EQ(f.record->GetMasteredSwordCount(), 1); // not again
    EXPECT_EQ(f.record->GetTrainingCounter(), 5);
    EXPECT_EQ(f.achievements.m_kUnlocked, (std::vector<int>{32, 26}));
}

TEST(WeaponSkillTrees, TrainingAndMasteryThresholds)
{
    ItemTestWorld world;
    struct Case
    {
        uint16_t training, mastery;
        std::vector<int> unlocked;
    };
    // Each case sets both counters and lists the achievements expected to unlock, in the order the
    // fake records them: training of 1, 10 and 100 reaches one, two and three achievements, and
    // mastery of 1 and 30 reaches one and two.
    const Case kCases[] = {{0, 0, {}},        {1, 0, {32}},
                           {10, 0, {33, 32}}, {100, 0, {34, 33, 32}},
                           {0, 1, {26}},      {0, 30, {26, 27}}};
    for (const Case& c : kCases)
    {
        // The world is reused, so the fake's list is cleared and both counters are set again for
        // each case.
        world.achievements.m_kUnlocked.clear();
        world.record->SetTrainingCounter(c.training);
        world.record->SetMasteredSwordCount(c.mastery);
        CheckTrainingAchievements();
        CheckMasteryAchievements();
        EXPECT_EQ(world.achievements.m_kUnlocked, c.unlocked) << c.training << " " << c.mastery;
    }
}

TEST(WeaponSkillTrees, NodeIdsPastSixtyFourAreNeverLearned)
{
    ItemTestWorld world;
    world.LoadTrees({{3, {Node(64, 1, {}), Node(200, 1, {})}}});
    CWeapon sword;
    sword.GetHead().SetSkillTreeId(3);
    std::u16string message;
    // Both roots have ids of 64 or more, so no node can be learned.
    EXPECT_EQ(LearnRandomSkill(sword, message, -1), -1);
    WeaponRecord record;
    // The record built from the sword still shows no parts.
    sword.BuildRecord(record);
    EXPECT_EQ(record.GetMadeFromParts(), 0);
    EXPECT_EQ(record.GetPartId(0), -1);
}

TEST(WeaponSkillTrees, CustomTreesRoundTripThroughTheRecord)
{
    ItemTestWorld world;
    CWeaponSkillManager& m = *GetWeaponSkillManager();
    // AddNode takes the id, skill, root flag, child count and children.
    auto* a = new CWeaponSkillTree();
    const uint16_t kids[] = {1, 2, 3, 4};
    a->AddNode(0, 500, 1, 4, kids);
    for (uint16_t id = 1; id <= 4; ++id)
        a->AddNode(id, static_cast<int16_t>(500 + id), 0, 0, nullptr);
    // AddTree returns 1 and the manager takes the tree; a taken id returns 0 and leaves the tree
    // with the caller to delete.
    ASSERT_EQ(m.AddTree(2000, a), 1);
    auto* tooBig = new CWeaponSkillTree(); // a node id past 63 does not fit a record
    tooBig->AddNode(64, 1, 1, 0, nullptr);
    ASSERT_EQ(m.AddTree(2001, tooBig), 1);
    auto* b = new CWeaponSkillTree();
    b->AddNode(5, 9, 1, 0, nullptr);
    ASSERT_EQ(m.AddTree(2005, b), 1);
    auto* listTree = new CWeaponSkillTree();
    ASSERT_EQ(m.AddTree(12, listTree), 1);
    auto* taken = new CWeaponSkillTree();
    EXPECT_EQ(m.AddTree(12, taken), 0);
    delete taken;

    // Only trees 2000 and 2005 are stored: 2001 has a node id that does not fit, and tree 12 is
    // left out.
    m.StoreCustomTrees();
    EXPECT_EQ(world.record->GetCustomSkillTreeCount(), 2);
    // Record layout as checked here: the tree id at bytes 0-1, the node count at 2-3, then 16-byte
    // node records from byte 16, each with its skill at node byte 2, its child count at node byte
    // 5 and up to four 2-byte children from node byte 8.
    auto slot = world.record->CustomSkillTreeRecord(0);
    EXPECT_EQ(crt::ReadLe16(&slot[0]), 2000);
    EXPECT_EQ(crt::ReadLe16(&slot[2]), 5);
    EXPECT_EQ(slot[16 + 5], 4);                        // node 0's child count
    EXPECT_EQ(crt::ReadLe16(&slot[16 + 8 + 6]), 4);    // its fourth child
    EXPECT_EQ(crt::ReadLe16(&slot[16 + 16 + 2]), 501); // node 1's skill

    m.RestoreCustomTrees();
    // Restoring replaces the custom trees with the two stored ones, numbered 2000 and 2001 in
    // order, while tree 12 stays.
    EXPECT_EQ(m.GetCustomTreeCount(), 2);
    EXPECT_NE(m.GetSkillTree(12), nullptr);
    EXPECT_EQ(m.GetSkillTree(2005), nullptr);
    const CWeaponSkillTree* first = m.GetSkillTree(2000);
    const CWeaponSkillTree* second = m.GetSkillTree(2001); // the 2005 tree, renumbered
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetNode(0)->kChildren, (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(first->GetNode(3)->sSkillId, 503);
    // Restored nodes come back with learn kind 0xFFFF, and only the root is in the chart order.
    EXPECT_EQ(first->GetNode(3)->usLearnKind, 0xFFFF);
    EXPECT_EQ(first->ChartOrder(), (std::vector<uint16_t>{0}));
    EXPECT_EQ(second->GetNode(5)->sSkillId, 9);
}

TEST(WeaponSkillTrees, RestoreRefusesBadRecords)
{
    struct Case
    {
        const char* name;
        int16_t count;
        uint16_t nodes;
        uint8_t children;
        uint16_t child;
        int restored;
    };
    // Only the good case restores: two nodes, with node 0 holding one child, node 1. A count below
    // 0 or above 260, 65 nodes, 5 children, or a child id with no node each refuses the record.
    const Case kCases[] = {{"good", 1, 2, 1, 1, 1},
                           {"negative count", -1, 2, 1, 1, 0},
                           {"count past 260", 261, 2, 1, 1, 0},
                           {"65 nodes", 1, 65, 0, 0, 0},
                           {"5 children", 1, 2, 5, 1, 0},
                           {"missing child", 1, 2, 1, 9, 0}};
    for (const Case& c : kCases)
    {
        ItemTestWorld world;
        world.record->SetCustomSkillTreeCount(c.count);
        auto slot = world.record->CustomSkillTreeRecord(0);
        crt::WriteLe16(&slot[2], c.nodes);
        // Node ids are written for at most 64 nodes, the record's capacity.
        for (uint16_t n = 0; n < std::min<uint16_t>(c.nodes, 64); ++n)
            crt::WriteLe16(&slot[16 + 16 * n], n);
        // Node 0 gets byte 4 set, and its child count and first child come from the case.
        slot[16 + 4] = 1;
        slot[16 + 5] = c.children;
        crt::WriteLe16(&slot[16 + 8], c.child);
        GetWeaponSkillManager()->RestoreCustomTrees();
        EXPECT_EQ(GetWeaponSkillManager()->GetCustomTreeCount(), c.restored) << c.name;
    }
}

TEST(WeaponSkillTrees, StoreKeepsAtMost260Trees)
{
    ItemTestWorld world;
    for (int16_t i = 0; i < 262; ++i)
    {
        auto* t = new CWeaponSkillTree();
        t->AddNode(0, i, 1, 0, nullptr);
        GetWeaponSkillManager()->AddTree(static_cast<int16_t>(2000 + i), t);
    }
    GetWeaponSkillManager()->StoreCustomTrees();
    // Of 262 trees only 260 are stored, and the last one is 2000 + 259 = 2259, so the first 260 in
    // order are kept.
    EXPECT_EQ(world.record->GetCustomSkillTreeCount(), 260);
    // Nothing was written past the records (the learned flags start there).
    EXPECT_EQ(world.record->GetLearnedSkillFlag(0, 0), 0);
    EXPECT_EQ(crt::ReadLe16(&world.record->CustomSkillTreeRecord(259)[0]), 2259);
}

TEST(WeaponSkillTrees, CharacterTreesAndChartLevels)
{
    ItemTestWorld world;
    world.LoadTrees({{1000, {Node(0, 1, {1}, 40), Node(1, 0, {}, 41)}}, {20, {Node(0, 1, {})}}});
    CWeaponSkillTree* fixed = GetWeaponSkillManager()->GetSkillTree(1000);
    fixed->ArrangeNodes(true);
    fakes::FakeCharacter character;
    CCharacterParameter& p = character.m_kParameter;
    // Weapon kind 8 uses fixed tree 1000 whatever the slot; kind 1 uses the tree set in the
    // current slot, and an empty slot gives null.
    p.SetWeaponKind(8);
    EXPECT_EQ(GetCharacterSkillTree(p), fixed);
    p.SetWeaponKind(1);
    p.SetWeaponSkillTreeInSlot(2, GetWeaponSkillManager()->GetSkillTree(20));
    p.SetCurrentSlot(2);
    EXPECT_EQ(GetCharacterSkillTree(p)->GetId(), 20);
    p.SetCurrentSlot(3);
    EXPECT_EQ(GetCharacterSkillTree(p), nullptr);

    p.SetWeaponKind(8);
    fakes::FakeCharacterAction action;
    action.iNodeId = 1;
    // Node 1 was arranged at level 1 and the chart level is one more, 2; a node not in the tree
    // gives -1.
    EXPECT_EQ(GetSkillChartLevel(action, character), 2);
    action.iNodeId = 7;
    EXPECT_EQ(GetSkillChartLevel(action, character), -1);
    // Kind 10 maps to fixed tree 1200, and kind 7 to none.
    EXPECT_EQ(FixedTreeIdOfWeaponKind(10), 1200);
    EXPECT_EQ(FixedTreeIdOfWeaponKind(7), -1);
    EXPECT_FALSE(IsFixedTreeNodeLearned(8, 1));
    world.record->SetLearnedSkillFlag(0, 41, 1);
    // A fixed-tree node counts as learned once the record's flag for its skill, 41 for node 1, is
    // set; the same node under kind 9 stays false.
    EXPECT_TRUE(IsFixedTreeNodeLearned(8, 1));
    EXPECT_FALSE(IsFixedTreeNodeLearned(9, 1));
}

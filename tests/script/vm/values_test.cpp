// Value model: member tables, clones, type tests, strings, the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "VsTestUtil.h"

using namespace vstest;

namespace
{

TEST(VsValues, MembersSetOnAMadeIntegerAreSharedWithEveryInteger)
{
    Machine m;
    VsHolder before = Int(1);
    VsHolder marker = VsMachine::MakePlainInt(7);
    VsHolder x = Int(2);
    ASSERT_TRUE(x->SetAttr("extra", marker));
    VsHolder after = Int(3);
    EXPECT_EQ(before->GetAttr("extra").Get(), marker.Get());
    EXPECT_EQ(after->GetAttr("extra").Get(), marker.Get());
    EXPECT_TRUE(x->RemoveAttr("extra"));
    EXPECT_FALSE(x->RemoveAttr("extra"));
    EXPECT_FALSE(VsMachine::MakePlainInt(0)->RemoveAttr("x"));
}

TEST(VsValues, SetAttrRefusesBindingsThatReachTheReceiversTable)
{
    Machine m;
    // Two integers made from the prototype share its table.
    VsHolder a = Int(1), b = Int(2);
    EXPECT_FALSE(a->SetAttr("b", b));
    EXPECT_FALSE(a->FindAttr("b"));

    // An object bound onto its own clone, once it has a table.
    VsHolder o = VsMachine::MakePlainInt(0);
    ASSERT_TRUE(o->SetAttr("n", VsMachine::MakePlainInt(5)));
    VsHolder c = o->Clone();
    EXPECT_FALSE(c->SetAttr("self", o));

    // Deeper: o2.inner = o, then binding o2 into o reaches o's table.
    VsHolder o2 = VsMachine::MakePlainInt(0);
    ASSERT_TRUE(o2->SetAttr("inner", o));
    EXPECT_FALSE(o->SetAttr("outer", o2));

    // Unrelated values bind and replace an existing member.
    VsHolder v1 = VsMachine::MakePlainInt(1), v2 = VsMachine::MakePlainInt(2);
    ASSERT_TRUE(o->SetAttr("n", v1));
    ASSERT_TRUE(o->SetAttr("n", v2));
    EXPECT_EQ(o->GetAttr("n").Get(), v2.Get());
}

TEST(VsValues, CycleTestWalksSharedGraphsOnce)
{
    Machine m;
    // Each level holds the level below twice: 2^48 paths, 48 tables.
    VsHolder bottom = VsMachine::MakePlainInt(0);
    bottom->SetAttr("leaf", VsMachine::MakePlainInt(1));
    VsHolder top = bottom;
    for (int i = 0; i < 48; ++i)
    {
        VsHolder next = VsMachine::MakePlainInt(i);
        ASSERT_TRUE(next->SetAttr("a", top));
        ASSERT_TRUE(next->SetAttr("b", top));
        top = next;
    }
    EXPECT_FALSE(bottom->SetAttr("up", top));
    EXPECT_TRUE(VsMachine::MakePlainInt(0)->SetAttr("up", top));
}

TEST(VsValues, MissingMemberIsAnErrorValueAndWritesNothing)
{
    Machine m;
    VsHolder e = Int(1)->GetAttr("nothing");
    ASSERT_TRUE(IsError(e));
    EXPECT_EQ(VsCast<VsErrorObj>(e)->m_kMessage.view(), "attribute not found: 'nothing'");
    EXPECT_EQ(Out(), "");
}

TEST(VsValues, TypeTestsNeverConvert)
{
    Machine m;
    EXPECT_NE(VsCast<int32_t>(Int(1)), nullptr);
    EXPECT_EQ(VsCast<float>(Int(1)), nullptr);
    EXPECT_EQ(VsCast<int32_t>(Float(1)), nullptr);
    EXPECT_EQ(VsCast<int32_t>(VsHolder()), nullptr);
    EXPECT_TRUE(VsIs<VsList>(VsMachine::MakeList()));
    EXPECT_TRUE(VsIs<int32_t>(VsMachine::MakeThreadHandle(0)));
}

TEST(VsValues, ClonesOfListsShareElementsAndBoxesDeepCloneTheirValue)
{
    Machine m;
    VsHolder e = Int(1);
    VsHolder l = List({e});
    for (VsHolder c : {l->Clone(), l->DeepClone()})
    {
        VsList* cl = VsCast<VsList>(c);
        ASSERT_EQ(cl->Size(), 1u);
        EXPECT_EQ(cl->Front().Get(), e.Get());
        cl->PushBack(Int(2));
        EXPECT_EQ(VsCast<VsList>(l)->Size(), 1u);
    }

    VsHolder box = VsMachine::MakeValueBox();
    VsHolder boxClone = box->Clone();
    EXPECT_NE(VsCast<velspar::VsValueObj>(box)->m_spValue.Get(),
              VsCast<velspar::VsValueObj>(boxClone)->m_spValue.Get());
}

TEST(VsValues, DeepCloneGetsItsOwnTableOfMemberClones)
{
    Machine m;
    VsHolder o = VsMachine::MakePlainInt(0);
    VsHolder member = VsMachine::MakePlainInt(4);
    o->SetAttr("m", member);
    VsHolder shallow = o->Clone(), deep = o->DeepClone();
    EXPECT_EQ(shallow->GetAttr("m").Get(), member.Get());
    VsHolder dm = deep->GetAttr("m");
    EXPECT_NE(dm.Get(), member.Get());
    EXPECT_EQ(AsInt(dm), 4);
    deep->SetAttr("only", VsMachine::MakePlainInt(1));
    EXPECT_FALSE(o->FindAttr("only"));
    shallow->SetAttr("both", VsMachine::MakePlainInt(1));
    EXPECT_TRUE(o->FindAttr("both"));
}

TEST(VsValues, BoxesBehaveAsIfEachOwnedItsTable)
{
    Machine m;
    VsHolder a = VsMachine::MakeValueBox(), b = VsMachine::MakeValueBox();
    ASSERT_TRUE(a->FindAttr("SetValue"));
    ASSERT_TRUE(a->FindAttr("at"));
    a->SetAttr("x", VsMachine::MakePlainInt(1));
    EXPECT_FALSE(b->FindAttr("x"));
    // A clone made before a member is set still shares the table with it.
    VsHolder c = b->Clone();
    b->SetAttr("y", VsMachine::MakePlainInt(2));
    EXPECT_TRUE(c->FindAttr("y"));
    EXPECT_FALSE(VsMachine::MakeValueBox()->FindAttr("y"));
}

// A table reset in place must read exactly as a fresh copy of its model:
// same names, order and values; a grown table cannot be.
TEST(VsValues, TableResetInPlaceMatchesAFreshCopy)
{
    Machine m;
    auto names = [](const QrlHashMap& t)
    {
        std::string out;
        t.ForEach([&](std::string_view n, const VsHolder& v)
                  { out.append(n).append(v ? "=v " : "=0 "); });
        return out;
    };
    QrlShareObj<QrlHashMap> model(new QrlHashMap());
    VsHolder one = VsMachine::MakePlainInt(1), two = VsMachine::MakePlainInt(2);
    for (const char* n : {"SetValue", "at", "g", "n"})
        model->Set(n, one);
    model->Set("at", two);
    auto copy = [&]
    {
        QrlShareObj<QrlHashMap> c(new QrlHashMap());
        model->ForEach([&](std::string_view n, const VsHolder& v) { c->Set(n, v); });
        return c;
    };
    QrlShareObj<QrlHashMap> t = copy();
    t->Set("x", one);
    t->Set("at", one);
    t->Set("y", two);
    ASSERT_TRUE(t->ResetTo(*model));
    EXPECT_EQ(names(*t), names(*copy()));
    EXPECT_EQ(t->Size(), 4u);
    EXPECT_EQ(t->Find("at")->Get(), two.Get());
    EXPECT_FALSE(t->Find("x"));
    // A model name removed and set again may sit elsewhere in its chain.
    t->Erase("g");
    t->Set("g", one);
    t->Erase("n");
    t->Set("n", one);
    if (t->ResetTo(*model))
    {
        EXPECT_EQ(names(*t), names(*copy()));
    }
    QrlShareObj<QrlHashMap> grown = copy();
    for (int i = 0; i < 10; ++i)
        grown->Set("k" + std::to_string(i), one);
    EXPECT_FALSE(grown->ResetTo(*model));
    // Reset after reset: only what was set since is undone; names added,
    // re-pointed, set twice, taken out and set again (from the kept entry)
    // or another name in its place.
    QrlShareObj<QrlHashMap> r = copy();
    ASSERT_TRUE(r->ResetTo(*model));
    const std::vector<std::vector<const char*>> rounds = {
        {"x", "at", "x", "y"}, {"x"}, {"z", "SetValue"}, {}, {"x", "n", "x"}};
    for (const std::vector<const char*>& round : rounds)
    {
        for (const char* n : round)
            r->Set(n, two);
        ASSERT_TRUE(r->ResetTo(*model));
        EXPECT_EQ(names(*r), names(*copy()));
        EXPECT_EQ(r->Find("at")->Get(), two.Get());
        EXPECT_EQ(r->Find("n")->Get(), one.Get());
        EXPECT_EQ(r->Find("SetValue")->Get(), one.Get());
    }
}

TEST(VsValues, StringsCopyOnWrite)
{
    VsWString a(u"ab");
    VsWString b = a;
    EXPECT_TRUE(a.SharesBufferWith(b));
    b.Append(u"cd");
    EXPECT_EQ(a.str(), u"ab");
    EXPECT_EQ(b.str(), u"abcd");
    EXPECT_EQ(VsWString().Length(), 0);
    EXPECT_EQ(VsWString().Size(), 1u);
    // Growth: (size + n) * 3 / 2, at least 8.
    VsString s;
    s.Append("x");
    EXPECT_EQ(s.Capacity(), 8u);
    s.Append("1234567890");
    EXPECT_EQ(s.Capacity(), (12u * 3) / 2);
    s.Truncate(2);
    EXPECT_EQ(s.Capacity(), 18u);
}

TEST(VsValues, MemberTableDoublesAtTheEighthName)
{
    QrlShareObj<QrlHashMap> t(new QrlHashMap());
    EXPECT_EQ(t->BucketCount(), 7u);
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int i = 0; i < 7; ++i)
        t->Set(names[i], VsMachine::MakePlainInt(i));
    EXPECT_EQ(t->BucketCount(), 7u);
    t->Set("a", VsMachine::MakePlainInt(100)); // re-pointing does not grow
    EXPECT_EQ(t->BucketCount(), 7u);
    t->Set(names[7], VsMachine::MakePlainInt(7));
    EXPECT_EQ(t->BucketCount(), 14u);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(AsInt(*t->Find(names[i])), i);
    EXPECT_EQ(AsInt(*t->Find("a")), 100);
    // The lookup with a precomputed hash finds what Find finds, across a rehash.
    for (const char* n : {"a", "e", "h", "zz"})
        EXPECT_EQ(t->FindHashed(n, QrlHashMap::Hash(n)), t->Find(n)) << n;
    t->SetHashed("zz", QrlHashMap::Hash("zz"), VsMachine::MakePlainInt(9));
    EXPECT_EQ(AsInt(*t->Find("zz")), 9);
    // Names of any length, and names that differ only past their first bytes.
    const std::string longer(32, 'n'), longest(33, 'n'), huge(100, 'n');
    for (const std::string* n : {&longer, &longest, &huge})
        t->Set(*n, VsMachine::MakePlainInt(int32_t(n->size())));
    for (const std::string* n : {&longer, &longest, &huge})
        EXPECT_EQ(AsInt(*t->Find(*n)), int32_t(n->size()));
    EXPECT_TRUE(t->Erase(longest));
    EXPECT_FALSE(t->Find(longest));
    EXPECT_EQ(AsInt(*t->Find(huge)), 100);
    // h = h * 5 + c over signed bytes.
    EXPECT_EQ(QrlHashMap::Hash("ab"), uint32_t('a') * 5 + 'b');
    EXPECT_EQ(QrlHashMap::Hash("\xFF"), uint32_t(-1));
}

TEST(VsValues, PoolRingHoldsEightyBlocksAndFlushTurnsPoolingOff)
{
    VsObjPoolFlush();
    std::vector<void*> blocks;
    for (int i = 0; i < 81; ++i)
        blocks.push_back(VsObjAlloc(40));
    VsObjPoolStats s0 = VsObjPoolGetStats();
    for (void* p : blocks)
        VsObjFree(p);
    VsObjPoolStats s1 = VsObjPoolGetStats();
    EXPECT_EQ(s1.ringCount, 80u);
    EXPECT_EQ(s1.heapFrees - s0.heapFrees, 1u); // the 81st
    // The ring serves the next small allocation without the heap.
    void* again = VsObjAlloc(64);
    EXPECT_EQ(VsObjPoolGetStats().heapAllocs, s1.heapAllocs);
    VsObjFree(again);
    // Larger requests always use the heap.
    void* big = VsObjAlloc(65);
    VsObjFree(big);
    EXPECT_EQ(VsObjPoolGetStats().ringCount, 80u);

    VsObjPoolFlush();
    VsObjPoolStats s2 = VsObjPoolGetStats();
    EXPECT_EQ(s2.ringCount, 0u);
    EXPECT_FALSE(s2.pooling);
    EXPECT_EQ(uintptr_t(again) % 16, 0u);

    // A block allocated before a flush and freed after it goes to the heap.
    void* q = VsObjAlloc(10);
    VsObjPoolFlush();
    uint64_t frees = VsObjPoolGetStats().heapFrees;
    VsObjFree(q);
    EXPECT_EQ(VsObjPoolGetStats().heapFrees, frees + 1);
    EXPECT_EQ(VsObjPoolGetStats().ringCount, 0u);
}

// Blocks past the ring come from the store's chunks; chunks whose blocks all
// came back are kept for the next blocks, up to kVsPoolKeptChunks, and a
// flush gives every one back to the C heap.
TEST(VsValues, StoreKeepsEmptyChunksUpToItsLimitUntilAFlush)
{
    VsObjPoolFlush();
    const VsObjPoolStats s0 = VsObjPoolGetStats();
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i)
        blocks.push_back(VsObjAlloc(size_t(1 + i % 64)));
    const VsObjPoolStats s1 = VsObjPoolGetStats();
    EXPECT_EQ(s1.heapAllocs - s0.heapAllocs, 3000u);
    EXPECT_GE(s1.chunks, s0.chunks + 3000 / kVsPoolChunkBlocks);
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_EQ(uintptr_t(blocks[i]) % 16, 0u);
        if (i > 0)
        {
            EXPECT_GE(uintptr_t(blocks[i]) - uintptr_t(blocks[i - 1]), 64u);
        }
    }
    for (void* p : blocks)
        VsObjFree(p);
    EXPECT_EQ(VsObjPoolGetStats().heapFrees - s1.heapFrees, 3000u - kVsPoolRing);
    EXPECT_EQ(VsObjPoolGetStats().chunks, s1.chunks);
    for (void*& p : blocks)
        p = VsObjAlloc(48);
    EXPECT_EQ(VsObjPoolGetStats().chunks, s1.chunks);
    for (void* p : blocks)
        VsObjFree(p);
    VsObjPoolFlush();
    EXPECT_EQ(VsObjPoolGetStats().chunks, s0.chunks);

    // Past the limit, chunks that empty go back at once.
    blocks.resize((kVsPoolKeptChunks + 8) * kVsPoolChunkBlocks);
    for (void*& p : blocks)
        p = VsObjAlloc(24);
    const size_t most = VsObjPoolGetStats().chunks;
    // (Some blocks may fill gaps in chunks that other values hold.)
    EXPECT_GT(most, s0.chunks + kVsPoolKeptChunks + 2);
    for (void* p : blocks)
        VsObjFree(p);
    // Kept: the limit, and the chunks of the blocks in the ring.
    EXPECT_LE(VsObjPoolGetStats().chunks, s0.chunks + kVsPoolKeptChunks + 2);
    EXPECT_LT(VsObjPoolGetStats().chunks, most);
    VsObjPoolFlush();
    EXPECT_EQ(VsObjPoolGetStats().chunks, s0.chunks);
}

TEST(VsValues, PrototypesLiveWithTheFirstMachineOnly)
{
    {
        Machine first;
        EXPECT_TRUE(first.GetRoot()->FindAttr("List"));
        EXPECT_TRUE(first.GetRoot()->FindAttr("Thread"));
        Machine second;
        EXPECT_FALSE(second.GetRoot()->FindAttr("List"));
        EXPECT_TRUE(second.GetRoot()->FindAttr("print"));
        EXPECT_TRUE(VsMachine::GetIntPrototype());
    }
    EXPECT_FALSE(VsMachine::GetIntPrototype());
}

} // namespace

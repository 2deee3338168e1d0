// The character data: the model list and model sets, one sample body (with
// the named bones the characters look for), head and shadow model, the
// driven keys, the motion and attack tables, the action tables and the
// resident motion pack with an idle and a walk motion.
#include <string>

#include "engine/anim/NiControllerSequence.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiNode.h"
#include "sdk/crt/byte_order.h"
#include "tools/sampledata/SampleData.h"

namespace sampledata
{
namespace
{
// These helpers append to the byte buffer; the wider values go through the little-endian
// appenders.
void CharU8(Bytes& k, uint8_t v)
{
    k.push_back(v);
}
void CharU16(Bytes& k, uint16_t v)
{
    crt::AppendLe16(k, v);
}
void CharU32(Bytes& k, uint32_t v)
{
    crt::AppendLe32(k, v);
}
void CharF32(Bytes& k, float v)
{
    crt::AppendLeF32(k, v);
}
void CharText(Bytes& k, const std::string& s)
{
    // The length prefix is a single byte, so a text must be shorter than 256 bytes for the prefix
    // to match the bytes that follow.
    CharU8(k, static_cast<uint8_t>(s.size()));
    k.insert(k.end(), s.begin(), s.end());
}
void CharFixed(Bytes& k, const std::string& s, size_t n)
{
    // Writes exactly n bytes: a shorter text is zero-padded and a longer one is cut off. For
    // example, "sleeve" in 32 bytes is 6 letters and 26 zeros.
    for (size_t i = 0; i < n; ++i)
        k.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// The node is attached to pkParent when one is given. A root made with a null parent must be held
// by the caller, as the NiNodePtr roots below are.
NiNode* CharNode(const char* pcName, NiNode* pkParent)
{
    NiNode* pkNode = new NiNode;
    pkNode->SetName(pcName);
    if (pkParent)
        pkParent->AttachChild(pkNode);
    return pkNode;
}

// A body whose skeleton holds the bones of the characters' node table.
NiNodePtr SampleBody()
{
    // The root's name matches the body entry in the model list written by WriteCharacterData.
    NiNodePtr spRoot = CharNode("body_sample", nullptr);
    NiNode* pkMain = CharNode("main", spRoot);
    pkMain->SetTranslate(0.0f, 10.0f, 0.0f);
    NiNode* pkWaist = CharNode("waist", pkMain);
    NiNode* pkChest = CharNode("chest", pkWaist);
    NiNode* pkNeck = CharNode("neck", pkChest);
    NiNode* pkHead = CharNode("head", pkNeck);
    CharNode("head_Base", pkHead);
    for (const char* pcSide : {"r", "l"})
    {
        const std::string s(pcSide);
        NiNode* pkShoulderBase = CharNode((s + "_shoulder_Base").c_str(), pkChest);
        NiNode* pkShoulder = CharNode((s + "_shoulder").c_str(), pkShoulderBase);
        // Only the right shoulder carries "sleeve", the node that the driven key below moves.
        if (s == "r")
            CharNode("sleeve", pkShoulder);
        NiNode* pkElbowBase = CharNode((s + "_elbow_Base").c_str(), pkShoulder);
        NiNode* pkElbow = CharNode((s + "_elbow").c_str(), pkElbowBase);
        NiNode* pkWristBase = CharNode((s + "_wrist_Base").c_str(), pkElbow);
        NiNode* pkWrist = CharNode((s + "_wrist").c_str(), pkWristBase);
        NiNode* pkWeapon = CharNode((s + "_weapon").c_str(), pkWrist);
        CharNode((s + "_weapon_Base").c_str(), pkWeapon);
        NiNode* pkHipBase = CharNode((s + "_hip_Base").c_str(), pkWaist);
        // "crotch_Base" is a leaf under the waist; the leg chain hangs from "hip_Base" instead.
        CharNode((s + "_crotch_Base").c_str(), pkWaist);
        NiNode* pkKnee = CharNode((s + "_knee").c_str(), pkHipBase);
        NiNode* pkAnkle = CharNode((s + "_ankle").c_str(), pkKnee);
        CharNode((s + "_toe").c_str(), pkAnkle);
    }
    CharNode("spc", spRoot);
    return spRoot;
}

// A motion of the sample skeleton: "main" and "waist" held at a pose.
NiControllerSequencePtr SampleMotion(const char* pcName, float fWaistX, float fEnd)
{
    NiControllerSequencePtr sp = new NiControllerSequence(NiFixedString(pcName), 2, 2);
    // Each interpolator holds one constant transform (x along X, identity rotation, scale 1),
    // bound by node name to a transform controller. "main" stays at the origin and "waist" sits at
    // fWaistX.
    for (const auto& [pcNode, x] :
         {std::pair<const char*, float>{"main", 0.0f}, {"waist", fWaistX}})
        sp->AddInterpolator(new NiTransformInterpolator(
                                NiQuatTransform(NiPoint3(x, 0, 0), NiQuaternion::IDENTITY, 1)),
                            NiControllerSequence::IdTag(pcNode, nullptr, "NiTransformController",
                                                        nullptr, nullptr));
    // The key range runs from 0 to fEnd seconds and loops.
    sp->SetBeginKeyTime(0.0f);
    sp->SetEndKeyTime(fEnd);
    sp->SetCycleType(NiControllerSequence::LOOP);
    return sp;
}

// Each object becomes a top-level object of the stream, in the order given. The result is empty if
// SaveScene fails.
Bytes SaveObjects(std::initializer_list<NiObject*> kObjects)
{
    NiStream kStream;
    for (NiObject* pkObject : kObjects)
        kStream.InsertObject(pkObject);
    return SaveScene(kStream);
}
} // namespace

void WriteCharacterData(Output& kOut)
{
    // One body (1), head (1) and shadow (1) and the model set 0 of them.
    Bytes kList;
    for (uint16_t v : {1, 1, 1, 3})
        CharU16(kList, v);
    // The folder and extension texts match the paths the three models are written to below, such
    // as "Character/Model/body_sample.nif".
    CharText(kList, ".nif");
    CharText(kList, "Character/Model/");
    for (uint16_t v : {1, 1, 0, 0, 0xFFFF})
        CharU16(kList, v);
    for (uint8_t v : {0, 0, 0, 1})
        CharU8(kList, v);
    for (uint16_t v : {0, 0, 0})
        CharU16(kList, v);
    CharF32(kList, 1.0f);
    for (uint16_t v : {1, 2, 0, 0, 0xFFFF})
        CharU16(kList, v);
    CharU8(kList, 0);
    CharU8(kList, 1);
    CharU16(kList, 0);
    CharU16(kList, 0);
    CharU16(kList, 1);
    CharU16(kList, 3);
    // Ids 1 to 3 with names that match the root node names of the saved body, head and shadow
    // scenes.
    for (const auto& [usId, kName] : {std::pair<uint16_t, std::string>{1, "body_sample"},
                                      {2, "head_sample"},
                                      {3, "shadow_sample"}})
    {
        CharU16(kList, usId);
        CharText(kList, kName);
    }
    kOut.WriteData("Character/Model/List/ModelList.l", kList);
    Bytes kSets;
    CharU16(kSets, 1);
    for (uint16_t v : {0, 1, 1, 1, 0, 0xFFFF, 1, 0})
        CharU16(kSets, v);
    kOut.WriteData("Character/Model/List/ModelSet.l", kSets);

    NiNodePtr spBody = SampleBody();
    // An integer extra data object is saved as the first top-level object, ahead of the body root.
    kOut.WriteData("Character/Model/body_sample.nif",
                   SaveObjects({new NiIntegerExtraData(1), spBody}));
    NiNodePtr spHead = CharNode("head_sample", nullptr);
    CharNode("head_low", spHead);
    kOut.WriteData("Character/Model/head_sample.nif", SaveObjects({spHead}));
    // The shadow is a second copy of the same skeleton, renamed so that its root matches the model
    // list's shadow name.
    NiNodePtr spShadow = SampleBody();
    spShadow->SetName("shadow_sample");
    kOut.WriteData("Character/Model/shadow_sample.nif", SaveObjects({spShadow}));

    // The sleeve of body 1 turns with the right shoulder.
    Bytes kDriven;
    CharU32(kDriven, 1);
    CharFixed(kDriven, "", 12);
    CharU32(kDriven, 1);
    CharU32(kDriven, 1);
    CharFixed(kDriven, "", 8);
    // The driven node name and the driver node name are each held in zero-padded 32-byte fields.
    CharFixed(kDriven, "sleeve", 32);
    CharU32(kDriven, 1);
    CharFixed(kDriven, "", 12);
    CharFixed(kDriven, "r_shoulder", 32);
    for (uint16_t v : {2, 2, 1, 1, 2})
        CharU16(kDriven, v);
    CharFixed(kDriven, "", 6);
    // Eight pairs of floats; only pair 1 is non-zero (90 and 0.5).
    for (int p = 0; p < 8; ++p)
    {
        CharF32(kDriven, p == 1 ? 90.0f : 0.0f);
        CharF32(kDriven, p == 1 ? 0.5f : 0.0f);
    }
    kOut.WriteData("Character/Model/DrivenKey/DrivenDat.l", kDriven);

    // Motions 1 (idle) and 2 (walk), in sixtieths of a second.
    Bytes kMotions;
    CharU16(kMotions, 2);
    // Both motion records carry the same frame values and parameters; only their ids differ.
    for (uint16_t usMotion : {1, 2})
    {
        CharU16(kMotions, usMotion);
        for (uint16_t f : {0, 60, 8, 0, 60})
            CharU16(kMotions, f);
        CharF32(kMotions, 10.0f);
        CharU32(kMotions, 0);
        CharU32(kMotions, 0);
        CharU16(kMotions, 0);
        for (uint8_t v : {0, 0, 0, 0, 0, 0})
            CharU8(kMotions, v);
    }
    kOut.WriteData("Character/Action/MotionDatabase.l", kMotions);
    Bytes kAttacks;
    // An attack table with no entries.
    CharU16(kAttacks, 0);
    kOut.WriteData("Character/Action/AttackDatabase.l", kAttacks);
    Bytes kParts;
    // One part entry whose node, "r_weapon", exists on both sides' chains of SampleBody's
    // skeleton.
    CharU16(kParts, 1);
    CharU16(kParts, 0);
    CharText(kParts, "r_weapon");
    kOut.WriteData("Character/Action/AttackPartTable.l", kParts);
    Bytes kFiles;
    CharU16(kFiles, 0);
    kOut.WriteData("Character/Action/MotionFileList.l", kFiles);

    Bytes kFolders;
    // The first two folders joined give the folder of RESIDENT.mpk written below.
    for (const char* pcFolder : {"Character/Sequence/", "Action/", "Event/"})
        CharText(kFolders, pcFolder);
    kOut.WriteData("Character/Action/SeqPackPath.l", kFolders);
    // Row 0: action 0 plays motion 1, action 1 motion 2.
    Bytes kTable;
    for (uint16_t v : {2, 1, 0, 1, 2})
        CharU16(kTable, v);
    kOut.WriteData("Character/Action/ActionTable.l", kTable);
    Bytes kDamage;
    CharU16(kDamage, 1);
    for (uint16_t v : {0, 0, 0, 0, 0})
        CharU16(kDamage, v);
    kOut.WriteData("Character/Action/DamageTable.l", kDamage);
    Bytes kPacks;
    // One pack entry, whose name matches the .mpk file written at the end.
    CharU16(kPacks, 1);
    CharU16(kPacks, 0);
    CharText(kPacks, "RESIDENT");
    kOut.WriteData("Character/Action/ActionPack.l", kPacks);

    // Idle loops over 2 seconds with the waist at 0; walk loops over 1 second with the waist moved
    // 1 along X, so the two poses differ.
    NiControllerSequencePtr spIdle = SampleMotion("idle", 0.0f, 2.0f);
    NiControllerSequencePtr spWalk = SampleMotion("walk", 1.0f, 1.0f);
    // The leading integer 2 equals the number of sequences in the pack. Each sequence is saved
    // after its own integers, and the first of those is 1 for idle and 2 for walk, matching the
    // motion ids in MotionDatabase.l.
    kOut.WriteData("Character/Sequence/Action/RESIDENT.mpk",
                   SaveObjects({new NiIntegerExtraData(2), new NiBooleanExtraData(true),
                                new NiIntegerExtraData(1), new NiIntegerExtraData(1), spIdle,
                                new NiIntegerExtraData(2), new NiIntegerExtraData(1), spWalk}));
}

} // namespace sampledata

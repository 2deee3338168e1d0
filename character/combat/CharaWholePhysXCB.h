#pragma once
// The whole-body physics callback of the characters: the object through
// which the level reports whole-body character contacts. The registry makes
// one and hands it to the level; the contact rules fill its operations.
class CCharaWholePhysXCB
{
public:
    virtual ~CCharaWholePhysXCB() = default;
};

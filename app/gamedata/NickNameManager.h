#pragma once
// The nickname manager that the game-state record owns. Its conditions and
// queries are added with the nicknames themselves.

class CNickNameManager
{
public:
    virtual ~CNickNameManager() = default;
};

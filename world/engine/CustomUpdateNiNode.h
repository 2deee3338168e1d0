#pragma once
// A node whose bound always holds its own position: its world bound starts
// as a sphere at its world translation with its parent's radius (0.5
// without a parent) and then takes in its children's. Marker nodes of
// loaded models ("Null" objects) become these so that they keep a bound and
// a transform.
#include "engine/core/scene/NiNode.h"

class CustomUpdateNiNode : public NiNode
{
    NiDeclareRTTI;

public:
    CustomUpdateNiNode() : NiNode(0) {}

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void UpdateDownwardPass(float fTime, bool bUpdateControllers) override;
    void UpdateSelectedDownwardPass(float fTime) override;

private:
    void StartOwnBound();
};

NiSmartPointer(CustomUpdateNiNode);

#pragma once
// Wiring between the machine and the files that fill its prototypes and
// builtins.  Not for use outside the script machine.
#include "script/vm/VsMachine.h"

void VsFillIntPrototype(VsObj& proto);
// True when the native is the integers' own "eq" (whatever member holds it).
bool VsIsIntEq(const VsNativeObj& native);
void VsFillFloatPrototype(VsObj& proto);
void VsFillWStringPrototype(VsObj& proto);
void VsFillListPrototype(VsObj& proto);
void VsFillThreadPrototype(VsObj& proto);
// The members every value box starts with ("SetValue", "at").
QrlShareObj<QrlHashMap> VsMakeBoxTemplate();
// "print", the control-flow builtins, "Rand" and the thread builtins.
void VsRegisterBuiltins(VsMachine& machine);

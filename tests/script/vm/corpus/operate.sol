// operate runs a code value with a given this; with "@" the callee shares
// the caller's local object, so its return also leaves the caller.
f = def (a) { return this.tag + a; };
o = object;
o.tag = "o";
print(operate (o; f; ["!"]), "\n");
g = def () { operate @ (this; def () { return 1; }; []); print("not reached\n"); };
print(g(), "\n");
h = def () { operate (this; def () { return 2; }; []); return 3; };
print(h(), "\n");
operate (this; f; 5);
print("not reached\n");

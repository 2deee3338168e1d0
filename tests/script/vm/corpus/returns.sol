// Return leaves every frame of the call; f@() shares the caller's local
// object, so its return leaves the caller too.
f = def () {
    var i = 0;
    while (1) {
        i += 1;
        if (i == 3) { return i; }
    }
};
print(f(), "\n");
h = def () { return 1; };
g = def () { h@(); print("not reached\n"); };
k = def () { h(); print("k goes on\n"); };
g();
k();
print("after\n");

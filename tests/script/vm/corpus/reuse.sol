// Calls made one after another must each start with a fresh local object
// and argument list, whatever the call before did with its own.
keep = def () { return args; };
a = keep(1, 2);
b = keep(3, 4);
print(a[0], a[1], b[0], b[1], "\n");
mk = def () { local.v = 7; return local; };
x = mk();
y = mk();
x.v = 1;
print(x.v, y.v, "\n");
sv = def () { local.SetValue("k", 3); return local.at("k"); };
print(sv(), "\n");
push = def (n) { args.push_back(n); return args.size(); };
print(push(5), push(6), "\n");
ov = def () { local.at = 5; return local.at; };
chk = def () { local.z = 1; local.SetValue("k", 4); return local.at("k"); };
print(ov(), chk(), ov(), chk(), "\n");
many = def () { local.a = 1; local.b = 2; local.c = 3; local.d = 4; local.e = 5; local.f = 6; local.g = 7; local.h = 8; return local.h; };
print(many(), "\n");
w = def () { local.mark = 9; return local.mark; };
h = def () { return local.mark; };
print(w(), "\n");
print(h(), "\n");
print("not reached\n");

// A switch driven through operate with a list the script still holds: a
// scripted "eq" that empties the list does not disturb the running switch,
// which goes on with the cases it was given.
L = [];
calls = 0;
o = object;
o.eq = def (x) { L.resize(0, 0); calls += 1; return 0; };
b = def () { print("body\n"); };
L.push_back(args, o);
for (i = 0; i < 200; i += 1) { L.push_back(i, b) }
L.push_back(def () { print("default\n"); });
operate (this; root.__switch; L);
print(calls, " ", L.size(), "\n");

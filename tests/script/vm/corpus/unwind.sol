// Return and Break that leave from inside an expression leave no operands behind.
b = def () { break; };
n = 0;
while (1) { n += 1; print("a", b(), "z"); }
print(n, "\n");
r = def () { print("x", 7 + ret()); return 1; };
ret = def () { return 5; };
print(r(), "\n");
g = def () { print("p", 1 + h@()); print("not reached\n"); };
h = def () { return 3; };
print(g(), "\n");
for (i = 0; i < 3; i += 1) { k = i + b(); }
print(i, "\n");

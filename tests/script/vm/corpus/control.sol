t = def (a) {
    if (a == 1) { print("1") } else if (a == 2) { print("2") } else { print("e") }
};
t(1);
t(2);
t(3);
print("\n");
var k;
for (k = 0; k < 3; k += 1) { print(k) }
print("\n");
for (print("i"); 0; print("s")) { print("b") }
print("\n");
while (1.0) { print("never") }
while ("x") { print("never") }
print("w\n");
if (0) { print("no") }
print("v\n");

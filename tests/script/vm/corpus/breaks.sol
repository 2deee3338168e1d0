// Break leaves frames up to the nearest loop, across calls.
b = def () { break; };
n = 0;
while (1) { n += 1; b(); print("no\n"); }
print(n, "\n");
for (i = 0; i < 2; i += 1) {
    for (j = 0; j < 5; j += 1) {
        if (j == 2) { break }
        print(i, j, " ");
    }
}
print("\n");
for (i = 0; i < 5; i += 1) {
    switch (i) case 2 { break } else { print(i) }
}
print("\n");
break;
print("not reached\n");

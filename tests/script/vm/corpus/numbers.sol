// Literals are read as a 32-bit strtol reads them; arithmetic wraps; a
// division that cannot be done reports and leaves its receiver alone.
print(2147483647 + 1, " ", 0x7FFFFFFF, " ", 4294967296, " ", 0xFFFFFFFF, "\n");
print(017, " ", 0X1f, " ", 0, "\n");
x = 7;
x /= 0;
print(x, "\n");
x %= 0;
print(x, "\n");
m = 0 - 2147483647;
m -= 1;
m /= 0 - 1;
m %= 0 - 1;
print(m, "\n");
print(7 / 2, " ", 0 - 7 / 2, " ", 7.0 / 2.0, " ", 0.1 + 0.2, "\n");
f = 2.5;
f.Set(1.0, 2);
print(f, "\n");

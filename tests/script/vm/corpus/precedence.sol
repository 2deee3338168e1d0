// No precedence: every operator takes the whole rest of the expression.
print(2 * 3 + 1, "\n");
print(1 + 2 * 3, "\n");
print((2 * 3) + 1, "\n");
print(10 - 4 - 3, "\n");
print(100 / 10 / 2, "\n");
print(7 % 4, " ", -7 % 2, " ", 7 / -2, "\n");
print(6 & 3, " ", 6 | 3, "\n");
print(-2 + 5, " ", (-2) + 5, "\n");
print(0x10, " ", 010, " ", 1.5, " ", 2.0 * 1.5 + 0.5, "\n");
print(!0, !5, "\n");

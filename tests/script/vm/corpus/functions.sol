add = def (a, b) { return a + b; };
print(add(2, 3), " ", add(2, 3, 4), "\n");
count = def () { return args.size(); };
print(count(), count(1, 2, 3), "\n");
fib = def (n) {
    if (n < 2) { return n; }
    return fib(n - 1) + fib(n - 2);
};
print(fib(15), "\n");
print(operate (this; add; [4, 5]), "\n");
var q;
print(add(1), "\n");
print("not reached\n");

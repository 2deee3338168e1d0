print("a\tb|\\|\"q\"\n");
print(-12, " ", 1.5, " ", 0.0 - 2.25, "\n");
s = "x";
s.Add("y", "z");
print(s, "\n");
print(1.0.Sin(), " ", 0.0.Cos(), "\n");

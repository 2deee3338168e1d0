// Values of one kind share one member table.
a = 5;
a.tag = "T";
b = 7;
print(b.tag, "\n");
o = object;
o.n = 0;
o.inc = def () { this.n += 1; return this.n; };
o.inc();
print(o.inc(), "\n");
p = object;
p.n = 40;
p.inc = o.inc;
print(p.inc(), " ", o.n, "\n");
var g = def () { return this; };
lc.mark = "local";
print(g().mark, "\n");
a.other = 3;
print("not reached\n");

// List members check their arguments; a list may hold itself.
l = [1, 2];
l.resize(0 - 1, 0);
l.resize(1);
l.at();
l.at(2);
print(l, " ", l.resize(3, 0), "\n");
l.push_back(l);
print(l, "\n");
l.resize(0, 0);
print(l, " ", l.size(), "\n");
e = [];
e.at(0);
print("end\n");

s = def (v) {
    switch (v) case 1 { print("one\n") } case "t" { print("text\n") } else { print("other\n") }
};
s(1);
s("t");
s(2.5);
switch (3) case 1 { print("no\n") }
switch (3) else { print("default only\n") }
print("end\n");

// Names declared with var are members of the call's local object.
x = "root";
f = def () {
    var x = "local";
    print(x, " ", root.x, "\n");
    y = "set on root";
};
f();
print(x, " ", y, "\n");
var w;
print(w, "\n");

// Handles suspend, resume and stop a thread from a script; every thread runs
// once per pass, in start order.
w = StartThread(root, def () { var i = 0; while (1) { i += 1; print("w", i, " "); YieldThread(); } }, []);
print("m1 ");
YieldThread();
print("m2 ");
w.Suspend();
YieldThread(2);
print("m4 ");
w.Resume();
YieldThread();
print("m5 ");
w.Stop();
w.WaitFor();
print("stopped\n");
YieldThread(0);
print("no yield\n");

/* A run-time error names the file and line of the code that failed, also
   inside an included file; comments and defines keep the line count. */
#define N 2
#include "errlib"
print(ok(N), "\n");
bad();
print("not reached\n");

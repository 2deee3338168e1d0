#include "corpus_lib"
print(helper(4), " ", LIMIT, "\n");

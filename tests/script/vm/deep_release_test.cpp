// Releasing values nested far deeper than the native stack could follow by
// recursion: each nested release must not add a native frame.
#include <gtest/gtest.h>

#include "tests/script/vm/script_run.h"

namespace
{

TEST(VsDeepRelease, DeeplyNestedValuesAreReleasedWithoutOverflow)
{
    struct Case
    {
        const char* what;
        const char16_t* src;
    } cases[] = {
        {"list in list",
         u"l = []; for (i = 0; i < 100000; i += 1) { l = [l] } l = 0; print(\"ok\\n\");"},
        // Appended at the tail, so the cycle check on each store stays short.
        {"member chain",
         u"h = object; t = h; for (i = 0; i < 100000; i += 1) { n = object; t.next = n; t = n } "
         u"n = 0; t = 0; h = 0; print(\"ok\\n\");"},
        {"released with the machine",
         u"l = []; for (i = 0; i < 100000; i += 1) { l = [l, i] } print(\"ok\\n\");"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunSource(c.src), "ok\n");
    }
}

TEST(VsDeepRelease, ShallowValuesStillReleaseInPlace)
{
    // Values inside a nesting are still released when their holder goes, and
    // the order of a short chain is unchanged.
    EXPECT_EQ(
        RunSource(u"l = [[1, [2, [3]]], \"s\"]; print(l, \"\\n\"); l = 0; print(l, \"\\n\");"),
        "[[1,[2,[3]]],s]\n0\n");
}

} // namespace

// The --include / --exclude matcher: the program's own, so that Windows matches as Linux does. Here
// every case is also put to the C library's fnmatch with the same flags, which it must agree with.
#include <fnmatch.h>

#include <gtest/gtest.h>

#include "cli/cli.h"

namespace {

struct glob_case {
  const char *glob;
  const char *text;
  bool ignore_case;
  bool match;
};

const glob_case glob_cases[] = {
    {"*.jpg", "DCIM/100/IMG_1.jpg", false, true}, // "*" crosses "/"
    {"*.jpg", "a.JPG", false, false},
    {"*.jpg", "a.JPG", true, true},
    {"DCIM/*", "dcim/x", true, true},
    {"a?c", "abc", false, true},
    {"a?c", "ac", false, false},
    {"a?c", "a/c", false, true},
    {"", "", false, true},
    {"", "a", false, false},
    {"*", "", false, true},
    {"**x", "abx", false, true},
    {"a*b*c", "aXbYbZc", false, true},
    {"a*b*c", "aXbYbZ", false, false},
    {"[abc].txt", "b.txt", false, true},
    {"[abc].txt", "d.txt", false, false},
    {"[!abc].txt", "d.txt", false, true},
    {"[^abc].txt", "a.txt", false, false},
    {"[a-f]1", "e1", false, true},
    {"[a-f]1", "E1", false, false},
    {"[a-f]1", "E1", true, true},
    {"[A-F]1", "e1", true, true},
    {"[]x]", "]", false, true},
    {"[]x]", "x", false, true},
    {"[a-]", "-", false, true},
    {"[[:digit:]]*", "7z", false, true},
    {"[[:digit:]]*", "z7", false, false},
    {"[[:upper:]]", "q", true, false}, // a class sees the byte as it is
    {"[[:lower:]]", "Q", true, false},
    {"[[:upper:]]", "Q", true, true},
    {"[!x", "[!x", false, true}, // an open "[" is itself
    {"[ab", "a", false, false},
    {"\\*", "*", false, true},
    {"\\*", "a", false, false},
    {"a\\", "a\\", false, false}, // a lone backslash at the end spoils the pattern
    {"[\\]]", "]", false, true},
    {"*[.]doc", "x.doc", false, true},
    {"*/*", "noslash", false, false},
    {"照片/*.png", "照片/夏.png", false, true},
    {"?.png", "夏.png", false, false}, // "?" is one byte, as fnmatch in the C locale
};

TEST(CliGlob, MatchesAsTheCLibraryDoes) {
  for (const glob_case &c : glob_cases) {
    SCOPED_TRACE(std::string(c.glob) + " ~ " + c.text + (c.ignore_case ? " (ignore case)" : ""));
    EXPECT_EQ(glob_match(c.glob, c.text, c.ignore_case), c.match);
    EXPECT_EQ(fnmatch(c.glob, c.text, c.ignore_case ? FNM_CASEFOLD : 0) == 0, c.match);
  }
}

} // namespace

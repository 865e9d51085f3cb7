// The template prefix every Wine test clones: made before them and its wineserver ended after
// them (ctest's fixture "wine"; not discovered as tests of their own).
#include "tests/wine/wine.h"

#include <gtest/gtest.h>

TEST(WineTemplate, Make) {
  std::string why;
  ASSERT_TRUE(wine::MakeTemplate(&why)) << why;
}

TEST(WineTemplate, End) { wine::EndTemplate(); }

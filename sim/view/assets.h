// The page's files, built into the program from sim/view/page/ (see embed.cmake): no files are
// read and nothing is fetched from elsewhere at run time.
#ifndef SIM_VIEW_ASSETS_H
#define SIM_VIEW_ASSETS_H

#include <cstddef>

namespace sim {
namespace view {

struct Asset {
  const char *name;  // file name, as the page asks for it
  const unsigned char *data;
  size_t size;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

// The drawing module alone (draw.js), for the pages other programs write that draw a layout
// as the view does (the coverage page of qelco-test).
extern const Asset kDrawingAssets[];
extern const size_t kDrawingAssetsCount;

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_ASSETS_H

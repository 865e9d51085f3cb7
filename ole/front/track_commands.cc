// Track section commands: OCCUPY and VACATE.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"

namespace {
void SetTrackOccupied(OleApp &app, const char *word, bool occupied) {
  OleTrack track(app);
  if (track.Attach(word)) track.SetOccupied(occupied);
}
}  // namespace

void OccupyCommand(OleApp &app, int, const char *const *words) {
  SetTrackOccupied(app, words[1], true);
}

void VacateCommand(OleApp &app, int, const char *const *words) {
  SetTrackOccupied(app, words[1], false);
}

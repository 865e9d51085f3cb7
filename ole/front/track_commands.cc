// Track section commands: OCCUPY and VACATE.
#include "ole/client/ole_item.h"
#include "ole/front/commands.h"

namespace {
// Shared by both commands, which differ only in the flag. The track is set only after Attach
// accepts the word; otherwise its refusal or failure is returned.
CommandOutcome SetTrackOccupied(OleApp &app, const char *word, bool occupied) {
  OleTrack track(app);
  if (!track.Attach(word)) return AttachFailure(track);
  return CallOutcome(track.SetOccupied(occupied));
}
}  // namespace

CommandOutcome OccupyCommand(OleApp &app, int, const char *const *words) {
  return SetTrackOccupied(app, words[1], true);
}

CommandOutcome VacateCommand(OleApp &app, int, const char *const *words) {
  return SetTrackOccupied(app, words[1], false);
}

// What a command did, so that a caller (a script runner, a test) can tell outcomes apart
// without reading standard error. The texts a user sees do not depend on it.
#ifndef OLE_FRONT_OUTCOME_H
#define OLE_FRONT_OUTCOME_H

enum class CommandOutcome {
  kRan,          // carried out, and every call it made succeeded
  kRefused,      // qelco refused it by its own rules before the simulator was asked to do it:
                 // a missing or bad argument, a number its rule refuses, an unknown verb, a
                 // line not run, a ROUTE from a signal already initiated
  kFailed,       // it was given but did not work: a call failed, the simulator declined
                 // (an initiation, a policy word, an exit not lit), a script would not open
  kCheckFailed,  // VERIFY: every term was read, and at least one does not hold
};

// A call's success flag as an outcome.
inline CommandOutcome CallOutcome(bool succeeded) {
  return succeeded ? CommandOutcome::kRan : CommandOutcome::kFailed;
}

// A proxy whose Attach failed: its number rule refused the word, or the fetch failed.
template <class Item>
CommandOutcome AttachFailure(const Item &item) {
  return item.refused ? CommandOutcome::kRefused : CommandOutcome::kFailed;
}

// A run of commands (a script, a shell session) is as good as its first command that was
// not carried out.
inline CommandOutcome FirstFailure(CommandOutcome sofar, CommandOutcome next) {
  return sofar != CommandOutcome::kRan ? sofar : next;
}

#endif  // OLE_FRONT_OUTCOME_H

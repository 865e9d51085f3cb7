// Which scenarios -k selects. Each -k is an expression of words joined by `and`, `or`, `not`
// and parentheses; a scenario is selected when any of the -k expressions holds for it.
//   - A word without * ? [ holds when the scenario's name contains it.
//   - A word with them is a shell pattern; it holds when it matches the name, or any tail of
//     the name that starts after a '/', with or without the final .qel.
#ifndef TOOLS_QELCO_TEST_SELECTION_H
#define TOOLS_QELCO_TEST_SELECTION_H

#include <memory>
#include <string>
#include <vector>

class Selection {
 public:
  Selection();
  ~Selection();
  Selection(const Selection &) = delete;
  Selection &operator=(const Selection &) = delete;

  // Adds one -k expression. False, with the reason in *err, when it does not parse.
  bool Add(const std::string &expression, std::string *err);
  // Every scenario when no expression was added.
  bool Selects(const std::string &name) const;
  bool empty() const { return expressions_.empty(); }

  struct Node;  // a parsed expression

 private:
  std::vector<std::unique_ptr<Node>> expressions_;
};

// Whether the shell pattern `pattern` matches `name`, or a tail of it after a '/', each also
// without its .qel.
bool GlobMatchesTail(const std::string &pattern, const std::string &name);

#endif  // TOOLS_QELCO_TEST_SELECTION_H

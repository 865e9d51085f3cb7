/*
 * Turns boolean expressions over scenario names into trees and tests names against them. Add has
 * Parser split the text with Tokens and build a tree by recursive descent, and keeps it only when
 * the whole text parsed. Selects then walks the kept trees until one holds for the name. Words
 * with pattern characters go through GlobMatchesTail; the others are substring tests.
 */
#include "tools/qelco-test/selection.h"

#include <fnmatch.h>

#include <cstring>

// A parsed expression: a word, or an operator over one or two others.
struct Selection::Node {
  enum Kind { kWord, kNot, kAnd, kOr } kind = kWord;
  std::string word;
  // A word has neither child, kNot only left, kAnd and kOr both. The parser drops a node whose
  // operand failed, so Holds follows these without a null check.
  std::unique_ptr<Node> left, right;

  bool Holds(const std::string &name) const {
    switch (kind) {
      case kWord:
        // A pattern has to match a whole tail, not a part of one: load holds for a/reload.qel,
        // load* does not.
        if (word.find_first_of("*?[") != std::string::npos) return GlobMatchesTail(word, name);
        return name.find(word) != std::string::npos;
      case kNot:
        return !left->Holds(name);
      case kAnd:
        return left->Holds(name) && right->Holds(name);
      case kOr:
        return left->Holds(name) || right->Holds(name);
    }
    return false;
  }
};

namespace {

using Node = std::unique_ptr<Selection::Node>;

// Words and parentheses, blanks between.
std::vector<std::string> Tokens(const std::string &text) {
  std::vector<std::string> tokens;
  for (size_t at = 0; at < text.size();) {
    char c = text[at];
    if (c == ' ' || c == '\t') {
      at++;
    } else if (c == '(' || c == ')') {
      tokens.push_back(std::string(1, c));
      at++;
    } else {
      size_t end = text.find_first_of(" \t()", at);
      if (end == std::string::npos) end = text.size();
      tokens.push_back(text.substr(at, end - at));
      at = end;
    }
  }
  return tokens;
}

// A recursive descent over: or := and ("or" and)*; and := not ("and" not)*;
// not := "not" not | "(" or ")" | word.
class Parser {
 public:
  explicit Parser(const std::string &text) : tokens_(Tokens(text)) {}

  Node Parse(std::string *err) {
    Node n = Or();
    // Or stops at the first token it cannot use, so "a b" parses a and is refused here for b.
    if (n && at_ < tokens_.size()) Fail("unexpected '" + tokens_[at_] + "'");
    if (!n || !err_.empty()) {
      *err = err_;
      return nullptr;
    }
    return n;
  }

 private:
  bool Next(const char *token) {
    if (at_ >= tokens_.size() || tokens_[at_] != token) return false;
    at_++;
    return true;
  }
  void Fail(const std::string &why) {
    if (err_.empty()) err_ = why;
  }
  static bool Keyword(const std::string &t) {
    return t == "and" || t == "or" || t == "not" || t == "(" || t == ")";
  }
  Node Join(Selection::Node::Kind kind, Node left, Node right) {
    // A failed operand makes the whole result null, which also ends the loops in Or and And.
    if (!left || !right) return nullptr;
    Node n(new Selection::Node);
    n->kind = kind;
    n->left = std::move(left);
    n->right = std::move(right);
    return n;
  }
  // Or collects whole And chains, so "and" binds tighter: "a or b and c" is a or (b and c).
  Node Or() {
    Node n = And();
    while (n && Next("or")) n = Join(Selection::Node::kOr, std::move(n), And());
    return n;
  }
  Node And() {
    Node n = Not();
    while (n && Next("and")) n = Join(Selection::Node::kAnd, std::move(n), Not());
    return n;
  }
  Node Not() {
    if (Next("not")) {
      Node inner = Not();
      if (!inner) return nullptr;
      Node n(new Selection::Node);
      n->kind = Selection::Node::kNot;
      n->left = std::move(inner);
      return n;
    }
    if (Next("(")) {
      Node n = Or();
      if (n && !Next(")")) {
        Fail(at_ < tokens_.size() ? "unexpected '" + tokens_[at_] + "'" : "a '(' is not closed");
        return nullptr;
      }
      return n;
    }
    if (at_ >= tokens_.size()) {
      Fail(tokens_.empty() ? "an empty expression" : "it ends where a word is expected");
      return nullptr;
    }
    const std::string &t = tokens_[at_];
    // Case counts, so And is an ordinary word.
    if (Keyword(t)) {
      Fail("unexpected '" + t + "'");
      return nullptr;
    }
    at_++;
    Node n(new Selection::Node);
    n->word = t;
    return n;
  }

  std::vector<std::string> tokens_;
  size_t at_ = 0;
  std::string err_;
};

bool Glob(const std::string &pattern, const std::string &text) {
  // With no flags, * and ? match a '/' too, so a*d matches a/b/d.
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

// Defined here, where Node is complete, because unique_ptr cannot delete an incomplete type.
Selection::Selection() = default;
Selection::~Selection() = default;

bool Selection::Add(const std::string &expression, std::string *err) {
  Parser parser(expression);
  std::unique_ptr<Node> n = parser.Parse(err);
  if (!n) return false;
  expressions_.push_back(std::move(n));
  return true;
}

bool Selection::Selects(const std::string &name) const {
  if (expressions_.empty()) return true;
  for (const auto &e : expressions_)
    if (e->Holds(name)) return true;
  return false;
}

bool GlobMatchesTail(const std::string &pattern, const std::string &name) {
  const size_t kSuffix = 4;  // ".qel"
  // For b? and a/bc.qel this tries a/bc.qel, a/bc, bc.qel and then bc, which matches.
  for (size_t start = 0; start != std::string::npos;) {
    std::string tail = name.substr(start);
    if (Glob(pattern, tail)) return true;
    if (tail.size() > kSuffix && tail.compare(tail.size() - kSuffix, kSuffix, ".qel") == 0 &&
        Glob(pattern, tail.substr(0, tail.size() - kSuffix)))
      return true;
    size_t slash = name.find('/', start);
    // npos must not get the + 1: it would wrap to 0 and start over without end.
    start = slash == std::string::npos ? slash : slash + 1;
  }
  return false;
}
